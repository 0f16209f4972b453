/*
 * Keeps a text with its style, draws it with a shadow and converts it to and from its stored
 * record. Drawing is also measuring: Draw takes bounds, width and height from the rectangle the
 * text really covered, and UpdateBounds later rebuilds the bounds from that width and height
 * without a DC. The object owns its character buffer, which SetText and a reading Serialize
 * replace.
 */
#include "browser/DrawingText.h"

#include <cstring>
#include <new>

#include "base/LittleEndian.h"
#include "browser/DrawingGeometry.h"
#include "gui/ScaledFont.h"
#include "platform/display.h"
#include "platform/messages.h"
#include "platform/wstring.h"

DrawingText::DrawingText() : DrawingObject(kDrawingText) {
    color = 0xFFFFFF;
    fillColor = 0;
    shadowColor = 0xE0E0E0;
}

DrawingText::~DrawingText() { delete[] m_text; }

// The copy is made before the old text is freed, so a failed allocation leaves the old text in
// place, and text may even point into it.
BOOL DrawingText::SetText(const WCHAR* text) {
    WCHAR* copy = nullptr;
    if (text && *text) {
        const size_t n = wcslen(text);
        copy = new (std::nothrow) WCHAR[n + 1];
        if (!copy) return FALSE;
        std::memcpy(copy, text, (n + 1) * sizeof(WCHAR));
    }
    delete[] m_text;
    m_text = copy;
    return TRUE;
}

// The box runs from the start point in the reading direction, so it may be unordered: at 90
// degrees with y 100 and height 40, top is 100 and bottom 60. Angles other than 90, 180 and 270
// count as 0.
void DrawingText::UpdateBounds() {
    bounds = RECT{x, y, ClampedSum(x, width), ClampedSum(y, height)};
    switch (textStyle.angle) {
    case 90: bounds.bottom = ClampedDifference(y, height); break;
    case 180:
        bounds.right = ClampedDifference(x, width);
        bounds.bottom = ClampedDifference(y, height);
        break;
    case 270: bounds.right = ClampedDifference(x, width); break;
    default: break;
    }
}

void DrawingText::Draw(HDC dc, const DrawingTransform* transform) {
    if (!m_text || !*m_text) return;
    // Cleared first, so that a font that cannot be made leaves empty bounds; width and height then
    // keep their last values.
    bounds = RECT{};
    LOGFONTW font{};
    std::memcpy(font.lfFaceName, textStyle.faceName, sizeof textStyle.faceName);
    font.lfFaceName[31] = 0;
    font.lfWeight = (textStyle.style & kTextBold) ? 700 : 400;
    font.lfItalic = (textStyle.style & kTextItalic) ? 1 : 0;
    font.lfUnderline = (textStyle.style & kTextUnderline) ? 1 : 0;
    font.lfQuality = (textStyle.style & kTextClearType) ? 6 : 0;
    font.lfHeight = textStyle.fontHeight;
    POINT start{x, y};
    int angle = textStyle.angle;
    if (transform) {
        font.lfHeight = RoundClamped(textStyle.fontHeight * static_cast<double>(GetSystemMetrics(SM_CXBORDER)) *
                                     transform->zoom);
        transform->PointToScreen(&start);
        angle += transform->rotation;
    }
    // The remainder of a negative angle is negative or zero in C++, hence the added turn: -90
    // becomes 270.
    const int a = NormalizeAngle(angle < 0 ? angle % 360 + 360 : angle);
    // GDI counts these angles in tenths of a degree, so 90 becomes 900.
    font.lfEscapement = font.lfOrientation = 10 * a;

    const COLORREF oldColor = SetTextColor(dc, color);
    ScaledFont scaled;
    if (scaled.Create(dc, font)) {
        RECT r{start.x, start.y, start.x, start.y};
        if (scaled.DrawShadowText(dc, m_text, &r, shadowColor, shadowOffset, 0)) {
            if (transform) transform->RectToDrawing(&r);
            bounds = r;
            width = ClampedDifference(r.right, r.left);
            height = ClampedDifference(r.bottom, r.top);
        }
        scaled.Release();
    }
    SetTextColor(dc, oldColor);
}

int DrawingText::Serialize(BYTE* buffer, int size, bool write) {
    if (write) {
        const size_t n = m_text ? wcslen(m_text) : 0;
        // 84 fixed bytes and two per character, without a terminator: five characters take 94
        // bytes.
        const size_t total = 84 + 2 * n;
        if (total > static_cast<size_t>(kDrawingMaxPayload)) return kDrawingMaxPayload + 1;   // refused by the writer
        if (buffer) {
            // Clears the gaps between the fields too, so no stale buffer contents reach the stored
            // drawing.
            std::memset(buffer, 0, 84);
            for (int i = 0; i < 32; ++i) WriteLe16(buffer + 2 * i, textStyle.faceName[i]);
            WriteLe32(buffer + 64, static_cast<uint32_t>(textStyle.fontHeight));
            buffer[68] = textStyle.style;
            WriteLe16(buffer + 76, textStyle.angle);
            WriteLe32(buffer + 80, static_cast<uint32_t>(n));
            for (size_t i = 0; i < n; ++i) WriteLe16(buffer + 84 + 2 * i, m_text[i]);
        }
        return static_cast<int>(total);
    }
    if (!buffer || size < 84) return 0;
    const uint32_t n = ReadLe32(buffer + 80);
    // Dividing the room instead of doubling n keeps a huge count from overflowing: a size of 94
    // admits at most 5 characters.
    if (n > static_cast<uint32_t>((size - 84) / 2)) return 0;   // the characters run past the record
    DrawingTextStyle style;
    for (int i = 0; i < 32; ++i) style.faceName[i] = ReadLe16(buffer + 2 * i);
    style.faceName[31] = 0;
    style.fontHeight = static_cast<int32_t>(ReadLe32(buffer + 64));
    style.style = buffer[68];
    style.angle = ReadLe16(buffer + 76);
    textStyle = style;
    delete[] m_text;
    // Must be null before the allocation, since a failure returns with the old buffer already
    // freed and the destructor deletes m_text again.
    m_text = nullptr;
    if (n >= 1) {
        m_text = new (std::nothrow) WCHAR[n + 1];
        if (!m_text) return 0;
        for (uint32_t i = 0; i < n; ++i) m_text[i] = ReadLe16(buffer + 84 + 2 * i);
        m_text[n] = 0;
    }
    return static_cast<int>(84 + 2 * n);
}

int DrawingText::OnPointer(HDC dc, UINT message, POINT screenPoint, const DrawingTransform* transform) {
    if (message == WM_LBUTTONDOWN) {
        x = screenPoint.x;
        y = screenPoint.y;
        Draw(dc, transform);
    }
    return 1;
}

void DrawingText::ToScreen(const DrawingTransform* transform) {
    if (!transform) return;
    height = RoundClamped(height * transform->zoom);
    textStyle.angle = static_cast<uint16_t>(textStyle.angle + transform->rotation);
    POINT p{x, y};
    transform->PointToScreen(&p);
    x = p.x;
    y = p.y;
}
