#pragma once
#include "base/DynArray.h"
#include "gui/Canvas.h"
#include "gui/FocusManager.h"
#include "gui/WindowBase.h"
#include "platform/types.h"
#include "platform/windows.h"

class AnimationCallback;
class Element;
class HostAnimation;

// Private window messages of the framework.
constexpr UINT HOST_DETACH = 32767;             // sent: detach the host object from its window
constexpr UINT HOST_CLIENT_SIZE = 32568;        // handled like WM_SIZE, relayout with flag 4
constexpr UINT HOST_ORIENTATION = 33422;        // wParam 0-3 = orientation code
constexpr UINT HOST_FULL_SCREEN_AGAIN = 33500;  // deferred return to full-screen mode
// Two-point touch, pointer input only where the pinch key exists.
constexpr UINT HOST_TWO_POINT_START = 0xC006;
constexpr UINT HOST_TWO_POINT_MOVE = 0xC007;
constexpr UINT HOST_TWO_POINT_END = 0xC008;
// WM_COMMAND wParam that ends a modal loop; also the stored end code 0.
constexpr WPARAM HOST_MODAL_END = 0xFFFFE;

// Host flags.
constexpr DWORD HOST_PAINT_SUSPENDED = 0x4000000;
constexpr DWORD HOST_NO_PRESENT = 0x8000000;

// Layout flags.
constexpr DWORD LAYOUT_SIP_SHOWN = 1;
constexpr DWORD LAYOUT_SIP_HIDDEN = 2;
constexpr DWORD LAYOUT_CLIENT_SIZE = 4;

// Gesture codes in the high word of an element's WM_COMMAND.
constexpr WORD COMMAND_CLICK = 1;
constexpr WORD COMMAND_DOUBLE_TAP = 2;
constexpr WORD COMMAND_CONTEXT = 4;

// The one native window behind a tree of skinned elements: its back buffer,
// focus and timer bookkeeping and active top-level element; turns window
// messages into element calls and runs the nested modal and animation loops.
// The most recently constructed host is the framework's current host.
class HostWindow : public WindowBase {
public:
    static constexpr UINT_PTR kAnimationTimerId = 0x7A11;
    static constexpr DWORD kAnimationInterval = 30;

    HostWindow();
    ~HostWindow() override;

    virtual LRESULT OnCreate(CREATESTRUCTW* create);
    virtual void Paint(HDC dc, const RECT* update);
    virtual void Layout(DWORD flags);
    virtual void OnDestroy() {}
    virtual void OnDetach(UINT, WPARAM) {}
    virtual BOOL OnCommand(WPARAM, LPARAM) { return 0; }
    virtual BOOL OnNotify(WPARAM, LPARAM, LRESULT*) { return 0; }
    virtual LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual UINT RunModalLoop();

    void EndModal(UINT code);
    // 1 when the mode changed.
    BOOL SetFullScreen(BOOL enter, BOOL force, DWORD ignored = 0);
    // Runs frames until the callback answers 0; no messages meanwhile.
    BOOL RunAnimation(AnimationCallback* callback, DWORD interval, const RECT* rect);
    // Appends to the animation list and starts its timer; 0 when memory ran out.
    BOOL AddAnimation(HostAnimation* animation);
    BOOL RemoveAnimation(DWORD animationId);
    void OnAnimationTimer();
    BOOL PostMessage(UINT message, WPARAM wParam, LPARAM lParam) { return PostMessageW(m_window, message, wParam, lParam); }

    // The gesture recogniser: the element that took the press, 0 when refused.
    Element* OnPointer(UINT message, WPARAM wParam, LPARAM lParam);

    // Icons of the resource id of the instance (small and large).
    void SetIcons(UINT resourceId);
    // new = (old & ~clear) | set; with flags also SetWindowPos. 1 when changed.
    BOOL ModifyWindowLong(int index, DWORD clear, DWORD set, UINT flags);

    FocusManager& GetFocusManager() { return m_focus; }
    Element* GetActiveElement() const { return m_focus.GetActiveElement(); }
    Canvas& GetCanvas() { return m_canvas; }
    DWORD GetFlags() const { return m_flags; }
    void SetFlags(DWORD flags) { m_flags = flags; }
    DWORD GetFrameWord() const { return m_frameWord; }
    void SetFrameWord(DWORD value) { m_frameWord = value; }
    int GetSavedRotation() const { return m_savedRotation; }
    DWORD GetOrientationCode() const { return m_orientationCode; }
    DWORD IsActive() const { return m_active; }
    HINSTANCE GetInstance() const { return m_instance; }
    UINT GetModalEndCode() const { return m_modalEndCode; }
    void SetModalEndCode(UINT code) { m_modalEndCode = code; }
    int GetAnimationCount() const { return m_animations ? m_animations->GetCount() : 0; }
    UINT_PTR GetAnimationTimer() const { return m_animationTimer; }

protected:
    // The previous window procedure or DefWindowProcW.
    LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam);
    void SetWindowHandle(HWND window) { m_window = window; }

    FocusManager m_focus;
    DWORD m_frameWord = 0;
    DWORD m_flags = 0;
    int m_savedRotation = 0;
    DWORD m_orientationCode = 0;
    DWORD m_active = 0;
    Canvas m_canvas;
    WNDPROC m_previousProc = nullptr;
    UINT m_modalEndCode = 0;
    DynArray* m_animations = nullptr;
    UINT_PTR m_animationTimer = 0;

private:
    friend LRESULT HostWindowProc(HWND, UINT, WPARAM, LPARAM);
    void DeleteAnimations();
};

// The window procedure of every host window class.
LRESULT HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Display angle of an orientation code: 0 -> 90, 1 -> 270, 2 -> 0, 3 -> 180; else -1.
int OrientationToAngle(DWORD code);
// 1 when the pinch key exists (looked for once per run).
BOOL IsPinchGestureKeyPresent();
