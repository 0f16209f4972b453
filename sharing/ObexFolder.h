#pragma once
// The destination of an infrared or Bluetooth send: a folder that cannot be
// listed, whose every written file is one OBEX PUT on the connected
// transport. It holds one reference to the transport; with the folder end
// the connection, the program's use of the socket layer and the radio switch.
#include "platform/windows.h"
#include "shell/ShellFolder.h"

class ObexTransport;

// Message and caption of a device that cannot be reached or refused an object.
constexpr UINT IDS_OBEX_CANNOT_CONNECT = 4466;
constexpr UINT IDS_OBEX_CAPTION = 711;

// The program's message box with the texts of these ids (caption 0: none).
int ShowObexMessage(UINT textId, UINT captionId, UINT style);

class ObexFolder : public ShellFolder {
public:
    // Takes over one reference to the connected transport.
    ObexFolder(HWND owner, ObexTransport* transport);

    HRESULT EnumBegin(DWORD flags, UINT count, ShellItem** items, ShellItemList* list, void* extra,
                      void* context) override;
    HRESULT EnumNext(ShellItem** out) override;
    HRESULT GetTotals(DWORD* fileCount, ULONGLONG* totalBytes) override;
    HRESULT EnumEnd() override;
    DWORD BeginOperation() override { return 0; }
    DWORD EndOperation(DWORD result) override { return result; }
    DWORD OpenRead(ShellItem* item, WIN32_FIND_DATAW* info, ShellStream** out) override;
    DWORD CreateWrite(ShellItem* folder, const WCHAR* name, WIN32_FIND_DATAW* info, ShellStream** out) override;
    DWORD CloseStream(ShellStream** stream) override;
    DWORD CommitWrite(ShellStream** stream, const WIN32_FIND_DATAW* info) override;
    DWORD CreateSubfolder(ShellItem* folder, const WCHAR* name) override;
    DWORD DeleteItem(ShellItem* item, const WCHAR* name) override;
    DWORD GetBufferSize() override { return 1024; }
    BOOL PrepareProgress(ProgressDialog* progress, DWORD operation) override;
    const WCHAR* DescribeError(DWORD) override { return nullptr; }
    ULONG AddRef() override;
    ULONG Release() override;

    ObexTransport* GetTransport() const { return m_transport; }

    ObexFolder(const ObexFolder&) = delete;
    ObexFolder& operator=(const ObexFolder&) = delete;

private:
    virtual ~ObexFolder();

    HWND m_owner;
    ObexTransport* m_transport;
    LONG volatile m_refCount = 1;
};
