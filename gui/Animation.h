#pragma once
// The base of everything that moves on screen: a duration, an easing and a
// progress step that subclasses turn into pixels. Run frame by frame by the
// host window, either at once to the end (HostWindow::RunAnimation) or from
// the host's animation list on its timer.
#include "gui/AnimationCallback.h"
#include "gui/HostAnimation.h"
#include "platform/types.h"

class Canvas;
class Element;

// Easing kinds of the constructor.
constexpr int EASE_NONE = 0;
constexpr int EASE_IN = 1;          // t x t
constexpr int EASE_OUT = 2;         // -(t - 2) x t
constexpr int EASE_IN_OUT = 3;
constexpr int EASE_OUT_IN = 4;

using EasingFunction = double (*)(double t);
// The function of an easing kind, or null (linear) for any other kind.
EasingFunction GetEasingFunction(int kind);

class Animation : public HostAnimation, public AnimationCallback {
public:
    static constexpr int kFullProgress = 10000;

    // The id comes from a process-wide counter that starts at 1.
    Animation(Element* target, DWORD duration, int easing);
    // Tells the target (its ClearAnimation) that the animation is gone.
    ~Animation() override;

    // Answers 1 while running, 0 once the last frame (progress 1) is drawn.
    int Step(Canvas* canvas, DWORD now, DWORD start) override;
    virtual double Ease(double t);
    virtual BOOL Render(Canvas* canvas, const RECT* rect);
    // Base: StepTo with the progress in ten-thousandths.
    virtual BOOL Apply(Canvas* canvas, double eased);
    virtual BOOL StepTo(Canvas* canvas, int progress);

    DWORD GetId() const { return GetAnimationId(); }
    DWORD GetDuration() const { return m_duration; }
    Element* GetTarget() const { return m_target; }
    void SetTarget(Element* target) { m_target = target; }

private:
    DWORD m_duration;
    EasingFunction m_easing;
    Element* m_target;
};
