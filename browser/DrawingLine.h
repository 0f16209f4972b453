#pragma once
#include <vector>

#include "browser/DrawingObject.h"

// A free-hand line: the stroke's points relative to (x, y), with the screen
// points of the last transform it was drawn with.
struct DrawingLine : DrawingObject {
    static constexpr int kMaxRecordPoints = (kDrawingMaxPayload - 24) / 8;   // 8188

    DrawingLine(COLORREF lineColor, COLORREF fill, int width);
    ~DrawingLine() override;

    void UpdateBounds() override;
    void Draw(HDC dc, const DrawingTransform* transform) override;
    bool HitTest(POINT screenPoint, const DrawingTransform* transform) override;
    int Serialize(BYTE* buffer, int size, bool write) override;
    int OnPointer(HDC dc, UINT message, POINT screenPoint, const DrawingTransform* transform) override;
    void SetSize(SIZE) override {}
    bool IsFixedSize() const override { return true; }
    void ToScreen(const DrawingTransform* transform) override;
    // A line too long for one record is stored as several that join end to start.
    int RecordCount() const override;
    int WriteRecords(BYTE* out) const override;

    // Moves the origin to the smallest x and y of the points.
    void Rebase();

    std::vector<POINT> points;

private:
    void ReleasePen();

    DrawingTransform m_cachedTransform{0, 0, 0, 0, 0, 0, 0, -2};
    std::vector<POINT> m_screenPoints;
    POINT m_cachedOrigin{};
    HPEN m_pen = nullptr;
};
