/*
 * Draws the frames between an old and a new picture in several transition styles. SetTarget and
 * Setup keep pointers to the caller's pixels, Step turns a percentage into a frame, and the
 * DrawBetween of each style paints what lies between 0 and 100. A run must start at 0 or less,
 * because several styles add to what the last frame left on the target. Rows are counted in memory
 * order, so target and pictures must run in the same direction.
 */
#include "imaging/TransitionEffect.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "imaging/PixelKernels.h"
#include "platform/clock.h"

namespace {

// Moves a top-row pointer with a negative stride to the row lowest in memory.
template <typename T>
void ToMemoryOrder(T*& top, int height, int& stride) {
    if (stride < 0 && top && height > 0) {
        top += static_cast<ptrdiff_t>(height - 1) * stride;
        stride = -stride;
    }
}

}  // namespace

void TransitionEffect::SetTarget(BYTE* top, int width, int height, int stride, int bytesPerPixel) {
    ToMemoryOrder(top, height, stride);
    m_dst = top;
    m_dstWidth = width;
    m_dstHeight = height;
    m_dstStride = stride;
    m_dstBytesPerPixel = bytesPerPixel;
}

void TransitionEffect::Setup(const BYTE* oldTop, const BYTE* newTop, int width, int height, int stride,
                             int bytesPerPixel) {
    int s = stride;
    ToMemoryOrder(oldTop, height, s);
    // The first call may have turned s positive, so it is reset; otherwise newTop would stay at
    // its top row.
    s = stride;
    ToMemoryOrder(newTop, height, s);
    m_old = oldTop;
    m_new = newTop;
    m_width = width;
    m_height = height;
    m_stride = s;
    m_bytesPerPixel = bytesPerPixel;
}

bool TransitionEffect::Ready() const {
    // Pictures of another depth than the target are not copied: a row of one
    // would not fit the other's layout.
    return m_dst && m_old && m_new && m_width > 0 && m_height > 0 && m_dstWidth > 0 && m_dstHeight > 0 &&
           m_bytesPerPixel > 0 && m_bytesPerPixel == m_dstBytesPerPixel;
}

int TransitionEffect::DrawWidth() const { return std::min(m_width, m_dstWidth); }
int TransitionEffect::DrawRows() const { return std::min(m_height, m_dstHeight); }

void TransitionEffect::CopyBlock(const BYTE* src, int sx, int sy, int dx, int dy, int columns, int rows) const {
    if (columns <= 0 || rows <= 0) return;
    const int bpp = m_bytesPerPixel;
    CopyRows(m_dst + static_cast<ptrdiff_t>(dy) * m_dstStride + dx * bpp,
             src + static_cast<ptrdiff_t>(sy) * m_stride + sx * bpp, columns * bpp, rows, m_dstStride, m_stride);
}

void TransitionEffect::CopyWhole(const BYTE* src) const { CopyBlock(src, 0, 0, 0, 0, DrawWidth(), DrawRows()); }

int TransitionEffect::Step(int percent) {
    if (percent <= 0) {
        Restart();
        if (Ready()) CopyWhole(m_old);
        return 0;
    }
    // Returns 1 even when nothing could be drawn, so a caller waiting for the end is not held up.
    if (percent >= 100) {
        if (Ready()) CopyWhole(m_new);
        return 1;
    }
    if (Ready()) DrawBetween(percent);
    return 0;
}

void SlideEffect::Setup(const BYTE* oldTop, const BYTE* newTop, int width, int height, int stride,
                        int bytesPerPixel) {
    TransitionEffect::Setup(oldTop, newTop, width, height, stride, bytesPerPixel);
    m_vertical = m_id == 3 || m_id == 4 || m_id == 7 || m_id == 8 || m_id == 11 || m_id == 12;
    m_length = m_vertical ? height : width;
}

