#pragma once
#include <initializer_list>

#include "gui/MessageFormat.h"
#include "gui/PopupDialog.h"

class TextElement;

// Ids of the message box's children and its button texts.
constexpr UINT MESSAGEBOX_TITLE_ID = 1001;
constexpr UINT MESSAGEBOX_TEXT_ID = 1002;
constexpr UINT MESSAGEBOX_ICON_ID = 1003;
constexpr UINT MESSAGEBOX_STRING_OK = 15000;
constexpr UINT MESSAGEBOX_STRING_YES = 15001;
constexpr UINT MESSAGEBOX_STRING_NO = 15002;
constexpr UINT MESSAGEBOX_STRING_CANCEL = 15003;

// The skinned replacement of the system message box: caption, a text that
// grows the box, one of four icons and one to three buttons by the usual
// message-box style bits; answers IDOK, IDCANCEL, IDYES or IDNO (0 when it
// could not run).
class SkinMessageBox : public PopupDialog {
public:
    explicit SkinMessageBox(LayoutNode* node);
    ~SkinMessageBox() override;

    void SetTexts(const WCHAR* text, const WCHAR* caption);
    void SetStyle(UINT style) { m_messageStyle = style; }
    void OnCreate(Element* parent) override;
    void Layout(const RECT* parentRect, DWORD flags) override;
    void ArrangeControls();

    Element* GetButton(int index) const { return index >= 0 && index < 3 ? m_buttons[index] : nullptr; }
    Element* GetIcon() const { return m_icon; }
    TextElement* GetTextLabel() const { return m_textLabel; }

    // node 0 = the current skin's popup layout "MessageBox".
    static int Show(Element* parent, UINT captionId, const WCHAR* text, UINT style, LayoutNode* node);
    // The binding table of the message box's children.
    static BindingEntry* BindingTable();

private:
    bool HasAllButtons() const { return m_buttons[0] && m_buttons[1] && m_buttons[2]; }

    BOOL m_arranging = 0;
    WCHAR* m_caption = nullptr;
    WCHAR* m_text = nullptr;
    Element* m_buttons[3] = {nullptr, nullptr, nullptr};
    Element* m_icon = nullptr;
    TextElement* m_textLabel = nullptr;
    TextElement* m_titleLabel = nullptr;
    UINT m_messageStyle = 0;
};

// The message boxes of the program. Formats are filled only with arguments of
// the types their letters name: a format of a language module that names
// others is replaced by the program's own text of that id, and a format that
// still does not fit is shown as it stands.
int ShowMessageFormatArgs(Element* parent, LayoutNode* node, UINT style, UINT captionId, UINT formatId,
                          const MessageArg* args, int count);
int ShowMessageFormatTextArgs(Element* parent, LayoutNode* node, UINT style, UINT captionId, const WCHAR* format,
                              const MessageArg* args, int count);
int ShowMessageById(UINT captionId, UINT textId, UINT style);
int ShowMessageText(void* unused, const WCHAR* text, const WCHAR* caption, UINT style);
int ShowMessageFormatExArgs(UINT style, UINT captionId, UINT formatId, const MessageArg* args, int count);

template <class... A>
int ShowMessageFormat(Element* parent, LayoutNode* node, UINT style, UINT captionId, UINT formatId, A... args) {
    const MessageArg list[] = {MessageArg(args)..., MessageArg(0)};
    return ShowMessageFormatArgs(parent, node, style, captionId, formatId, list, sizeof...(A));
}
template <class... A>
int ShowMessageFormatText(Element* parent, LayoutNode* node, UINT style, UINT captionId, const WCHAR* format,
                          A... args) {
    const MessageArg list[] = {MessageArg(args)..., MessageArg(0)};
    return ShowMessageFormatTextArgs(parent, node, style, captionId, format, list, sizeof...(A));
}
template <class... A>
int ShowMessageFormatEx(void*, UINT style, UINT captionId, UINT formatId, A... args) {
    const MessageArg list[] = {MessageArg(args)..., MessageArg(0)};
    return ShowMessageFormatExArgs(style, captionId, formatId, list, sizeof...(A));
}

// Makes ShowMessage of the base library show the skinned box.
void InstallSkinMessageBox();
