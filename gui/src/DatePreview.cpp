/*
 * Shows how a list sorted by date spreads over time: the span is cut into steps of one unit, each
 * drawn as a bar scaled to the fullest step, with a label at either end and a bubble text for the
 * step that was hit. Rebuild reads the dates, picks the unit and fills m_steps; Layout then gives
 * the steps their pixel positions, which hit testing and drawing rely on. OnHit prepares the text
 * that DrawBubble paints. Steps are stored in list order, so step 0 is at the top even when the
 * list runs newest first.
 */
#include "gui/DatePreview.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "gui/Framework.h"
#include "gui/LetterPreview.h"
#include "gui/ListIndexSource.h"
#include "platform/display.h"
#include "platform/locale.h"
#include "platform/wstring.h"

namespace {

using Ticks = unsigned long long;   // 100 ns since 1601, local time
// The type keeps the products in 64 bits: a day is 864,000,000,000 ticks, far beyond 32 bits.
constexpr Ticks kMinuteTicks = 600000000ULL, kHourTicks = 60 * kMinuteTicks, kDayTicks = 24 * kHourTicks;
// Ordered from fine to coarse, because Rebuild takes the first unit that fits.
constexpr int kUnits[] = {DatePreview::kMinute, DatePreview::kHour, DatePreview::kDay, DatePreview::kMonth,
                          DatePreview::kYear};


Ticks ToTicks(const FILETIME& f) { return (static_cast<Ticks>(f.dwHighDateTime) << 32) | f.dwLowDateTime; }
FILETIME ToFileTime(Ticks t) { return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)}; }
SYSTEMTIME ToSystem(Ticks t) {
    const FILETIME f = ToFileTime(t);
    SYSTEMTIME s{};
    FileTimeToSystemTime(&f, &s);
    return s;
}
Ticks FromSystem(const SYSTEMTIME& s) {
    FILETIME f{};
    SystemTimeToFileTime(&s, &f);
    return ToTicks(f);
}
// Whatever is not a minute or an hour counts as a day, so callers sort out months and years with
// Calendar first.
Ticks UnitLength(int unit) { return unit == DatePreview::kMinute ? kMinuteTicks : unit == DatePreview::kHour ? kHourTicks : kDayTicks; }
bool Calendar(int unit) { return unit == DatePreview::kMonth || unit == DatePreview::kYear; }

// Ticks start at a midnight, so a remainder is enough for minutes, hours and days. Months and
// years vary in length and go through the calendar: 17 May 2024 14:30 becomes 1 May 00:00 by month
// and 1 January 00:00 by year.
Ticks Truncate(Ticks t, int unit) {
    if (!Calendar(unit)) return t - t % UnitLength(unit);
    SYSTEMTIME s = ToSystem(t);
    s.wDay = 1;
    if (unit == DatePreview::kYear) s.wMonth = 1;
    s.wHour = s.wMinute = s.wSecond = s.wMilliseconds = 0;
    s.wDayOfWeek = 0;
    return FromSystem(s);
}

// For months and years t must already be truncated: day 1 exists in every month, day 31 does not.
// Counting months from 0 carries the year: December 2023 plus one is 2023 * 12 + 11 + 1 = 24288,
// which gives year 2024 and month 1.
Ticks Advance(Ticks t, int unit, int n) {
    if (!Calendar(unit)) return t + static_cast<Ticks>(n) * UnitLength(unit);
    SYSTEMTIME s = ToSystem(t);
    int months = s.wYear * 12 + (s.wMonth - 1) + (unit == DatePreview::kYear ? 12 * n : n);
    s.wYear = static_cast<WORD>(months / 12);
    s.wMonth = static_cast<WORD>(months % 12 + 1);
    return FromSystem(s);
}

// Whole units from lo to hi (both truncated to the unit).
long long Between(Ticks lo, Ticks hi, int unit) {
    if (!Calendar(unit)) return static_cast<long long>((hi - lo) / UnitLength(unit));
    const SYSTEMTIME a = ToSystem(lo), b = ToSystem(hi);
    if (unit == DatePreview::kYear) return b.wYear - a.wYear;
    // November 2023 to February 2024 is 24290 - 24287 = 3 months.
    return (b.wYear * 12LL + b.wMonth) - (a.wYear * 12LL + a.wMonth);
}

