/*
 * Shows a number as a thumb on a horizontal track and lets the pointer change it. Layout resolves
 * the track, ComputeGeometry derives the pixels per unit, ThumbRect maps a value to pixels and
 * ValueAt maps a pointer position back. A zero m_trackLength marks the scale as stale: SetRange
 * and Layout set it, and ComputeGeometry has to run before either mapping is used. The host window
 * hears of input through WM_COMMAND, with 1 for a press, 0 for a change while moving and 2 for a
 * release.
 */
#include "gui/SliderElement.h"

#include "gui/BitmapView.h"
#include "gui/Canvas.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "gui/LayoutRect.h"
#include "gui/Skin.h"
#include "gui/TextElement.h"
#include "platform/display.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

// Node words of the slider's layout record.
constexpr int kIconCell = 44;        // of the slider's node: the Icon's cell
constexpr int kIconImageEntry = 44;  // of the Icon's node: its image entry
constexpr int kEntryCellWord = 12;   // of an image entry: the cell it draws
constexpr int kThumbEntry = 46;
constexpr int kTrackEntry = 48;
constexpr int kTrackColour = 52;
constexpr int kTrackCoordinates = 56;

// A zero top byte is taken as missing alpha, so 0x00336699 becomes 0xFF336699. A colour with some
// alpha is kept.
DWORD Opaque(DWORD colour) { return (colour >> 24) ? colour : (colour | 0xFF000000u); }

}  // namespace

// The style bit makes OnCreate lay the slider out in its own rectangle instead of its parent's.
SliderElement::SliderElement(const RECT* rect, UINT commandId, LayoutNode* node) : Element(rect, commandId, node) {
    if (rect) m_style |= ELEMENT_EXPLICIT_RECT;
}

SliderElement::~SliderElement() { ReleaseImages(); }

// The entries are looked up through the node and the current skin, so without either there is
// nothing to release. Entry 0 means no image.
void SliderElement::ReleaseImages() {
    if (!m_node) return;
    Skin* skin = Framework().GetCurrentSkin();
    if (!skin) return;
    if (SHORT track = m_node->GetShort(kTrackEntry)) skin->ReleaseEntryImage(track);
    if (SHORT thumb = m_node->GetShort(kThumbEntry)) skin->ReleaseEntryImage(thumb);
}

// Zeroing the length makes the next ComputeGeometry work out a new scale. The value itself is not
// clamped until SetValue runs.
void SliderElement::SetRange(int minimum, int maximum) {
    m_minimum = minimum;
    m_maximum = maximum;
    m_trackLength = 0;
}

// With the track at 10, a minimum of 0 and 2 pixels per unit, value 30 puts the thumb's left edge
// at 70. The thumb takes the track's full height.
void SliderElement::ThumbRect(int value, RECT* out) {
    const int x = m_track.left + static_cast<int>(static_cast<float>(value - m_minimum) * m_pixelsPerUnit);
    *out = RECT{x, m_track.top, x + m_thumbWidth, m_track.bottom};
}

void SliderElement::SetValue(int value) {
    // The minimum wins over a maximum below it.
    if (value > m_maximum) value = m_maximum;
    if (value < m_minimum) value = m_minimum;
    if (value != m_value) {
        const bool visible = IsVisible() != 0;
        RECT thumb;
        if (visible) {
            // ThumbRect needs a current scale, which a range or layout change may have dropped.
            ComputeGeometry();
            // The old place is invalidated before m_value changes and the new one after it, so
            // that both are repainted. The old value may lie below a raised minimum, hence the
            // clamp.
            ThumbRect(m_value < m_minimum ? m_minimum : m_value, &thumb);
            Invalidate(&thumb);
        }
        m_value = value;
        if (visible) {
            ThumbRect(m_value, &thumb);
            Invalidate(&thumb);
        }
    }
    // The label is written even when the value did not change, so that the SetValue call in
    // OnCreate fills it. The longest int takes 11 characters and a terminator, which fits in 16.
    if (m_valueLabel) {
        WCHAR text[16];
        swprintf(text, 16, u"%d", m_value);
        m_valueLabel->SetText(text);
    }
}

void SliderElement::OnCreate(Element* parent) {
    Element::OnCreate(parent);
    m_icon = FindByName("Icon", 2076, 1);
    m_valueLabel = static_cast<TextElement*>(FindByName("Value", 2073, 1));
    RECT area = m_rect;
    if (!(m_style & ELEMENT_EXPLICIT_RECT) && parent) area = parent->GetRect();
    Layout(&area, 0);
    // Comes after the children are looked up, so the label exists when the first value is written.
    // Zero is clamped into the range like other values.
    SetValue(0);
}

// The track's coordinates are resolved against m_rect, so the base layout runs first. Without a
// node the track stays empty.
void SliderElement::Layout(const RECT* parentRect, DWORD flags) {
    Element::Layout(parentRect, flags);
    m_track = RECT{0, 0, 0, 0};
    if (m_node)
        ResolveLayoutRect(&m_track, m_node->GetShort(kTrackCoordinates), m_node->GetShort(kTrackCoordinates + 2),
                          m_node->GetShort(kTrackCoordinates + 4), m_node->GetShort(kTrackCoordinates + 6), &m_rect);
    m_trackLength = 0;
}

