#pragma once
#include "platform/types.h"

class Element;

// One element timer: the element that set it, the id given to SetTimer on
// the host window, and the tick it was (re)started at.
struct TimerEntry {
    Element* element;
    UINT timerId;
    DWORD startTick;
};
