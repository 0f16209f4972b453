/*
 * Builds and draws a strip of initial letters for a list, and finds the letter under a given
 * height. Rebuild collects runs of items with the same initial into m_groups; FitFont then picks a
 * font and cell height for that number of groups, and Layout turns them into the placed entries of
 * m_shown. Hit testing and drawing read only m_shown, so they find nothing between a Rebuild and
 * the next Layout. A hit stores the letter and colour that DrawBubble later paints.
 */
#include "gui/LetterIndex.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "gui/Framework.h"
#include "gui/LetterPreview.h"
#include "gui/ListIndexSource.h"
#include "platform/display.h"
#include "platform/wstring.h"

namespace {


// Base letters of U+00C0..U+00FF and U+0100..U+017F ('.' for signs).
const char kLatin1[] = "AAAAAAACEEEEIIIIDNOOOOO.OUUUUYTSAAAAAAACEEEEIIIIDNOOOOO.OUUUUYTY";
const char kLatinA[] =
    "AAAAAACCCCCCCCDDDDEEEEEEEEEEGGGGGGGGHHHHIIIIIIIIIIIIJJKKKLLLLLLLLLLNNNNNNNNNOOOOOOOORRRRRRSSSSSSSSTTTTTTUUUUUUUUUUUUWWYYYZZZZZZS";

bool IsDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }
bool IsReal(WCHAR c) {
    const WCHAR b = LetterIndex::BaseLetter(c);
    return (b >= u'A' && b <= u'Z') || IsDigit(b);
}

WCHAR Upper(WCHAR c) {
    WCHAR one[1] = {c};
    CharUpperBuffW(one, 1);
    return one[0];
}

}  // namespace

// The extra one is the string's closing null; a shorter table would let BaseLetter read past its
// end.
static_assert(sizeof kLatin1 == 64 + 1, "one base letter per character");
static_assert(sizeof kLatinA == 128 + 1, "one base letter per character");

// Folds case and accents so that letters can be compared by distance: U+00C9 is index 9 of kLatin1
// and gives E. Signs in that table stay themselves.
WCHAR LetterIndex::BaseLetter(WCHAR c) {
    if (c >= u'a' && c <= u'z') return static_cast<WCHAR>(c - u'a' + u'A');
    if (c >= 0xC0 && c <= 0xFF) return kLatin1[c - 0xC0] == '.' ? c : static_cast<WCHAR>(kLatin1[c - 0xC0]);
    if (c >= 0x100 && c <= 0x17F) return static_cast<WCHAR>(kLatinA[c - 0x100]);
    return Upper(c);
}

LetterIndex::~LetterIndex() {
    if (m_font) DeleteObject(m_font);
    if (m_bubbleFont) DeleteObject(m_bubbleFont);
}

// Groups are runs, not totals: a letter that returns after a different one opens a second group.
// Accented initials also keep their own group, as only case is folded here.
void LetterIndex::Rebuild(ListIndexSource* source) {
    m_groupCount = 0;
    m_shownCount = 0;
    m_bubbleLetter = 0;
    if (!source) return;
    const UINT32 kind = m_kind & 15;
    const int n = source->GetItemCount();
    int start = 0;
    while (start < n && source->IsContainer(start, kind)) ++start;
    // When the list holds nothing but containers, they are indexed after all.
    if (start >= n) start = 0;
    for (int i = start; i < n; ++i) {
        const auto* key = static_cast<const WCHAR*>(source->GetKey(i, kind));
        if (!key) continue;
        const WCHAR c = Upper(key[0]);
        Group* current = m_groupCount ? &m_groups[m_groupCount - 1] : nullptr;
        // Characters below the digit 0, such as a space or bracket, join the group before them;
        // they open a group only when there is none yet.
        if (current && (c == current->letter || c < u'0')) {
            if (current->count < SHRT_MAX) ++current->count;
            continue;
        }
        if (m_groupCount == kMaxGroups) break;   // further items are not indexed
        // First items above the 16-bit range cannot be told to the list.
        m_groups[m_groupCount++] = Group{static_cast<WORD>(std::min(i, 0xFFFE)), 1, 0, c};
    }
}

