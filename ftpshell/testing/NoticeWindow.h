#pragma once
// The owner window of the FTP commands in tests: keeps every change notice
// it is sent, its path (or the item and the new name of a rename) copied.

#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/windows.h"
#include "shell/ShellChangeNotice.h"
#include "shell/ShellItem.h"

namespace ftptesting {

class NoticeWindow {
public:
    struct Notice {
        DWORD size, event, itemClass;
        std::u16string path;          // of the path events
        const ShellItem* item;        // of the renames
        std::u16string newName;
    };

    NoticeWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &NoticeWindow::Proc;
        wc.lpszClassName = u"FtpNoticeWindow";
        RegisterClassW(&wc);
        m_window = CreateWindowExW(0, u"FtpNoticeWindow", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        s_self = this;
    }
    ~NoticeWindow() {
        DestroyWindow(m_window);
        UnregisterClassW(u"FtpNoticeWindow", nullptr);
        s_self = nullptr;
    }
    NoticeWindow(const NoticeWindow&) = delete;
    NoticeWindow& operator=(const NoticeWindow&) = delete;

    HWND Handle() const { return m_window; }
    std::vector<Notice> notices;

private:
    static LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        if (m != SHELL_WM_CHANGE || !s_self) return DefWindowProcW(w, m, wp, lp);
        const auto* n = reinterpret_cast<const ShellChangeNotice*>(lp);
        Notice copy{n->size, n->event, n->itemClass, {}, nullptr, {}};
        if (n->event == SHELL_CHANGE_RENAMED_FILE || n->event == SHELL_CHANGE_RENAMED_FOLDER) {
            copy.item = static_cast<const ShellItem*>(n->subject);
            copy.newName = reinterpret_cast<const WCHAR*>(n->extra);
        } else {
            copy.path = static_cast<const WCHAR*>(n->subject);
        }
        s_self->notices.push_back(copy);
        return 0;
    }

    HWND m_window = nullptr;
    static inline NoticeWindow* s_self = nullptr;
};

}  // namespace ftptesting
