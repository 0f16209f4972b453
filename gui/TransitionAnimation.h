#pragma once
// An element transition: photographs what the element's area shows now,
// renders the element's new state off screen and plays a transition effect
// between the two pictures.
#include "base/BitmapDescriptor.h"
#include "gui/Animation.h"
#include "platform/types.h"

class TransitionEffect;

class TransitionAnimation : public Animation {
public:
    // An effect id without an effect leaves the effect empty: the transition
    // still captures and renders, and its steps draw nothing.
    TransitionAnimation(Element* target, int effectId, DWORD duration);
    ~TransitionAnimation() override;

    BOOL Render(Canvas* canvas, const RECT* rect) override;
    BOOL StepTo(Canvas* canvas, int progress) override { return DrawEffect(canvas, progress); }
    virtual BOOL DrawEffect(Canvas* canvas, int progress);
    // Widens the area to the host's client rectangle when the element dims
    // what lies behind it.
    virtual void GetDirtyRect(RECT* area);
    // The whole transition; 1 when it played.
    virtual BOOL Play();

    TransitionEffect* GetEffect() const { return m_effect; }
    int GetEffectId() const { return m_effectId; }
    const RECT& GetArea() const { return m_area; }

private:
    TransitionEffect* m_effect = nullptr;
    Element* m_element;
    BitmapDescriptor* m_oldPicture = nullptr;
    BitmapDescriptor* m_newPicture = nullptr;
    RECT m_area{0, 0, 0, 0};
    int m_effectId;
    BOOL m_firstStep = 1;
};
