/*
 * Keeps timer entries in one growable block whose order is not kept, since removal fills the gap
 * with the last entry.
 */
#include "gui/TimerArray.h"

#include "base/DynArray.h"

TimerEntry* TimerArray::Append() {
    void* grown = GrowArray(kGrowStep, data, 1, sizeof(TimerEntry), &count, &capacity, nullptr);
    if (!grown) return nullptr;
    data = static_cast<TimerEntry*>(grown);
    return &data[count - 1];
}

// Removing index 1 of four moves entry 3 there, so a loop that removes must look at the same index
// again.
void TimerArray::RemoveAt(int index) {
    if (index < 0 || index >= count) return;
    data[index] = data[count - 1];
    --count;
}

void TimerArray::Clear() {
    if (data) FreeArrayData(data, nullptr);
    data = nullptr;
    count = 0;
    capacity = 0;
}