LCID Locale() { return GetSystemDefaultLCID(); }

// Appends a formatted date part to out (capacity in characters).
void AppendDate(WCHAR* out, int capacity, const SYSTEMTIME& s, const WCHAR* format) {
    const int used = lstrlenW(out);
    // At least one character must fit besides the terminator; with a size of 0 the format call
    // would only report the length it needs.
    if (used + 1 >= capacity) return;
    // A failed call adds nothing: the terminator is put back where the earlier text ended.
    if (!GetDateFormatW(Locale(), 0, &s, format, out + used, capacity - used)) out[used] = 0;
}
void AppendTime(WCHAR* out, int capacity, const SYSTEMTIME& s) {
    const int used = lstrlenW(out);
    if (used + 1 >= capacity) return;
    if (!GetTimeFormatW(Locale(), TIME_NOSECONDS, &s, nullptr, out + used, capacity - used)) out[used] = 0;
}
void Append(WCHAR* out, int capacity, const WCHAR* text) {
    const int used = lstrlenW(out);
    // Text that is too long is cut, and lstrcpynW still terminates it.
    if (used + 1 < capacity) lstrcpynW(out + used, text, capacity - used);
}

}  // namespace

DatePreview::~DatePreview() {
    if (m_labelFont) DeleteObject(m_labelFont);
    if (m_bubbleFont) DeleteObject(m_bubbleFont);
}

// The step count stays 0 until a unit has been found, so each early return leaves an empty strip,
// which the other methods check for.
void DatePreview::Rebuild(ListIndexSource* source) {
    m_stepCount = 0;
    m_largest = 0;
    m_shownCount = 0;
    m_unit = 0;
    m_labels[0][0] = m_labels[1][0] = 0;
    m_bubbleText[0] = 0;
    if (!source) return;
    // The low four bits of m_kind choose the key to read; bit 128 marks a list running from newest
    // to oldest.
    const UINT32 kind = m_kind & 15;
    m_direction = (m_kind & 128) ? -1 : 1;
    const int n = source->GetItemCount();
    int start = 0;
    while (start < n && source->IsContainer(start, kind)) ++start;
    // When the list holds nothing but containers, they are counted after all.
    if (start >= n) start = 0;
    auto dateOf = [&](int i, Ticks* t) {
        const auto* f = static_cast<const FILETIME*>(source->GetKey(i, kind));
        if (!f) return false;
        FILETIME local{};
        // If the conversion fails, the item keeps its unconverted time and is not dropped.
        if (!FileTimeToLocalFileTime(f, &local)) local = *f;
        *t = ToTicks(local);
        return true;
    };
    // Only the first and last dated items set the span, so the list has to be sorted by this date.
    // Items without a date are passed over at both ends.
    Ticks first = 0, last = 0;
    int i = start;
    while (i < n && !dateOf(i, &first)) ++i;
    if (i >= n) return;
    for (int j = n - 1; j >= i; --j)
        if (dateOf(j, &last)) break;
    const Ticks earlier = std::min(first, last), later = std::max(first, last);
    Ticks low = 0;
    long long steps = 0;
    for (int unit : kUnits) {
        low = Truncate(earlier, unit);
        // The span runs to the start of the unit after the last date, so even a single date makes
        // one step. From 10:05 to 13:20 there are 196 minutes, too many, so hours are taken: 10:00
        // to 14:00, four steps.
        steps = Between(low, Advance(Truncate(later, unit), unit, 1), unit);
        if (steps < kMaxSteps + 1) {
            m_unit = unit;
            break;
        }
    }
    if (!m_unit || steps <= 0) return;   // not even years make fewer than 97 steps
    m_stepCount = static_cast<int>(steps);
    // Steps in list order: from the newest first when the list runs backwards.
    auto slot = [&](long long k) { return m_direction > 0 ? k : m_stepCount - 1 - k; };
    for (int k = 0; k < m_stepCount; ++k)
        m_steps[slot(k)] = Step{kNoItem, 0, 0, ToFileTime(Advance(low, m_unit, k))};
    for (int item = start; item < n; ++item) {
        Ticks d;
        if (!dateOf(item, &d)) continue;
        // The clamp keeps the index inside m_steps for a date that lies outside the span of the
        // two end items.
        const long long k = std::clamp<long long>(Between(low, Truncate(d, m_unit), m_unit), 0, m_stepCount - 1);
        Step& s = m_steps[slot(k)];
        // First items above the 16-bit range cannot be told to the list.
        if (s.firstItem == kNoItem) s.firstItem = static_cast<WORD>(std::min(item, 0xFFFE));
        // Counting stops at SHRT_MAX; further items no longer lengthen the bar.
        if (s.count < SHRT_MAX) ++s.count;
        m_largest = std::max<int>(m_largest, s.count);
    }
    MakeLabels();
}

