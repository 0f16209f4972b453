#pragma once
// The index a fast-scroll preview shows along its strip: groups of a list's
// items (first letters or time steps) laid out from the top of the strip to
// its bottom, hit-tested under the finger and drawn. The first 16-bit word
// of every entry is the first item of its group (-1 for entries that hold no
// item), which is what the list jumps to.
#include "platform/gdi.h"
#include "platform/types.h"

class Canvas;
class ListIndexSource;
struct PreviewTemplate;

class PreviewIndex {
public:
    // Hit commands
    static constexpr int kToTop = 1;
    static constexpr int kToEntry = 2;
    static constexpr int kToEnd = 3;

    PreviewIndex(const PreviewTemplate* look, UINT32 kind) : m_look(look), m_kind(kind) {}
    virtual ~PreviewIndex() = default;

    virtual void Rebuild(ListIndexSource* source) = 0;
    // Spreads the entries over the strip (top to bottom); the cell height
    // must have been fitted.
    virtual void Layout(const RECT& strip) = 0;
    // Picks the font and the cell height for the strip.
    virtual void FitFont(HDC dc, const RECT& strip) = 0;
    // kToTop above the strip, kToEnd below it, kToEntry on a shown entry
    // (its index in *entry), 0 elsewhere.
    int HitTest(POINT point, const RECT& strip, int* entry);
    virtual void DrawEntry(int entry, BOOL hot, HDC dc, const RECT& strip) = 0;
    virtual void DrawLabels(HDC, const RECT&) {}
    // The text of the entry last hit, in the bubble.
    virtual void DrawBubble(HDC dc, const RECT& bubble) = 0;

    // The record of a shown entry (its first word the first item), or null.
    virtual const void* GetEntry(int entry) const = 0;
    // The cell of a shown entry across the strip.
    virtual RECT GetEntryRect(int entry, const RECT& strip) const = 0;
    // Entries that hold items (groups or steps with items).
    virtual int GetGroupCount() const = 0;

    UINT32 GetKind() const { return m_kind; }
    void SetKind(UINT32 kind) { m_kind = kind; }
    int GetShownCount() const { return m_shownCount; }
    void RequestLayout() { m_shownCount = 0; }
    int GetCellHeight() const { return m_cellHeight; }

protected:
    // The shown entry whose cell holds y, or -1.
    virtual int EntryAt(int y, const RECT& strip) const = 0;
    // The entry was hit: the bubble takes its text and colour.
    virtual void OnHit(int) {}
    // A bold font of the face, height in pixels, turned by escapement tenths of a degree.
    static HFONT MakeFont(const WCHAR* face, int height, int escapement);

    const PreviewTemplate* m_look;
    UINT32 m_kind;
    int m_shownCount = 0;   // 0: a layout is needed
    int m_cellHeight = 0;
};