// Needs the group count from Rebuild. Heights are tried downwards until all rows fit; if none
// does, the smallest font tried stays and LayoutSlots drops groups instead.
void LetterIndex::FitFont(HDC dc, const RECT& strip) {
    const int b = GetScreenScale();
    // Planning for at least 14 rows leaves room for filler letters when there are few groups.
    const int n = std::max(m_groupCount, 14);
    const int stripHeight = strip.bottom - strip.top;
    int height = std::min(stripHeight / n, 14 * b);
    if (height <= 7 * b) height = 10 * b;
    HFONT font = nullptr;
    int cell = 0;
    do {
        if (font) DeleteObject(font);
        font = MakeFont(m_look->face, height, 0);
        HGDIOBJ old = SelectObject(dc, font);
        SIZE size{0, 0};
        GetTextExtentPoint32W(dc, u"O", 1, &size);
        // A font must be out of the device context before DeleteObject can free it, which the next
        // round may do.
        SelectObject(dc, old);
        cell = size.cy - 2 * b;
        if (cell * n <= stripHeight) break;
    } while (--height > 7 * b);
    if (m_font) DeleteObject(m_font);
    m_font = font;
    m_fontHeight = height;
    m_cellHeight = std::max(cell, 1);
}

void LetterIndex::Layout(const RECT& strip) {
    if (m_cellHeight <= 0) return;
    LayoutSlots((strip.bottom - strip.top) / m_cellHeight, strip);
}

// Works on a copy, so a new strip height can be laid out again from the full m_groups without a
// Rebuild.
void LetterIndex::LayoutSlots(int slots, const RECT& strip) {
    m_shownCount = 0;
    if (slots <= 0 || m_groupCount == 0) return;
    std::copy(m_groups, m_groups + m_groupCount, m_shown);
    m_shownCount = m_groupCount;
    const int spare = slots - m_groupCount;
    // With one or two slots to spare the groups are simply spread out, without fillers.
    if (spare > 2) {
        InsertFillers(spare);
    } else {
        // The smallest groups between the first and the last give way.
        while (m_shownCount > slots && m_shownCount > 2) {
            // Starting at 1 and stopping before the last entry protects both ends; on equal counts
            // the upper one goes.
            int smallest = 1;
            for (int i = 2; i < m_shownCount - 1; ++i)
                if (m_shown[i].count < m_shown[smallest].count) smallest = i;
            std::copy(m_shown + smallest + 1, m_shown + m_shownCount, m_shown + smallest);
            --m_shownCount;
        }
    }
    const int height = strip.bottom - strip.top;
    // Ten fraction bits spread the rounding: 3 entries on a height of 100 give a step of 34133 and
    // offsets 0, 33 and 66.
    const long long step = (static_cast<long long>(height) << 10) / m_shownCount;
    for (int k = 0; k < m_shownCount; ++k) m_shown[k].y = static_cast<SHORT>(strip.top + ((k * step) >> 10));
}

// Expects at least one entry in m_shown. Fillers first complete the ends of the range, then halve
// the widest gaps, until slots, array space or gaps run out.
void LetterIndex::InsertFillers(int spare) {
    auto insert = [&](int at, WCHAR letter) {
        if (spare <= 0 || m_shownCount >= kMaxShown) return false;
        std::copy_backward(m_shown + at, m_shown + m_shownCount, m_shown + m_shownCount + 1);
        m_shown[at] = Group{kFiller, 0, 0, letter};
        ++m_shownCount;
        --spare;
        return true;
    };
    const WCHAR first = BaseLetter(m_shown[0].letter), last = BaseLetter(m_shown[m_shownCount - 1].letter);
    // The first two entries decide the direction; sign then makes gaps positive in either order.
    const bool ascending = m_shownCount < 2 || first <= BaseLetter(m_shown[1].letter);
    const bool digits = IsDigit(first) && IsDigit(last);
    const WCHAR low = digits ? u'0' : u'A', high = digits ? u'9' : u'Z';
    const WCHAR rangeFirst = ascending ? low : high;
    const WCHAR rangeLast = ascending ? high : low;
    const int sign = ascending ? 1 : -1;
    // Digits before the letters (ascending) or after them (descending) stay outside the range.
    int head = 0, tail = m_shownCount - 1;
    if (!digits) {
        if (ascending)
            while (head < m_shownCount - 1 && IsDigit(BaseLetter(m_shown[head].letter))) ++head;
        else
            while (tail > 0 && IsDigit(BaseLetter(m_shown[tail].letter))) --tail;
    }
    // An entry put in at the head moves the tail one place down, so tail must follow before the
    // other end is tested.
    if (sign * (BaseLetter(m_shown[head].letter) - rangeFirst) > 0 && insert(head, rangeFirst)) ++tail;
    if (sign * (rangeLast - BaseLetter(m_shown[tail].letter)) > 0) insert(tail + 1, rangeLast);
    // Then the middle letter of the widest gap, one slot at a time.
    while (spare > 0) {
        // Starting at 1 skips neighbouring letters, which have nothing between them, and pairs
        // that run against the order.
        int widest = 1, at = -1;
        for (int i = 0; i + 1 < m_shownCount; ++i) {
            const WCHAR a = m_shown[i].letter, z = m_shown[i + 1].letter;
            if (!IsReal(a) || !IsReal(z) || IsDigit(BaseLetter(a)) != IsDigit(BaseLetter(z))) continue;
            const int gap = sign * (BaseLetter(z) - BaseLetter(a));
            if (gap > widest) {
                widest = gap;
                at = i;
            }
        }
        if (at < 0) break;
        // Between A (65) and M (77) this gives 71, which is G; later rounds can split A to G and G
        // to M again.
        const WCHAR middle = static_cast<WCHAR>((BaseLetter(m_shown[at].letter) + BaseLetter(m_shown[at + 1].letter)) / 2);
        if (!insert(at + 1, middle)) break;
    }
}

