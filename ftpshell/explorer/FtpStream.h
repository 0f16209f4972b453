#pragma once
// The stream the host's file operations read and write an FTP file through:
// an open transfer of the session's client, or the connection log of a
// session read as the user's error log.

#include "ftpshell/FtpTransfer.h"
#include "platform/types.h"
#include "shell/ShellStream.h"

class FtpDriver;

class FtpStream final : public ShellStream {
public:
    // Owns the transfer; a stream released before its transfer was closed
    // closes it through the driver.
    FtpStream(FtpTransfer* transfer, FtpDriver* driver) : m_transfer(transfer), m_driver(driver) {}
    // Reads the bytes (not owned), which must outlive the stream.
    FtpStream(const char* data, size_t length) : m_data(data), m_length(length) {}

    ULONG AddRef() override;
    ULONG Release() override;
    DWORD Read(void* buffer, DWORD count) override;
    // The bytes written, or 0xFFFFFFFF (-1) when the transfer failed.
    DWORD Write(const void* buffer, DWORD count) override;
    DWORD Seek(DWORD position) override;
    DWORD Tell() override { return 0xFFFFFFFFu; }
    HANDLE GetHandle() override { return nullptr; }
    DWORD GetLastError() override { return m_error; }

    FtpTransfer* Transfer() const { return m_transfer; }
    // Hands the transfer to the caller, which closes it.
    FtpTransfer* TakeTransfer() {
        FtpTransfer* t = m_transfer;
        m_transfer = nullptr;
        return t;
    }

private:
    ~FtpStream();

    LONG m_references = 1;
    DWORD m_error = 0;
    FtpTransfer* m_transfer = nullptr;
    FtpDriver* m_driver = nullptr;
    const char* m_data = nullptr;
    size_t m_length = 0;
    size_t m_position = 0;
};
