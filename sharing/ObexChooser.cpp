/*
 * Shows a dialog that lists OBEX devices while a search finds them, and hands the picked one to
 * the caller. OnCreate fills the first rows and starts the search; devices then arrive as
 * WM_OBEX_DEVICE messages carrying a transport pointer, which OnDeviceFound turns into rows.
 * OnCommand moves the picked row's transport to m_chosen, and TakeChosen gives it away. Transports
 * are owned by exactly one holder at a time, and the last device is kept in globals that outlive
 * the dialog.
 */
#include "sharing/ObexChooser.h"

#include <new>

#include "base/ResourceStrings.h"
#include "gui/BindingEntry.h"
#include "gui/Framework.h"
#include "gui/Skin.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "gui/ListControl.h"
#include "platform/windows.h"
#include "platform/wstring.h"
#include "sharing/BtObexTransport.h"
#include "sharing/ObexTransport.h"
#include "sharing/TcpObexTransport.h"

namespace {

constexpr UINT kButton = 2070, kLabel = 2073, kList = 2052;
constexpr UINT IDS_TITLE = 5507, IDS_PATH = 5508, IDS_SEND = 4484, IDS_BACK = 5510;
constexpr UINT kSendCommand = 1, kBackCommand = 2, kActivateCommand = 702;

BindingEntry g_table[] = {
    {kLabel, "Title", 0, IDS_TITLE, 0, nullptr},
    {kLabel, "Path", 0, IDS_PATH, 0, nullptr},
    {kList, nullptr, OBEXCHOOSER_LIST_ID, 0, 0, nullptr},
    {kButton, "OK", kSendCommand, IDS_SEND, 0, nullptr},
    {kButton, "Cancel", kBackCommand, IDS_BACK, 0, nullptr},
    {0, nullptr, 0, 0, 0, nullptr},
};

WCHAR g_lastName[32] = {};
// 0 means that no device is remembered.
ULONGLONG g_lastAddress = 0;

std::u16string Text(UINT id) {
    WCHAR text[256] = {};
    LoadResString(id, text, 256, nullptr);
    return text;
}

}  // namespace

void RememberLastDevice(const ObexDiscovery& discovery, ObexTransport* transport) {
    if (discovery.GetKind() != OBEX_KIND_BLUETOOTH || !transport) return;
    // wcsncpy adds no terminator when the name has 31 or more characters, so the last element is
    // set by hand.
    wcsncpy(g_lastName, transport->GetDeviceName(), 31);
    g_lastName[31] = 0;
    g_lastAddress = transport->GetAddress();
}

// The caller owns the result, which is null when nothing is remembered or memory runs out. For a
// network device the lowest 16 bits and the 32 bits above them are passed separately; the casts
// cut off everything higher, including a flag held there.
ObexTransport* MakeLastDeviceTransport(const ObexDiscovery& discovery) {
    if (discovery.GetKind() != OBEX_KIND_BLUETOOTH || g_lastAddress == 0) return nullptr;
    // A device of the network setting is reached over the network again.
    if (g_lastAddress & OBEX_TCP_ADDRESS_FLAG)
        return new (std::nothrow) TcpObexTransport(g_lastName, static_cast<DWORD>(g_lastAddress >> 16),
                                                   static_cast<WORD>(g_lastAddress & 0xFFFF));
    return new (std::nothrow) BtObexTransport(g_lastName, static_cast<DWORD>(g_lastAddress),
                                              static_cast<DWORD>(g_lastAddress >> 32));
}

void ForgetLastDevice() {
    g_lastName[0] = 0;
    g_lastAddress = 0;
}

ObexChooser::ObexChooser(int kind) : Dialog("OBEXDialog"), m_discovery(kind) {}

ObexChooser::~ObexChooser() {
    m_discovery.Stop();    // waits for the search thread: nothing posts any more
    // This has to follow Stop(): while the search still ran, it could post another device after
    // the queue had been emptied.
    DropPendingDevices();
    FreeRows();
    // Null if TakeChosen was called; otherwise the choice was never collected and is freed here.
    delete m_chosen;
}

