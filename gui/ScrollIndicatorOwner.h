#pragma once
#include "platform/types.h"

// What an indicator asks of the view it sits in: scroll to a position, and
// the fast-scroll commands (1 top, 2 repaint, 3 end, 4 let go).
class ScrollIndicatorOwner {
public:
    virtual void ScrollTo(const POINT* position) = 0;
    virtual void OnIndicatorCommand(int code) = 0;

protected:
    ~ScrollIndicatorOwner() = default;
};
