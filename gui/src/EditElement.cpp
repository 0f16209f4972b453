/*
 * Lets a skinned element take typed text by laying a native edit control over it while it is being
 * edited. Activate creates the control on first need and posts a message to it; SubclassProc
 * receives that message, shows the control and gives it the focus. Between edits the control is
 * hidden and DrawContent paints m_text, which GetText refreshes from a visible control. When the
 * focus is lost, or the element is hidden or scrolled by its parent, the text is read back before
 * the control disappears. The control's user data points to the element, and the destructor clears
 * it before destroying the window.
 */
#include "gui/EditElement.h"

#include "base/Allocator.h"
#include "base/ResourceStrings.h"
#include "gui/Canvas.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "gui/Skin.h"
#include "gui/SkinEntry.h"
#include "gui/SkinFont.h"
#include "gui/SkinResource.h"
#include "platform/clipboard.h"
#include "platform/display.h"
#include "platform/edit.h"
#include "platform/gdi.h"
#include "platform/menus.h"
#include "platform/rect.h"
#include "platform/shellui.h"
#include "platform/windows.h"
#include "platform/windowstyles.h"
#include "platform/wstring.h"

namespace {

constexpr UINT kBorderType = 11;
constexpr UINT kDescriptionType = 13;
constexpr WCHAR kPasswordMask[] = u"********";

// Uses the current allocator when there is no skin or the skin has none. Callers store the result
// with the block, because a later call can give a different allocator.
Allocator* SkinAllocator() {
    Skin* skin = Framework().GetCurrentSkin();
    if (skin && skin->GetAllocator()) return skin->GetAllocator();
    return GetCurrentAllocator();
}


// WS_VISIBLE is left out, so a new control stays hidden until the activation message shows it.
DWORD WindowStyleFor(DWORD style) {
    DWORD s = WS_CHILD | ES_NOHIDESEL;
    if (style & EDIT_PASSWORD) s |= ES_PASSWORD;
    if (style & EDIT_MULTILINE) s |= ES_MULTILINE;
    if (style & EDIT_DIGITS) s |= ES_NUMBER;
    if (style & EDIT_AUTO_VSCROLL) s |= ES_AUTOVSCROLL;
    if (style & EDIT_AUTO_HSCROLL) s |= ES_AUTOHSCROLL;
    if (style & EDIT_WANT_RETURN) s |= ES_WANTRETURN;
    return s;
}

// Reads the user data of a window as an element pointer, which is meaningful only for a window
// subclassed here.
EditElement* ElementOf(HWND window) { return reinterpret_cast<EditElement*>(GetWindowLongW(window, GWL_USERDATA)); }

}  // namespace

EditElement::EditElement(const RECT* rect, UINT commandId, LayoutNode* node, UINT placeholderId)
    : Element(rect, commandId, node), m_placeholderId(placeholderId) {
    // The creator applies the node's style.
    m_style = 0;
}

EditElement::~EditElement() {
    if (m_window) {
        // The window goes with its own procedure, which frees its state; it forgets us first.
        if (m_originalProc) SetWindowLongW(m_window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(m_originalProc));
        SetWindowLongW(m_window, GWL_USERDATA, 0);
        DestroyWindow(m_window);
        m_window = nullptr;
    }
    FreeText();
    // The element can go while its field still has the focus. Its own window procedure is already
    // removed then, so WM_KILLFOCUS no longer hands the capture back and it is done here.
    if (m_captureOwner && IsWindow(m_captureOwner)) SetCapture(m_captureOwner);
}

// Compares the window procedure before using the user data, so a window of another kind gives null
// instead of a stray pointer.
EditElement* EditElement::FromWindow(HWND window) {
    if (!window) return nullptr;
    if (GetWindowLongW(window, GWL_WNDPROC) != reinterpret_cast<LONG_PTR>(&EditElement::SubclassProc)) return nullptr;
    return ElementOf(window);
}

