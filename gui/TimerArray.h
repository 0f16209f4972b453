#pragma once
#include "gui/TimerEntry.h"
#include "platform/types.h"

// The host's table of element timers: records grown in steps of 20.
struct TimerArray {
    static constexpr DWORD kGrowStep = 20;

    TimerEntry* data = nullptr;
    int count = 0;
    int capacity = 0;

    TimerArray() = default;
    ~TimerArray() { Clear(); }
    TimerArray(const TimerArray&) = delete;
    TimerArray& operator=(const TimerArray&) = delete;

    // Null when memory ran out.
    TimerEntry* Append();
    // The last entry moves into the place of the removed one.
    void RemoveAt(int index);
    // Empties the table and frees its storage.
    void Clear();
};