BindingEntry* ObexChooser::BindingTable() { return g_table; }

Element* ObexChooser::CreateChild(Element* parent, LayoutNode* node) {
    // The low 12 bits of the type select the control. Only the first list is made here; other
    // nodes, and any further list, go to the base class.
    if (!parent || !node || (node->type & 0xFFF) != kList || m_list) return Element::CreateChild(parent, node);
    // The list reports to the chooser, which holds the rows.
    ListControl* list = new (std::nothrow) ListControl(this, nullptr, OBEXCHOOSER_LIST_ID, node);
    if (!list) return nullptr;
    RECT rect;
    Skin* skin = Framework().GetCurrentSkin();
    if (skin && skin->ComputeRect(node, &rect, &parent->GetRect(), Framework().GetOrientation())) list->SetRect(&rect);
    list->SetCommandId(OBEXCHOOSER_LIST_ID);
    list->ModifyStyle(0, node->style & ELEMENT_NODE_STYLE_MASK, 0);
    parent->AddChild(list, node->style & ELEMENT_VISIBLE);
    list->OnCreate(parent);
    m_list = list;
    return list;
}

void ObexChooser::OnCreate(Element* parent) {
    m_window = m_host ? m_host->GetHandle() : nullptr;
    // The search needs the target window before Start() below, as its results are delivered by
    // messages to it.
    m_discovery.SetWindow(m_window);
    Dialog::OnCreate(parent);
    ModifyStyle(0, ELEMENT_ALL_MESSAGES, 0);
    int selected = -1;
    if (m_list) {
        const ListColumnDesc column{7, 0, -1, u"", 0, 0, 0, 0};
        m_list->InsertColumn(0, &column);
        if (LayoutNode* node = m_list->GetLayoutNode())
            for (LayoutNode* row = node->firstChild; row; row = row->nextSibling)
                if ((row->type & 0xFFF) == LAYOUT_ROW_TEMPLATE && !row->name) {
                    m_list->SetStyleNode(row);
                    break;
                }
    }
    // A row without a transport is a placeholder: it can be shown but not sent to.
    m_rows.push_back({nullptr, Text(IDS_OBEX_SEARCHING)});
    if (ObexTransport* last = MakeLastDeviceTransport(m_discovery)) {
        WCHAR label[128];
        swprintf(label, 128, u"%s (%s)", last->GetDeviceName(), Text(IDS_OBEX_RECENTLY_USED).c_str());
        m_rows.push_back({last, label});
        // Index 1, because the placeholder holds row 0.
        selected = 1;
    }
    if (m_list) m_list->SetItemCount(GetRowCount(), selected, 1);
    UpdateHost();
    // Started last, when the rows and the list are ready to take devices.
    m_discovery.Start();
}

LRESULT ObexChooser::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_OBEX_DEVICE) {
        if (lParam) OnDeviceFound(reinterpret_cast<ObexTransport*>(lParam));
        return 1;
    }
    return Dialog::OnMessage(message, wParam, lParam);
}

void ObexChooser::OnDeviceFound(ObexTransport* transport) {
    if (!transport) return;
    const ULONGLONG address = transport->GetAddress();
    // The function owns the transport from here on, so one whose address is already listed is
    // deleted. This also keeps the remembered device from appearing twice when the search finds
    // it.
    for (size_t i = m_rows.size(); i-- > 0;)
        if (m_rows[i].transport && m_rows[i].transport->GetAddress() == address) {
            delete transport;
            return;
        }
    // The first new device replaces the placeholder and the other rows move up: with "searching"
    // and a remembered device listed, the remembered one becomes row 0 and the new one row 1.
    if (!m_rows.empty() && !m_rows[0].transport) m_rows.erase(m_rows.begin());
    m_rows.push_back({transport, transport->GetDeviceName()});
    if (m_list) m_list->SetItemCount(GetRowCount(), GetRowCount() - 1, 1);
    UpdateHost();
}

