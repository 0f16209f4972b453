// The viewer's progress bar and repeat slider (see ViewerToolbars.h).
#include "browser/ViewerToolbars.h"

#include <algorithm>
#include <cstdint>

#include "gui/BitmapView.h"
#include "gui/Canvas.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/InputEvent.h"
#include "gui/LayoutNode.h"
#include "gui/Skin.h"
#include "platform/display.h"
#include "platform/rect.h"
#include "platform/windows.h"

// ---- Progress bar --------------------------------------------------------------------------

ViewerProgressBar::ViewerProgressBar(const RECT* rect, UINT commandId, LayoutNode* node)
    : Element(rect, commandId, node) {}

// The value is stored unclamped; FilledRect limits it when drawing. An unchanged value causes no
// repaint.
void ViewerProgressBar::SetValue(int value) {
    if (value == m_value) return;
    m_value = value;
    Invalidate(nullptr);
}

// A 240 wide bar at value 45 of 100 fills 108 pixels. Values above the maximum fill the whole bar,
// and zero or negative ones leave it empty.
RECT ViewerProgressBar::FilledRect() const {
    const LONG width = m_rect.right - m_rect.left;
    LONG filled = 0;
    if (m_maximum > 0 && m_value > 0) {
        // In 64 bits: a long bar times a large value must not overflow.
        filled = static_cast<LONG>(static_cast<int64_t>(std::min(m_value, m_maximum)) * width / m_maximum);
    }
    return RECT{m_rect.left, m_rect.top, m_rect.left + filled, m_rect.bottom};
}

SHORT ViewerProgressBar::FindBarResource() {
    Skin* skin = Framework().GetCurrentSkin();
    if (!m_looked && skin && m_node) {
        // Marked only once skin and node exist, so earlier calls try again later. After that the
        // search is not repeated, even if it found no node.
        m_looked = true;
        if (LayoutNode* bar = skin->FindChildNode("Bar", 12, m_node, 0xFFF)) m_barResource = bar->content;
    }
    return m_barResource;
}

void ViewerProgressBar::DrawContent(Canvas* canvas, const RECT* clip) {
    Skin* skin = Framework().GetCurrentSkin();
    FindBarResource();
    const RECT filled = FilledRect();
    if (canvas && skin && m_barResource >= 1 && filled.right > filled.left) {
        RECT drawn = filled;
        skin->DrawResource(canvas, m_barResource, &drawn, -1);
    }
    DrawChildren(canvas, clip);
}

// ---- Repeat slider -------------------------------------------------------------------------

RepeatSlider::RepeatSlider(const RECT* rect, UINT commandId, LayoutNode* node) : PictureElement(rect, commandId, node) {
    ModifyStyle(0, 0x4100000, 0);
}

// Timers still running would otherwise go on naming an element that is gone.
RepeatSlider::~RepeatSlider() { StopTimers(); }

int RepeatSlider::Zone() const { return 20 * GetSystemMetrics(SM_CYBORDER); }

// The command id goes in the low word and the code in the high word, as WM_COMMAND has it.
// SendMessageW returns after the host has handled the command, so its work is done before the
// slider goes on.
void RepeatSlider::Send(WORD code, LPARAM lParam) {
    HWND window = m_host ? m_host->GetHandle() : nullptr;
    if (window) SendMessageW(window, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(m_commandId & 0xFFFF), code), lParam);
}

// The host gets the address of m_factor, not its value, because a double does not fit the integer
// parameter.
void RepeatSlider::Step() {
    Send(m_mode == kRepeatIn ? kStepIn : kStepOut, reinterpret_cast<LPARAM>(&m_factor));
}

// The ids are zeroed so that OnMessage does not take a late WM_TIMER of a stopped timer for a live
// one.
void RepeatSlider::StopTimers() {
    if (m_firstTimer) KillTimer(&m_firstTimer);
    if (m_repeatTimer) KillTimer(&m_repeatTimer);
    m_firstTimer = m_repeatTimer = 0;
}