// Afterwards m_text points at the empty inline buffer and can be read at once. A block goes back
// to the allocator recorded with it, not to whichever one is current now, and pointers to it that
// GetText returned are dead.
void EditElement::FreeText() {
    if (m_text != m_inline && m_textAllocator) m_textAllocator->Free(m_text);
    m_text = m_inline;
    m_inline[0] = 0;
    m_textAllocator = nullptr;
}

// Short texts live inline, longer ones in a block of the skin's allocator.
// When the block cannot be had, the text keeps what fits inline.
void EditElement::StoreText(const WCHAR* text) {
    const size_t length = text ? wcslen(text) : 0;
    WCHAR* copy = nullptr;
    Allocator* allocator = nullptr;
    // The terminator needs a place too: the inline buffer holds at most kInlineLength - 1
    // characters, so a text of exactly kInlineLength already needs a block.
    if (length >= kInlineLength) {
        allocator = SkinAllocator();
        copy = static_cast<WCHAR*>(allocator->Alloc((length + 1) * sizeof(WCHAR)));
        if (copy) {
            wcsncpy(copy, text, length + 1);
            copy[length] = 0;
        }
    }
    // By now a long text has its own copy. A short one is still read from the caller's buffer
    // below, so it must not lie in the storage released here.
    FreeText();
    if (copy) {
        m_text = copy;
        m_textAllocator = allocator;
    } else if (length) {
        // wcsncpy writes no terminator when it has to cut the text, hence the explicit zero in the
        // last place.
        wcsncpy(m_inline, text, kInlineLength);
        m_inline[kInlineLength - 1] = 0;
    }
}

// A visible control holds the newest text, so it is copied into m_text first; a hidden or absent
// one leaves the stored text alone. If no block can be had for a long text, the earlier text is
// returned. The pointer is good until the text is next stored or read back.
const WCHAR* EditElement::GetText() {
    if (m_window && IsWindowVisible(m_window)) {
        const int length = GetWindowTextLengthW(m_window);
        if (length >= kInlineLength) {
            Allocator* allocator = SkinAllocator();
            auto* block = static_cast<WCHAR*>(allocator->Alloc((length + 1) * sizeof(WCHAR)));
            if (block) {
                GetWindowTextW(m_window, block, length + 1);
                FreeText();
                m_text = block;
                m_textAllocator = allocator;
            }
        } else {
            WCHAR buffer[kInlineLength];
            GetWindowTextW(m_window, buffer, kInlineLength);
            FreeText();
            wcsncpy(m_inline, buffer, kInlineLength);
            m_inline[kInlineLength - 1] = 0;
        }
    }
    return m_text;
}

// Only the pointer is compared: handing back what GetText returned changes nothing and takes no
// focus, while an equal string elsewhere is stored again. The early return also protects that
// buffer, which StoreText would release. A null text empties the field.
void EditElement::SetText(const WCHAR* text, BOOL focus) {
    if (text && text == m_text) return;
    StoreText(text);
    Invalidate(nullptr);
    if (focus) SetFocus();
    if (m_window) {
        SetWindowTextW(m_window, m_text);
        SendMessageW(m_window, EM_SETSEL, 0, focus ? -1 : static_cast<LPARAM>(wcslen(m_text)));
    }
}

