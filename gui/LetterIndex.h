#pragma once
// A preview index of first letters (of names or extensions): one group per
// letter in list order, shown with filler letters when the strip has room
// and with the smallest groups hidden when it has too little.
#include "gui/PreviewIndex.h"

class LetterIndex : public PreviewIndex {
public:
    static constexpr int kMaxGroups = 48;
    static constexpr int kMaxShown = 96;
    static constexpr WORD kFiller = 0xFFFF;

    struct Group {
        WORD firstItem;   // kFiller for inserted letters
        SHORT count;
        SHORT y;
        WCHAR letter;
    };

    LetterIndex(const PreviewTemplate* look, UINT32 kind) : PreviewIndex(look, kind) {}
    ~LetterIndex() override;

    void Rebuild(ListIndexSource* source) override;
    void Layout(const RECT& strip) override;
    void FitFont(HDC dc, const RECT& strip) override;
    void DrawEntry(int entry, BOOL hot, HDC dc, const RECT& strip) override;
    void DrawBubble(HDC dc, const RECT& bubble) override;
    const void* GetEntry(int entry) const override;
    RECT GetEntryRect(int entry, const RECT& strip) const override;
    int GetGroupCount() const override { return m_groupCount; }

    // Lays the groups out for a number of slots (the strip's cells).
    void LayoutSlots(int slots, const RECT& strip);
    const Group& GetGroup(int i) const { return m_groups[i]; }
    const Group& GetShown(int i) const { return m_shown[i]; }
    WCHAR GetBubbleLetter() const { return m_bubbleLetter; }
    COLORREF GetBubbleColour() const { return m_bubbleColour; }
    // The base letter of a letter (accents dropped, upper case).
    static WCHAR BaseLetter(WCHAR c);

protected:
    int EntryAt(int y, const RECT& strip) const override;
    void OnHit(int entry) override;

private:
    void InsertFillers(int spare);

    Group m_groups[kMaxGroups]{};
    int m_groupCount = 0;
    Group m_shown[kMaxShown]{};
    WCHAR m_bubbleLetter = 0;
    COLORREF m_bubbleColour = 0;
    HFONT m_font = nullptr;          // the strip's font, fitted
    HFONT m_bubbleFont = nullptr;
    int m_fontHeight = 0;
    int m_bubbleFontHeight = 0;
};