// The labels show the coarsest part in which the first and last step differ. Steps starting on 3
// and 9 March of one year get month and day; steps within one day get hours and minutes.
void DatePreview::MakeLabels() {
    const SYSTEMTIME a = ToSystem(ToTicks(m_steps[0].start)), b = ToSystem(ToTicks(m_steps[m_stepCount - 1].start));
    for (int end = 0; end < 2; ++end) {
        const SYSTEMTIME& s = end ? b : a;
        WCHAR* out = m_labels[end];
        out[0] = 0;
        if (a.wYear != b.wYear)
            _snwprintf(out, 32, u"%4d", s.wYear);
        else if (a.wMonth != b.wMonth)
            AppendDate(out, 32, s, u"MMM");
        else if (a.wDay != b.wDay)
            AppendDate(out, 32, s, u"MMM d");
        else
            _snwprintf(out, 32, u"%02d:%02d", s.wHour, s.wMinute);
    }
}

// Empty steps are left out here, although they still take up room in the strip.
int DatePreview::GetGroupCount() const {
    int n = 0;
    for (int k = 0; k < m_stepCount; ++k) n += m_steps[k].count > 0;
    return n;
}

// The 30 scaled pixels left free at the top and bottom are where DrawLabels puts the two labels.
RECT DatePreview::Inner(const RECT& strip) const {
    const int b = GetScreenScale();
    return RECT{strip.left + b, strip.top + 30 * b, strip.right - 2 * b, strip.bottom - 30 * b};
}

void DatePreview::FitFont(HDC, const RECT&) {
    if (!m_labelFont) m_labelFont = MakeFont(m_look->face, 9 * GetScreenScale(), 900);
    m_cellHeight = 1;   // the steps share the strip whatever the font
}

// Steps get whole pixels, and what the division leaves over is split between top and bottom. With
// a height of 200 and 30 steps each gets 6, 180 in all, and the first starts 10 pixels down.
void DatePreview::Layout(const RECT& strip) {
    const RECT inner = Inner(strip);
    const int height = std::max(0L, static_cast<long>(inner.bottom - inner.top));
    m_stepHeight = m_stepCount ? height / m_stepCount : 4 * GetSystemMetrics(SM_CYBORDER);
    // One pixel is the minimum because EntryAt divides by this height.
    m_stepHeight = std::max(m_stepHeight, 1);
    m_firstY = inner.top + (height - m_stepHeight * m_stepCount) / 2;
    for (int k = 0; k < m_stepCount; ++k) m_steps[k].y = static_cast<SHORT>(m_firstY + k * m_stepHeight);
    m_shownCount = m_stepCount;
}

int DatePreview::EntryAt(int y, const RECT&) const {
    // Points above the first step must be caught before the division, which rounds towards zero
    // and would turn a small negative offset into step 0.
    if (!m_stepCount || y < m_firstY) return -1;
    const int k = (y - m_firstY) / m_stepHeight;
    return k < m_stepCount ? k : -1;
}

