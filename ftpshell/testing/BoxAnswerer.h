#pragma once
// Answers the message boxes a test's code shows, in order, from inside their
// modal loops, and records their captions: Arm() before the call that asks.

#include <deque>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/windows.h"

namespace ftptesting {

class BoxAnswerer {
public:
    BoxAnswerer() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &BoxAnswerer::Proc;
        wc.lpszClassName = u"FtpBoxAnswerer";
        RegisterClassW(&wc);
        m_window = CreateWindowExW(0, u"FtpBoxAnswerer", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        s_self = this;
    }
    ~BoxAnswerer() {
        DestroyWindow(m_window);
        UnregisterClassW(u"FtpBoxAnswerer", nullptr);
        s_self = nullptr;
    }
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;

    // The button ids to press, one per box to come.
    void Arm(std::vector<int> answers) {
        m_answers.assign(answers.begin(), answers.end());
        PostMessageW(m_window, WM_APP, 0, 0);
    }
    const std::vector<std::u16string>& Captions() const { return m_captions; }

private:
    static LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        if (m != WM_APP || !s_self) return DefWindowProcW(w, m, wp, lp);
        BoxAnswerer& self = *s_self;
        if (self.m_answers.empty()) return 0;
        HWND box = FindWindowW(u"Dialog", nullptr);
        if (box) {
            WCHAR caption[128] = {};
            GetWindowTextW(box, caption, 128);
            self.m_captions.push_back(caption);
            const int answer = self.m_answers.front();
            self.m_answers.pop_front();
            SendMessageW(box, WM_COMMAND, static_cast<WPARAM>(answer), 0);
        }
        // The next box (or this one, not shown yet) takes the next post.
        if (!self.m_answers.empty()) PostMessageW(w, WM_APP, 0, 0);
        return 0;
    }

    HWND m_window = nullptr;
    std::deque<int> m_answers;
    std::vector<std::u16string> m_captions;
    static inline BoxAnswerer* s_self = nullptr;
};

}  // namespace ftptesting
