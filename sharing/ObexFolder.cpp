/*
 * Presents a connected OBEX transport to the shell engine as a write-only folder. For each file,
 * CreateWrite starts a PUT and returns the transport itself as the stream, with an extra reference
 * that CloseStream gives back. The folder keeps its own reference throughout, so the connection
 * lasts across files. Destroying the folder releases that reference and then undoes the socket
 * startup and radio change made before it was built.
 */
#include "sharing/ObexFolder.h"

#include "base/ProgressDialog.h"
#include "base/ResourceStrings.h"
#include "base/ShowMessage.h"
#include "platform/sockets.h"
#include "platform/threads.h"
#include "sharing/BluetoothRadio.h"
#include "sharing/ObexTransport.h"

namespace {

// The progress window's texts: the title, the two labels (the destination line is the device's name).
constexpr UINT IDS_SENDING = 4395, IDS_FILE = 4393, IDS_DEVICE = 4394;

}  // namespace

int ShowObexMessage(UINT textId, UINT captionId, UINT style) {
    WCHAR text[512] = {}, caption[128] = {};
    LoadResString(textId, text, 512, nullptr);
    if (captionId) LoadResString(captionId, caption, 128, nullptr);
    return ShowMessage(text, caption, style);
}

ObexFolder::ObexFolder(HWND owner, ObexTransport* transport) : m_owner(owner), m_transport(transport) {}

// The order matters: disconnecting still needs the sockets, so WSACleanup follows the release, and
// the radio is restored last. The folder may only be built after a successful WSAStartup, which
// this cleanup balances.
ObexFolder::~ObexFolder() {
    if (m_transport) m_transport->Release();   // the last reference disconnects
    WSACleanup();
    RestoreBluetoothMode();
}

HRESULT ObexFolder::EnumBegin(DWORD, UINT, ShellItem**, ShellItemList*, void*, void*) { return E_NOTIMPL; }
HRESULT ObexFolder::EnumNext(ShellItem**) { return E_NOTIMPL; }
HRESULT ObexFolder::GetTotals(DWORD*, ULONGLONG*) { return E_NOTIMPL; }
HRESULT ObexFolder::EnumEnd() { return E_NOTIMPL; }
DWORD ObexFolder::OpenRead(ShellItem*, WIN32_FIND_DATAW*, ShellStream**) { return ERROR_NOT_SUPPORTED; }
DWORD ObexFolder::CommitWrite(ShellStream**, const WIN32_FIND_DATAW*) { return 0; }
DWORD ObexFolder::CreateSubfolder(ShellItem*, const WCHAR*) { return 0; }   // folders of the selection are ignored
DWORD ObexFolder::DeleteItem(ShellItem*, const WCHAR*) { return ERROR_NOT_SUPPORTED; }

DWORD ObexFolder::CreateWrite(ShellItem*, const WCHAR* name, WIN32_FIND_DATAW* info, ShellStream** out) {
    if (out) *out = nullptr;
    // Missing arguments and a refused PUT end alike, with the message and 1225; *out is then null
    // if it was given.
    if (!m_transport || !out || !info || !m_transport->StartPut(name, info->nFileSizeLow)) {
        ShowObexMessage(IDS_OBEX_CANNOT_CONNECT, IDS_OBEX_CAPTION, MB_OK | MB_ICONHAND);
        return ERROR_CONNECTION_REFUSED;
    }
    // Balanced by CloseStream, so closing a file does not drop the folder's own reference.
    m_transport->AddRef();
    *out = m_transport;
    return 0;
}

DWORD ObexFolder::CloseStream(ShellStream** stream) {
    if (stream && *stream) {
        (*stream)->Release();
        *stream = nullptr;
    }
    return 0;
}

BOOL ObexFolder::PrepareProgress(ProgressDialog* progress, DWORD) {
    if (!progress) return 0;
    WCHAR text[256];
    progress->SetText(kProgressTitle, LoadResString(IDS_SENDING, text, 256, nullptr));
    progress->SetText(kProgressOverallCaption, LoadResString(IDS_FILE, text, 256, nullptr));
    progress->SetText(kProgressItemCaption, LoadResString(IDS_DEVICE, text, 256, nullptr));
    progress->SetText(kProgressItemText, m_transport ? m_transport->GetDeviceName() : u"");
    return 1;
}

ULONG ObexFolder::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refCount)); }

ULONG ObexFolder::Release() {
    const LONG count = InterlockedDecrement(&m_refCount);
    if (count == 0) delete this;
    // Uses the local copy, since the members are gone after the delete.
    return static_cast<ULONG>(count);
}