RECT DatePreview::GetEntryRect(int entry, const RECT& strip) const {
    if (entry < 0 || entry >= m_stepCount) return RECT{0, 0, 0, 0};
    return RECT{strip.left, m_steps[entry].y, strip.right, m_steps[entry].y + m_stepHeight};
}

// The pointer leads into m_steps, so what it points to changes with the next Rebuild.
const void* DatePreview::GetEntry(int entry) const {
    return entry >= 0 && entry < m_stepCount ? &m_steps[entry] : nullptr;
}

// The fullest step gets the whole width. With a width of 100 and a largest count of 8, three items
// give 37.5, rounded to 38.
int DatePreview::BarLength(int entry, const RECT& strip) const {
    if (entry < 0 || entry >= m_stepCount || m_largest <= 0) return 0;
    const int width = strip.right - strip.left - 3 * GetScreenScale();
    return static_cast<int>(std::lround(static_cast<double>(width) * m_steps[entry].count / m_largest));
}

void DatePreview::DrawEntry(int entry, BOOL hot, HDC dc, const RECT& strip) {
    const int length = BarLength(entry, strip);
    if (length <= 0) return;
    // Of the three scaled pixels BarLength holds back, two lie to the right of the bar and one to
    // the left of the longest.
    const int right = strip.right - 2 * GetScreenScale();
    // The gap between bars is dropped for steps of one or two pixels, where it would eat up the
    // bar.
    const int gap = m_stepHeight > 2 ? 1 : 0;
    const RECT bar{right - length, m_steps[entry].y, right, m_steps[entry].y + m_stepHeight - gap};
    HBRUSH brush = CreateSolidBrush(hot ? m_look->dateBarHot : m_look->dateBar);
    FillRect(dc, &bar, brush);
    DeleteObject(brush);
}

void DatePreview::DrawLabels(HDC dc, const RECT& strip) {
    if (!m_stepCount || !m_labelFont) return;
    const RECT inner = Inner(strip);
    HGDIOBJ old = SelectObject(dc, m_labelFont);
    const COLORREF oldColour = SetTextColor(dc, m_look->labelText);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    for (int end = 0; end < 2; ++end) {
        const WCHAR* text = m_labels[end];
        const int length = lstrlenW(text);
        if (!length) continue;
        SIZE size{0, 0};
        GetTextExtentPoint32W(dc, text, length, &size);
        // Turned by a quarter: the text runs upwards from its start point.
        const int areaTop = end ? inner.bottom : strip.top, areaBottom = end ? strip.bottom : inner.top;
        // In turned text the measured height lies along x and the measured width along y, so cy
        // centres it across the strip.
        const int x = strip.left + (strip.right - strip.left - size.cy) / 2;
        // This is the lower end of the text: in an area from 0 to 30, a text 20 long starts at 25
        // and ends at 5.
        const int y = areaTop + (areaBottom - areaTop + size.cx) / 2;
        TextOutW(dc, x, y, text, length);
    }
    SetBkMode(dc, oldMode);
    SetTextColor(dc, oldColour);
    SelectObject(dc, old);
}

