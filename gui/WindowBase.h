#pragma once
#include "platform/types.h"

// A native window handle with the window's two icons, which it destroys.
class WindowBase {
public:
    WindowBase() = default;
    virtual ~WindowBase();

    HWND GetHandle() const { return m_window; }
    HICON GetSmallIcon() const { return m_smallIcon; }
    HICON GetLargeIcon() const { return m_largeIcon; }

    WindowBase(const WindowBase&) = delete;
    WindowBase& operator=(const WindowBase&) = delete;

protected:
    void DestroyIcons();

    HINSTANCE m_instance = nullptr;
    HWND m_window = nullptr;
    HICON m_smallIcon = nullptr;
    HICON m_largeIcon = nullptr;
};