void SlideEffect::DrawBetween(int percent) {
    // k is the progress in pixels, taken from the full picture length and capped at what is drawn:
    // a picture 800 wide on a target 400 wide reaches k = 400 at 50 percent.
    const int W = DrawWidth(), H = DrawRows();
    const int k = std::min(static_cast<int>(static_cast<float>(m_length) * static_cast<float>(percent) * 0.01f),
                           m_vertical ? H : W);
    const BYTE* o = m_old;
    const BYTE* n = m_new;
    // Styles 1 to 4 slide the new picture over the old one. Styles 5 to 8 push the old one out
    // with it. Styles 9 to 12 keep the new one in place and slide the old one off it. With W = 100
    // and k = 30, style 5 puts old columns 30 to 99 at 0 and new columns 0 to 29 at 70.
    switch (m_id) {
    case 1: CopyBlock(n, 0, 0, W - k, 0, k, H); break;
    case 2: CopyBlock(n, W - k, 0, 0, 0, k, H); break;
    case 3: CopyBlock(n, 0, 0, 0, H - k, W, k); break;
    case 4: CopyBlock(n, 0, H - k, 0, 0, W, k); break;
    case 5:
        CopyBlock(o, k, 0, 0, 0, W - k, H);
        CopyBlock(n, 0, 0, W - k, 0, k, H);
        break;
    case 6:
        CopyBlock(n, W - k, 0, 0, 0, k, H);
        CopyBlock(o, 0, 0, k, 0, W - k, H);
        break;
    case 7:
        CopyBlock(n, 0, 0, 0, H - k, W, k);
        CopyBlock(o, 0, k, 0, 0, W, H - k);
        break;
    case 8:
        CopyBlock(o, 0, 0, 0, k, W, H - k);
        CopyBlock(n, 0, H - k, 0, 0, W, k);
        break;
    case 9:
        CopyBlock(o, k, 0, 0, 0, W - k, H);
        CopyBlock(n, W - k, 0, W - k, 0, k, H);
        break;
    case 10:
        CopyBlock(n, 0, 0, 0, 0, k, H);
        CopyBlock(o, 0, 0, k, 0, W - k, H);
        break;
    case 11:
        CopyBlock(o, 0, k, 0, 0, W, H - k);
        CopyBlock(n, 0, H - k, 0, H - k, W, k);
        break;
    case 12:
        CopyBlock(n, 0, 0, 0, 0, W, k);
        CopyBlock(o, 0, 0, 0, k, W, H - k);
        break;
    default:
        break;
    }
}

void DissolveEffect::DrawBetween(int percent) {
    // Progress counts in sixteenths, and each new one adds 128 random blocks: 7 percent gives 1,
    // 50 gives 8. Blocks may repeat, and edge strips under 8 pixels are not reached, so the full
    // copy at 100 percent completes the picture.
    const int s = percent * 16 / 100;
    if (s <= m_drawn) return;
    const int blocks = (s - m_drawn) * 128;
    m_drawn = s;
    const int columns = DrawWidth() / 8, rows = DrawRows() / 8;
    // A picture narrower or lower than one block has no whole block to
    // place: it changes with the last frame only.
    if (columns <= 0 || rows <= 0) return;
    srand(GetTickCount());
    for (int i = 0; i < blocks; ++i) {
        const int c = rand() % columns;
        const int r = rand() % rows;
        CopyBlock(m_new, c * 8, r * 8, c * 8, r * 8, 8, 8);
    }
}

void BlindsEffect::DrawBetween(int percent) {
    const int s = percent * 16 / 100;
    const int W = DrawWidth(), H = DrawRows();
    for (int band = 0; band < (m_id == 13 ? W : H); band += 16) {
        for (int line = band + m_drawn; line < band + s; ++line) {
            if (m_id == 13) {
                if (line < W) CopyBlock(m_new, line, 0, line, 0, 1, H);
            } else if (line < H) {
                CopyBlock(m_new, 0, line, 0, line, W, 1);
            }
        }
    }
    m_drawn = std::max(m_drawn, s);
}

