#pragma once
#include "browser/DrawingObject.h"

// The style of a text, kept as one 80-byte piece by the object, the text
// dialog and the stored record.
struct DrawingTextStyle {
    WCHAR faceName[32] = u"Tahoma";
    int32_t fontHeight = 16;
    uint8_t style = 9;          // bit 0 bold, 1 italic, 2 underline, 3 ClearType
    uint8_t reserved1[3] = {};
    int32_t reserved2 = 0;
    uint16_t angle = 0;         // degrees counter-clockwise
    uint8_t reserved3[2] = {};
};
static_assert(sizeof(DrawingTextStyle) == 80, "the style is stored as one piece");

enum : uint8_t {
    kTextBold = 1,
    kTextItalic = 2,
    kTextUnderline = 4,
    kTextClearType = 8,
};

// A text drawn from its start point with a drop shadow, turned by its angle.
struct DrawingText : DrawingObject {
    DrawingText();
    ~DrawingText() override;

    void UpdateBounds() override;
    void Draw(HDC dc, const DrawingTransform* transform) override;
    int Serialize(BYTE* buffer, int size, bool write) override;
    int OnPointer(HDC dc, UINT message, POINT screenPoint, const DrawingTransform* transform) override;
    bool IsFixedSize() const override { return true; }
    void ToScreen(const DrawingTransform* transform) override;

    // Keeps a copy of text; none for an empty or null one. 0 when memory ran out.
    BOOL SetText(const WCHAR* text);
    const WCHAR* GetText() const { return m_text; }

    DrawingTextStyle textStyle;

private:
    WCHAR* m_text = nullptr;
};
