/*
 * Shows message boxes built from a skin's layout node and lets the base library's ShowMessage use
 * them. The public functions collect caption and text from string resources or from the caller,
 * and all end in RunBox. RunBox sets texts and style before it runs the box, because OnCreate
 * reads them to choose the icon, fill the labels and set up the buttons. ArrangeControls then fits
 * the box to its text and centres the buttons, and Layout calls it again after each ordinary
 * layout. The m_arranging flag keeps these two from calling each other without end.
 */
#include "gui/SkinMessageBox.h"

#include <cstdlib>

#include "base/ResourceStrings.h"
#include "base/ShowMessage.h"
#include "gui/BindingEntry.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "gui/PictureElement.h"
#include "gui/Skin.h"
#include "gui/TextElement.h"
#include "platform/display.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

// These are compared with the low 12 bits of a node's type; the higher bits are masked off first.
constexpr UINT kButtonType = 2070, kLabelType = 2073, kPictureType = 2076;
// The ids by which OnCreate finds the three buttons, in slot order. SetButton may then give a
// button another command id.
constexpr UINT kFirstId = IDYES, kSecondId = IDNO, kThirdId = IDCANCEL;
// Lengths without the terminator; the buffers are one unit larger.
constexpr int kCaptionLength = 128, kFormatLength = 255, kTextLength = 2047, kIdTextLength = 1024;

// Ties the names of the skin's elements to the ids OnCreate looks for. One table serves all boxes,
// and the row with type 0 ends it.
BindingEntry g_table[] = {
    {kButtonType, "Yes", IDYES, MESSAGEBOX_STRING_YES, 0, nullptr},
    {kButtonType, "No", IDNO, MESSAGEBOX_STRING_NO, 0, nullptr},
    {kButtonType, "Cancel", IDCANCEL, MESSAGEBOX_STRING_CANCEL, 0, nullptr},
    {kLabelType, "Title", MESSAGEBOX_TITLE_ID, 0, 0, nullptr},
    {kLabelType, "Text", MESSAGEBOX_TEXT_ID, 0, 0, nullptr},
    {kPictureType, "Icon", MESSAGEBOX_ICON_ID, 0, 0, nullptr},
    {0, nullptr, 0, 0, 0, nullptr},
};

// The icon cell of the style's icon bits, -1 for none.
int IconCell(UINT style) {
    // The mask drops the button bits: MB_YESNO | MB_ICONQUESTION gives cell 0.
    switch (style & 0xF0) {
    case MB_ICONHAND: return 2;
    case MB_ICONQUESTION: return 0;
    case MB_ICONEXCLAMATION: return 1;
    case MB_ICONASTERISK: return 3;
    default: return -1;
    }
}

// Sets both what the button answers and what it says. The caption belongs to a label among the
// button's children, and the search stops at the first child of label type.
void SetButton(Element* button, UINT id, UINT stringId) {
    button->SetCommandId(id);
    WCHAR text[kFormatLength + 1];
    LoadResString(stringId, text, kFormatLength + 1, nullptr);
    for (int i = 0; i < button->GetChildCount(); ++i) {
        Element* child = button->GetChild(i);
        if (child->GetLayoutNode() && (child->GetLayoutNode()->type & 0xFFF) == kLabelType) {
            if (auto* label = dynamic_cast<TextElement*>(child)) label->SetText(text);
            break;
        }
    }
}

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

LayoutNode* DefaultNode() {
    Skin* skin = Framework().GetCurrentSkin();
    return skin && skin->GetRootNode() ? skin->FindChildNode("MessageBox", LAYOUT_POPUP, nullptr, LAYOUT_POPUP)
                                       : nullptr;
}

Element* ActiveElement() {
    HostWindow* host = Framework().GetCurrentHostWindow();
    return host ? host->GetActiveElement() : nullptr;
}

// Returns 0 when neither the caller nor the skin supplies a node. HandleShowMessage relies on this
// to tell that no box was shown.
int RunBox(Element* parent, const WCHAR* caption, const WCHAR* text, UINT style, LayoutNode* node) {
    if (!node) node = DefaultNode();
    if (!node) return 0;
    SkinMessageBox box(node);
    box.SetTexts(text, caption);
    box.SetStyle(style);
    return static_cast<int>(box.Run(parent, SkinMessageBox::BindingTable()));
}