void SliderElement::ComputeGeometry() {
    const int m = GetSystemMetrics(SM_CXBORDER);
    Skin* skin = Framework().GetCurrentSkin();
    const SHORT thumbEntry = m_node ? m_node->GetShort(kThumbEntry) : 0;
    // The thumb width is found once and kept while it is not zero. An image that cannot be had
    // counts as 20 border widths; without a thumb entry the width stays 0.
    if (m_thumbWidth == 0 && thumbEntry && skin) {
        BitmapView view{};
        if (skin->GetEntryImage(thumbEntry, &view, nullptr, -1, 0) && view.bitmap.header)
            m_thumbWidth = view.bitmap.header->biWidth;
        else
            m_thumbWidth = 20 * m;
    }
    if (m_trackLength == 0) {
        // This is the distance the thumb's left edge can travel. A track 220 wide with a thumb of
        // 20 leaves 200, so a range of 100 gives 2 pixels per unit.
        m_trackLength = (m_track.right - m_track.left) - m_thumbWidth;
        // A track no wider than its thumb, or an empty range, has no unit
        // length: every position then stands for the minimum.
        const int range = m_maximum - m_minimum;
        m_pixelsPerUnit = (m_trackLength > 0 && range > 0) ? static_cast<float>(m_trackLength) / range : 0.0f;
    }
}

void SliderElement::DrawContent(Canvas* canvas, const RECT* clip) {
    ComputeGeometry();
    Skin* skin = Framework().GetCurrentSkin();
    if (m_node && skin && canvas) {
        const int m = GetSystemMetrics(SM_CXBORDER);
        const SHORT trackEntry = m_node->GetShort(kTrackEntry);
        const DWORD colour = m_node->GetDword(kTrackColour);
        if (trackEntry) {
            skin->DrawResource(canvas, trackEntry, &m_track, -1);
        } else if (colour != kNoColour && m_trackLength > 0) {
            const int middle = (m_track.top + m_track.bottom) / 2;
            // The line begins at the thumb's centre when it stands at the minimum, half a thumb in
            // from the track's edge.
            const int start = m_track.left + m_thumbWidth / 2;
            const RECT line{start, middle - m, start + m_trackLength, middle + m};
            canvas->FillRect(&line, Opaque(colour));
            for (int k = 0; k < 3; ++k) {
                const int x = start + k * m_trackLength;
                const RECT tick{x - m, middle - 5 * m, x, middle + 5 * m};
                canvas->FillRect(&tick, Opaque(colour));
            }
        }
        if (const SHORT thumbEntry = m_node->GetShort(kThumbEntry)) {
            RECT thumb;
            ThumbRect(m_value < m_minimum ? m_minimum : m_value, &thumb);
            thumb.right = m_track.right;
            skin->DrawResource(canvas, thumbEntry, &thumb, -1);
        }
        // The Icon draws its image entry's own cell: the slider's node names it.
        if (const LayoutNode* icon = m_icon ? m_icon->GetLayoutNode() : nullptr) {
            SkinEntry entry = skin->GetEntry(icon->GetShort(kIconImageEntry));
            // The word is written only into an image entry, because that is the kind in which it
            // names a cell.
            if (entry.GetKind() == SKIN_ENTRY_IMAGE) entry.SetShort(kEntryCellWord, m_node->GetShort(kIconCell));
        }
    }
    // The base drawing comes last, after the Icon's cell has been chosen, and lies over the track
    // and thumb.
    Element::DrawContent(canvas, clip);
}

// Treats x as the thumb's centre. With a track from 0 to 220, a thumb of 20, 2 pixels per unit and
// a range of 0 to 100, x = 110 gives 50, x = 5 gives 0 and x = 215 gives 100. Fractions are cut
// off, so 111 also gives 50.
int SliderElement::ValueAt(int x) {
    const int half = m_thumbWidth / 2;
    if (x < m_track.left + half) return m_minimum;
    if (x > m_track.right - half) return m_maximum;
    if (m_pixelsPerUnit <= 0) return m_minimum;
    return m_minimum + static_cast<int>(static_cast<float>(x - m_track.left - half) / m_pixelsPerUnit);
}

DWORD SliderElement::OnInput(InputEvent* event) {
    if (!event) return 0;
    HWND window = m_host ? m_host->GetHandle() : nullptr;
    const WORD id = static_cast<WORD>(m_commandId & 0xFFFF);
    // A press reports the present value without moving the thumb; later events do that.
    if ((event->code & 0xF0000000u) == INPUT_PRESS) {
        if (window) SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, 1), static_cast<LPARAM>(m_value));
        return GESTURE_RAW;
    }
    const bool release = (event->code & INPUT_RELEASE) != 0;
    if (!release && !(event->code & (INPUT_MOVE | INPUT_DRAG_START))) return 0;
    ComputeGeometry();
    const int value = ValueAt(event->currentX);
    if (value != m_value) {
        SetValue(value);
        // A release skips this message, because the one below carries the final value. SetValue
        // has run by now, so m_value is already clamped.
        if (!release && window) SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, 0), static_cast<LPARAM>(m_value));
    }
    // Sent even if the value did not change, so that the host learns the gesture has ended.
    if (release && window) SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, 2), static_cast<LPARAM>(m_value));
    return 0;
}
