#pragma once
#include "platform/types.h"

class Canvas;

// An animation of the host's animation list: stepped on the list's timer
// until it answers 0, then deleted; found again by its id.
class HostAnimation {
public:
    explicit HostAnimation(DWORD id) : m_animationId(id) {}
    virtual ~HostAnimation() = default;

    virtual int Step(Canvas* canvas, DWORD now, DWORD start) = 0;
    DWORD GetAnimationId() const { return m_animationId; }

    HostAnimation(const HostAnimation&) = delete;
    HostAnimation& operator=(const HostAnimation&) = delete;

private:
    DWORD m_animationId;
};
