/*
 * Plays a transition from the old look of an element, captured from the screen, to its new look,
 * painted into the host's canvas. Play takes both pictures of the same area and then hands this
 * object to the host's RunAnimation. DrawEffect sets the effect up on its first call of a run and
 * afterwards only steps it. The pictures belong to Play, and DrawEffect does nothing while its
 * pointers to them are null.
 */
#include "gui/TransitionAnimation.h"

#include <cstdlib>

#include "gui/BitmapView.h"
#include "gui/Canvas.h"
#include "gui/Element.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "gui/ScreenCapture.h"
#include "gui/Skin.h"
#include "imaging/TransitionEffect.h"
#include "imaging/ViewerServices.h"
#include "platform/gdi.h"
#include "platform/rect.h"
#include "platform/windows.h"

TransitionAnimation::TransitionAnimation(Element* target, int effectId, DWORD duration)
    : Animation(nullptr, duration, EASE_NONE), m_element(target), m_effectId(effectId) {
    CreateTransitionEffect(&m_effect, effectId);
}

TransitionAnimation::~TransitionAnimation() {
    if (m_effect && m_effectId) delete m_effect;
}

// Builds the new state from the bottom up: the focus manager's background snapshot if there is
// one, then the element's background, then its content. Snapshot and canvas share one origin, so
// the common part is drawn at its own left and top.
BOOL TransitionAnimation::Render(Canvas* canvas, const RECT* rect) {
    HostWindow* host = m_element->GetHost();
    if (host) {
        FocusManager& focus = host->GetFocusManager();
        BitmapDescriptor* snapshot = focus.GetBackgroundElement() ? focus.GetBackgroundSnapshot() : nullptr;
        if (snapshot && snapshot->pixels && snapshot->header) {
            // In a top-down bitmap biHeight is negative, but the rectangle needs the plain height.
            const RECT all{0, 0, snapshot->header->biWidth, std::abs(static_cast<int>(snapshot->header->biHeight))};
            RECT part;
            if (IntersectRect(&part, rect, &all)) {
                BitmapView view;
                InitBitmapView(&view, snapshot, &part);
                const POINT at{part.left, part.top};
                canvas->DrawBitmap(&at, &view.bitmap, nullptr, 0, 0, 0);
            }
        }
    }
    m_element->DrawBackground(canvas, rect);
    m_element->DrawContent(canvas, rect);
    return 1;
}

// Widens the area to the whole client rectangle when dimAlpha is below 255. Otherwise the
// rectangle is left alone, which is why Play fills in the element's own one first.
void TransitionAnimation::GetDirtyRect(RECT* area) {
    const LayoutNode* node = m_element->GetLayoutNode();
    HostWindow* host = m_element->GetHost();
    if (node && host && node->dimAlpha < 255) *area = host->GetFocusManager().ClientRect();
}

BOOL TransitionAnimation::Play() {
    HostWindow* host = m_element ? m_element->GetHost() : nullptr;
    if (!host) host = Framework().GetCurrentHostWindow();
    if (!m_element || !host) return 0;
    Canvas& canvas = host->GetCanvas();
    const HWND window = host->GetHandle();
    m_area = m_element->GetRect();
    GetDirtyRect(&m_area);
    if (!canvas.GetWindowDC(window, &m_area)) return 0;
    const RECT& bounds = canvas.GetBounds();
    const RECT buffer{0, 0, bounds.right - bounds.left, bounds.bottom - bounds.top};
    NormalizeClipRect(&m_area, &buffer);
    SetBkMode(canvas.GetMemoryDC(), TRANSPARENT);

    // Host windows cover the screen from its top-left corner, so the area is
    // also where the element lies on the screen.
    BitmapDescriptor oldPicture{}, newPicture{};
    oldPicture.Init(nullptr, nullptr, nullptr);
    newPicture.Init(nullptr, nullptr, nullptr);
    // The old state is read from the screen itself, so this has to happen before the new state can
    // get there.
    const BOOL haveOld = CaptureScreenRect(&oldPicture, &m_area);

    // The flag stays set until the canvas has been copied and its DC released, so that the
    // finished new state does not show ahead of the animation.
    host->SetFlags(host->GetFlags() | HOST_NO_PRESENT);
    Render(&canvas, &m_area);
    Skin* skin = Framework().GetCurrentSkin();
    const BOOL haveNew = canvas.CopyToBitmap(&newPicture, &m_area, skin ? skin->GetAllocator() : nullptr);
    canvas.ReleaseDC(0);
    host->SetFlags(host->GetFlags() & ~HOST_NO_PRESENT);

    BOOL played = 0;
    if (haveOld && haveNew) {
        // Both pictures are locals of this method, so these pointers are good only until it
        // returns and are cleared as soon as RunAnimation is done.
        m_oldPicture = &oldPicture;
        m_newPicture = &newPicture;
        m_firstStep = 1;
        host->RunAnimation(this, 1, &m_area);
        ValidateRect(window, &m_area);
        m_oldPicture = nullptr;
        m_newPicture = nullptr;
        played = 1;
    }
    // Either capture can fail on its own, so each picture is freed according to its own result.
    if (haveOld) oldPicture.Free();
    if (haveNew) newPicture.Free();
    return played;
}

BOOL TransitionAnimation::DrawEffect(Canvas* canvas, int progress) {
    if (!m_effect || !m_oldPicture || !m_newPicture) return 1;
    if (m_firstStep) {
        m_firstStep = 0;
        BitmapDescriptor* buffer = canvas->GetBuffer();
        const RECT& bounds = canvas->GetBounds();
        const int w = m_area.right - m_area.left, h = m_area.bottom - m_area.top;
        if (!buffer->pixels || m_oldPicture->stride != m_newPicture->stride) {
            // Without a back buffer, or with snapshots of different layouts,
            // there is nothing to blend: the area shows the new state when it
            // is next painted.
            delete m_effect;
            m_effect = nullptr;
            return 1;
        }
        // Finds the byte of the area's top left pixel. With bounds starting at 10,20 and an area
        // starting at 30,25, that is 5 strides and 20 pixels past the start of the buffer's top
        // row.
        BYTE* top = buffer->pixels + buffer->topRowOffset +
                    static_cast<ptrdiff_t>(m_area.top - bounds.top) * buffer->stride +
                    static_cast<ptrdiff_t>(m_area.left - bounds.left) * buffer->bytesPerPixel;
        m_effect->SetTarget(top, w, h, buffer->stride, buffer->bytesPerPixel);
        m_effect->Setup(m_oldPicture->pixels + m_oldPicture->topRowOffset,
                        m_newPicture->pixels + m_newPicture->topRowOffset, w, h, m_oldPicture->stride,
                        m_oldPicture->bytesPerPixel);
    }
    // The division drops the remainder, so the effect's step changes once in 100 units of
    // progress: 200 and 299 both give 2.
    m_effect->Step(progress / 100);
    return 1;
}