// A line feed in the bubble text starts a second line when DrawBubble paints it.
void DatePreview::OnHit(int entry) {
    if (entry < 0 || entry >= m_stepCount) return;
    const SYSTEMTIME s = ToSystem(ToTicks(m_steps[entry].start));
    const SYSTEMTIME first = ToSystem(ToTicks(m_steps[0].start)), last = ToSystem(ToTicks(m_steps[m_stepCount - 1].start));
    WCHAR* out = m_bubbleText;
    const int capacity = static_cast<int>(sizeof m_bubbleText / sizeof m_bubbleText[0]);
    out[0] = 0;
    switch (m_unit) {
    case kYear:
        _snwprintf(out, capacity, u"%d", s.wYear);
        break;
    case kMonth: {
        AppendDate(out, capacity, s, u"MMM");
        SYSTEMTIME now{};
        GetLocalTime(&now);
        // The year is left out when there is a single step or when the first and last steps both
        // fall in the current year.
        if (m_stepCount >= 2 && !(first.wYear == now.wYear && last.wYear == now.wYear)) {
            WCHAR year[8];
            _snwprintf(year, 8, u"\n%d", s.wYear);
            Append(out, capacity, year);
        }
        break;
    }
    case kDay: {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        const Ticks today = Truncate(FromSystem(now), kDay), day = ToTicks(m_steps[entry].start);
        // Ticks are unsigned, so the smaller is taken from the larger. Both are midnights: up to
        // six days either way gives a weekday name, seven or more the month and day number.
        const Ticks apart = today > day ? today - day : day - today;
        if (apart < 7 * kDayTicks) {
            AppendDate(out, capacity, s, u"ddd");
        } else {
            AppendDate(out, capacity, s, u"MMM");
            WCHAR number[8];
            _snwprintf(number, 8, u"\n%d", s.wDay);
            Append(out, capacity, number);
        }
        break;
    }
    default: {
        // Minutes and hours end up here; the date is added only when the steps cover more than one
        // day.
        const bool oneDay = first.wYear == last.wYear && first.wMonth == last.wMonth && first.wDay == last.wDay;
        if (!oneDay) {
            AppendDate(out, capacity, s, u"MMM d");
            Append(out, capacity, u"\n");
        }
        AppendTime(out, capacity, s);
        break;
    }
    }
}

void DatePreview::DrawBubble(HDC dc, const RECT& bubble) {
    const int length = lstrlenW(m_bubbleText);
    if (!length) return;
    const int width = bubble.right - bubble.left;
    int height = (bubble.bottom - bubble.top) * 3 / 10;
    // The line feed counts too: "2024" keeps the full size, while "Mar", a line feed and "5" make
    // five characters and are measured.
    if (length > 4) {
        // Long texts: a font in which a time of day fits the bubble.
        HFONT probe = MakeFont(m_look->face, height, 0);
        HGDIOBJ old = SelectObject(dc, probe);
        // A fixed sample time, not the text itself, sets the size, so long texts share one font
        // height in bubbles of the same size.
        SYSTEMTIME sample{};
        sample.wYear = 2000;
        sample.wMonth = 1;
        sample.wDay = 1;
        sample.wHour = 10;
        sample.wMinute = 38;
        WCHAR time[32] = {};
        AppendTime(time, 32, sample);
        SIZE size{0, 0};
        GetTextExtentPoint32W(dc, time, lstrlenW(time), &size);
        SelectObject(dc, old);
        DeleteObject(probe);
        const int needed = size.cx + 8 * GetScreenScale();
        // Text width is taken to grow with the height: if 150 pixels are needed and 100 are there,
        // a height of 30 becomes 20.
        if (needed > width && needed > 0) height = std::max(1, height * width / needed);
    }
    // The font is kept between calls and replaced only for a new height. It can be deleted here
    // because each call selects the old font back into the dc before returning.
    if (!m_bubbleFont || height != m_bubbleFontHeight) {
        if (m_bubbleFont) DeleteObject(m_bubbleFont);
        m_bubbleFont = MakeFont(m_look->face, height, 0);
        m_bubbleFontHeight = height;
    }
    HGDIOBJ old = SelectObject(dc, m_bubbleFont);
    const COLORREF oldColour = SetTextColor(dc, m_look->bubbleText);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    RECT measure = bubble;
    // DT_CALCRECT only measures. DrawTextW centres vertically for single lines only, so the offset
    // for two lines is worked out by hand.
    DrawTextW(dc, m_bubbleText, length, &measure, DT_CENTER | DT_NOPREFIX | DT_CALCRECT);
    RECT r = bubble;
    r.top += ((bubble.bottom - bubble.top) - (measure.bottom - measure.top)) / 2;
    DrawTextW(dc, m_bubbleText, length, &r, DT_CENTER | DT_NOPREFIX);
    SetBkMode(dc, oldMode);
    SetTextColor(dc, oldColour);
    SelectObject(dc, old);
}
