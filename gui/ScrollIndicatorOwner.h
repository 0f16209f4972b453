#pragma once
#include "platform/types.h"

// What an indicator asks of the view it sits in: scroll to a position, and
// the fast-scroll commands (1 top, 2 an entry of the preview's index, 3 end,
// 4 let go). With command 2, value is the entry, whose first 16-bit word is
// the first item of its group (negative: none).
class ScrollIndicatorOwner {
public:
    virtual void ScrollTo(const POINT* position) = 0;
    virtual void OnIndicatorCommand(int code, const void* value) = 0;

protected:
    ~ScrollIndicatorOwner() = default;
};
