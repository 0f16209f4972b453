/*
 * Turns numbered progress messages into bar positions, label texts and a transfer rate in a
 * skinned popup, and carries the user's abort back to the running operation. The operation talks
 * to the dialog object, which forwards to the popup element if one could be made; the popup passes
 * positions on to its bars, and they repaint themselves. Abort only sets a flag, which the
 * operation reads from the result of Update or Pump. Pump also processes waiting messages, so long
 * work has to call it regularly. Index 0 of the bar array is the overall progress and index 1 the
 * current item.
 */
#include "shell/ProgressWindow.h"

#include <new>

#include "base/MessagePump.h"
#include "base/ResourceStrings.h"
#include "gui/BindingEntry.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "gui/Skin.h"
#include "gui/TextElement.h"
#include "platform/clock.h"
#include "platform/gdi.h"
#include "platform/wstring.h"

namespace {

constexpr UINT kPanel = 2048, kButton = 2070, kLabel = 2073;

// Ties names in the layout to element ids; the zero row ends the table. The two bars are bound as
// plain panels, which OnCreate later finds by id and replaces.
BindingEntry g_table[] = {
    {kLabel, "Title", PROGRESS_ID_TITLE, 0, 0, nullptr},
    {kLabel, "Text1", PROGRESS_ID_TEXT1, 0, 0, nullptr},
    {kLabel, "Name1", PROGRESS_ID_NAME1, 0, 0, nullptr},
    {kLabel, "Text2", PROGRESS_ID_TEXT2, 0, 0, nullptr},
    {kLabel, "Name2", PROGRESS_ID_NAME2, 0, 0, nullptr},
    {kLabel, "Speed", PROGRESS_ID_SPEED, 0, 0, nullptr},
    {kPanel, "Progress1", PROGRESS_ID_BAR1, 0, 0, nullptr},
    {kPanel, "Progress2", PROGRESS_ID_BAR2, 0, 0, nullptr},
    {kButton, "Abort", PROGRESS_ID_ABORT, 15004, 0, nullptr},
    {0, nullptr, 0, 0, 0, nullptr},
};

int Width(const RECT& r) { return r.right - r.left; }

}  // namespace

// ---- Bar -------------------------------------------------------------------

ProgressBar::ProgressBar(const RECT* rect, UINT commandId, LayoutNode* node) : Element(rect, commandId, node) {}

void ProgressBar::OnCreate(Element* parent) {
    Element::OnCreate(parent);
    // A resource of 0 means the layout has no such part: without a border nothing is inset,
    // without a fill no filled part is drawn.
    m_border = m_fill = 0;
    if (m_node) {
        if (LayoutNode* border = FindChildLayoutNode(m_node, "border", 11, 0, 4095)) m_border = border->content;
        if (LayoutNode* fill = FindChildLayoutNode(m_node, "Progress", 12, 0, 4095)) m_fill = fill->content;
    }
    m_label = nullptr;
    for (int i = 0; i < GetChildCount() && !m_label; ++i) {
        Element* child = GetChild(i);
        // The low 12 bits of the node type hold the element kind. If the cast fails, m_label stays
        // null and the search goes on to the next child.
        if (child->GetLayoutNode() && (child->GetLayoutNode()->type & 0xFFF) == kLabel)
            m_label = dynamic_cast<TextElement*>(child);
    }
}

// With a border the usable area shrinks by 2 pixels on each side, so a 100 by 12 bar fills at most
// 96 by 8.
void ProgressBar::InnerRect(RECT* out) const {
    *out = m_rect;
    if (m_border) {
        out->left += 2;
        out->top += 2;
        out->right -= 2;
        out->bottom -= 2;
    }
}

int ProgressBar::FilledWidth(int innerWidth) const {
    if (m_range == 0 || innerWidth <= 0) return 0;
    // The product needs 64 bits: position 3000000000 of 4000000000 in 200 pixels gives
    // 600000000000 / 4000000000 = 150. Division rounds down, so the full width is reached only at
    // the end of the range.
    return static_cast<int>(static_cast<ULONGLONG>(innerWidth) * m_position / m_range);
}