// The format filled with args; a language module's format that names other
// arguments gives way to the program's own text, and then to the format as it stands.
void Format(WCHAR* text, UINT formatId, const WCHAR* format, const MessageArg* args, int count) {
    if (FormatMessageText(text, kTextLength + 1, format, args, count)) return;
    // An id of 0 means that the format came from the caller and has no resource to fall back on.
    if (formatId) {
        WCHAR own[kFormatLength + 1];
        LoadResString(formatId, own, kFormatLength + 1, GetAppInstance());
        if (own[0] && FormatMessageText(text, kTextLength + 1, own, args, count)) return;
    }
    // The format is passed as an argument to "%s", so percent signs in it are printed and not
    // expanded.
    swprintf(text, kTextLength + 1, u"%s", format ? format : u"");
}

int HandleShowMessage(const WCHAR* text, const WCHAR* caption, UINT flags) {
    WCHAR product[kCaptionLength + 1];
    if (!caption) caption = LoadResString(101, product, kCaptionLength + 1, nullptr);
    const int answer = ShowMessageText(nullptr, text, caption, flags);
    if (answer) return answer;
    // Without a skinned box (no skin, no host) the base library's own report answers.
    SetShowMessageHandler(nullptr);
    const int fallback = ShowMessage(text, caption, flags);
    SetShowMessageHandler(HandleShowMessage);
    return fallback;
}

}  // namespace

SkinMessageBox::SkinMessageBox(LayoutNode* node) : PopupDialog(node) {}

SkinMessageBox::~SkinMessageBox() {
    free(m_caption);
    free(m_text);
}

BindingEntry* SkinMessageBox::BindingTable() { return g_table; }

// The box keeps its own copies, released with free in the destructor. The old copies go first, so
// the arguments must not point into them.
void SkinMessageBox::SetTexts(const WCHAR* text, const WCHAR* caption) {
    free(m_caption);
    free(m_text);
    m_text = text ? _wcsdup(text) : nullptr;
    m_caption = caption ? _wcsdup(caption) : nullptr;
}

void SkinMessageBox::OnCreate(Element* parent) {
    PopupDialog::OnCreate(parent);
    m_icon = FindById(MESSAGEBOX_ICON_ID);
    // The icon is kept only if its node is a picture and the style asks for an icon. In the other
    // cases m_icon ends up null, which ArrangeControls takes as a sign that the text may use the
    // icon's space.
    if (m_icon && m_icon->GetLayoutNode() && (m_icon->GetLayoutNode()->type & 0xFFF) == kPictureType) {
        const int cell = IconCell(m_messageStyle);
        Skin* skin = Framework().GetCurrentSkin();
        if (cell < 0) {
            m_icon->Show(0);
            m_icon = nullptr;
        } else {
            // The picture's image entry (its node's word 44, which the
            // picture element draws), else the node's content entry.
            auto* picture = dynamic_cast<PictureElement*>(m_icon);
            const int image = picture && picture->GetImageEntry() > 0 ? picture->GetImageEntry()
                                                                      : m_icon->GetLayoutNode()->content;
            if (skin && image > 0) {
                SkinEntry entry = skin->GetEntry(image);
                // The write goes through the entry's record pointer, so the cell number outlives
                // this local object. Each box with an icon therefore sets its own cell.
                if (entry.GetKind() == SKIN_ENTRY_IMAGE) entry.SetShort(12, static_cast<SHORT>(cell));
            }
            m_icon->Show(1);
        }
    } else {
        m_icon = nullptr;
    }
    m_titleLabel = dynamic_cast<TextElement*>(FindById(MESSAGEBOX_TITLE_ID));
    if (m_titleLabel && m_caption) m_titleLabel->SetText(m_caption);
    m_textLabel = dynamic_cast<TextElement*>(FindById(MESSAGEBOX_TEXT_ID));
    if (m_textLabel && m_text) {
        m_textLabel->SetText(m_text);
        m_textLabel->Show(1);
    }
    m_buttons[0] = FindById(kFirstId);
    m_buttons[1] = FindById(kSecondId);
    m_buttons[2] = FindById(kThirdId);
    // The buttons are handled as a set: if the skin lacks one, all three pointers are cleared, and
    // none is relabelled or moved.
    if (HasAllButtons()) {
        m_buttons[0]->Show(1);
        m_buttons[1]->Show(1);
        switch (m_messageStyle & 0xF) {
        case MB_YESNOCANCEL:
            m_buttons[2]->Show(1);
            SetButton(m_buttons[0], IDYES, MESSAGEBOX_STRING_YES);
            SetButton(m_buttons[1], IDNO, MESSAGEBOX_STRING_NO);
            SetButton(m_buttons[2], IDCANCEL, MESSAGEBOX_STRING_CANCEL);
            break;
        // The slots are reused: the button found as IDYES now answers IDOK, and the one found as
        // IDNO answers IDCANCEL.
        case MB_OKCANCEL:
            m_buttons[2]->Show(0);
            SetButton(m_buttons[0], IDOK, MESSAGEBOX_STRING_OK);
            SetButton(m_buttons[1], IDCANCEL, MESSAGEBOX_STRING_CANCEL);
            break;
        case MB_YESNO:
            m_buttons[2]->Show(0);
            SetButton(m_buttons[0], IDYES, MESSAGEBOX_STRING_YES);
            SetButton(m_buttons[1], IDNO, MESSAGEBOX_STRING_NO);
            break;
        case MB_OK:
            m_buttons[1]->Show(0);
            m_buttons[2]->Show(0);
            SetButton(m_buttons[0], IDOK, MESSAGEBOX_STRING_OK);
            break;
        // Other styles keep the skin's labels and ids, and ArrangeControls leaves their buttons
        // where they are.
        default: break;
        }
    } else {
        m_buttons[0] = m_buttons[1] = m_buttons[2] = nullptr;
    }
    ArrangeControls();
}

