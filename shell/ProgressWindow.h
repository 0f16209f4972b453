#pragma once
// The skinned progress window of long file work ("SimpleProgress" with one
// bar, "DoubleProgress" with two), its bars, and the ShellProgressDialog
// through which operations drive it with the numbered progress messages.

#include "base/ProgressDialog.h"
#include "gui/PopupDialog.h"

// The window takes the commands of base/ProgressDialog.h (kProgress...).

// Element ids of the window.
constexpr UINT PROGRESS_ID_TITLE = 2500;
constexpr UINT PROGRESS_ID_TEXT1 = 2501;
constexpr UINT PROGRESS_ID_TEXT2 = 2502;
constexpr UINT PROGRESS_ID_NAME1 = 2503;
constexpr UINT PROGRESS_ID_NAME2 = 2504;
constexpr UINT PROGRESS_ID_SPEED = 2505;
constexpr UINT PROGRESS_ID_BAR1 = 2510;
constexpr UINT PROGRESS_ID_BAR2 = 2511;
constexpr UINT PROGRESS_ID_ABORT = 3;

class TextElement;

// A bar that replaces a panel of the layout: position of range, drawn with
// its node's "border" and "Progress" resources, with the percentage in its
// first label child.
class ProgressBar : public Element {
public:
    ProgressBar(const RECT* rect, UINT commandId, LayoutNode* node);

    void OnCreate(Element* parent) override;
    void DrawBackground(Canvas*, const RECT*) override {}
    void DrawContent(Canvas* canvas, const RECT* clip) override;
    // r < 0 keeps the range; p is clamped to 0..range.
    void SetPos(LONGLONG p, LONGLONG r);
    DWORD GetPos() const { return m_position; }
    DWORD GetRange() const { return m_range; }
    // The inner rectangle's width that the position fills (64-bit product).
    int FilledWidth(int innerWidth) const;

private:
    void InnerRect(RECT* out) const;

    DWORD m_position = 0;
    DWORD m_range = 100;
    int m_border = 0;
    int m_fill = 0;
    TextElement* m_label = nullptr;
};

// The progress window's element.
class ProgressWindow : public PopupDialog {
public:
    ProgressWindow(LayoutNode* node, DWORD initialRange);

    void OnCreate(Element* parent) override;
    void Layout(const RECT* parentRect, DWORD flags) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    BOOL Update(UINT message, DWORD wParam, LONG lParam);
    void SetText(UINT message, const WCHAR* text);
    BOOL IsCancelled() const { return m_cancelled; }
    ProgressBar* GetBar(int index) const { return index == 0 ? m_bars[0] : index == 1 ? m_bars[1] : nullptr; }
    TextElement* GetLabel(UINT id) const;
    int GetLongestName() const { return m_longestName; }

    static BindingEntry* BindingTable();

private:
    void Step(ProgressBar* bar, DWORD step, LONG relative);

    ProgressBar* m_bars[2] = {nullptr, nullptr};
    TextElement* m_labels[6] = {};
    DWORD m_lastReport = 0;
    ULONGLONG m_bytes = 0;
    DWORD m_interval = 2000;
    DWORD m_initialRange;
    int m_longestName = 35;
    BOOL m_cancelled = FALSE;
};

// The shell's progress dialog object: the window over the current host, or
// none when no host or layout exists (then nothing is shown or cancelled).
class ShellProgressDialog : public ProgressDialog {
public:
    ShellProgressDialog(BOOL twoBars);
    ~ShellProgressDialog() override;

    // 0, or -1 when no window could be made.
    int Create(HWND owner, DWORD initialRange, BOOL twoBars);
    BOOL Update(UINT control, DWORD a, DWORD b) override;
    void SetText(UINT control, const WCHAR* text) override;
    BOOL Pump() override;
    // 1 when a visible window was hidden and ended.
    BOOL Close();

    ProgressWindow* GetWindow() const { return m_window; }

private:
    ProgressWindow* m_window = nullptr;
    Element* m_previous = nullptr;
};

// Makes the object and its window; the object is returned also without a window.
ShellProgressDialog* OpenShellProgressDialog(HWND owner, DWORD initialRange, BOOL twoBars);