void ProgressBar::SetPos(LONGLONG p, LONGLONG r) {
    // The range is settled before the position because the position is clamped against it. Ranges
    // beyond 32 bits are cut to 4294967295, and a range of 0 forces the position to 0.
    const DWORD range = r < 0 ? m_range : static_cast<DWORD>(r > 0xFFFFFFFFll ? 0xFFFFFFFFll : r);
    if (p < 0) p = 0;
    if (p > range) p = range;
    const DWORD position = static_cast<DWORD>(p);
    if (position == m_position && range == m_range) return;
    RECT inner;
    InnerRect(&inner);
    // Taken before the members change, since FilledWidth reads them; it marks where the newly
    // filled strip starts.
    const int before = FilledWidth(Width(inner));
    const bool onlyGrew = range == m_range && position > m_position;
    m_position = position;
    m_range = range;
    // Plain growth repaints only the new strip: going from 25 to 50 of 100 in 200 pixels
    // invalidates 50 to 100. Growth of less than a pixel repaints nothing here. A step back or a
    // new range moves the edge either way, so the whole bar is redrawn.
    if (onlyGrew) {
        RECT strip = inner;
        strip.left = inner.left + before;
        strip.right = inner.left + FilledWidth(Width(inner));
        if (strip.right > strip.left) Invalidate(&strip);
    } else {
        Invalidate(nullptr);
    }
    // A range of 0 would divide by zero, so the label then keeps its last text.
    if (m_label && m_range) {
        WCHAR text[16];
        swprintf(text, 16, u"%d%%", static_cast<int>(static_cast<ULONGLONG>(m_position) * 100 / m_range));
        m_label->SetText(text);
    }
}

void ProgressBar::DrawContent(Canvas* canvas, const RECT* clip) {
    Skin* skin = Framework().GetCurrentSkin();
    if (skin) {
        if (m_border) skin->DrawResource(canvas, m_border, &m_rect, -1);
        RECT inner;
        InnerRect(&inner);
        const int filled = FilledWidth(Width(inner));
        RECT done = inner, rest = inner;
        done.right = inner.left + filled;
        rest.left = done.right;
        if (filled >= 1 && m_fill) skin->DrawResource(canvas, m_fill, &done, -1);
        if (rest.right > rest.left && m_node && m_node->content) skin->DrawResource(canvas, m_node->content, &rest, -1);
    }
    // Children come last so that the percentage label lies over the fill.
    DrawChildren(canvas, clip);
}

// ---- Window ----------------------------------------------------------------

ProgressWindow::ProgressWindow(LayoutNode* node, DWORD initialRange)
    : PopupDialog(node), m_initialRange(initialRange) {
    // A first estimate of how many characters a name label holds, replaced in Layout once it can
    // be measured: 35 at a screen width of 240, 70 at 480. Values below 4 would leave no room for
    // text after the three dots.
    m_longestName = 35 * Framework().GetScreenWidth() / 240;
    if (m_longestName < 4) m_longestName = 35;
}

BindingEntry* ProgressWindow::BindingTable() { return g_table; }

TextElement* ProgressWindow::GetLabel(UINT id) const {
    // Works because the ids from title to speed are consecutive and in the order of the array;
    // other ids, such as those of the bars, give null.
    return id >= PROGRESS_ID_TITLE && id <= PROGRESS_ID_SPEED ? m_labels[id - PROGRESS_ID_TITLE] : nullptr;
}

void ProgressWindow::OnCreate(Element* parent) {
    PopupDialog::OnCreate(parent);
    for (UINT id = PROGRESS_ID_TITLE; id <= PROGRESS_ID_SPEED; ++id)
        m_labels[id - PROGRESS_ID_TITLE] = dynamic_cast<TextElement*>(FindById(id));
    for (int i = 0; i < 2; ++i) {
        Element* panel = FindById(PROGRESS_ID_BAR1 + static_cast<UINT>(i));
        if (!panel) continue;
        // A panel that is already a bar is taken as it is, so it isn't replaced twice.
        if (auto* bar = dynamic_cast<ProgressBar*>(panel)) {
            m_bars[i] = bar;
            continue;
        }
        Element* owner = panel->GetParent();
        // The new bar takes over the panel's command id and layout node, so it is found and drawn
        // as the panel was. If the swap fails the bar was not handed over and is deleted here; its
        // slot stays null, which the users of m_bars check.
        auto* bar = new (std::nothrow) ProgressBar(nullptr, panel->GetCommandId(), panel->GetLayoutNode());
        if (!bar || !owner || !owner->ReplaceChild(panel, bar)) {
            delete bar;
            continue;
        }
        m_bars[i] = bar;
    }
    // Only the overall bar gets the initial range; the item bar keeps its default of 100 until a
    // message sets another.
    if (m_bars[0]) m_bars[0]->SetPos(0, m_initialRange);
}