// Positions grow downwards, so the first match from the end is the entry that contains y. Heights
// above the first entry or from the strip's bottom on give -1.
int LetterIndex::EntryAt(int y, const RECT& strip) const {
    for (int k = m_shownCount - 1; k >= 0; --k)
        if (y >= m_shown[k].y) return y < strip.bottom ? k : -1;
    return -1;
}

RECT LetterIndex::GetEntryRect(int entry, const RECT& strip) const {
    if (entry < 0 || entry >= m_shownCount) return RECT{0, 0, 0, 0};
    // The last entry reaches the strip's bottom and takes up the pixels lost to rounding.
    const LONG bottom = entry + 1 < m_shownCount ? m_shown[entry + 1].y : strip.bottom;
    return RECT{strip.left, m_shown[entry].y, strip.right, bottom};
}

// The pointer leads into m_shown, whose contents the next layout overwrites.
const void* LetterIndex::GetEntry(int entry) const {
    return entry >= 0 && entry < m_shownCount ? &m_shown[entry] : nullptr;
}

// An entry out of range leaves the previous bubble letter in place.
void LetterIndex::OnHit(int entry) {
    if (entry < 0 || entry >= m_shownCount) return;
    m_bubbleLetter = m_shown[entry].letter;
    m_bubbleColour = m_shown[entry].firstItem == kFiller ? m_look->absentText : m_look->bubbleText;
}

void LetterIndex::DrawEntry(int entry, BOOL hot, HDC dc, const RECT& strip) {
    if (entry < 0 || entry >= m_shownCount || !m_font) return;
    RECT cell = GetEntryRect(entry, strip);
    // The hot colour wins even for a filler letter.
    const COLORREF colour =
        hot ? m_look->hotText : m_shown[entry].firstItem == kFiller ? m_look->absentText : m_look->presentText;
    HGDIOBJ old = SelectObject(dc, m_font);
    const COLORREF oldColour = SetTextColor(dc, colour);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    // DT_NOPREFIX makes an ampersand show as itself, and DT_VCENTER works only together with
    // DT_SINGLELINE.
    DrawTextW(dc, &m_shown[entry].letter, 1, &cell, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SetBkMode(dc, oldMode);
    SetTextColor(dc, oldColour);
    SelectObject(dc, old);
}

void LetterIndex::DrawBubble(HDC dc, const RECT& bubble) {
    if (!m_bubbleLetter) return;
    const int height = (bubble.bottom - bubble.top) * 7 / 10;
    // The font takes seven tenths of the bubble, 70 for a height of 100, and is kept until that
    // height changes, so repeated drawing creates no new fonts.
    if (!m_bubbleFont || height != m_bubbleFontHeight) {
        if (m_bubbleFont) DeleteObject(m_bubbleFont);
        m_bubbleFont = MakeFont(m_look->face, height, 0);
        m_bubbleFontHeight = height;
    }
    RECT r = bubble;
    HGDIOBJ old = SelectObject(dc, m_bubbleFont);
    const COLORREF oldColour = SetTextColor(dc, m_bubbleColour);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, &m_bubbleLetter, 1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SetBkMode(dc, oldMode);
    SetTextColor(dc, oldColour);
    SelectObject(dc, old);
}
