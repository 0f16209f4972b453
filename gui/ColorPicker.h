#pragma once
// The colour picker: a small modal popup ("ColorPicker" layout) with a
// preview band of the current choice, a grid of theme colours in columns of
// five shades and a bottom row of standard colours, the first of which can
// stand for no colour at all.
#include "gui/PopupDialog.h"

constexpr COLORREF COLORPICKER_NONE = 0x1FFFFFF;
constexpr int COLORPICKER_COLUMNS = 9;
constexpr int COLORPICKER_SHADES = 5;

class ColorPicker : public PopupDialog {
public:
    ColorPicker(const char* layoutName, BOOL allowNone);

    using Element::HitTest;
    void OnCreate(Element* parent) override;
    void DrawContent(Canvas* canvas, const RECT* clip) override;
    void Layout(const RECT* parentRect, DWORD flags) override;
    DWORD OnInput(InputEvent* event) override;
    // The band under the point (the preview is never hit) and its colour; -1 for none.
    virtual int HitTest(POINT point, COLORREF* colour);
    // Band 1: the standard colour of column index; bands 2 on: shade index of
    // that theme column. 0 outside the palette; no colour as COLORPICKER_NONE.
    virtual COLORREF GetColor(int band, int index) const;

    COLORREF GetCurrentColor() const { return m_color; }
    void SetCurrentColor(COLORREF colour) { m_color = colour; }
    int GetColumns() const { return m_columns; }
    int GetGap() const { return m_gap; }
    const RECT& GetBand(int band) const { return m_bands[band]; }

private:
    void LayoutBands();
    void DrawSwatch(Canvas* canvas, const RECT& rect, COLORREF colour, BOOL frame);

    RECT m_bands[2 + COLORPICKER_COLUMNS] = {};
    BOOL m_allowNone;
    int m_gap;
    int m_columns = COLORPICKER_COLUMNS;
    COLORREF m_color = 0;
    int m_swatchWidth;
    int m_swatchHeight;
};

// Runs the picker over owner with the title of titleId; true when the user
// chose a colour other than *colour (then stored there).
BOOL ShowColorPicker(Element* owner, COLORREF* colour, UINT titleId, BOOL allowNone);
