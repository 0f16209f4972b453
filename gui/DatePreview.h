#pragma once
// A preview index of dates: the list's time span cut into steps of one
// unit (minute, hour, day, month or year: the first that needs fewer than
// 97 steps), each drawn as a bar as long as its share of the items, with the
// span's ends as labels along the strip.
#include "gui/PreviewIndex.h"
#include "platform/clock.h"

class DatePreview : public PreviewIndex {
public:
    static constexpr int kMaxSteps = 96;
    // Units
    static constexpr int kMinute = 1, kHour = 2, kDay = 3, kMonth = 5, kYear = 6;

    static constexpr WORD kNoItem = 0xFFFF;

    struct Step {
        WORD firstItem;    // kNoItem: no item in the step
        SHORT count;
        SHORT y;
        FILETIME start;    // local time
    };

    DatePreview(const PreviewTemplate* look, UINT32 kind) : PreviewIndex(look, kind) {}
    ~DatePreview() override;

    void Rebuild(ListIndexSource* source) override;
    void Layout(const RECT& strip) override;
    void FitFont(HDC dc, const RECT& strip) override;
    void DrawEntry(int entry, BOOL hot, HDC dc, const RECT& strip) override;
    void DrawLabels(HDC dc, const RECT& strip) override;
    void DrawBubble(HDC dc, const RECT& bubble) override;
    const void* GetEntry(int entry) const override;
    RECT GetEntryRect(int entry, const RECT& strip) const override;
    int GetGroupCount() const override;

    int GetUnit() const { return m_unit; }
    int GetStepCount() const { return m_stepCount; }
    const Step& GetStep(int i) const { return m_steps[i]; }
    int GetLargestCount() const { return m_largest; }
    const WCHAR* GetLabel(int end) const { return m_labels[end ? 1 : 0]; }
    const WCHAR* GetBubbleText() const { return m_bubbleText; }
    // The bar of a step: its length across the strip.
    int BarLength(int entry, const RECT& strip) const;

protected:
    int EntryAt(int y, const RECT& strip) const override;
    void OnHit(int entry) override;

private:
    void MakeLabels();
    RECT Inner(const RECT& strip) const;

    int m_unit = 0;
    int m_direction = 1;   // -1: the list runs from the newest date
    Step m_steps[kMaxSteps]{};
    int m_stepCount = 0;
    int m_largest = 0;
    int m_stepHeight = 0;
    int m_firstY = 0;
    WCHAR m_labels[2][32] = {};
    WCHAR m_bubbleText[48] = {};
    HFONT m_labelFont = nullptr;
    HFONT m_bubbleFont = nullptr;
    int m_bubbleFontHeight = 0;
};
