#include "gui/LetterPreview.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/Allocator.h"
#include "gui/Canvas.h"
#include "gui/DatePreview.h"
#include "gui/Framework.h"
#include "gui/LayoutNode.h"
#include "gui/LetterIndex.h"
#include "gui/ListIndexSource.h"
#include "gui/Skin.h"
#include "platform/display.h"
#include "platform/rect.h"

namespace {

bool Opaque(DWORD argb) { return (argb >> 24) == 0xFF; }

}  // namespace

PreviewTemplate DefaultPreviewTemplate() {
    const int b = GetScreenScale();
    PreviewTemplate t{};
    t.bar.thickness = 16 * b;
    t.bar.thumbLength = 20 * b;
    t.bar.inset = 2 * b;
    t.bar.thumbColour = 0xFF808080u;
    t.letterInsets[0] = t.letterInsets[1] = 4 * b;
    t.dateInsets[0] = t.dateInsets[1] = 0;
    t.stripColour = 0xFF000000u | RGB(0x38, 0x38, 0x38);
    t.borderColour = RGB(0x70, 0x70, 0x70);
    t.hotColour = 0xFF000000u | RGB(0x28, 0x68, 0xC8);
    t.presentText = RGB(0xFF, 0xFF, 0xFF);
    t.absentText = RGB(0x90, 0x90, 0x90);
    t.hotText = RGB(0xFF, 0xFF, 0xFF);
    t.dateBar = RGB(0xA0, 0xA0, 0xA0);
    t.dateBarHot = RGB(0x38, 0x98, 0xF8);
    t.labelText = RGB(0xF0, 0xF0, 0xF0);
    t.bubbleColour = 0xFF000000u | RGB(0x20, 0x20, 0x20);
    t.bubbleText = RGB(0xFF, 0xFF, 0xFF);
    t.bubbleWidth = t.bubbleHeight = 50;
    t.face = u"DejaVu Sans";
    return t;
}

PreviewTemplate SkinPreviewTemplate() {
    PreviewTemplate t = DefaultPreviewTemplate();
    Skin* skin = Framework().GetCurrentSkin();
    const LayoutNode* node = FindIndicatorNode(skin, LAYOUT_LETTER_PREVIEW);
    if (!node) return t;
    ReadIndicatorTemplate(skin, node, &t.bar);
    // A fill entry gives an opaque fill of its colour; a missing one keeps the default.
    auto fill = [&](int offset, DWORD* out) {
        const COLORREF c = skin->GetColor(node->GetShort(offset));
        if (c != SKIN_NO_COLOUR) *out = 0xFF000000u | (c & 0xFFFFFFu);
    };
    fill(kPreviewStrip, &t.stripColour);
    fill(kPreviewHot, &t.hotColour);
    fill(kPreviewBubble, &t.bubbleColour);
    // The colours of fill, outline or colour entries, for the border, the letters and the bars.
    auto colour = [&](int offset, COLORREF* out) {
        const COLORREF c = skin->GetColor(node->GetShort(offset));
        if (c != SKIN_NO_COLOUR) *out = c & 0xFFFFFFu;
    };
    colour(kPreviewBorder, &t.borderColour);
    colour(kPreviewPresentText, &t.presentText);
    colour(kPreviewHotText, &t.hotText);
    colour(kPreviewDateBar, &t.dateBar);
    colour(kPreviewDateBarHot, &t.dateBarHot);
    // The colour of absent letters, grey without the node.
    for (const LayoutNode* child = node->firstChild; child; child = child->nextSibling)
        if ((child->type & 0xFFF) == LAYOUT_COLOUR && child->name && std::strcmp(child->name, "InvLetter") == 0)
            t.absentText = child->GetColour() & 0xFFFFFFu;
    return t;
}

LetterPreview::LetterPreview(const PreviewTemplate* look, ScrollIndicatorOwner* owner)
    : ScrollIndicator(nullptr, owner, 1), m_preview(look ? *look : SkinPreviewTemplate()) {
    SetTemplate(&m_preview.bar);
    m_stripShot.Init(nullptr, nullptr, nullptr);
    m_underBubble.Init(nullptr, nullptr, nullptr);
}

LetterPreview::~LetterPreview() {
    DropSnapshots();
    delete m_index;
}

void LetterPreview::DropSnapshots() {
    m_stripShot.Free();
    m_stripShot.Init(nullptr, nullptr, nullptr);
    m_underBubble.Free();
    m_underBubble.Init(nullptr, nullptr, nullptr);
    m_underBubbleRect = RECT{0, 0, 0, 0};
}

