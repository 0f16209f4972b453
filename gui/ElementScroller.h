#pragma once
// Scrollers that belong to an element: HostedScroller runs its frames inside
// the host window's animation loop and yields to new input; ElementScroller
// moves an element's overflowing children and repaints them by scrolling.
#include "gui/AnimationCallback.h"
#include "gui/KineticScroller.h"

class Element;

class HostedScroller : public KineticScroller {
public:
    HostedScroller() : m_frames(this) {}

    void RunFrames() override;
    bool IsBlocked() override;
    void BeginBounce() override;
    // One frame: 1 while the motion goes on, 0 at its end.
    int OnFrame();

    Element* GetOwner() const { return m_owner; }
    void SetOwner(Element* owner) { m_owner = owner; }

private:
    class FrameCallback : public AnimationCallback {
    public:
        explicit FrameCallback(HostedScroller* scroller) : m_scroller(scroller) {}
        int Step(Canvas*, DWORD, DWORD) override { return m_scroller->OnFrame(); }

    private:
        HostedScroller* m_scroller;
    };

    Element* TopAncestor() const;

    FrameCallback m_frames;
    Element* m_owner = nullptr;
};

class ElementScroller : public HostedScroller {
public:
    explicit ElementScroller(Element* owner) { SetOwner(owner); }

    // A press answers the drag directions the scroller serves (and stops a
    // running motion); drag events follow the finger.
    DWORD OnPointerEvent(InputEvent* event) override;
    // Moves the content; with phase (the repaint flag) nonzero the owner
    // scrolls its pixels on the host's canvas and the result is presented.
    BOOL SetPosition(POINT point, int phase) override;
};
