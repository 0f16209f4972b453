#pragma once
#include "gui/UiThread.h"

// The program's one application object: its name and the message loop that
// translates and dispatches to windows.
class Application : public UiThread {
public:
    explicit Application(const WCHAR* name);
    ~Application() override;

    int PumpMessage() override;
    // Stores the main window and runs the loop; 0 after WM_QUIT.
    virtual int Run(HWND mainWindow);
    using UiThread::Run;

    const WCHAR* GetName() const { return m_name; }

private:
    WCHAR m_name[64] = {};
};