void LetterPreview::SetSource(ListIndexSource* source) {
    if (source) {
        const UINT32 kind = source->GetIndexKind();
        if (m_index && (m_index->GetKind() & 15) != (kind & 15)) {
            delete m_index;
            m_index = nullptr;
        }
        if (!m_index) {
            if ((kind & 15) == ListIndexSource::kNames || (kind & 15) == ListIndexSource::kExtensions)
                m_index = new (std::nothrow) LetterIndex(&m_preview, kind);
            else if ((kind & 15) == ListIndexSource::kDates)
                m_index = new (std::nothrow) DatePreview(&m_preview, kind);
        }
        if (m_index) {
            m_index->SetKind(kind);
            m_index->Rebuild(source);
        }
        const bool stripKindChanged = ((m_kind & 15) == ListIndexSource::kDates) != ((kind & 15) == ListIndexSource::kDates);
        m_kind = kind;
        if (stripKindChanged && !IsRectEmpty(&m_rect)) {
            RECT place = m_rect;
            place.top = m_placed.top;
            place.bottom = m_placed.bottom;
            Place(&place);
        }
    }
    Reset();
}

void LetterPreview::Reset() {
    m_hot = -1;
    m_highlight = RECT{0, 0, 0, 0};
    m_lastCommand = 0;
    m_lastEntry = -1;
    if (m_index) m_index->RequestLayout();
    m_stripShot.Free();
    m_stripShot.Init(nullptr, nullptr, nullptr);
    Invalidate(nullptr);
}

void LetterPreview::RebuildIndex(const RECT* strip) {
    if (strip) m_strip = *strip;
    if (m_index) m_index->RequestLayout();
    m_stripShot.Free();
    m_stripShot.Init(nullptr, nullptr, nullptr);
}

void LetterPreview::Place(const RECT* rect) {
    if (!rect) return;
    m_placed = *rect;
    ScrollIndicator::Place(rect);
    const int* insets = (m_kind & 15) == ListIndexSource::kDates ? m_preview.dateInsets : m_preview.letterInsets;
    RECT strip{m_rect.left, m_rect.top + insets[0], m_rect.right, m_rect.bottom - insets[1]};
    IntersectRect(&strip, &strip, &m_rect);
    if (strip.top != m_rect.top || strip.bottom != m_rect.bottom) {
        RECT element = m_rect;
        element.top = strip.top;
        element.bottom = strip.bottom;
        SetRect(&element);
    }
    if (!EqualRect(&strip, &m_strip)) RebuildIndex(&strip);
}

void LetterPreview::SetHot(int entry) {
    if (entry == m_hot) return;
    if (!IsRectEmpty(&m_highlight)) Invalidate(&m_highlight);
    if (m_parent && !IsRectEmpty(&m_bubble)) m_parent->Invalidate(&m_bubble);
    m_hot = entry;
    m_highlight = entry >= 0 && m_index ? m_index->GetEntryRect(entry, m_strip) : RECT{0, 0, 0, 0};
    if (!IsRectEmpty(&m_highlight)) Invalidate(&m_highlight);
}

void LetterPreview::HitAt(POINT point) {
    int entry = -1;
    const int command = m_index->HitTest(point, m_strip, &entry);
    SetHot(command == kCommandEntry ? entry : -1);
    if (!command || (command == m_lastCommand && entry == m_lastEntry)) return;
    m_lastCommand = command;
    m_lastEntry = entry;
    if (m_owner) m_owner->OnIndicatorCommand(command, command == kCommandEntry ? m_index->GetEntry(entry) : nullptr);
}

DWORD LetterPreview::OnInput(InputEvent* event) {
    if (!event) return 0;
    const DWORD code = event->code;
    if ((code & 0xF0000000u) == INPUT_PRESS) {
        const POINT at{event->x, event->y};
        m_tracking = false;
        if (!m_index || !m_index->GetGroupCount() || !PtInRect(&m_strip, at)) return ScrollIndicator::OnInput(event);
        if (!m_index->GetShownCount()) return ScrollIndicator::OnInput(event);   // not drawn yet
        m_tracking = true;
        m_pressOffset = POINT{at.x - m_strip.left, at.y - m_strip.top};
        const RECT& list = m_parent ? m_parent->GetRect() : m_rect;
        const int w = m_preview.bubbleWidth, h = m_preview.bubbleHeight;
        const int cx = list.left + (list.right - list.left) / 2, cy = list.top + (list.bottom - list.top) / 2;
        m_bubble = RECT{cx - w / 2, cy - h / 2, cx - w / 2 + w, cy - h / 2 + h};
        if (m_parent) m_parent->Invalidate(&m_bubble);
        m_lastCommand = 0;
        m_lastEntry = -1;
        HitAt(at);
        return GESTURE_RAW;
    }
    if (!m_tracking) return ScrollIndicator::OnInput(event);
    if (code & INPUT_RELEASE) {
        m_tracking = false;
        SetHot(-1);
        if (m_parent) m_parent->Invalidate(nullptr);
        m_bubble = RECT{0, 0, 0, 0};
        m_underBubble.Free();
        m_underBubble.Init(nullptr, nullptr, nullptr);
        m_underBubbleRect = RECT{0, 0, 0, 0};
        if (m_owner) m_owner->OnIndicatorCommand(kCommandReleased, nullptr);
        return 0;
    }
    if (code & INPUT_MOVE) HitAt(POINT{event->currentX, event->currentY});
    return 1;
}