void SkinMessageBox::Layout(const RECT* parentRect, DWORD flags) {
    // A SetRect inside ArrangeControls can lead back here; then only the base layout may run.
    if (m_arranging) {
        PopupDialog::Layout(parentRect, flags);
        return;
    }
    ModifyStyle(ELEMENT_EXPLICIT_RECT, 0, 0);
    if (HasAllButtons())
        for (Element* button : m_buttons) button->ModifyStyle(ELEMENT_EXPLICIT_RECT, 0, 0);
    // The order matters: ArrangeControls starts from the rectangles that the base layout has just
    // produced.
    PopupDialog::Layout(parentRect, flags);
    ArrangeControls();
}

void SkinMessageBox::ArrangeControls() {
    m_arranging = 1;
    Skin* skin = Framework().GetCurrentSkin();
    const int screenWidth = Framework().GetScreenWidth(), screenHeight = Framework().GetScreenHeight();
    if (m_textLabel && m_text && skin && m_textLabel->GetLayoutNode()) {
        RECT area = m_textLabel->GetParent() ? m_textLabel->GetParent()->GetRect() : m_rect;
        RECT r;
        if (skin->ComputeRect(m_textLabel->GetLayoutNode(), &r, &area, Framework().GetOrientation())) {
            const int nodeHeight = Height(r);
            // Without an icon the left margin copies the right one. In a box from 0 to 200, a
            // label that ends at 190 now starts at 10.
            if (!m_icon) r.left = m_rect.left + (m_rect.right - r.right);
            m_textLabel->FitHeight(&r);
            const int grow = Height(m_textLabel->GetRect()) - nodeHeight;
            // The box only grows, and a short text leaves it as it is. With a node height of 40
            // and a fitted height of 70, a box of 200 x 100 becomes 200 x 130. On a 240 x 320
            // screen it is centred at 20, 95.
            if (grow > 0) {
                const int width = Width(m_rect), height = Height(m_rect) + grow;
                const RECT box{(screenWidth - width) / 2, (screenHeight - height) / 2,
                               (screenWidth - width) / 2 + width, (screenHeight - height) / 2 + height};
                SetRect(&box);
                // The box's layout placed the label from its node again.
                RECT fitted = m_textLabel->GetRect();
                RECT again;
                RECT parentArea = m_textLabel->GetParent() ? m_textLabel->GetParent()->GetRect() : m_rect;
                // The box has moved, so the label's position is computed afresh within it. Only
                // the height is carried over from the label's present rectangle.
                if (skin->ComputeRect(m_textLabel->GetLayoutNode(), &again, &parentArea, Framework().GetOrientation())) {
                    if (!m_icon) again.left = m_rect.left + (m_rect.right - again.right);
                    again.bottom = again.top + Height(fitted);
                    m_textLabel->SetRect(&again);
                }
            }
        }
    }
    if (HasAllButtons()) {
        // The first button's width is used for all of them, which gives an even row.
        const int w = Width(m_buttons[0]->GetRect());
        const int gap = 5 * GetSystemMetrics(SM_CXBORDER);
        int left = 0, count = 0;
        switch (m_messageStyle & 0xF) {
        case MB_YESNOCANCEL:
            count = 3;
            // For a box from 0 to 200, buttons of 50 and a gap of 5, this gives (200 - 10 - 150) /
            // 2 = 20. The buttons start at 20, 75 and 130, and the last ends at 180.
            left = m_rect.left + (Width(m_rect) - 2 * gap - 3 * w) / 2;
            break;
        case MB_OKCANCEL:
        case MB_YESNO:
            count = 2;
            left = m_rect.left + (Width(m_rect) - 2 * w - gap) / 2;
            break;
        case MB_OK:
            count = 1;
            left = m_rect.left + (Width(m_rect) - w) / 2;
            break;
        default: break;
        }
        for (int i = 0; i < count; ++i) {
            // Only the horizontal place changes; top and bottom stay as the layout set them.
            const RECT& old = m_buttons[i]->GetRect();
            const RECT placed{left + i * (w + gap), old.top, left + i * (w + gap) + w, old.bottom};
            m_buttons[i]->SetRect(&placed);
        }
    }
    // Each path must reach this line. If the flag stayed set, Layout would skip the arranging from
    // then on.
    m_arranging = 0;
}

