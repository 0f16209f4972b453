/*
 * Draws a scroll thumb and turns drags into scroll targets. The look comes from a given template
 * or from the current skin, and the scroll state arrives as a SCROLLINFO whose nMax is used as the
 * scrollable distance. Placement, position and scroll information all lead to UpdateThumb, which
 * computes the one thumb rectangle that drawing and press handling share. A drag does not move the
 * thumb directly: it sends a target to the owner, and the thumb follows once the owner hands back
 * new scroll information.
 */
#include "gui/ScrollIndicator.h"

#include <algorithm>
#include <cmath>

#include "gui/Canvas.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "gui/Skin.h"
#include "platform/display.h"
#include "platform/rect.h"

namespace {


}  // namespace

LayoutNode* FindIndicatorNode(Skin* skin, UINT type) {
    LayoutNode* root = skin ? skin->GetRootNode() : nullptr;
    // Looks only at the root's direct children and compares the low 12 bits of the type, so nodes
    // differing in higher bits still match.
    for (LayoutNode* n = root ? root->firstChild : nullptr; n; n = n->nextSibling)
        if ((n->type & 0xFFF) == type) return n;
    return nullptr;
}

void ReadIndicatorTemplate(Skin* skin, const LayoutNode* node, IndicatorTemplate* look) {
    if (!node || !look) return;
    look->thickness = std::max<int>(0, node->GetShort(kIndicatorThickness));
    look->thumbLength = std::max<int>(0, node->GetShort(kIndicatorThumbLength));
    look->inset = std::max<int>(0, node->GetShort(kIndicatorInset));
    const COLORREF colour = skin ? skin->GetColor(node->GetShort(kIndicatorThumb)) : SKIN_NO_COLOUR;
    // Zero stands for no thumb and makes DrawThumb return early. The forced top byte keeps black
    // distinct from it: 0x000000 becomes 0xFF000000.
    look->thumbColour = colour == SKIN_NO_COLOUR ? 0 : 0xFF000000u | (colour & 0xFFFFFFu);
}

ScrollIndicator::ScrollIndicator(const IndicatorTemplate* look, ScrollIndicatorOwner* owner, BOOL vertical)
    : Element(nullptr, 0, nullptr), m_info{sizeof(SCROLLINFO), 0, 0, 0, 0, 0, 0},
      m_vertical(vertical), m_owner(owner) {
    m_style = kStyle;
    SetTemplate(look);
}

ScrollIndicator::~ScrollIndicator() = default;

void ScrollIndicator::SetTemplate(const IndicatorTemplate* look) {
    if (look) {
        m_look = *look;
        return;
    }
    // Defaults go in first because ReadIndicatorTemplate changes nothing when the skin has no
    // indicator node.
    m_look = IndicatorTemplate{};
    Skin* skin = Framework().GetCurrentSkin();
    ReadIndicatorTemplate(skin, FindIndicatorNode(skin, LAYOUT_SCROLL_INDICATOR), &m_look);
}

void ScrollIndicator::Place(const RECT* rect) {
    if (!rect) return;
    RECT bar = *rect;
    // Keeps the bar on the far edge, at most one thickness wide: a rectangle from 0 to 320 with
    // thickness 12 leaves 308 to 320.
    if (m_vertical)
        bar.left = std::max(bar.left, bar.right - m_look.thickness);
    else
        bar.top = std::max(bar.top, bar.bottom - m_look.thickness);
    SetRect(&bar);
    UpdateThumb(0);
}

void ScrollIndicator::SetPos(int position) {
    m_info.nPos = position;
    UpdateThumb(0);
}

void ScrollIndicator::SetScrollInfo(const SCROLLINFO* info) {
    if (!info) return;
    m_info = *info;
    UpdateThumb(1);
}

