#pragma once
#include "platform/types.h"

class Application;
class HostWindow;
class Skin;
struct BindingEntry;

// Bits of the UI state word.
constexpr DWORD kUiPointerTracked = 0x1;
constexpr DWORD kUiAnimationLoop = 0x2;
constexpr DWORD kUiDimmedSnapshot = 0x4;
constexpr DWORD kUiSipHidden = 0x8;

// The framework's process-wide state, one instance (Framework()). The
// application records itself, UpdateScreenMetrics the screen; the host
// window, the skin and the element-tree builder record theirs as they are
// made and gone, so each item has one writer and every reader asks here.
class FrameworkState {
public:
    Application* GetCurrentApplication() const { return m_currentApplication; }
    void SetCurrentApplication(Application* application) { m_currentApplication = application; }
    HostWindow* GetCurrentHostWindow() const { return m_currentHostWindow; }
    void SetCurrentHostWindow(HostWindow* window) { m_currentHostWindow = window; }
    Skin* GetCurrentSkin() const { return m_currentSkin; }
    void SetCurrentSkin(Skin* skin) { m_currentSkin = skin; }
    // The binding table in force while an element tree is created.
    BindingEntry* GetBindingTable() const { return m_bindingTable; }
    void SetBindingTable(BindingEntry* table) { m_bindingTable = table; }

    int GetScreenWidth() const { return m_screenWidth; }
    int GetScreenHeight() const { return m_screenHeight; }
    // 0 portrait, 1 landscape, 3 square.
    int GetOrientation() const { return m_orientation; }
    void SetScreenMetrics(int width, int height, int orientation) {
        m_screenWidth = width;
        m_screenHeight = height;
        m_orientation = orientation;
    }
    // What the skin's layout coordinates are multiplied by: 1 when the layout
    // was drawn for this screen's size, else the screen scale (GetScreenScale).
    int GetLayoutScale() const { return m_layoutScale; }
    void SetLayoutScale(int scale) { m_layoutScale = scale; }

    // The kUi* bits.
    DWORD GetUiState() const { return m_uiState; }
    void SetUiState(DWORD state) { m_uiState = state; }

    BOOL IsFullScreen() const { return m_fullScreen; }
    void SetFullScreen(BOOL fullScreen) { m_fullScreen = fullScreen; }
    // 1 at start and after entering full-screen mode, until the next shown
    // position change in full-screen mode.
    BOOL IsFullScreenFixPending() const { return m_fullScreenFixPending; }
    void SetFullScreenFixPending(BOOL pending) { m_fullScreenFixPending = pending; }

    // The last SIP flags and visible-desktop rectangle the host saw.
    BOOL GetSipCache(DWORD* flags, RECT* visibleDesktop) const {
        if (!m_sipCacheValid) return FALSE;
        if (flags) *flags = m_sipFlags;
        if (visibleDesktop) *visibleDesktop = m_sipVisibleDesktop;
        return TRUE;
    }
    void SetSipCache(DWORD flags, const RECT& visibleDesktop) {
        m_sipFlags = flags;
        m_sipVisibleDesktop = visibleDesktop;
        m_sipCacheValid = TRUE;
    }
    void InvalidateSipCache() { m_sipCacheValid = FALSE; }

    // The result of the last WM_NOTIFY the host handled.
    LRESULT GetNotifyResult() const { return m_notifyResult; }
    void SetNotifyResult(LRESULT result) { m_notifyResult = result; }

    // -1 before the pinch key was looked for, then 0 or 1.
    int GetPinchKeyState() const { return m_pinchKeyState; }
    void SetPinchKeyState(int state) { m_pinchKeyState = state; }

private:
    Application* m_currentApplication = nullptr;
    HostWindow* m_currentHostWindow = nullptr;
    Skin* m_currentSkin = nullptr;
    BindingEntry* m_bindingTable = nullptr;
    int m_screenWidth = 0;
    int m_screenHeight = 0;
    int m_orientation = 0;
    int m_layoutScale = 1;
    DWORD m_uiState = 0;
    BOOL m_fullScreen = FALSE;
    BOOL m_fullScreenFixPending = TRUE;
    DWORD m_sipFlags = 0;
    RECT m_sipVisibleDesktop{0, 0, 0, 0};
    BOOL m_sipCacheValid = FALSE;
    LRESULT m_notifyResult = 0;
    int m_pinchKeyState = -1;
};

FrameworkState& Framework();

DWORD GetUiStateFlags();
// Reads the screen size into the state; answers the orientation.
int UpdateScreenMetrics();
// The screen scale: 2 when the shorter screen side has at least 480 pixels,
// else 1. It is the width of a border line (SM_CXBORDER), and what drawing
// code multiplies its fixed pixel sizes by.
int GetScreenScale();
