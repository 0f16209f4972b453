#pragma once
// The motion of a touch-scrolled surface: follows the finger while it is
// down, keeps moving after a fling (slowing down exponentially, in fixed time
// steps) and springs back in shrinking steps when the position was pulled
// past an end. It draws nothing: each new position goes to the owner through
// OnPositionChange, and a derived class runs the frames.
#include "gui/InputEvent.h"
#include "gui/VelocityTracker.h"
#include "platform/types.h"

class KineticScroller {
public:
    // Axis mode
    static constexpr DWORD kHorizontal = 0x400000;
    static constexpr DWORD kVertical = 0x800000;
    static constexpr DWORD kBothAxesFree = 0x2000000;
    // Phase
    static constexpr BYTE kInertial = 1;
    static constexpr BYTE kBounce = 2;
    // Pointer codes and direction bits (of the gesture recogniser's events)
    static constexpr DWORD kPress = 0x10000000;
    static constexpr DWORD kDragStart = 0x20000000;
    static constexpr DWORD kMove = 0x40000000;
    static constexpr DWORD kRelease = 0x80000000;
    static constexpr DWORD kHorizontalBits = 0x30;
    static constexpr DWORD kVerticalBits = 0xC0;
    static constexpr DWORD kDirectionBits = 0xF0;
    // OnPositionChange phases
    static constexpr int kChangeBegin = 1;
    static constexpr int kChangeMove = 2;
    static constexpr int kChangeEnd = 3;

    static constexpr double kDecelerationBase = 5.0;
    static constexpr double kVelocityCap = 4000.0;
    static constexpr double kMinFlingSpeed = 15.0;   // pixels per second
    static constexpr DWORD kFrameInterval = 25;      // ms of motion per frame

    KineticScroller();
    virtual ~KineticScroller() = default;

    // Runs frames (Step each frame) until the motion ends.
    virtual void RunFrames() = 0;
    // True stops an inertial motion at its next frame.
    virtual bool IsBlocked() = 0;
    // A bounce starts: sets the phase to kBounce when frames can run.
    virtual void BeginBounce() = 0;
    // The owner's hook (kChangeBegin, kChangeMove, kChangeEnd); 0 refuses a move.
    virtual BOOL OnPositionChange(POINT point, int phase);
    // The gesture recogniser's event: follows the finger (HandlePointer) and
    // writes the press point back at a drag start.
    virtual DWORD OnPointerEvent(InputEvent* event);
    virtual void ScrollAxisTo(int value, int ignored, BOOL vertical);
    // Answered by derived scrollers; the base never asks it.
    virtual INT_PTR QueryValue(UINT code);
    // 0 when point is the position or the owner refused it; else the position moves.
    virtual BOOL SetPosition(POINT point, int phase);

    // The pointer handling behind the scroller's pointer-event slot: code is
    // the event's code word (direction bits the scroller cannot use are
    // dropped from it), current its current point, press its press point
    // (written at a drag start). Answers 0.
    int HandlePointer(DWORD* code, POINT current, POINT* press);

    // Content size, view rectangle (shrunk by the margin; margin -1 keeps the
    // stored one), the axes asked for, and the overscroll allowance (-1 = 9/10
    // of the view height). Clears the position.
    void SetGeometry(SIZE content, const RECT* view, DWORD axes, int margin, int overscroll);

    // Ends any motion (the owner hears kChangeEnd when one was running).
    void Stop();
    // The current speed of the fling in pixels per second; 0 without motion.
    int GetSpeed() const;
    // Starts the spring back into the range; the motion state (nonzero: the
    // caller runs the frames).
    DWORD StartBounceBack(BOOL start);
    // One frame of the inertial motion or the bounce.
    void Step();

    POINT GetPosition() const { return m_position; }
    // Moves the position without asking the owner.
    void PutPosition(POINT position) { m_position = position; }
    const RECT& GetViewRect() const { return m_view; }
    void SetViewRect(const RECT& view) { m_view = view; }
    POINT GetRangeEnd() const { return m_rangeEnd; }
    const RECT& GetDragLimits() const { return m_dragLimits; }   // min x, min y, max x, max y
    SIZE GetContentSize() const { return m_content; }
    DWORD GetAxisMode() const { return m_axisMode; }
    void SetAxisMode(DWORD mode) { m_axisMode = mode; }
    DWORD GetMotionState() const { return m_motionState; }
    BYTE GetPhase() const { return m_phase; }
    void SetPhase(BYTE phase) { m_phase = phase; }
    DWORD GetFrameInterval() const { return m_frameInterval; }
    DWORD GetStopTick() const { return m_stopTick; }
    DWORD GetPositionChangeTick() const { return m_positionChangeTick; }
    DWORD GetLastMoveTick() const { return m_lastMoveTick; }
    POINT GetPressPoint() const { return m_press; }
    double GetFlingVelocityX() const { return m_flingVelocityX; }
    double GetFlingVelocityY() const { return m_flingVelocityY; }
    DWORD GetFlingDuration() const { return m_flingEndTick - m_flingStartTick; }
    VelocityTracker& GetTracker() { return m_tracker; }

    KineticScroller(const KineticScroller&) = delete;
    KineticScroller& operator=(const KineticScroller&) = delete;

private:
    bool InRange() const;
    void BounceBackAndRun();
    double Displacement(double velocity, DWORD tick) const;

    VelocityTracker m_tracker;
    int m_stepX = 0;                 // bounce step sizes; a drag adds up its distance here
    int m_stepY = 0;
    int m_dragCounters[2] = {};
    BYTE m_phase = 0;
    DWORD m_positionChangeTick = 0;
    DWORD m_dragStartTick = 0;
    DWORD m_lastMoveTick = 0;
    DWORD m_dragStartTick2 = 0;
    DWORD m_stopTick = 0;
    DWORD m_axisMode = 0;
    DWORD m_motionState = 0;         // low half: active direction bits; high half: their copy
    POINT m_bounceTarget = {};
    int m_lastBounceDecrement = 0;
    double m_base = kDecelerationBase;
    double m_flingVelocityX = 0;
    double m_flingVelocityY = 0;
    DWORD m_flingStartTick = 0;
    DWORD m_flingEndTick = 0;
    DWORD m_virtualTime = 0;
    DWORD m_frameInterval = kFrameInterval;
    POINT m_flingStart = {};
    POINT m_position = {};
    POINT m_press = {};
    POINT m_last = {};
    POINT m_rangeEnd = {};
    RECT m_dragLimits = {};
    RECT m_view = {};
    SIZE m_content = {};
    int m_margin = 0;
};
