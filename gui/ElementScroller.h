#pragma once
#include "gui/HostedScroller.h"

// The scroller an element makes for itself when its children overflow a
// scrollable axis: presses answer the drag directions it can serve, and each
// new position moves the content and repaints the owner.
class ElementScroller : public HostedScroller {
public:
    explicit ElementScroller(Element* owner) : HostedScroller(owner) {}

    DWORD OnPointerEvent(InputEvent* event) override;
    // phase nonzero: repaint the owner at once.
    BOOL SetPosition(POINT point, int phase) override;
};
