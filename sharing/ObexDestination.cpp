/*
 * Connects the shell engine to OBEX and Bluetooth file sending through a table of four hooks.
 * Opening a destination turns the radio on, starts Winsock, runs the modal chooser, connects the
 * chosen transport and wraps it in an ObexFolder. A failure after the radio step undoes what was
 * set up so far; on success the folder's destructor takes over that cleanup. Sending through the
 * separate Bluetooth sender needs neither chooser nor folder.
 */
#include "sharing/ObexDestination.h"

#include <new>

#include "base/FileUtils.h"
#include "base/WaitCursor.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "platform/bluetooth.h"
#include "platform/modules.h"
#include "platform/sockets.h"
#include "shell/FolderHandler.h"
#include "shell/ObexSending.h"
#include "shell/ShellItem.h"
#include "sharing/BluetoothRadio.h"
#include "sharing/BtSender.h"
#include "sharing/ObexChooser.h"
#include "sharing/ObexFolder.h"
#include "sharing/ObexTransport.h"

namespace {

constexpr UINT IDS_ACTIVATION_FAILED = 4478;
constexpr DWORD kNoDevice = 12000;

// -1 until the first query, then 0 or 1, so the sender library is probed once per run.
int g_btSenderAvailable = -1;
bool g_registeredRadio = false;   // the platform's radio library made loadable by us

BOOL WinsockPresentHook() { return IsWinsockPresent(); }

// Positional initialisers: their order must match the members of ObexSendingHooks.
const ObexSendingHooks g_hooks = {
    &OpenObexDestination,
    &WinsockPresentHook,
    &IsBtFileSenderAvailable,
    &SendFilesViaBtStack,
};

}  // namespace

void InstallObexSending() {
    SetObexSendingHooks(&g_hooks);
    // The radio is switched through "BthUtil.dll": the system's own where
    // there is one, else the platform's over the host's adapter.
    if (!g_registeredRadio) {
        // Loaded only to learn whether the library exists, hence freed at once.
        if (HMODULE radio = LoadLibraryW(u"BthUtil.dll")) {
            FreeLibrary(radio);
        } else {
            platform::RegisterBluetoothRadioModule();
            g_registeredRadio = true;
        }
    }
}

void ResetObexSendingForTests() {
    g_btSenderAvailable = -1;
    BtSender::ResetForTests();
    ForgetLastDevice();
    ResetWinsockPresent();
    // Must precede the unregistering below, because the radio is switched through that module.
    RestoreBluetoothMode();
    if (g_registeredRadio) platform::UnregisterBuiltinModule(u"BthUtil.dll");
    g_registeredRadio = false;
}

BOOL ChooseObexDevice(BOOL bluetooth, ObexTransport** out) {
    if (out) *out = nullptr;
    HostWindow* host = Framework().GetCurrentHostWindow();
    if (!host || !out) return 0;
    BOOL chosen = 0;
    {
        ObexChooser chooser(bluetooth ? OBEX_KIND_BLUETOOTH : OBEX_KIND_INFRARED);
        if (!chooser.GetLayoutNode()) return 0;
        // Any result but 1 counts as giving up. TakeChosen takes the transport out of its row, so
        // it outlives the chooser, which ends with this block.
        if (chooser.DoModal(host->GetActiveElement(), ObexChooser::BindingTable(), 1) == 1) {
            *out = chooser.TakeChosen();
            chosen = *out != nullptr;
        }
    }
    return chosen;
}

DWORD OpenObexDestination(HWND owner, BOOL bluetooth, ShellFolder** out) {
    if (!out) return ERROR_INVALID_PARAMETER;
    *out = nullptr;
    if (bluetooth && !EnsureBluetoothOn()) {
        // Yes gives up Bluetooth and disables Winsock; any other answer goes on to the chooser
        // although the radio did not come on.
        if (ShowObexMessage(IDS_ACTIVATION_FAILED, 0, MB_YESNO | MB_ICONHAND) == IDYES) {
            DisableWinsock();
            return ERROR_NOT_SUPPORTED;
        }
    }
    WSADATA data;
    const bool started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    ObexTransport* transport = nullptr;
    // Tested in this order so that the chooser never runs without sockets. WSACleanup must pair
    // with a successful WSAStartup only.
    if (!started || !ChooseObexDevice(bluetooth, &transport) || !transport) {
        RestoreBluetoothMode();
        if (started) WSACleanup();
        return kNoDevice;
    }
    bool opened;
    {
        WaitCursor wait(TRUE);
        // This is the reference the folder takes over; each failure below has to release it.
        transport->AddRef();
        opened = transport->Open();
    }
    if (!opened) {
        transport->Release();
        ShowObexMessage(IDS_OBEX_CANNOT_CONNECT, IDS_OBEX_CAPTION, MB_OK | MB_ICONHAND);
        RestoreBluetoothMode();
        WSACleanup();
        return ERROR_CONNECTION_REFUSED;
    }
    ObexFolder* folder = new (std::nothrow) ObexFolder(owner, transport);
    if (!folder) {
        transport->Release();
        RestoreBluetoothMode();
        WSACleanup();
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *out = folder;
    return 0;
}

BOOL IsBtFileSenderAvailable() {
    if (g_btSenderAvailable < 0) {
        BtSender sender;
        g_btSenderAvailable = sender.Load(nullptr) ? 1 : 0;
        sender.Unload();
    }
    return g_btSenderAvailable == 1;
}

BOOL SendFilesViaBtStack(HWND owner, ShellItem** items, UINT count) {
    BtSender sender;
    int added = 0;
    {
        WaitCursor wait(TRUE);
        if (!sender.Load(owner)) return 0;
        // With nothing to send, a sender that loads is already success.
        if (count == 0 || !items) return 1;
        for (UINT i = 0; i < count; ++i) {
            ShellItem* item = items[i];
            if (!item || !item->handler) continue;
            WCHAR path[MAX_PATH] = {};
            const WCHAR* full = item->handler->GetDetailText(item, SHELL_DETAIL_FULL_PATH, path, MAX_PATH);
            if (full && FileExists(full) && sender.AddFile(full)) ++added;
        }
        HideCursor();
    }
    // Unusable items are skipped: of three items with one missing file, two are sent. Zero is
    // returned when none could be added.
    return added > 0 ? sender.Send() : 0;
}