// Asks for editing to begin; the control appears later, when the posted message arrives. Nothing
// is posted while the element or an ancestor below the boundary is hidden, while the host does not
// paint, or when the control cannot be created.
void EditElement::Activate() {
    // An element that carries the activation style itself skips the walk. Otherwise the walk ends
    // below the first parent with that style, whose own visibility is not tested.
    if (!(m_style & ELEMENT_ACTIVATION)) {
        // Every element up to the page boundary must be shown.
        for (Element* e = this; e; e = e->GetParent()) {
            if (!e->IsVisible()) return;
            Element* parent = e->GetParent();
            if (!parent || (parent->GetStyle() & ELEMENT_ACTIVATION)) break;
        }
    }
    if (GetUiStateFlags() & 4) return;   // a dimmed snapshot is being rendered
    if (!m_window) {
        HWND host = m_host ? m_host->GetHandle() : nullptr;
        if (host) CreateEditWindow(host, m_commandId);
    }
    if (!m_window) return;
    // A control created just above is kept, still hidden, for the next call.
    if (m_host && (m_host->GetFlags() & (HOST_PAINT_SUSPENDED | HOST_NO_PRESENT))) return;
    m_style |= EDIT_EDITING;
    // Posting puts off the change of focus until the current handler returns, which matters
    // because DrawContent calls here in the middle of painting. If the focus is lost before the
    // message arrives, EDIT_EDITING is clear again and the handler does nothing.
    PostMessageW(m_window, EDIT_ACTIVATE_MESSAGE, 0, 0);
    SipShowIM(SIPF_ON);
}

HWND EditElement::CreateEditWindow(HWND parent, UINT controlId) {
    HWND window = CreateWindowExW(0, WC_EDIT, u"", WindowStyleFor(m_style), 0, 0, 5, 5, parent,
                                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(controlId)), nullptr, this);
    if (!window) return nullptr;
    // The control gets its font from the same text entry that DrawContent paints with, so the text
    // looks alike in both states. Without such a style the control keeps its default font.
    if (Skin* skin = Framework().GetCurrentSkin(); skin && m_node && m_node->textEntry) {
        const SkinEntry style = skin->GetEntry(m_node->textEntry);
        SkinResource* font = style.GetKind() == SKIN_ENTRY_TEXT_STYLE ? skin->GetObjectAt(style.GetShort(4)) : nullptr;
        if (font && font->GetKind() == SKIN_FONT)
            SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font->GetHandle(nullptr)), 0);
    }
    // Set before the procedure is replaced, so that the first message SubclassProc receives
    // already finds the element.
    SetWindowLongW(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_originalProc = reinterpret_cast<WNDPROC>(
        SetWindowLongW(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&EditElement::SubclassProc)));
    m_window = window;
    if (m_text[0]) SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(m_text));
    PlaceWindow();
    return window;
}

