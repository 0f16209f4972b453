#pragma once
#include <functional>

#include "platform/windows.h"

// Steps run one per tick of a thread timer while a modal loop runs, each
// queueing the input that leads to the next (a waiting step that answers
// false is tried again on the next tick: it waits for something);
// the timer stops after the last step, so that message pumps inside the
// dialog's work come to an end.
class ScriptedSteps {
public:
    using Step = std::function<void(int step)>;
    using WaitingStep = std::function<bool(int step)>;
    ScriptedSteps(int count, Step step)
        : ScriptedSteps(count, WaitingStep([step](int i) {
                            step(i);
                            return true;
                        }),
                        1) {}
    // Steps that may wait: each is tried up to maxTries times.
    ScriptedSteps(int count, WaitingStep step, int maxTries)
        : m_count(count), m_step(std::move(step)), m_maxTries(maxTries) {
        Current() = this;
        m_timer = SetTimer(nullptr, 0, 10, &ScriptedSteps::Tick);
    }
    ~ScriptedSteps() {
        if (m_timer) KillTimer(nullptr, m_timer);
        Current() = nullptr;
    }
    int Steps() const { return m_done; }

    ScriptedSteps(const ScriptedSteps&) = delete;
    ScriptedSteps& operator=(const ScriptedSteps&) = delete;

private:
    static ScriptedSteps*& Current() {
        static ScriptedSteps* current = nullptr;
        return current;
    }
    static void Tick(HWND, UINT, UINT_PTR, DWORD) {
        ScriptedSteps* s = Current();
        if (!s || s->m_done >= s->m_count) return;
        const int step = s->m_done;
        const bool last = step + 1 >= s->m_count;
        if (last && s->m_timer) {
            KillTimer(nullptr, s->m_timer);   // the last step may pump messages itself
            s->m_timer = 0;
        }
        if (s->m_step(step) || ++s->m_tries >= s->m_maxTries) {
            ++s->m_done;
            s->m_tries = 0;
        } else if (last) {
            s->m_timer = SetTimer(nullptr, 0, 10, &ScriptedSteps::Tick);
        }
    }

    int m_count;
    WaitingStep m_step;
    int m_maxTries;
    UINT_PTR m_timer = 0;
    int m_done = 0;
    int m_tries = 0;
};
