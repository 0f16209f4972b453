/*
 * Registers itself as the framework's current application when built, then hands control to the UI
 * thread's message loop in Run.
 */
#include "gui/Application.h"

#include "gui/Framework.h"
#include "platform/process.h"
#include "platform/wstring.h"

Application::Application(const WCHAR* name) {
    // wcsncpy leaves a name of 63 or more units unterminated, hence the explicit zero.
    if (name) wcsncpy(m_name, name, 63);
    m_name[63] = 0;
    Framework().SetCurrentApplication(this);
}

Application::~Application() = default;

int Application::PumpMessage() {
    if (!GetMessageW(&m_msg, nullptr, 0, 0)) return 0;
    TranslateMessage(&m_msg);
    DispatchMessageW(&m_msg);
    return 1;
}

int Application::Run(HWND mainWindow) {
    m_mainWindow = mainWindow;
    platform::ReportMessageLoopEntered();
    return UiThread::Run();
}