// Each side is inset by 2 * scale + 1. At scale 1 that is 3, so a rectangle of 100 by 20 gives a
// control of 94 by 14; DrawContent takes off the same 3 for a bordered field, 1 for the border and
// 2 for padding. A rectangle too small for the inset gives size 0, not a negative one.
void EditElement::PlaceWindow() {
    if (!m_window) return;
    const int inset = 2 * GetScreenScale() + 1;
    RECT r = m_rect;
    InflateRect(&r, -inset, -inset);
    SetWindowPos(m_window, nullptr, r.left, r.top, r.right > r.left ? r.right - r.left : 0,
                 r.bottom > r.top ? r.bottom - r.top : 0, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Sets the colours of dc and returns the brush, so that the control's background matches the skin.
// Null means the node's content is no brush fill, and dc is then untouched. SKIN_NO_COLOUR leaves
// the colour already in dc.
HBRUSH EditElement::OnCtlColor(HDC dc) {
    Skin* skin = Framework().GetCurrentSkin();
    if (!skin || !m_node || (m_node->type & 0xFFF) != kType) return nullptr;
    if (skin->GetEntry(m_node->content).GetKind() != SKIN_ENTRY_FILL) return nullptr;
    SkinResource* brush = skin->GetResourceObject(m_node->content);
    if (!brush || brush->GetKind() != SKIN_BRUSH) return nullptr;
    if (brush->GetColor() != SKIN_NO_COLOUR) SetBkColor(dc, brush->GetColor());
    const SkinEntry text = skin->GetEntry(m_node->textEntry);
    if (text.GetKind() == SKIN_ENTRY_TEXT_STYLE && text.GetDword(8) != SKIN_NO_COLOUR)
        SetTextColor(dc, text.GetDword(8));
    return static_cast<HBRUSH>(brush->GetHandle(dc));
}

// The node's style bits are added to those already set. Colour, border and placeholder come from
// named child nodes, and a missing one leaves its member as it was.
void EditElement::OnCreate(Element* parent) {
    Element::OnCreate(parent);
    if (!m_node) return;
    m_style |= m_node->style & EDIT_NODE_STYLE_MASK;
    if (LayoutNode* disabled = FindChildLayoutNode(m_node, "disabled", LAYOUT_COLOUR, 0, 4095))
        m_disabledColour = disabled->GetColour();
    if (LayoutNode* border = FindChildLayoutNode(m_node, "border", kBorderType, 0, 4095))
        m_borderEntry = border->GetShort(28);
    if (LayoutNode* description = FindChildLayoutNode(m_node, "description", kDescriptionType, 0, 4095))
        m_placeholderEntry = description->GetShort(28);
}

void EditElement::DrawContent(Canvas* canvas, const RECT* clip) {
    Skin* skin = Framework().GetCurrentSkin();
    HDC dc = canvas ? canvas->GetMemoryDC() : nullptr;
    if (skin && canvas) {
        // A fixed mask hides the length as well as the text: a password of 3 characters is still
        // drawn as eight stars.
        const bool password = (m_style & EDIT_PASSWORD) && m_text[0];
        const WCHAR* shown = password ? kPasswordMask : m_text;
        const int placeholder = password ? 0 : m_placeholderEntry;
        RECT r = m_rect;
        if (m_borderEntry) {
            skin->DrawResource(canvas, m_borderEntry, &r, -1);
            InflateRect(&r, -1, -1);
        }
        InflateRect(&r, -2 * GetScreenScale(), -2 * GetScreenScale());
        const UINT flags = (m_style & EDIT_MULTILINE) ? DT_NOPREFIX : (DT_NOPREFIX | DT_SINGLELINE);
        // Text wins over the placeholder. An empty field with a placeholder entry takes the other
        // branch, which draws only if a placeholder string is set too.
        if (dc && (shown[0] || !placeholder)) {
            if (m_node && m_node->textEntry) {
                SkinEntry entry = skin->GetEntry(m_node->textEntry);
                const bool grey = (m_style & ELEMENT_DISABLED) && m_disabledColour != 0 &&
                                  m_disabledColour != 0xFFFFFFFF && entry.GetKind() == SKIN_ENTRY_TEXT_STYLE;
                const DWORD colour = entry.GetDword(8);
                // DrawText takes the entry by number and has no colour argument, so the disabled
                // colour is written into the entry and the old one put back right after, to last
                // for this draw alone.
                if (grey) entry.SetDword(8, m_disabledColour);
                skin->DrawText(dc, m_node->textEntry, shown[0] ? shown : nullptr, -1, &r, flags);
                if (grey) entry.SetDword(8, colour);
            }
        } else if (dc && m_placeholderId) {
            WCHAR text[256];
            LoadResString(m_placeholderId, text, 256, nullptr);
            if (text[0]) skin->DrawText(dc, placeholder, text, -1, &r, flags);
        }
    }
    DrawChildren(canvas, clip);
    // Painting a focused element whose control lacks the focus asks for activation again, which
    // also picks up an earlier refusal by Activate. The test for a running edit matters:
    // activating again would select the whole text at each repaint.
    if (m_style & ELEMENT_FOCUSED) {
        const bool editing = m_window && IsWindowVisible(m_window) && GetFocus() == m_window;
        if (!editing && !(GetUiStateFlags() & 3)) Activate();
    }
}

// The base class may compute a new m_rect, so the control is moved after it.
void EditElement::Layout(const RECT* parentRect, DWORD flags) {
    Element::Layout(parentRect, flags);
    PlaceWindow();
}

// GetText must come before ShowWindow: it reads the control only while it is visible, so in the
// other order the typed text would be lost. Moving the focus away sends WM_KILLFOCUS, where
// SubclassProc gives the capture back.
void EditElement::ReadBackAndHide() {
    if (!m_window) return;
    GetText();
    // Keys go back to the host rather than to a hidden field.
    if (::GetFocus() == m_window && m_host && m_host->GetHandle()) ::SetFocus(m_host->GetHandle());
    ShowWindow(m_window, SW_HIDE);
}

// The answer is 1 for each code, which KillFocus takes as consent to give up the focus.
LRESULT EditElement::OnNotify(UINT code, LPARAM argument, DWORD flag) {
    (void)argument;
    (void)flag;
    switch (code) {
    case NOTIFY_SHOWN:
        if (m_parent && m_parent->GetFocusedChild() == this) {
            Activate();
            ScrollIntoView(&m_rect);
        }
        break;
    case NOTIFY_LOST_FOCUS:
    case NOTIFY_HIDDEN:
        m_style &= ~EDIT_EDITING;
        ReadBackAndHide();
        Invalidate(nullptr);
        break;
    case NOTIFY_PARENT_SCROLLED:
        m_style &= ~EDIT_EDITING;
        // KillFocus sends NOTIFY_LOST_FOCUS, and the case above then reads the text back. The
        // other branch serves a control that is still visible though its element is not the
        // focused child.
        if (m_parent && m_parent->GetFocusedChild() == this) KillFocus();
        else if (m_window && IsWindowVisible(m_window)) ReadBackAndHide();
        break;
    default: break;
    }
    return 1;
}

// The base class handles the event first, and its answer is returned whether or not the field
// opens. Press events do not open it.
DWORD EditElement::OnInput(InputEvent* event) {
    const DWORD answer = Element::OnInput(event);
    if (event && (event->code & 0xF0000000u) != INPUT_PRESS && (event->code & 1)) {
        Activate();
        ScrollIntoView(&m_rect);
    }
    return answer;
}

void EditElement::ModifyStyle(DWORD clear, DWORD set, BOOL redraw) {
    if ((clear & ELEMENT_VISIBLE) && (m_style & ELEMENT_VISIBLE)) {
        ReadBackAndHide();
        // Must happen before the base call. The base works out the new style first and stores it
        // after NOTIFY_HIDDEN, so the same bit cleared in OnNotify would come back.
        m_style &= ~EDIT_EDITING;
    }
    Element::ModifyStyle(clear, set, redraw);
}

// Messages go on to the control's own procedure through next, except the context menu gesture and
// the activation message, which end here with 0. A window whose user data is empty gets the
// default handling.
LRESULT EditElement::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    EditElement* element = ElementOf(window);
    WNDPROC original = element ? element->m_originalProc : nullptr;
    auto next = [&] {
        return original ? CallWindowProcW(original, window, message, wParam, lParam)
                        : DefWindowProcW(window, message, wParam, lParam);
    };
    if (!element) return next();
    switch (message) {
    case WM_SETFOCUS:
        // The host's pointer capture would keep the pen from the field.
        element->m_captureOwner = GetCapture();
        if (element->m_captureOwner) ReleaseCapture();
        break;
    case WM_KILLFOCUS:
        // The owner may have been destroyed while the field had the focus, hence the check.
        // Clearing the member keeps the destructor from setting the capture again.
        if (element->m_captureOwner && IsWindow(element->m_captureOwner)) SetCapture(element->m_captureOwner);
        element->m_captureOwner = nullptr;
        break;
    // SHRecognizeGesture waits to see whether the pen is held down, and with SHRG_RETURNCMD it
    // reports that as its result. A plain tap goes on to the control, which places the caret.
    case WM_LBUTTONDOWN: {
        SHRGINFO info{};
        info.cbSize = sizeof info;
        info.hwndClient = window;
        info.ptDown = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        info.dwFlags = SHRG_RETURNCMD;
        if (SHRecognizeGesture(&info) == GN_CONTEXTMENU) {
            ShowContextMenu(window, info.ptDown);
            return 0;
        }
        break;
    }
    case EDIT_ACTIVATE_MESSAGE:
        if (element->m_style & EDIT_EDITING) {
            if (!IsWindowVisible(window)) ShowWindow(window, SW_SHOW);
            ::SetFocus(window);
            SendMessageW(window, EM_SETSEL, 0, -1);
        }
        return 0;
    default: break;
    }
    return next();
}

// The items follow the control's state at this moment. Undo and paste need an enabled control,
// cut, clear and select all need text as well, and copy needs only text, so it also works in a
// disabled field. point is in client coordinates.
void EditElement::ShowContextMenu(HWND window, POINT point) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    const bool enabled = IsWindowEnabled(window);
    const bool hasText = GetWindowTextLengthW(window) > 0;
    const bool canUndo = enabled && SendMessageW(window, EM_CANUNDO, 0, 0);
    const bool canPaste = enabled && IsClipboardFormatAvailable(CF_UNICODETEXT);
    const UINT textItems = (hasText && enabled) ? MF_STRING : MF_STRING | MF_GRAYED;
    AppendMenuW(menu, canUndo ? MF_STRING : MF_STRING | MF_GRAYED, EDIT_MENU_UNDO, u"Undo");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, textItems, EDIT_MENU_CUT, u"Cut");
    AppendMenuW(menu, hasText ? MF_STRING : MF_STRING | MF_GRAYED, EDIT_MENU_COPY, u"Copy");
    AppendMenuW(menu, canPaste ? MF_STRING : MF_STRING | MF_GRAYED, EDIT_MENU_PASTE, u"Paste");
    AppendMenuW(menu, textItems, EDIT_MENU_CLEAR, u"Clear");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, textItems, EDIT_MENU_SELECT_ALL, u"SelectAll");
    POINT screen = point;
    ClientToScreen(window, &screen);
    // TPM_RETURNCMD returns the chosen item instead of sending WM_COMMAND, so the menu can be
    // destroyed before the command runs. A dismissed menu gives 0 and falls to the default case.
    const UINT command = static_cast<UINT>(TrackPopupMenuEx(menu, TPM_RETURNCMD, screen.x, screen.y, window, nullptr));
    DestroyMenu(menu);
    switch (command) {
    case EDIT_MENU_UNDO:
        SendMessageW(window, EM_UNDO, 0, 0);
        // An edit control can undo its own undo. Emptying the buffer stops a second Undo from
        // bringing the change back and greys the item next time.
        SendMessageW(window, EM_EMPTYUNDOBUFFER, 0, 0);
        break;
    case EDIT_MENU_CUT: SendMessageW(window, WM_CUT, 0, 0); break;   // a password field refuses it
    case EDIT_MENU_COPY: SendMessageW(window, WM_COPY, 0, 0); break;
    case EDIT_MENU_PASTE:
        SendMessageW(window, WM_PASTE, 0, 0);
        SendMessageW(window, EM_SETSEL, 0, -1);
        break;
    case EDIT_MENU_CLEAR: SendMessageW(window, WM_CLEAR, 0, 0); break;
    case EDIT_MENU_SELECT_ALL: SendMessageW(window, EM_SETSEL, 0, -1); break;
    default: break;
    }
}

// With show false the input panel is put away. With show true it is toggled: a panel that is up
// goes down, and one that is down, or whose state cannot be read, comes up.
void ToggleSip(void*, BOOL show) {
    if (!show) {
        SipShowIM(SIPF_OFF);
        return;
    }
    SIPINFO info{};
    info.cbSize = sizeof info;
    if (SipGetInfo(&info) && (info.fdwFlags & SIPF_ON)) SipShowIM(SIPF_OFF);
    else SipShowIM(SIPF_ON);
}
