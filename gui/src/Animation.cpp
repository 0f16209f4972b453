/*
 * Turns elapsed time into eased progress for an element's animation. Step divides the time since
 * start by the duration, sends it through Ease and passes the result to Apply, which scales it to
 * an integer for StepTo. A return of 0 from Step ends the run, either because progress reached 1
 * or because the drawing step asked for no more frames.
 */
#include "gui/Animation.h"

#include "gui/Element.h"

namespace {

DWORD g_nextAnimationId = 1;

double EaseIn(double t) { return t * t; }
double EaseOut(double t) { return -(t - 2) * t; }
// Two parabolas meet at 0.5: t = 0.25 gives 0.125 and t = 0.75 gives 0.875.
double EaseInOut(double t) {
    const double u = 2 * t;
    if (u < 1) return 0.5 * u * u;
    const double v = u - 1;
    return -0.5 * ((v - 2) * v - 1);
}
double EaseOutIn(double t) {
    if (t < 0.5) return 0.5 * EaseOut(2 * t);
    return 0.5 * (2 * t - 1) * (2 * t - 1) + 0.5;
}

}  // namespace

EasingFunction GetEasingFunction(int kind) {
    switch (kind) {
    case EASE_IN: return EaseIn;
    case EASE_OUT: return EaseOut;
    case EASE_IN_OUT: return EaseInOut;
    case EASE_OUT_IN: return EaseOutIn;
    default: return nullptr;
    }
}

Animation::Animation(Element* target, DWORD duration, int easing)
    : HostAnimation(g_nextAnimationId++), m_duration(duration), m_easing(GetEasingFunction(easing)),
      m_target(target) {}

Animation::~Animation() {
    if (m_target) m_target->ClearAnimation();
}

int Animation::Step(Canvas* canvas, DWORD now, DWORD start) {
    // An animation without duration is over at once: its only frame shows
    // progress 1 (0 / 0 would be no progress at all).
    const double t = m_duration ? static_cast<double>(static_cast<DWORD>(now - start)) / m_duration : 1.0;
    // The DWORD subtraction above stays right when the tick counter wraps between start and now.
    double e = Ease(t);
    const bool finished = e >= 1.0;
    if (finished) e = 1.0;
    const BOOL more = Apply(canvas, e);
    return finished || !more ? 0 : 1;
}

double Animation::Ease(double t) {
    if (t >= 1) return 1.0;
    return m_easing ? m_easing(t) : t;
}

BOOL Animation::Render(Canvas*, const RECT*) { return 1; }

BOOL Animation::Apply(Canvas* canvas, double eased) {
    return StepTo(canvas, static_cast<int>(eased * kFullProgress));
}

BOOL Animation::StepTo(Canvas*, int) { return 0; }
