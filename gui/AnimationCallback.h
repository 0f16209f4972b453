#pragma once
#include "platform/types.h"

class Canvas;

// One frame step of the host's blocking animation loop: draws into the
// canvas for the tick now (the loop started at start); nonzero to go on.
class AnimationCallback {
public:
    virtual int Step(Canvas* canvas, DWORD now, DWORD start) = 0;

protected:
    ~AnimationCallback() = default;
};