void ProgressWindow::Layout(const RECT* parentRect, DWORD flags) {
    PopupDialog::Layout(parentRect, flags);
    TextElement* name = m_labels[PROGRESS_ID_NAME1 - PROGRESS_ID_TITLE];
    Skin* skin = Framework().GetCurrentSkin();
    if (!name || !skin || !name->GetLayoutNode() || !name->GetLayoutNode()->textEntry) return;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return;
    RECT x{0, 0, 1000, 100};
    // DT_CALCRECT measures without drawing. The width of one "x" stands for the average character:
    // a label of 210 pixels and an "x" of 6 give 35 characters.
    skin->DrawText(dc, name->GetLayoutNode()->textEntry, u"x", 1, &x, DT_CALCRECT | DT_SINGLELINE);
    DeleteDC(dc);
    const int width = Width(x);
    if (width > 0 && Width(name->GetRect()) > 0) m_longestName = Width(name->GetRect()) / width;
}

BOOL ProgressWindow::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == PROGRESS_ID_ABORT) {
        m_cancelled = TRUE;
        return 1;
    }
    return PopupDialog::OnCommand(wParam, lParam);
}

// 0xFFFFFFFF advances by one. Other steps beyond the range are dropped, not clamped, while a
// relative step that overshoots stops at the end: 20 added to 90 of 100 gives 100.
void ProgressWindow::Step(ProgressBar* bar, DWORD step, LONG relative) {
    if (!bar) return;
    if (step == 0xFFFFFFFFu) {
        bar->SetPos(static_cast<LONGLONG>(bar->GetPos()) + 1, -1);
        return;
    }
    if (step > bar->GetRange()) return;
    bar->SetPos(relative ? static_cast<LONGLONG>(bar->GetPos()) + step : static_cast<LONGLONG>(step), -1);
}

// Every message answers the abort flag, so an operation can test for cancellation with each
// report. The flag is not cleared here once set.
BOOL ProgressWindow::Update(UINT message, DWORD wParam, LONG lParam) {
    switch (message) {
    case kProgressAddBytes: {
        m_bytes += wParam;
        const DWORD now = GetTickCount();
        // Unsigned subtraction stays right when the tick count wraps. Since m_lastReport starts at
        // 0, kProgressResetSpeed should come before the first bytes, or the first rate is spread
        // over the whole tick count.
        const DWORD elapsed = now - m_lastReport;
        if (elapsed > m_interval) {
            if (TextElement* speed = m_labels[PROGRESS_ID_SPEED - PROGRESS_ID_TITLE]) {
                WCHAR label[64], text[128];
                LoadResString(5509, label, 64, nullptr);
                // The factor is 1000 / 1024, turning bytes per millisecond into units of 1024
                // bytes per second: 1048576 bytes in 2048 ms show as 500.0. The count then
                // restarts, so each figure covers one interval, not the whole run.
                swprintf(text, 128, u"%s (%.1f kB/s)", label, static_cast<double>(m_bytes) * 0.9765625 / elapsed);
                speed->SetText(text);
            }
            m_bytes = 0;
            m_lastReport = now;
        }
        break;
    }
    case kProgressResetSpeed:
        if (wParam) m_interval = wParam;
        m_lastReport = GetTickCount();
        m_bytes = 0;
        if (TextElement* speed = m_labels[PROGRESS_ID_SPEED - PROGRESS_ID_TITLE]) speed->SetText(u"");
        break;
    case kProgressItemStep: Step(m_bars[1], wParam, lParam); break;
    case kProgressOverallStep: Step(m_bars[0], wParam, lParam); break;
    case kProgressItemBar:
        if (m_bars[1]) m_bars[1]->SetPos(wParam, lParam);
        break;
    case kProgressOverallBar:
        if (m_bars[0]) m_bars[0]->SetPos(wParam, lParam);
        break;
    default: break;
    }
    return m_cancelled;
}

