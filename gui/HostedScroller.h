#pragma once
#include "gui/AnimationCallback.h"
#include "gui/InputEvent.h"
#include "gui/KineticScroller.h"

class Element;

// A kinetic scroller whose frames run in the host window's animation loop,
// for a surface owned by an element.
class HostedScroller : public KineticScroller {
public:
    explicit HostedScroller(Element* owner = nullptr) : m_frames(this), m_owner(owner) {}

    void RunFrames() override;
    // True while the owner's tree is disabled.
    bool IsBlocked() override;
    void BeginBounce() override;
    // The recogniser's events: direction bits the scroller cannot serve are
    // dropped from the code, a drag start writes the press point. Answers 0.
    virtual DWORD OnPointerEvent(InputEvent* event);
    // One frame: 1 to go on.
    int OnFrame();

    Element* GetOwner() const { return m_owner; }
    void SetOwner(Element* owner) { m_owner = owner; }

private:
    // The animation loop's frame step: one OnFrame.
    class Frames : public AnimationCallback {
    public:
        explicit Frames(HostedScroller* scroller) : m_scroller(scroller) {}
        int Step(Canvas*, DWORD, DWORD) override { return m_scroller->OnFrame(); }

    private:
        HostedScroller* m_scroller;
    };

    Frames m_frames;
    Element* m_owner;
};