void ScrollIndicator::UpdateThumb(BOOL repaint) {
    const int range = m_info.nMax;
    // Without a positive range the thumb keeps its last rectangle; this also guards the division
    // below.
    if (range <= 0) return;
    RECT track = m_rect;
    if (m_vertical)
        track.left += m_look.inset;
    else
        track.top += m_look.inset;
    const int trackStart = m_vertical ? track.top : track.left;
    const int trackEnd = m_vertical ? track.bottom : track.right;
    const int trackLength = trackEnd - trackStart;
    const int usable = std::min(trackLength, range);
    int start = trackStart, end = trackEnd;
    if (usable > 0) {
        // A track of 400, a range of 1600 and a page of 400 give a scale of 0.25 and a length of
        // 100. Position 800 starts the thumb at 200; position 1600 would start it at 400, and the
        // clamp below pulls that back to 300.
        const double scale = static_cast<double>(usable) / range;
        start = trackStart + static_cast<int>(std::lround(m_info.nPos * scale));
        int length = static_cast<int>(std::lround(static_cast<double>(m_info.nPage) * scale));
        const int shortest = 20 * GetScreenScale();
        if (length < shortest) {
            // Half of the added length goes before the start, so a thumb raised to the minimum
            // keeps its centre.
            start -= (shortest - length) / 2;
            length = shortest;
        }
        // Cutting the length to the track first keeps the clamp's lower bound from exceeding its
        // upper one, which std::clamp does not allow.
        length = std::min(length, trackLength);
        start = std::clamp(start, trackStart, trackEnd - length);
        end = start + length;
        // A short track or a short range switches to the template's fixed length, cut to the track
        // and pushed back if it would pass the end.
        if (usable < m_look.thumbLength) {
            const int fixed = std::min(m_look.thumbLength, trackLength);
            end = start + fixed;
            if (end > trackEnd) {
                end = trackEnd;
                start = trackEnd - fixed;
            }
        }
    }
    RECT thumb = track;
    if (m_vertical) {
        thumb.top = start;
        thumb.bottom = end;
    } else {
        thumb.left = start;
        thumb.right = end;
    }
    if (EqualRect(&thumb, &m_thumb)) return;
    const RECT old = m_thumb;
    m_thumb = thumb;
    if (repaint && m_host && IsVisible()) {
        // The old place needs repainting too, or the previous thumb would remain on screen.
        Invalidate(&old);
        Invalidate(&m_thumb);
    }
}

void ScrollIndicator::DrawContent(Canvas* canvas, const RECT* clip) { DrawThumb(canvas, clip); }

void ScrollIndicator::DrawThumb(Canvas* canvas, const RECT* clip) {
    RECT meets;
    if (!canvas || !m_look.thumbColour) return;
    if (clip && !IntersectRect(&meets, &m_thumb, clip)) return;
    if (IsRectEmpty(&m_thumb)) return;
    const int border = GetScreenScale();
    const bool tall = (m_rect.bottom - m_rect.top) > (m_rect.right - m_rect.left);
    // The outer pixel lines are shortened by the border at both ends while the body keeps its full
    // length, which rounds the corners. A thumb 6 by 40 with border 2 gets side columns 36 high
    // around a body 4 wide.
    RECT first = m_thumb, second = m_thumb, body = m_thumb;
    if (tall) {
        first.top = second.top = m_thumb.top + border;
        first.bottom = second.bottom = m_thumb.bottom - border;
        first.right = first.left + 1;
        second.left = second.right - 1;
        body.left += 1;
        body.right -= 1;
    } else {
        first.left = second.left = m_thumb.left + border;
        first.right = second.right = m_thumb.right - border;
        first.bottom = first.top + 1;
        second.top = second.bottom - 1;
        body.top += 1;
        body.bottom -= 1;
    }
    canvas->FillRect(&first, m_look.thumbColour);
    canvas->FillRect(&second, m_look.thumbColour);
    canvas->FillRect(&body, m_look.thumbColour);
}

DWORD ScrollIndicator::OnInput(InputEvent* event) {
    if (!event) return 0;
    const DWORD code = event->code;
    if ((code & 0xF0000000u) == INPUT_PRESS) {
        const POINT at{event->x, event->y};
        if (!PtInRect(&m_rect, at)) return 0;
        // Remembers where the thumb was gripped, so that the drag below tracks the thumb's start
        // instead of jumping to the pointer.
        m_pressOffset = POINT{at.x - m_thumb.left, at.y - m_thumb.top};
        return GESTURE_RAW;
    }
    if (!(code & INPUT_MOVE) || (code & INPUT_RELEASE)) return 0;
    const int range = m_info.nMax;
    if (range <= 0) return 1;
    POINT target{0, 0};
    if (m_vertical) {
        const int height = m_rect.bottom - m_rect.top;
        if (height <= 0) return 1;
        const int d = event->currentY - m_rect.top - m_pressOffset.y;
        const int highest = std::max(0, range - static_cast<int>(m_info.nPage));
        // Scales pixels to scroll units in 64 bits, since a distance of 1000 times a range of
        // 3000000 would overflow an int.
        target.y = std::clamp(static_cast<int>(static_cast<long long>(d) * range / height), 0, highest);
    } else {
        const int width = m_rect.right - m_rect.left - m_look.inset;
        if (width <= 0) return 1;
        const int d = event->currentX - m_rect.left - m_pressOffset.x;
        target.x = static_cast<int>(static_cast<long long>(d) * range / width);
    }
    if (m_owner) m_owner->ScrollTo(&target);
    return 1;
}