int SkinMessageBox::Show(Element* parent, UINT captionId, const WCHAR* text, UINT style, LayoutNode* node) {
    WCHAR caption[kCaptionLength + 1];
    LoadResString(captionId, caption, kCaptionLength + 1, nullptr);
    return RunBox(parent, caption, text, style, node);
}

// The format's id goes along with its text, so that Format can load the program's own version if
// the arguments do not fit.
int ShowMessageFormatArgs(Element* parent, LayoutNode* node, UINT style, UINT captionId, UINT formatId,
                          const MessageArg* args, int count) {
    WCHAR format[kFormatLength + 1];
    LoadResString(formatId, format, kFormatLength + 1, nullptr);
    WCHAR text[kTextLength + 1];
    Format(text, formatId, format, args, count);
    return SkinMessageBox::Show(parent, captionId, text, style, node);
}

int ShowMessageFormatTextArgs(Element* parent, LayoutNode* node, UINT style, UINT captionId, const WCHAR* format,
                              const MessageArg* args, int count) {
    WCHAR text[kTextLength + 1];
    // With id 0, a format that cannot be filled is shown as it stands.
    Format(text, 0, format, args, count);
    return SkinMessageBox::Show(parent, captionId, text, style, node);
}

int ShowMessageById(UINT captionId, UINT textId, UINT style) {
    WCHAR text[kIdTextLength + 1];
    LoadResString(textId, text, kIdTextLength + 1, nullptr);
    return SkinMessageBox::Show(ActiveElement(), captionId, text, style, nullptr);
}

// The active element of the current host becomes the parent, or null when there is no host. A
// result of 0 can mean that no box was shown.
int ShowMessageText(void*, const WCHAR* text, const WCHAR* caption, UINT style) {
    return RunBox(ActiveElement(), caption, text, style, nullptr);
}

// Loads the caption here, because ShowMessageText takes text and not an id.
int ShowMessageFormatExArgs(UINT style, UINT captionId, UINT formatId, const MessageArg* args, int count) {
    WCHAR caption[kCaptionLength + 1];
    LoadResString(captionId, caption, kCaptionLength + 1, nullptr);
    WCHAR format[kFormatLength + 1];
    LoadResString(formatId, format, kFormatLength + 1, nullptr);
    WCHAR text[kTextLength + 1];
    Format(text, formatId, format, args, count);
    return ShowMessageText(nullptr, text, caption, style);
}

void InstallSkinMessageBox() { SetShowMessageHandler(HandleShowMessage); }
