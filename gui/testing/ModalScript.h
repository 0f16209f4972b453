#pragma once
// Steps a test runs while a modal loop (a menu, a picker) is running, one per
// tick of a thread timer on the manual clock: each step sees the saved
// screen and queues the input that leads to the next one. Thread timers are
// used because a host keeps its own window's timers while the pen is down.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/testing/PngImage.h"
#include "platform/windows.h"

class ModalScript {
public:
    using Step = std::function<void(int step, const platform::testing::PngImage& screen)>;

    // png: where the screen is saved for a moment; window: the host window.
    ModalScript(HWND window, std::string png, Step step) : m_window(window), m_png(std::move(png)), m_step(std::move(step)) {
        Current() = this;
        m_timer = SetTimer(nullptr, 0, 10, &ModalScript::Tick);
        platform::AdvanceClock(20);   // the first step is due when the loop starts
    }
    ~ModalScript() {
        KillTimer(nullptr, m_timer);
        Current() = nullptr;
    }
    int Steps() const { return m_count; }

    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

private:
    static ModalScript*& Current() {
        static ModalScript* current = nullptr;
        return current;
    }
    static void Tick(HWND, UINT, UINT_PTR, DWORD) {
        ModalScript* s = Current();
        if (!s) return;
        // The next step is due once the input queued by this one has been handled.
        platform::AdvanceClock(20);
        UpdateWindow(s->m_window);
        platform::testing::PngImage saved;
        const bool ok = platform::SaveScreenPng(s->m_png.c_str()) && platform::testing::ReadPng(s->m_png, &saved);
        std::remove(s->m_png.c_str());
        if (!ok) {
            ADD_FAILURE() << "no saved screen";
            PostMessageW(s->m_window, WM_KEYUP, VK_ESCAPE, 0);
            return;
        }
        s->m_step(s->m_count++, saved);
    }

    HWND m_window;
    std::string m_png;
    Step m_step;
    UINT_PTR m_timer = 0;
    int m_count = 0;
};
