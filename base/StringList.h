#pragma once
#include "base/DynArray.h"

// A DynArray whose slots each own a separately allocated copy of a wide
// string (or null).
struct StringList : DynArray {
    StringList() : DynArray(FreeSlotString, nullptr) {}

    // Appends a copy of text (null stays null); null when memory ran out.
    DynSlot* Add(const WCHAR* text);
    const WCHAR* GetString(int i) const { return reinterpret_cast<const WCHAR*>(data[i]); }
};