void ProgressWindow::SetText(UINT message, const WCHAR* text) {
    if (!text) text = u"";
    TextElement* label = nullptr;
    switch (message) {
    case kProgressItemText:
    case kProgressOverallText: {
        label = m_labels[(message == kProgressOverallText ? PROGRESS_ID_NAME1 : PROGRESS_ID_NAME2) - PROGRESS_ID_TITLE];
        if (!label) return;
        const int length = static_cast<int>(wcslen(text));
        if (length > m_longestName && m_longestName > 3) {
            WCHAR shortened[MAX_PATH + 4];
            // The end of a path is kept because it holds the file name: with a limit of 35, a text
            // of 50 characters becomes three dots and its last 32. Capping at MAX_PATH makes dots,
            // text and terminator fit the buffer exactly.
            const int keep = m_longestName - 3 < MAX_PATH ? m_longestName - 3 : MAX_PATH;
            swprintf(shortened, MAX_PATH + 4, u"...%s", text + length - keep);
            label->SetText(shortened);
        } else {
            label->SetText(text);
        }
        return;
    }
    case kProgressItemCaption:
    case kProgressOverallCaption: {
        label = m_labels[(message == kProgressOverallCaption ? PROGRESS_ID_TEXT1 : PROGRESS_ID_TEXT2) - PROGRESS_ID_TITLE];
        if (!label) return;
        // An empty caption clears the label; otherwise a lone colon would remain.
        if (!*text) {
            label->SetText(u"");
            return;
        }
        WCHAR withColon[300];
        swprintf(withColon, 300, u"%s:", text);
        label->SetText(withColon);
        return;
    }
    case kProgressTitle:
        if (TextElement* title = m_labels[0]) title->SetText(text);
        return;
    default: return;
    }
}

// ---- Dialog object ---------------------------------------------------------

ShellProgressDialog::ShellProgressDialog(BOOL twoBars) : ProgressDialog(twoBars) {}

// Close runs first so that the host's focus and timers let go of a visible window before it is
// deleted.
ShellProgressDialog::~ShellProgressDialog() {
    Close();
    delete m_window;
}

int ShellProgressDialog::Create(HWND, DWORD initialRange, BOOL twoBars) {
    m_twoBars = twoBars;
    HostWindow* host = Framework().GetCurrentHostWindow();
    Skin* skin = Framework().GetCurrentSkin();
    // Failing here leaves m_window null. The other methods test for that, so the operation runs on
    // without a display and is never reported as cancelled.
    if (!host || !skin || !skin->GetRootNode()) return -1;
    LayoutNode* node =
        skin->FindChildNode(twoBars ? "DoubleProgress" : "SimpleProgress", LAYOUT_POPUP, nullptr, LAYOUT_POPUP);
    if (!node) return -1;
    m_window = new (std::nothrow) ProgressWindow(node, initialRange);
    if (!m_window) return -1;
    Skin* current = Framework().GetCurrentSkin();
    const RECT screen{0, 0, Framework().GetScreenWidth(), Framework().GetScreenHeight()};
    RECT computed;
    if (current->ComputeRect(node, &computed, &screen, Framework().GetOrientation())) m_window->SetRect(&computed);
    // Must be read before Open, which can make the popup the active element; Close gives
    // activation back to this one.
    m_previous = host->GetActiveElement();
    m_window->Open(host, ProgressWindow::BindingTable(), 1);
    return 0;
}

BOOL ShellProgressDialog::Update(UINT control, DWORD a, DWORD b) {
    return m_window ? m_window->Update(control, a, static_cast<LONG>(b)) : 0;
}

void ShellProgressDialog::SetText(UINT control, const WCHAR* text) {
    if (m_window) m_window->SetText(control, text);
}

BOOL ShellProgressDialog::Pump() {
    if (!m_window) return 0;
    m_window->UpdateHost();
    PumpMessages();
    return m_window->IsCancelled();
}

BOOL ShellProgressDialog::Close() {
    if (!m_window || !m_window->IsVisible()) return 0;
    HostWindow* host = m_window->GetHost();
    m_window->Show(0);
    // Activation is returned only if the popup still has it, so an element activated in the
    // meantime keeps it.
    if (host && host->GetActiveElement() == m_window) {
        host->GetFocusManager().SetActiveElement(m_previous, 1, 0);
        if (m_previous) m_previous->Invalidate(nullptr);
    }
    if (host) host->GetFocusManager().KillElementTimers(m_window);
    return 1;
}

ShellProgressDialog* OpenShellProgressDialog(HWND owner, DWORD initialRange, BOOL twoBars) {
    auto* dialog = new (std::nothrow) ShellProgressDialog(twoBars);
    // The result of Create is dropped, so a non-null dialog does not mean a window is showing;
    // GetWindow tells.
    if (dialog) dialog->Create(owner, initialRange, twoBars);
    return dialog;
}
