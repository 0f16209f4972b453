#pragma once
// Elements that stand in for plain layout elements of the viewer: the
// loading progress bar ("Progress") and the zoom control ("Zoom"), a repeat
// slider that turns a vertical drag into zoom steps and a press near either
// end into accelerating repeated steps.
#include "gui/Element.h"
#include "gui/PictureElement.h"
#include "platform/types.h"

class ViewerProgressBar : public Element {
public:
    ViewerProgressBar(const RECT* rect, UINT commandId, LayoutNode* node);

    // Stores a changed value (a percentage of the maximum) and repaints.
    void SetValue(int value);
    int GetValue() const { return m_value; }
    // The part of the bar the value fills (empty for 0).
    RECT FilledRect() const;
    // The skin resource of the filled part: the "Bar" child node's, 0 when none.
    SHORT FindBarResource();
    void DrawContent(Canvas* canvas, const RECT* clip) override;

private:
    int m_value = 0;
    int m_maximum = 100;
    SHORT m_barResource = 0;     // the "Bar" child node's resource, looked up on first drawing
    bool m_looked = false;
};

class RepeatSlider : public PictureElement {
public:
    enum : int { kIdle = 0, kDrag = 1, kRepeatIn = 2, kRepeatOut = 3 };
    // High words of the WM_COMMANDs sent to the host window.
    enum : WORD { kDragStep = 0, kPenDown = 1, kPenUp = 2, kStepOut = 0x2000, kStepIn = 0x4000 };
    static constexpr UINT kFirstDelayTimer = 383, kRepeatTimer = 384;
    static constexpr UINT kFirstDelayMs = 300, kRepeatMs = 100;
    static constexpr double kFirstFactor = 1.1, kFactorGrowth = 0.02;

    RepeatSlider(const RECT* rect, UINT commandId, LayoutNode* node);
    ~RepeatSlider() override;

    DWORD OnInput(InputEvent* event) override;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void DrawContent(Canvas* canvas, const RECT* clip) override;

    int GetMode() const { return m_mode; }
    double GetFactor() const { return m_factor; }

private:
    void Send(WORD code, LPARAM lParam);
    void Step();
    void StopTimers();
    int Zone() const;

    int m_mode = kIdle;
    POINT m_pen{0, 0};
    int m_pressY = 0;
    double m_factor = kFirstFactor;
    UINT m_firstTimer = 0;
    UINT m_repeatTimer = 0;
};
