#pragma once
// The fast-scroll preview of long lists, in place of the plain indicator: a
// strip along the list's edge showing an index of the list (first letters
// of the names or extensions, or a time line of the dates). The finger on
// the strip picks a group, the list jumps to it, and the group's letter or
// date shows in a bubble over the middle of the list.
#include "base/BitmapDescriptor.h"
#include "gui/ScrollIndicator.h"

class ListIndexSource;
class PreviewIndex;

// The look of a preview; lengths in pixels, fills as an alpha byte over a
// COLORREF (as the canvas takes them).
struct PreviewTemplate {
    IndicatorTemplate bar;          // bar.thickness is the strip's width
    int letterInsets[2];            // the strip's top and bottom inside the element, letter indexes
    int dateInsets[2];              // the same for date indexes
    DWORD stripColour;              // background of the strip, 0 none
    COLORREF borderColour;          // lines at the strip's top and bottom, CLR_INVALID none
    DWORD hotColour;                // background of the entry under the finger
    COLORREF presentText;           // letters with items
    COLORREF absentText;            // filler letters
    COLORREF hotText;
    COLORREF dateBar, dateBarHot;   // bars of the date steps
    COLORREF labelText;             // the date index's end labels
    DWORD bubbleColour;             // background of the bubble
    COLORREF bubbleText;
    int bubbleWidth, bubbleHeight;
    const WCHAR* face;              // the font of the strip, the labels and the bubble
};

// The default look, scaled by the border width.
PreviewTemplate DefaultPreviewTemplate();

// Record offsets of a preview node's words after the indicator's: the
// entries of the strip background, the border lines, the hot entry's
// background and the bubble background, then the entries whose colours draw
// the letters that have items and the hot letter, and the date bars (normal
// and hot). 0 keeps the built-in look.
constexpr int kPreviewStrip = 52, kPreviewBorder = 54, kPreviewHot = 56, kPreviewBubble = 58;
constexpr int kPreviewPresentText = 60, kPreviewHotText = 62, kPreviewDateBar = 64, kPreviewDateBarHot = 66;

// The default look with the skin's preview node over it, when the skin has one.
PreviewTemplate SkinPreviewTemplate();

class LetterPreview : public ScrollIndicator {
public:
    // Commands to the owner
    static constexpr int kCommandTop = 1;
    static constexpr int kCommandEntry = 2;
    static constexpr int kCommandEnd = 3;
    static constexpr int kCommandReleased = 4;

    // look 0 takes the skin's look (SkinPreviewTemplate).
    LetterPreview(const PreviewTemplate* look, ScrollIndicatorOwner* owner);
    ~LetterPreview() override;

    // Binds the index to a source (0 unbinds): the index is made for the
    // source's kind and rebuilt, and the preview starts afresh.
    void SetSource(ListIndexSource* source);
    // Lays the index out on the strip again.
    void RebuildIndex(const RECT* strip);

    void Place(const RECT* rect) override;
    void DrawContent(Canvas* canvas, const RECT* clip) override;
    DWORD OnInput(InputEvent* event) override;
    void SaveBackground(Canvas* canvas) override;
    void RestoreBackground(Canvas* canvas, const RECT* clip) override;

    PreviewIndex* GetIndex() const { return m_index; }
    const RECT& GetStrip() const { return m_strip; }
    const RECT& GetBubble() const { return m_bubble; }
    int GetHotEntry() const { return m_hot; }
    const PreviewTemplate& GetLook() const { return m_preview; }

private:
    void Reset();
    void SetHot(int entry);
    void HitAt(POINT point);
    void DrawStrip(Canvas* canvas);
    void DropSnapshots();

    PreviewTemplate m_preview;
    PreviewIndex* m_index = nullptr;
    UINT32 m_kind = 0;
    RECT m_strip{0, 0, 0, 0};
    RECT m_bubble{0, 0, 0, 0};
    RECT m_highlight{0, 0, 0, 0};
    int m_hot = -1;
    BitmapDescriptor m_stripShot{};      // the drawn strip
    BitmapDescriptor m_underBubble{};    // the canvas under the bubble
    RECT m_underBubbleRect{0, 0, 0, 0};
    RECT m_placed{0, 0, 0, 0};           // the rectangle the view placed the preview in
    bool m_tracking = false;             // the finger went down on the strip
    int m_lastCommand = 0;               // the last command told, so that a still finger repeats none
    int m_lastEntry = -1;
};
