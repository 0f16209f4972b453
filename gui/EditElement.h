#pragma once
#include "gui/Element.h"
#include "platform/windows.h"

class Allocator;
class Dialog;

// Edit element style bits (the low ones come from its layout node).
constexpr DWORD EDIT_PASSWORD = 0x1;
constexpr DWORD EDIT_MULTILINE = 0x2;
constexpr DWORD EDIT_DIGITS = 0x4;
constexpr DWORD EDIT_AUTO_VSCROLL = 0x8;
constexpr DWORD EDIT_AUTO_HSCROLL = 0x10;
constexpr DWORD EDIT_WANT_RETURN = 0x20;
constexpr DWORD EDIT_EDITING = 0x40;          // the platform window is up
constexpr DWORD EDIT_NODE_STYLE_MASK = 0x3F;

// Posted to the platform window to show it, focus it and select its text.
constexpr UINT EDIT_ACTIVATE_MESSAGE = 33122;
// The command that toggles the input panel in dialogs with text fields.
constexpr UINT COMMAND_TOGGLE_SIP = 7657;

// Commands of the editing menu of a held edit field.
constexpr UINT EDIT_MENU_UNDO = 100;
constexpr UINT EDIT_MENU_CUT = 101;
constexpr UINT EDIT_MENU_COPY = 102;
constexpr UINT EDIT_MENU_PASTE = 103;
constexpr UINT EDIT_MENU_CLEAR = 104;
constexpr UINT EDIT_MENU_SELECT_ALL = 105;

// The text field of the skinned user interface. Painted from the skin while
// it is not edited (border, text or placeholder, asterisks for passwords); a
// tap, or painting while it has the focus, puts a platform "EDIT" window over
// it with the input panel up, and the text is read back when the field
// loses the focus, is hidden or is scrolled.
class EditElement : public Element {
public:
    static constexpr UINT kType = 2074;
    static constexpr int kInlineLength = 24;
    static constexpr COLORREF kDefaultDisabledColour = 0x909090;

    EditElement(const RECT* rect, UINT commandId, LayoutNode* node, UINT placeholderId);
    ~EditElement() override;

    // The text, read back from the platform window first while it is up.
    const WCHAR* GetText();
    // Nothing when text is the current text. With focus the field takes the focus.
    void SetText(const WCHAR* text, BOOL focus);
    void Activate();
    HWND CreateEditWindow(HWND parent, UINT controlId);
    // The brush of the host's WM_CTLCOLOREDIT answer, with the colours set on dc; 0 for the default.
    HBRUSH OnCtlColor(HDC dc);
    // The element behind a platform window, or null when the window is not an edit element's
    // (other controls keep their own data in GWL_USERDATA).
    static EditElement* FromWindow(HWND window);

    HWND GetEditWindow() const { return m_window; }
    bool IsTextInline() const { return m_text == m_inline; }
    COLORREF GetDisabledColour() const { return m_disabledColour; }
    int GetBorderEntry() const { return m_borderEntry; }
    int GetPlaceholderEntry() const { return m_placeholderEntry; }

    void OnCreate(Element* parent) override;
    void DrawContent(Canvas* canvas, const RECT* clip) override;
    void Layout(const RECT* parentRect, DWORD flags) override;
    LRESULT OnNotify(UINT code, LPARAM argument, DWORD flag) override;
    DWORD OnInput(InputEvent* event) override;
    void ModifyStyle(DWORD clear, DWORD set, BOOL redraw) override;

    static LRESULT SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The editing menu of a held field at a client point of window.
    static void ShowContextMenu(HWND window, POINT point);

private:
    void StoreText(const WCHAR* text);
    void FreeText();
    void PlaceWindow();
    void ReadBackAndHide();

    WNDPROC m_originalProc = nullptr;
    WCHAR* m_text = m_inline;
    COLORREF m_disabledColour = kDefaultDisabledColour;
    int m_placeholderEntry = 0;
    int m_borderEntry = 0;
    UINT m_placeholderId = 0;
    HWND m_window = nullptr;
    HWND m_captureOwner = nullptr;
    WCHAR m_inline[kInlineLength] = {};
    Allocator* m_textAllocator = nullptr;   // where a long text came from
};

// Hides the input panel (show 0), or toggles it (show nonzero).
void ToggleSip(void* unused, BOOL show);
