#pragma once
// The body of an HTTP request as a stream: reads come from the request of
// the connection, positions only move forward.

#include "base/HttpConnection.h"
#include "base/Stream.h"

class InternetStream : public Stream {
public:
    // owned: the stream deletes the connection with itself.
    InternetStream(HttpConnection* connection, BOOL owned);
    ~InternetStream() override;

    UINT_PTR GetHandle() override;
    BOOL SetBufferSize(DWORD) override { return TRUE; }
    DWORD Read(void* buffer, DWORD count) override;
    DWORD Peek(const BYTE**, DWORD*) override { return 0; }
    DWORD Write(const void* buffer, DWORD count) override;
    DWORD Seek(LONG offset, int origin) override;
    DWORD Tell() override;
    // The Content-Length; 0xFFFFFFFF when the answer gave none.
    DWORD GetSize() override;
    // Without a known size, the end is where a read came back short.
    BOOL IsEndOfStream() override;
    LONG_PTR Option(UINT, LONG_PTR) override { return 0; }

    HttpConnection* GetConnection() const { return m_connection; }

private:
    HINTERNET Request() const { return m_connection ? m_connection->GetRequest() : nullptr; }

    HttpConnection* m_connection;
    BOOL m_owned;
    bool m_endSeen = false;
};
