#pragma once
// Transition effects: turn an old picture into a new one over a series of
// steps, writing straight into a destination pixel buffer. A step only copies
// and blends rows and never allocates. Rows are walked in memory order; for
// the framework's bottom-up bitmaps memory row 0 is the picture's bottom row,
// and the directions below are given as seen on such a bitmap.
#include "platform/types.h"

class TransitionEffect {
public:
    virtual ~TransitionEffect() = default;

    // Strides in bytes; a negative stride means rows stored bottom-up from the
    // given top row.
    virtual void SetTarget(BYTE* top, int width, int height, int stride, int bytesPerPixel);
    // The two sources share width, height, stride and depth.
    virtual void Setup(const BYTE* oldTop, const BYTE* newTop, int width, int height, int stride,
                       int bytesPerPixel);
    // Draws the frame for percent (0..100): 0 shows the old picture, 100 and
    // more the new one. Answers 1 once the last frame has been drawn.
    virtual int Step(int percent);

    TransitionEffect(const TransitionEffect&) = delete;
    TransitionEffect& operator=(const TransitionEffect&) = delete;

    // The id the effect was made for (a random request answers the id drawn).
    int GetEffectId() const { return m_id; }

protected:
    explicit TransitionEffect(int id) : m_id(id) {}

    // The frame strictly between the first and the last.
    virtual void DrawBetween(int percent) = 0;
    // Called at percent 0, so that an effect may be played again.
    virtual void Restart() {}

    bool Ready() const;
    int DrawWidth() const;
    int DrawRows() const;
    // Copies count columns from column sx of src to column dx of the
    // destination, over rows memory rows from sy to dy.
    void CopyBlock(const BYTE* src, int sx, int sy, int dx, int dy, int columns, int rows) const;
    void CopyWhole(const BYTE* src) const;

    const BYTE* m_old = nullptr;
    const BYTE* m_new = nullptr;
    BYTE* m_dst = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    int m_bytesPerPixel = 0;
    int m_dstWidth = 0;
    int m_dstHeight = 0;
    int m_dstStride = 0;
    int m_dstBytesPerPixel = 0;
    int m_id;
};

// Ids 1-12: slides (1-4), pushes (5-8) and wipes (9-12) in four directions.
class SlideEffect : public TransitionEffect {
public:
    explicit SlideEffect(int id) : TransitionEffect(id) {}
    void Setup(const BYTE* oldTop, const BYTE* newTop, int width, int height, int stride,
               int bytesPerPixel) override;

protected:
    void DrawBetween(int percent) override;

private:
    int m_length = 0;
    bool m_vertical = false;
};

// Id 16: random 8 x 8 blocks of the new picture.
class DissolveEffect : public TransitionEffect {
public:
    DissolveEffect() : TransitionEffect(16) {}

protected:
    void DrawBetween(int percent) override;
    void Restart() override { m_drawn = 0; }

private:
    int m_drawn = 0;     // sixteenths
};

// Ids 13 (vertical, bands of 16 columns) and 14 (horizontal, bands of 16 rows).
class BlindsEffect : public TransitionEffect {
public:
    explicit BlindsEffect(int id) : TransitionEffect(id) {}

protected:
    void DrawBetween(int percent) override;
    void Restart() override { m_drawn = 0; }

private:
    int m_drawn = 0;     // sixteenths
};

// Id 15: pairs of 16-row bands sliding in from alternate sides.
class CombEffect : public TransitionEffect {
public:
    CombEffect() : TransitionEffect(15) {}

protected:
    void DrawBetween(int percent) override;
};

// Id 17: a constant-alpha blend of the two (16-bit pictures only).
class CrossFadeEffect : public TransitionEffect {
public:
    CrossFadeEffect() : TransitionEffect(17) {}

protected:
    void DrawBetween(int percent) override;
};

// Ids 18 (through black) and 19 (through white); 16-bit pictures only.
class FadeThroughEffect : public TransitionEffect {
public:
    explicit FadeThroughEffect(int id) : TransitionEffect(id) {}

protected:
    void DrawBetween(int percent) override;
    void Restart() override { m_phase = 1; }

private:
    int m_phase = 1;     // 1 until the plain colour has been shown past the middle, then 2
};

constexpr int kRandomTransition = 255;

// Makes the effect of the id (1-19; 255 a random one of 1-18). 0 with *out
// null for any other id or when memory ran out.
int CreateTransitionEffect(TransitionEffect** out, int id);