void LetterPreview::DrawStrip(Canvas* canvas) {
    HDC dc = canvas->GetMemoryDC();
    if (m_preview.stripColour) canvas->FillRect(&m_strip, m_preview.stripColour);
    for (int k = 0; k < m_index->GetShownCount(); ++k) m_index->DrawEntry(k, 0, dc, m_strip);
    m_index->DrawLabels(dc, m_strip);
    if (m_preview.borderColour != CLR_INVALID) {
        const int b = GetScreenScale();
        const DWORD line = 0xFF000000u | m_preview.borderColour;
        const RECT top{m_strip.left, m_strip.top, m_strip.right, m_strip.top + b};
        const RECT bottom{m_strip.left, m_strip.bottom - b, m_strip.right, m_strip.bottom};
        canvas->FillRect(&top, line);
        canvas->FillRect(&bottom, line);
    }
}

void LetterPreview::DrawContent(Canvas* canvas, const RECT* clip) {
    if (!canvas) return;
    if (!m_index || !m_index->GetGroupCount()) {
        DrawThumb(canvas, clip);
        return;
    }
    HDC dc = canvas->GetMemoryDC();
    if (!m_index->GetShownCount()) {
        m_index->FitFont(dc, m_strip);
        m_index->Layout(m_strip);
        m_hot = -1;
        m_highlight = RECT{0, 0, 0, 0};
        DrawStrip(canvas);
        // Only a strip that covers what lies under it can be shown again from its picture.
        m_stripShot.Free();
        m_stripShot.Init(nullptr, nullptr, nullptr);
        RECT visible;
        if (Opaque(m_preview.stripColour) && IntersectRect(&visible, &m_strip, &canvas->GetClip()) &&
            EqualRect(&visible, &m_strip) && !canvas->CopyToBitmap(&m_stripShot, &m_strip, nullptr)) {
            m_stripShot.Free();
            m_stripShot.Init(nullptr, nullptr, nullptr);
        }
    } else if (m_stripShot.pixels) {
        const POINT at{m_strip.left, m_strip.top};
        canvas->DrawBitmap(&at, &m_stripShot, nullptr, 0, 0, 255);
    } else {
        DrawStrip(canvas);
    }
    if (m_hot >= 0) {
        if (m_preview.hotColour) canvas->FillRect(&m_highlight, m_preview.hotColour);
        m_index->DrawEntry(m_hot, 1, dc, m_strip);
        if (!IsRectEmpty(&m_bubble)) {
            if (m_preview.bubbleColour) canvas->FillRect(&m_bubble, m_preview.bubbleColour);
            m_index->DrawBubble(dc, m_bubble);
        }
    }
}

void LetterPreview::SaveBackground(Canvas* canvas) {
    if (!canvas || m_hot < 0 || IsRectEmpty(&m_bubble)) return;
    // Only a clip that holds the whole bubble shows what lies under it now.
    RECT visible;
    if (!IntersectRect(&visible, &m_bubble, &canvas->GetClip()) || !EqualRect(&visible, &m_bubble)) return;
    if (canvas->CopyToBitmap(&m_underBubble, &m_bubble, nullptr)) {
        m_underBubbleRect = m_bubble;
    } else {
        m_underBubble.Free();
        m_underBubble.Init(nullptr, nullptr, nullptr);
        m_underBubbleRect = RECT{0, 0, 0, 0};
    }
}

void LetterPreview::RestoreBackground(Canvas* canvas, const RECT* clip) {
    if (!canvas || !m_underBubble.pixels || IsRectEmpty(&m_underBubbleRect)) return;
    RECT part = m_underBubbleRect;
    if (clip && !IntersectRect(&part, &m_underBubbleRect, clip)) return;
    const POINT at{part.left, part.top};
    const RECT source{part.left - m_underBubbleRect.left, part.top - m_underBubbleRect.top,
                      part.right - m_underBubbleRect.left, part.bottom - m_underBubbleRect.top};
    canvas->DrawBitmap(&at, &m_underBubble, &source, 0, 0, 255);
}
