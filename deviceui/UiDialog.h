#pragma once
// A dialog of the device UI library: runs a template of its resource module
// modally or modeless, keeps a bold title line with separators, lays its
// controls out again when the client size changes (the screen turned, the
// input panel moved), raises the input panel for editable fields, and ends
// on OK, Cancel and the menu bar's Done.

#include "deviceui/UiWindow.h"

// Modes of MoveControls and StretchControls.
enum UiPlacement : UINT {
    kUiTop = 0x01,           // y from the frame's top
    kUiBottom = 0x02,        // y from the frame's bottom (above the menu bar)
    kUiCentreV = 0x03,
    kUiAlignTop = 0x04,      // with the top of control y
    kUiAlignBottom = 0x05,   // with the bottom of control y
    kUiLeft = 0x10,          // x from the frame's left
    kUiRight = 0x20,         // x from the frame's right
    kUiCentreH = 0x30,
    kUiAlignLeft = 0x40,     // with the left of control x
    kUiAlignRight = 0x50,    // with the right of control x
};

class UiDialog : public UiWindow {
public:
    UiDialog(UINT templateId, HWND parent, HINSTANCE module);
    ~UiDialog() override;

    void OnFinalMessage() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnInitDialog() override { return InitTitle(); }
    void OnDestroy() override;
    // A full-screen dialog follows the input panel: it ends above the panel while it is up.
    void OnSipChange(const RECT& visibleDesktop, DWORD sipFlags) override;
    // Lays the controls out for the current client size.
    virtual void Layout() { StretchSeparators(); }
    virtual INT_PTR DoModal();
    virtual void End(INT_PTR result);

    // Makes the dialog modeless; the object deletes itself after its window.
    BOOL CreateModeless();
    static INT_PTR StaticDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    BOOL InitTitle();
    void SetupTitle(int id, BOOL line);
    void SetTitleFont(int id);
    HFONT CreateDialogFont(BOOL bold, int step, BOOL clearType);
    BOOL InitFullScreen(BOOL doneButton, BOOL fullScreen);
    void StretchSeparators();
    // ids: zero-ended; 1 when something moved or resized (null list: 1).
    BOOL MoveControls(UINT mode, int x, int y, const int* ids);
    BOOL MoveControl(UINT mode, int x, int y, int id);
    BOOL StretchControls(UINT mode, int x, int y, const int* ids);
    BOOL StretchControl(UINT mode, int x, int y, int id);
    // state: 1 checked, 2 indeterminate, else unchecked.
    void SetCheck(int id, int state);
    BOOL IsChecked(int id);

    // Live dialog objects and whether the shared title font exists (tests).
    static int LiveCount();
    static BOOL HasTitleFont();

    UINT m_templateId = 0;
    HWND m_parent = nullptr;
    HWND m_title = nullptr;
    HWND m_separator = nullptr;
    HWND m_inputControl = nullptr;
    int m_lastWidth = -1;
    int m_lastHeight = -1;
    BOOL m_modeless = FALSE;
    INT_PTR m_modelessResult = 0;
    BOOL m_fullScreen = FALSE;       // InitFullScreen ran
    DWORD m_fullScreenFlags = 0;

private:
    // The group's screen rectangle and the frame it is placed in; false when
    // no listed control exists.
    bool GroupAndFrame(const int* ids, RECT* group, RECT* frame);
    void InputPanelRule(WPARAM wParam, LPARAM lParam);
    // Sizes a full-screen dialog to the screen above the panel (or the menu bar).
    void FitToScreen();
    const void* FindTemplate();
};
