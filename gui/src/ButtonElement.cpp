/*
 * Implements push and toggle buttons with a text label or with images. Setup and SetImages store
 * the look, and OnCreate finds the label children once they exist and applies text that was set
 * earlier. Input changes the checked bit in the style, DrawContent picks the label to show from
 * that bit, and a release inside the button sends WM_COMMAND to the host window.
 */
#include "gui/ButtonElement.h"

#include <new>

#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "platform/rect.h"
#include "gui/TextElement.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {
constexpr UINT kLabelType = 2073;
}

ButtonElement::ButtonElement() : Element(nullptr, 0, nullptr) { m_style = 0; }

ButtonElement* ButtonElement::ButtonElementForNode(const RECT* rect, UINT commandId, const WCHAR* text,
                                                   COLORREF colour, DWORD style, LayoutNode* node) {
    ButtonElement* button = new (std::nothrow) ButtonElement;
    if (!button) return nullptr;
    button->SetNode(node);
    button->Setup(rect, commandId, text, colour, style);
    return button;
}

void ButtonElement::Setup(const RECT* rect, UINT commandId, const WCHAR* text, COLORREF colour, DWORD style) {
    if (rect) m_rect = *rect;
    m_commandId = commandId;
    m_colour = colour;
    m_style = style;
    // Before OnCreate has found a label, the text waits in m_pendingText, cut to the 64 units
    // given to swprintf.
    if (m_label) {
        m_label->SetText(text ? text : u"");
    } else {
        swprintf(m_pendingText, 64, u"%s", text ? text : u"");
        m_hasPendingText = true;
    }
}

void ButtonElement::SetImages(const RECT* rect, UINT commandId, const BitmapView* normal, const BitmapView* pressed,
                              COLORREF colour, const BitmapView* icon) {
    if (rect) m_rect = *rect;
    m_commandId = commandId;
    // Replaces the whole style, so a checked or disabled bit set earlier is gone after this call.
    m_style = BUTTON_IMAGES;
    m_colour = colour;
    // The views are kept: each points at its own header, not at the caller's.
    CopyBitmapView(&m_normal, normal);
    CopyBitmapView(&m_pressed, pressed);
    CopyBitmapView(&m_icon, icon);
    if (!icon || !icon->bitmap.header) return;
    // The size of the normal image counts, or that of the pressed one when there is no normal
    // image.
    const BitmapView* base = normal && normal->bitmap.header ? normal : pressed;
    if (!base || !base->bitmap.header) return;
    const int iconWidth = icon->bitmap.header->biWidth;
    const int iconHeight = icon->bitmap.header->biHeight < 0 ? -icon->bitmap.header->biHeight
                                                               : icon->bitmap.header->biHeight;
    const int baseWidth = base->bitmap.header->biWidth;
    const int baseHeight = base->bitmap.header->biHeight < 0 ? -base->bitmap.header->biHeight
                                                               : base->bitmap.header->biHeight;
    // An icon larger than the image widens the button around its centre, so that the icon is not
    // cut. With left 100, an image 40 wide and an icon 60 wide, left becomes 90 and right 150.
    if (iconWidth > baseWidth) {
        m_rect.left -= (iconWidth - baseWidth) / 2;
        m_rect.right = m_rect.left + iconWidth;
    }
    if (iconHeight > baseHeight) {
        m_rect.top -= (iconHeight - baseHeight) / 2;
        m_rect.bottom = m_rect.top + iconHeight;
    }
}

void ButtonElement::ModifyState(DWORD set, DWORD clear) {
    constexpr DWORD kStateBits = BUTTON_CHECKED | ELEMENT_DISABLED;
    // ModifyStyle takes the bits to clear first, the reverse of this method's order. Other bits
    // are masked out, so callers cannot change the button's kind here.
    ModifyStyle(clear & kStateBits, set & kStateBits, 1);
    // The label is a separate element with its own style, so it has to be disabled and enabled
    // along with the button.
    if (m_label && ((set | clear) & ELEMENT_DISABLED))
        m_label->ModifyStyle(clear & ELEMENT_DISABLED, set & ELEMENT_DISABLED, 1);
}