DWORD RepeatSlider::OnInput(InputEvent* event) {
    if (!event) return 0;
    const DWORD code = event->code;
    if ((code & 0xF0000000u) == INPUT_PRESS) {
        m_pen = POINT{event->currentX, event->currentY};
        m_pressY = event->currentY;
        Send(kPenDown, 0);
        const int zone = Zone();
        // With top 0, bottom 200 and a zone of 20, a press at 20 to 180 drags, at 19 repeats
        // inwards and at 181 outwards. In a slider too short for a middle part the top zone wins.
        if (m_pen.y - m_rect.top >= zone && m_rect.bottom - m_pen.y >= zone) {
            m_mode = kDrag;
        } else {
            m_mode = m_pen.y - m_rect.top < zone ? kRepeatIn : kRepeatOut;
            m_factor = kFirstFactor;
            // The first step goes out at once; repeats begin only after the longer first delay, so
            // a short tap gives a single step.
            Step();
            StopTimers();
            m_firstTimer = SetTimer(kFirstDelayTimer, kFirstDelayMs);
        }
        return GESTURE_RAW;
    }
    if (code & INPUT_RELEASE) {
        StopTimers();
        Send(kPenUp, 0);
        m_mode = kIdle;
        return 0;
    }
    if (code & INPUT_MOVE) {
        // Clamping lets the pen leave the slider during a drag. Once it is past an end, further
        // movement gives the same y and sends nothing.
        const int y = std::max<int>(m_rect.top, std::min<int>(m_rect.bottom, event->currentY));
        if (y == m_pen.y) return 0;
        const int zone = Zone();
        switch (m_mode) {
        case kDrag:
            m_pen = POINT{event->currentX, y};
            // The distance counts from the press, not from the last move: a press at 100 and moves
            // to 130 and 140 send 30 and then 40.
            Send(kDragStep, static_cast<LPARAM>(y - m_pressY));
            break;
        case kRepeatIn:
            m_pen.y = y;
            // Leaving the end zone stops the repeats until the next press; sliding back in does
            // not resume them.
            if (y - m_rect.top > zone) {
                StopTimers();
                m_mode = kIdle;
            }
            break;
        case kRepeatOut:
            m_pen.y = y;
            if (m_rect.bottom - y > zone) {
                StopTimers();
                m_mode = kIdle;
            }
            break;
        default: break;
        }
    }
    return 0;
}

LRESULT RepeatSlider::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Stopped timers have the id 0, so a wParam of 0 must not match them.
    if (message == WM_TIMER && wParam != 0 && (wParam == m_firstTimer || wParam == m_repeatTimer)) {
        StopTimers();
        // The factor grows with each repeat, 1.1, 1.12, 1.14 and so on, which speeds up the zoom.
        // The timer is set again only after Step returns, so the host's handling time adds to the
        // interval.
        m_factor += kFactorGrowth;
        Step();
        m_repeatTimer = SetTimer(kRepeatTimer, kRepeatMs);
        return 1;
    }
    return PictureElement::OnMessage(message, wParam, lParam);
}

void RepeatSlider::DrawContent(Canvas* canvas, const RECT* clip) {
    PictureElement::DrawContent(canvas, clip);
    if (!canvas) return;
    const int b = GetSystemMetrics(SM_CXBORDER);
    if (b <= 0) return;
    const int height = m_rect.bottom - m_rect.top;
    int imageHeight = 0;
    Skin* skin = Framework().GetCurrentSkin();
    if (skin && GetImageEntry()) {
        BitmapView view{};
        if (skin->GetEntryImage(GetImageEntry(), &view, nullptr, -1, 0) && view.bitmap.header)
            imageHeight = std::abs(view.bitmap.header->biHeight);
        skin->ReleaseEntryImage(GetImageEntry());
    }
    // Counts the line positions, 15 borders apart, that fit between the image and one end. Height
    // 240, image 60 and border 1 give 90 / 15 = 6. The loop runs at least once, so a middle line
    // is drawn even when the image fills the slider.
    const int n = ((height - imageHeight) / 2) / (15 * b);
    const int middle = (m_rect.top + m_rect.bottom) / 2;
    RECT area = m_rect;
    if (clip) IntersectRect(&area, &m_rect, clip);
    for (int i = 0; i < std::max(n, 1); ++i) {
        for (int k : {i, -i}) {
            if (i == 0 && k < 0) continue;
            // The inset grows downwards, so lower lines are shorter: with border 1 it is 10 at k =
            // -5 and 14 at k = 5. Far enough up it would reach 0, at k = -24, and such lines are
            // left out.
            const int inset = b * k / 2 + 12 * b;
            if (inset <= 0) continue;
            const int y = 15 * b * k + middle;
            RECT line{m_rect.left + inset, y, m_rect.right - inset, y + 1};
            RECT shadow{line.left, y + 1, line.right, y + 2};
            RECT part;
            if (IntersectRect(&part, &line, &area)) canvas->FillRect(&part, CANVAS_SHADE);
            if (IntersectRect(&part, &shadow, &area)) canvas->FillRect(&part, 0xFF808080);
        }
    }
}