void ObexChooser::SelectRow(int row) {
    if (m_list) m_list->SelectRange(row, row, 0);
    UpdateHost();
}

LRESULT ObexChooser::OnNotify(UINT code, LPARAM argument, DWORD flag) {
    if (code != 6 || flag != OBEXCHOOSER_LIST_ID || !argument) return Dialog::OnNotify(code, argument, flag);
    const int kind = reinterpret_cast<ListNotification*>(argument)->code;
    if (kind == LIST_ACTIVATE || kind == LIST_ENTER) {
        const int row = reinterpret_cast<ListNotification*>(argument)->item;
        if (row >= 0 && row < GetRowCount() && m_rows[static_cast<size_t>(row)].transport) {
            SelectRow(row);
            // Posted rather than called, so the dialog ends only after the list's notification has
            // returned. The row is selected first because OnCommand reads the selection.
            PostMessageW(m_window, WM_COMMAND, kSendCommand, 0);
        }
        return 1;
    }
    if (kind == LIST_GET_DISPLAY_INFO) {
        auto* info = reinterpret_cast<ListDisplayInfo*>(argument);
        if ((info->mask & 1) && info->text && info->textMax > 0 && info->item >= 0 && info->item < GetRowCount()) {
            const std::u16string& label = m_rows[static_cast<size_t>(info->item)].label;
            // The label is appended to text already in the buffer. With 10 characters used and
            // textMax 16, at most 5 more fit beside the terminator.
            const size_t used = wcslen(info->text);
            if (used + 1 < static_cast<size_t>(info->textMax))
                wcsncat(info->text, label.c_str(), static_cast<size_t>(info->textMax) - used - 1);
        }
        return 1;
    }
    return 0;
}

BOOL ObexChooser::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    if (id == kSendCommand) {
        const int row = m_list ? m_list->GetSelectedIndex() : -1;
        // With no selection, or with the placeholder selected, the dialog beeps and stays open.
        if (row < 0 || row >= GetRowCount() || !m_rows[static_cast<size_t>(row)].transport) {
            MessageBeep(MB_ICONHAND);
            return 1;
        }
        m_discovery.RequestStop();
        // A choice left from an earlier send command is freed before it is overwritten.
        delete m_chosen;
        m_chosen = m_rows[static_cast<size_t>(row)].transport;
        // The row gives up its pointer; otherwise FreeRows would delete the transport that
        // m_chosen now holds.
        m_rows[static_cast<size_t>(row)].transport = nullptr;
        RememberLastDevice(m_discovery, m_chosen);
        EndDialog(1);
        return 1;
    }
    if (id == kBackCommand) {
        m_discovery.RequestStop();
        EndDialog(2);
        return 1;
    }
    if (id == kActivateCommand) return Dialog::OnCommand(kSendCommand, lParam);
    return Dialog::OnCommand(wParam, lParam);
}

// Ownership passes to the caller. The result is null when nothing was chosen, and on a second
// call.
ObexTransport* ObexChooser::TakeChosen() {
    ObexTransport* chosen = m_chosen;
    m_chosen = nullptr;
    return chosen;
}

void ObexChooser::FreeRows() {
    // Rows own their transports whatever references they hold.
    for (Row& row : m_rows) delete row.transport;
    m_rows.clear();
}

// Devices posted before the search stopped and not yet received would be
// lost with the window's queue: they are taken out and deleted here.
void ObexChooser::DropPendingDevices() {
    if (!m_window) return;
    MSG message;
    // PM_REMOVE takes each message off the queue, so a deleted pointer cannot reach OnDeviceFound
    // later.
    while (PeekMessageW(&message, m_window, WM_OBEX_DEVICE, WM_OBEX_DEVICE, PM_REMOVE))
        delete reinterpret_cast<ObexTransport*>(message.lParam);
}