void CombEffect::DrawBetween(int percent) {
    const int W = DrawWidth(), H = DrawRows();
    const int limit = H / 16 - 1;
    if (limit < 1) return;
    const int k = W * percent / 100;
    // Bands of 16 rows alternate: the first of a pair brings the right end of the new picture in
    // from the left, the second its left end from the right. Rows beyond the last pair wait for
    // the full copy at 100 percent.
    for (int counter = 0, band = 0; counter < limit; counter += 2, band += 32) {
        CopyBlock(m_new, W - k, band, 0, band, k, std::min(16, H - band));
        if (band + 16 < H) CopyBlock(m_new, 0, band + 16, W - k, band + 16, k, std::min(16, H - band - 16));
    }
}

void CrossFadeEffect::DrawBetween(int percent) {
    if (m_bytesPerPixel != 2) return;
    BYTE table[192];
    // The new picture is the first source and takes the alpha share, 127 at 50 percent; the old
    // one gets the rest.
    BuildAlphaBlendTable(table, percent * 255 / 100, 16);
    BlendConstantAlpha16(reinterpret_cast<WORD*>(m_dst), reinterpret_cast<const WORD*>(m_new),
                         reinterpret_cast<const WORD*>(m_old), table, DrawWidth(), DrawRows(), m_dstStride / 2,
                         m_stride / 2, m_stride / 2);
}

void FadeThroughEffect::DrawBetween(int percent) {
    if (m_bytesPerPixel != 2) return;
    const bool white = m_id == 19;
    WORD* dst = reinterpret_cast<WORD*>(m_dst);
    BYTE table[192];
    if (percent < 51) {
        // The old picture's alpha falls from 204 at 10 percent to 0 at 50, where the plain colour
        // is left.
        BuildAlphaBlendTable(table, (50 - percent) * 510 / 100, 16);
        BlendColorConstantAlpha16(dst, reinterpret_cast<const WORD*>(m_old), white ? 0xFFFF : 0x0000, table,
                                  DrawWidth(), DrawRows(), m_dstStride / 2, m_stride / 2);
        // A frame from 45 to 50 percent arms the plain fill below, which moves on to phase 2 so
        // that it is shown once.
        if (percent >= 45) m_phase = 1;
        return;
    }
    if (m_phase == 1) {
        // The first frame past the middle shows the plain colour.
        FillRect16(dst, white ? 0xFFFFFF : 0x000000, DrawWidth(), DrawRows(), m_dstStride / 2);
        m_phase = 2;
        return;
    }
    BuildAlphaBlendTable(table, (percent - 50) * 510 / 100, 16);
    BlendColorConstantAlpha16(dst, reinterpret_cast<const WORD*>(m_new), white ? 0xFFFF : 0x0000, table,
                              DrawWidth(), DrawRows(), m_dstStride / 2, m_stride / 2);
}

int CreateTransitionEffect(TransitionEffect** out, int id) {
    *out = nullptr;
    if (id == kRandomTransition) {
        srand(GetTickCount());
        // Gives 1 to 18, so style 19 has to be asked for by number.
        id = rand() % 18 + 1;
    }
    TransitionEffect* effect = nullptr;
    if (id >= 1 && id <= 12) {
        effect = new (std::nothrow) SlideEffect(id);
    } else if (id == 13 || id == 14) {
        effect = new (std::nothrow) BlindsEffect(id);
    } else if (id == 15) {
        effect = new (std::nothrow) CombEffect();
    } else if (id == 16) {
        effect = new (std::nothrow) DissolveEffect();
    } else if (id == 17) {
        effect = new (std::nothrow) CrossFadeEffect();
    } else if (id == 18 || id == 19) {
        effect = new (std::nothrow) FadeThroughEffect(id);
    }
    *out = effect;
    // 0 with a null *out means an unknown id or no memory; otherwise the new object passes to the
    // caller.
    return effect != nullptr;
}
