/*
 * Stores each text as its own malloc copy, whose pointer becomes the slot's value.
 */
#include "base/StringList.h"

#include <cstdlib>

#include "platform/memory.h"
#include "platform/wstring.h"

DynSlot* StringList::Add(const WCHAR* text) {
    WCHAR* copy = nullptr;
    if (text) {
        const SIZE_T bytes = (wcslen(text) + 1) * sizeof(WCHAR);
        copy = platform::AllocationShouldFail() ? nullptr : static_cast<WCHAR*>(std::malloc(bytes));
        if (!copy) return nullptr;
        std::memcpy(copy, text, bytes);
    }
    DynSlot* slot = AddValue(&copy);
    // Without a slot nothing owns the copy, so it is freed here; freeing null does nothing.
    if (!slot) std::free(copy);
    return slot;
}