void ButtonElement::SetChecked(BOOL checked) {
    // Both sides are reduced to a truth value, since a BOOL may hold a nonzero value other than 1.
    // An unchanged state causes no repaint.
    if ((IsChecked() != 0) == (checked != 0)) return;
    if (checked)
        ModifyStyle(0, BUTTON_CHECKED, 1);
    else
        ModifyStyle(BUTTON_CHECKED, 0, 1);
    Invalidate(nullptr);
}

void ButtonElement::OnCreate(Element* parent) {
    Element::OnCreate(parent);
    m_label = nullptr;
    m_pressedLabel = nullptr;
    // The first child of the label type becomes the normal label, whatever its name.
    for (int i = 0; i < GetChildCount() && !m_label; ++i) {
        Element* child = GetChild(i);
        LayoutNode* node = child->GetLayoutNode();
        if (node && (node->type & 0xFFF) == kLabelType) m_label = static_cast<TextElement*>(child);
    }
    m_pressedLabel = static_cast<TextElement*>(FindByName("Pressed", kLabelType, 1));
    // If the first label found is the one named "Pressed", there is no pair to swap, and clearing
    // m_label makes DrawContent leave the labels alone.
    if (m_pressedLabel == m_label) m_label = nullptr;
    if (m_label && m_hasPendingText) m_label->SetText(m_pendingText);
    m_hasPendingText = false;
}

void ButtonElement::DrawContent(Canvas* canvas, const RECT* clip) {
    // The skin state look (normal, checked, focused) is drawn by the shared
    // state painter of buttons and check boxes once it is in.
    if (GetChildCount() && m_pressedLabel && m_label) {
        if (IsChecked()) {
            // The text is copied at drawing time, so a later SetText on the normal label also
            // reaches the pressed one.
            m_pressedLabel->SetText(m_label->GetText());
            m_pressedLabel->Show(1);
            m_label->Show(0);
        } else {
            m_pressedLabel->Show(0);
            m_label->Show(1);
        }
    }
    Element::DrawContent(canvas, clip);
}

Element* ButtonElement::HitTest(const POINT* point) {
    if (!IsVisible() || !point || !PtInRect(&m_rect, *point)) return nullptr;
    // Returns the button itself without asking its children, so a touch on the label still
    // operates the button.
    return this;
}

DWORD ButtonElement::OnInput(InputEvent* event) {
    if (!event) return 0;
    const bool toggle = (m_style & BUTTON_TOGGLE) != 0;
    // A press shows its effect at once: a toggle flips, a plain button becomes checked while held.
    // The release then confirms or undoes this.
    if ((event->code & 0xF0000000u) == INPUT_PRESS) {
        if (toggle && IsChecked())
            ModifyStyle(BUTTON_CHECKED, 0, 1);
        else
            ModifyStyle(0, BUTTON_CHECKED, 1);
        Invalidate(nullptr);
        UpdateHost();
        return (m_style & ELEMENT_LONG_PRESS) ? GESTURE_RAW | GESTURE_SHELL_HOLD : GESTURE_RAW;
    }
    if (!(event->code & INPUT_RELEASE)) return 0;
    const POINT at{event->currentX, event->currentY};
    const bool inside = PtInRect(&m_rect, at) != 0;
    if (toggle) {
        // The press has already flipped the toggle. A release inside keeps that, while one outside
        // flips it back.
        if (!inside) ModifyStyle(IsChecked() ? BUTTON_CHECKED : 0, IsChecked() ? 0 : BUTTON_CHECKED, 1);
    } else {
        ModifyStyle(BUTTON_CHECKED, 0, 1);
    }
    Invalidate(nullptr);
    if (!(event->code & 0xC)) {   // neither long press nor context hold
        HWND window = m_host ? m_host->GetHandle() : nullptr;
        // The state is settled before the message goes out, so the handler sees the final one. A
        // plain button was cleared above and therefore reports BUTTON_NOW_UNCHECKED, while a
        // toggle reports its new state. Command 0 sends nothing.
        if (inside && m_commandId && window)
            SendMessageW(window, WM_COMMAND,
                         MAKEWPARAM(m_commandId & 0xFFFF, IsChecked() ? BUTTON_NOW_CHECKED : BUTTON_NOW_UNCHECKED), 0);
    } else {
        Element::OnInput(event);
    }
    UpdateHost();
    return 0;
}
