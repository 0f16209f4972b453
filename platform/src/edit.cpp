// The edit control (window class "EDIT"): text, caret and selection, typing,
// undo, the clipboard, painting with the parent's colours and the EM_
// messages. Visual lines are worked out from the text on demand: one line for
// single-line fields, paragraphs split at line breaks and, without horizontal
// scrolling, wrapped at words for multi-line ones.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "platform/edit.h"
#include "platform/gdi.h"
#include "platform/keys.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/src/windows_internal.h"
#include "platform/windows.h"
#include "platform/windowstyles.h"
#include "platform/wstring.h"

namespace {

// Runs an edit field as one window procedure over an EditState kept in the window's extra bytes,
// made at WM_NCCREATE and deleted at WM_NCDESTROY. Typing, deleting, pasting and EM_REPLACESEL
// meet in ReplaceSelection, which filters, limits, saves undo and calls Changed; caret moves meet
// in SetSelection. Both scroll the caret into view and invalidate the window, and Paint then draws
// from the state. Positions are indexes into the text, and measuring, hit testing and painting
// agree only because they share Lines, the font and the format rectangle.
constexpr int kDefaultLimit = 32767;
constexpr int kMaxLimit = 0x7FFFFFFE;
constexpr int kStateSlot = 0;   // extra-bytes index of the state pointer

struct EditState {
    std::u16string text;
    int anchor = 0;                 // selection: anchor .. caret, either order
    int caret = 0;
    // The state before the last undoable change. Undo swaps it with the live text, so afterwards
    // it holds the undone change.
    std::u16string undoText;
    int undoAnchor = 0, undoCaret = 0;
    bool canUndo = false;
    bool typing = false;            // the last change was typing: more typing joins its undo
    bool modified = false;
    int limit = kDefaultLimit;
    WCHAR passwordChar = u'*';
    HFONT font = nullptr;
    int scrollX = 0;
    int firstLine = 0;
    bool focused = false;
    bool dragging = false;
    bool hasFormatRect = false;
    RECT formatRect{0, 0, 0, 0};
};

// An empty line has start equal to end. Between wrapped lines one's end is the next one's start,
// while a line break leaves a gap of one or two.
struct Line {
    int start;   // first character
    int end;     // after the last character shown (line break excluded)
};

// Null before WM_NCCREATE and after WM_NCDESTROY, so EditProc tests it before use.
EditState* StateOf(HWND window) { return reinterpret_cast<EditState*>(GetWindowLongW(window, kStateSlot)); }
DWORD StyleOf(HWND window) { return static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)); }
bool IsMulti(HWND window) { return StyleOf(window) & ES_MULTILINE; }
bool IsPassword(HWND window) { return !IsMulti(window) && (StyleOf(window) & ES_PASSWORD); }
int SelStart(const EditState& s) { return std::min(s.anchor, s.caret); }
int SelEnd(const EditState& s) { return std::max(s.anchor, s.caret); }
int Length(const EditState& s) { return static_cast<int>(s.text.size()); }

// Sends at once, so the parent's handler runs before this returns and may send messages back to
// the field.
void Notify(HWND window, WORD code) {
    HWND parent = GetParent(window);
    if (!parent) return;
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), code), reinterpret_cast<LPARAM>(window));
}

// A DC with the control's font, for measuring.
class MeasureDC {
public:
    // Measures with the font that Paint selects, or widths would not match the drawn text. The
    // destructor puts the old font back before the DC is released.
    MeasureDC(HWND window, const EditState& s) : m_window(window), m_dc(GetDC(window)) {
        if (m_dc) m_old = SelectObject(m_dc, s.font ? s.font : GetStockObject(SYSTEM_FONT));
    }
    ~MeasureDC() {
        if (!m_dc) return;
        SelectObject(m_dc, m_old);
        ReleaseDC(m_window, m_dc);
    }
    HDC Get() const { return m_dc; }
    MeasureDC(const MeasureDC&) = delete;
    MeasureDC& operator=(const MeasureDC&) = delete;

private:
    HWND m_window;
    HDC m_dc;
    HGDIOBJ m_old = nullptr;
};

// The text as painted: the password character for every character.
std::u16string Shown(HWND window, const EditState& s) {
    // Same length as the text, so text indexes also fit the shown string. A zero password
    // character shows the text itself.
    if (IsPassword(window) && s.passwordChar) return std::u16string(s.text.size(), s.passwordChar);
    return s.text;
}

int TextWidth(HDC dc, const std::u16string& shown, int from, int to) {
    if (!dc || to <= from) return 0;
    SIZE size{0, 0};
    GetTextExtentPoint32W(dc, shown.data() + from, to - from, &size);
    return size.cx;
}

// Falls back to 16 and never returns zero or less, since callers divide by it.
int LineHeight(HDC dc) {
    TEXTMETRICW tm{};
    if (!dc || !GetTextMetricsW(dc, &tm) || tm.tmHeight <= 0) return 16;
    return tm.tmHeight;
}

// The rectangle the text is laid out and clipped in. Unless one was set by message, it is the
// client area less 2 pixels at each side and 1 above and below with WS_BORDER, or 1 at the sides
// without: a 100 x 20 bordered field gives 2,1,98,19.
RECT FormatRect(HWND window, const EditState& s) {
    if (s.hasFormatRect) return s.formatRect;
    RECT r;
    GetClientRect(window, &r);
    const int inset = (StyleOf(window) & WS_BORDER) ? 2 : 1;
    r.left += inset;
    r.right -= inset;
    if (StyleOf(window) & WS_BORDER) {
        r.top += 1;
        r.bottom -= 1;
    }
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

bool IsBreak(WCHAR c) { return c == u'\r' || c == u'\n'; }

// Length of the line break at i (0 when none).
int BreakLength(const std::u16string& t, int i) {
    if (i >= static_cast<int>(t.size())) return 0;
    // A CR LF pair counts as one break of 2; a lone CR or LF is 1.
    if (t[i] == u'\r' && i + 1 < static_cast<int>(t.size()) && t[i + 1] == u'\n') return 2;
    return IsBreak(t[i]) ? 1 : 0;
}

// Splits the text into visual lines, in order and at least one even for empty text, so callers may
// index the result of LineOf unchecked. Only multi-line fields without ES_AUTOHSCROLL wrap;
// without a DC or any width they split at breaks alone. The cost grows with the whole text, as
// every call starts from the beginning.
std::vector<Line> Lines(HWND window, const EditState& s, HDC dc) {
    std::vector<Line> lines;
    const int n = Length(s);
    if (!IsMulti(window)) {
        lines.push_back({0, n});
        return lines;
    }
    const bool wrap = !(StyleOf(window) & ES_AUTOHSCROLL);
    const RECT fr = FormatRect(window, s);
    const int width = fr.right - fr.left;
    int i = 0;
    while (true) {
        int end = i;
        while (end < n && !IsBreak(s.text[end])) ++end;
        // One paragraph: i .. end.
        int start = i;
        if (wrap && dc && width > 0) {
            while (start < end) {
                int fit = 0;
                SIZE size{0, 0};
                GetTextExtentExPointW(dc, s.text.data() + start, end - start, width, &fit, nullptr, &size);
                if (fit >= end - start) break;
                // At least one character per line even when none fits; otherwise start would not
                // move and the loop would not end.
                fit = std::max(fit, 1);
                // Break after the last space that fits; a word longer than the line is cut.
                int cut = start + fit;
                // Looks back from the cut for a space or tab, which stays on the upper line. With
                // "one two three" and room for 9 characters, text[7] is the last space, so cut is
                // 8: "one two " and "three".
                for (int k = start + fit; k > start; --k)
                    if (s.text[k - 1] == u' ' || s.text[k - 1] == u'\t') {
                        cut = k;
                        break;
                    }
                lines.push_back({start, cut});
                start = cut;
            }
        }
        lines.push_back({start, end});
        if (end >= n) break;
        i = end + BreakLength(s.text, end);
        // For "a", CR, LF, n is 3: the line {0, 1} is followed by {3, 3}, where the caret can
        // stand.
        if (i >= n) {
            lines.push_back({n, n});   // the text ends with a line break: an empty last line
            break;
        }
    }
    return lines;
}

// Finds the last line starting at or before index. An index at a wrap point therefore belongs to
// the lower line, and one inside a line break to the line before it.
int LineOf(const std::vector<Line>& lines, int index) {
    for (int l = static_cast<int>(lines.size()) - 1; l >= 0; --l)
        if (index >= lines[l].start) return l;
    return 0;
}

// Horizontal offset of a line inside the format rectangle (centred and right-aligned fields).
int AlignOffset(HWND window, HDC dc, const std::u16string& shown, const Line& line, int width) {
    const DWORD align = StyleOf(window) & (ES_CENTER | ES_RIGHT);
    if (!align) return 0;
    const int w = TextWidth(dc, shown, line.start, line.end);
    // A line as wide as the rectangle or wider starts at its left edge. One of 60 in a width of
    // 100 is moved by 20 when centred and by 40 when right-aligned.
    if (w >= width) return 0;
    return align == ES_CENTER ? (width - w) / 2 : width - w;
}

// Character index nearest to a client point.
int CharFromPoint(HWND window, const EditState& s, POINT p) {
    MeasureDC dc(window, s);
    const std::vector<Line> lines = Lines(window, s, dc.Get());
    const RECT fr = FormatRect(window, s);
    const int lh = LineHeight(dc.Get());
    // A point above the rectangle counts as the line before the first visible one, so dragging
    // there scrolls up; the division alone would round -5 / 16 to 0.
    int l = s.firstLine + (p.y < fr.top ? -1 : (p.y - fr.top) / lh);
    l = std::clamp(l, 0, static_cast<int>(lines.size()) - 1);
    const Line& line = lines[l];
    const std::u16string shown = Shown(window, s);
    const int x = p.x - fr.left + s.scrollX - AlignOffset(window, dc.Get(), shown, line, fr.right - fr.left);
    // Starts with the distance to the line's start. With character edges at 0, 8 and 16, x = 13
    // gives the distances 13, 5 and 3, so the third edge wins and the result is start + 2.
    int best = line.start, bestDistance = x < 0 ? -x : x;
    for (int i = line.start + 1; i <= line.end; ++i) {
        const int cx = TextWidth(dc.Get(), shown, line.start, i);
        const int d = cx > x ? cx - x : x - cx;
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
        if (cx > x) break;
    }
    return best;
}

// Gives the top left corner of a character in client coordinates. A position scrolled out of view
// lies outside the format rectangle.
POINT PosFromChar(HWND window, const EditState& s, int index) {
    MeasureDC dc(window, s);
    const std::vector<Line> lines = Lines(window, s, dc.Get());
    const RECT fr = FormatRect(window, s);
    const int l = LineOf(lines, index);
    const std::u16string shown = Shown(window, s);
    const Line& line = lines[l];
    const int x = fr.left - s.scrollX + AlignOffset(window, dc.Get(), shown, line, fr.right - fr.left) +
                  TextWidth(dc.Get(), shown, line.start, std::min(index, line.end));
    return POINT{x, fr.top + (l - s.firstLine) * LineHeight(dc.Get())};
}

// Scrolls so that the caret is inside the format rectangle.
void ScrollCaretIntoView(HWND window, EditState& s) {
    MeasureDC dc(window, s);
    const std::vector<Line> lines = Lines(window, s, dc.Get());
    const RECT fr = FormatRect(window, s);
    const int width = fr.right - fr.left;
    const int lh = LineHeight(dc.Get());
    const int l = LineOf(lines, s.caret);
    const std::u16string shown = Shown(window, s);
    const int oldX = s.scrollX, oldLine = s.firstLine;
    const bool wraps = IsMulti(window) && !(StyleOf(window) & ES_AUTOHSCROLL);
    if (wraps) {
        s.scrollX = 0;
    } else {
        const int cx = TextWidth(dc.Get(), shown, lines[l].start, s.caret);
        // Leaving on the left scrolls a quarter width further, so characters before the caret
        // show; leaving on the right puts the caret in the last column. With width 100, a caret at
        // 250 gives scrollX 151, and going back to 140 gives 115.
        if (cx < s.scrollX) s.scrollX = std::max(0, cx - width / 4);
        else if (cx > s.scrollX + width - 1) s.scrollX = cx - width + 1;
        // A shortened text does not stay scrolled past its end.
        int widest = 0;
        for (const Line& line : lines) widest = std::max(widest, TextWidth(dc.Get(), shown, line.start, line.end));
        // The extra pixel keeps room for the one-pixel caret behind the last character.
        s.scrollX = std::clamp(s.scrollX, 0, std::max(0, std::max(widest, cx) - width + 1));
    }
    // Whole lines only, and at least one, so a rectangle lower than a line still shows the caret's
    // line.
    const int visible = std::max(1, static_cast<int>((fr.bottom - fr.top) / lh));
    if (l < s.firstLine) s.firstLine = l;
    else if (l >= s.firstLine + visible) s.firstLine = l - visible + 1;
    s.firstLine = std::clamp(s.firstLine, 0, std::max(0, static_cast<int>(lines.size()) - 1));
    // Sent last, after both scroll values are settled, as the parent may query the field from its
    // handler.
    if (s.scrollX != oldX) Notify(window, EN_HSCROLL);
    if (s.firstLine != oldLine) Notify(window, EN_VSCROLL);
}

// The last step of a text change. The text and scroll position are settled before the parent hears
// EN_UPDATE and then EN_CHANGE, so a handler reads the new state.
void Changed(HWND window, EditState& s) {
    s.modified = true;
    ScrollCaretIntoView(window, s);
    InvalidateRect(window, nullptr, TRUE);
    Notify(window, EN_UPDATE);
    Notify(window, EN_CHANGE);
}

// Has to run before the text changes. There is one level only: the state kept before is
// overwritten.
void SaveUndo(EditState& s) {
    s.undoText = s.text;
    s.undoAnchor = s.anchor;
    s.undoCaret = s.caret;
    s.canUndo = true;
}

// What a field of this style accepts: a line of a single-line field, digits
// of a digits-only one, the case of upper- and lower-case fields. False
// when a character had to be refused.
bool Filter(HWND window, std::u16string* text) {
    const DWORD style = StyleOf(window);
    bool refused = false;
    // Keeps only the first line: "ab", CR, LF, "cd" becomes "ab". This does not count as refused.
    if (!(style & ES_MULTILINE)) {
        size_t cut = 0;
        while (cut < text->size() && !IsBreak((*text)[cut])) ++cut;
        text->resize(cut);
    }
    std::u16string out;
    for (WCHAR c : *text) {
        if ((style & ES_NUMBER) && !(c >= u'0' && c <= u'9')) {
            refused = true;
            continue;
        }
        if ((style & ES_UPPERCASE) && c >= u'a' && c <= u'z') c = static_cast<WCHAR>(c - 32);
        if ((style & ES_LOWERCASE) && c >= u'A' && c <= u'Z') c = static_cast<WCHAR>(c + 32);
        out += c;
    }
    *text = out;
    return !refused;
}

// Replaces the selection with text, within the limit. canUndo 0 keeps the
// undo buffer as it was.
void ReplaceSelection(HWND window, EditState& s, std::u16string text, bool canUndo, bool typing) {
    const bool accepted = Filter(window, &text);
    if (!accepted) MessageBeep(0);
    const int start = SelStart(s), end = SelEnd(s);
    // Replaced characters make room: limit 10, length 8 and 3 selected leave 10 - (8 - 3) = 5. It
    // is negative when the text is already over a limit lowered later, hence the max with 0.
    const int room = s.limit - (Length(s) - (end - start));
    bool cut = false;
    if (static_cast<int>(text.size()) > std::max(0, room)) {
        text.resize(std::max(0, room));
        // Never leave half of a line break.
        if (!text.empty() && text.back() == u'\r') text.pop_back();
        cut = true;
    }
    // Nothing to put in and nothing to take out: no undo step and no EN_CHANGE, but the parent
    // still hears that the limit stopped the input.
    if (text.empty() && start == end) {
        if (cut) Notify(window, EN_MAXTEXT);
        return;
    }
    // While typing goes on, the state saved at its start is kept, so one undo takes back the whole
    // run. The flag is set only after this test.
    if (canUndo && !(typing && s.typing)) SaveUndo(s);
    s.typing = typing;
    s.text.replace(start, end - start, text);
    s.anchor = s.caret = start + static_cast<int>(text.size());
    Changed(window, s);
    if (cut) Notify(window, EN_MAXTEXT);
}

// A disabled field counts as read-only for typing, cut, paste and clear. ReplaceSelection does not
// ask, so EM_REPLACESEL still changes such a field.
bool ReadOnly(HWND window) { return (StyleOf(window) & ES_READONLY) || !IsWindowEnabled(window); }

void SetSelection(HWND window, EditState& s, int anchor, int caret) {
    const int n = Length(s);
    anchor = std::clamp(anchor, 0, n);
    caret = std::clamp(caret, 0, n);
    // Never inside a line break.
    auto outside = [&](int i) { return (i > 0 && i < n && s.text[i - 1] == u'\r' && s.text[i] == u'\n') ? i - 1 : i; };
    // For "a", CR, LF, "b", index 2 becomes 1, while 1 and 3 stay.
    anchor = outside(anchor);
    caret = outside(caret);
    if (anchor == s.anchor && caret == s.caret) return;
    s.anchor = anchor;
    s.caret = caret;
    // A moved caret ends the typing run, so text typed elsewhere is undone on its own.
    s.typing = false;
    ScrollCaretIntoView(window, s);
    InvalidateRect(window, nullptr, FALSE);
}

void Copy(HWND window, EditState& s) {
    // A password never leaves its field.
    if (IsPassword(window)) return;
    const int start = SelStart(s), end = SelEnd(s);
    if (start == end) return;
    const std::u16string part = s.text.substr(start, end - start);
    const size_t bytes = (part.size() + 1) * sizeof(WCHAR);
    HLOCAL block = LocalAlloc(LMEM_FIXED, bytes);
    if (!block) return;
    std::memcpy(block, part.c_str(), bytes);
    // The block belongs to this function until SetClipboardData succeeds; then the clipboard owns
    // it. On the two failing paths it is freed here.
    if (!OpenClipboard(window)) {
        LocalFree(block);
        return;
    }
    EmptyClipboard();
    if (!SetClipboardData(CF_UNICODETEXT, block)) LocalFree(block);
    CloseClipboard();
}

void Paste(HWND window, EditState& s) {
    if (ReadOnly(window) || !OpenClipboard(window)) return;
    std::u16string text;
    if (HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
        // The loop stops at a zero or at the end of the block, whichever comes first, so data
        // without a terminator is not read past its end.
        const size_t units = LocalSize(block) / sizeof(WCHAR);
        const WCHAR* p = static_cast<const WCHAR*>(block);
        for (size_t i = 0; i < units && p[i]; ++i) text += p[i];
    }
    // Closed before the text is changed, as that notifies the parent, whose handler may want the
    // clipboard itself.
    CloseClipboard();
    if (!text.empty()) ReplaceSelection(window, s, text, true, false);
}

void Clear(HWND window, EditState& s) {
    if (ReadOnly(window) || SelStart(s) == SelEnd(s)) return;
    ReplaceSelection(window, s, u"", true, false);
}

void Undo(HWND window, EditState& s) {
    if (!s.canUndo) return;
    // Undoing twice brings the change back.
    std::swap(s.text, s.undoText);
    std::swap(s.anchor, s.undoAnchor);
    std::swap(s.caret, s.undoCaret);
    s.anchor = std::clamp(s.anchor, 0, Length(s));
    s.caret = std::clamp(s.caret, 0, Length(s));
    s.typing = false;
    Changed(window, s);
}

// Steps over CR LF as one, so the caret does not stop between them: in "a", CR, LF, position 3
// goes to 1.
int PreviousPosition(const EditState& s, int i) {
    if (i <= 0) return 0;
    if (i >= 2 && s.text[i - 1] == u'\n' && s.text[i - 2] == u'\r') return i - 2;
    return i - 1;
}

int NextPosition(const EditState& s, int i) {
    const int b = BreakLength(s.text, i);
    return std::min(Length(s), i + std::max(1, b));
}

void MoveCaret(HWND window, EditState& s, int to, bool extend) {
    // Extending keeps the anchor and so stretches the selection; otherwise both ends meet at the
    // new place.
    SetSelection(window, s, extend ? s.anchor : to, to);
}

void OnKeyDown(HWND window, EditState& s, UINT key) {
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool control = GetKeyState(VK_CONTROL) < 0;
    const bool collapsed = SelStart(s) == SelEnd(s);
    switch (key) {
    case VK_LEFT:
        // With a selection and no Shift, the arrow only collapses it: with 2 to 5 selected, Left
        // goes to 2 and Right to 5.
        MoveCaret(window, s, (!shift && !collapsed) ? SelStart(s) : PreviousPosition(s, s.caret), shift);
        break;
    case VK_RIGHT:
        MoveCaret(window, s, (!shift && !collapsed) ? SelEnd(s) : NextPosition(s, s.caret), shift);
        break;
    case VK_HOME:
    case VK_END: {
        int to;
        if (control) {
            to = key == VK_HOME ? 0 : Length(s);
        } else {
            MeasureDC dc(window, s);
            const std::vector<Line> lines = Lines(window, s, dc.Get());
            const Line& line = lines[LineOf(lines, s.caret)];
            to = key == VK_HOME ? line.start : line.end;
        }
        MoveCaret(window, s, to, shift);
        break;
    }
    case VK_UP:
    case VK_DOWN: {
        if (!IsMulti(window)) {
            MoveCaret(window, s, key == VK_UP ? PreviousPosition(s, s.caret) : NextPosition(s, s.caret), shift);
            break;
        }
        MeasureDC dc(window, s);
        const int lh = LineHeight(dc.Get());
        POINT p = PosFromChar(window, s, s.caret);
        // Aims at the middle of the line above or below, so that CharFromPoint's division picks
        // it. The column is the caret's present x, not one remembered from earlier moves.
        p.y += (key == VK_UP ? -lh : lh) + lh / 2;
        // Moving off the visible lines scrolls by one first.
        const std::vector<Line> lines = Lines(window, s, dc.Get());
        const int line = LineOf(lines, s.caret) + (key == VK_UP ? -1 : 1);
        if (line < 0 || line >= static_cast<int>(lines.size())) break;
        const int first = s.firstLine;
        if (line < first) s.firstLine = line;
        const RECT fr = FormatRect(window, s);
        const int visible = std::max(1, static_cast<int>((fr.bottom - fr.top) / lh));
        if (line >= first + visible) s.firstLine = line - visible + 1;
        p.y -= (s.firstLine - first) * lh;
        MoveCaret(window, s, CharFromPoint(window, s, p), shift);
        break;
    }
    case VK_DELETE:
        if (ReadOnly(window)) break;
        // Shift+Delete cuts. In a password field it does nothing, as Copy would keep nothing and
        // the text would be lost.
        if (shift) {
            if (!IsPassword(window)) {
                Copy(window, s);
                Clear(window, s);
            }
            break;
        }
        if (collapsed) {
            if (s.caret >= Length(s)) break;
            // Selects the next character, or a whole CR LF, so that ReplaceSelection removes it; a
            // delete does not join a typing run.
            s.anchor = NextPosition(s, s.caret);
        }
        ReplaceSelection(window, s, u"", true, false);
        break;
    case VK_INSERT:
        if (control) Copy(window, s);
        else if (shift) Paste(window, s);
        break;
    default: break;
    }
}

// The control codes come before the read-only test, because selecting all and copying stay allowed
// in a read-only field.
void OnChar(HWND window, EditState& s, WCHAR c) {
    switch (c) {
    case 1: SetSelection(window, s, 0, Length(s)); return;        // Ctrl+A
    case 3: Copy(window, s); return;                               // Ctrl+C
    case 22: Paste(window, s); return;                             // Ctrl+V
    case 24:                                                       // Ctrl+X
        if (!IsPassword(window) && !ReadOnly(window)) {
            Copy(window, s);
            Clear(window, s);
        }
        return;
    case 26: Undo(window, s); return;                              // Ctrl+Z
    default: break;
    }
    if (ReadOnly(window)) {
        if (c >= 32 || c == 8) MessageBeep(0);
        return;
    }
    if (c == 8) {
        if (SelStart(s) == SelEnd(s)) {
            if (s.caret == 0) return;
            s.anchor = PreviousPosition(s, s.caret);
        }
        // Passed as typing, so Backspace joins the run: typing three characters and erasing one is
        // a single undo step.
        ReplaceSelection(window, s, u"", true, true);
        return;
    }
    // Enter is stored as CR LF, whichever of the two codes arrives, and only with ES_WANTRETURN.
    // It gets its own undo step.
    if (c == u'\r' || c == u'\n') {
        if (IsMulti(window) && (StyleOf(window) & ES_WANTRETURN)) ReplaceSelection(window, s, u"\r\n", true, false);
        return;
    }
    if (c == u'\t') {
        if (IsMulti(window)) ReplaceSelection(window, s, u"\t", true, true);
        return;
    }
    if (c < 32 || c == 127) return;
    ReplaceSelection(window, s, std::u16string(1, c), true, true);
}

void Paint(HWND window, EditState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (!dc) return;
    RECT client;
    GetClientRect(window, &client);
    const DWORD style = StyleOf(window);
    const bool enabled = IsWindowEnabled(window);
    // Set before the parent is asked, so its handler can override them; GetTextColor below reads
    // back what it chose.
    SetTextColor(dc, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    HBRUSH brush = nullptr;
    if (HWND parent = GetParent(window)) {
        const UINT ask = (style & ES_READONLY) || !enabled ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
        brush = reinterpret_cast<HBRUSH>(SendMessageW(parent, ask, reinterpret_cast<WPARAM>(dc),
                                                      reinterpret_cast<LPARAM>(window)));
    }
    if (!brush) brush = GetSysColorBrush(COLOR_WINDOW);
    FillRect(dc, &client, brush);
    if (style & WS_BORDER) {
        HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_WINDOWTEXT));
        FrameRect(dc, &client, frame);
        DeleteObject(frame);
    }
    const COLORREF textColour = GetTextColor(dc);
    HGDIOBJ oldFont = SelectObject(dc, s.font ? s.font : GetStockObject(SYSTEM_FONT));
    const RECT fr = FormatRect(window, s);
    // RestoreDC at the end lifts the clip again. The border is drawn before it, since it lies
    // outside the default format rectangle.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, fr.left, fr.top, fr.right, fr.bottom);
    SetBkMode(dc, TRANSPARENT);
    const std::vector<Line> lines = Lines(window, s, dc);
    const std::u16string shown = Shown(window, s);
    const int lh = LineHeight(dc);
    const bool showSelection = s.focused || (style & ES_NOHIDESEL);
    const int selStart = SelStart(s), selEnd = SelEnd(s);
    HBRUSH highlight = GetSysColorBrush(COLOR_HIGHLIGHT);
    for (int l = s.firstLine; l < static_cast<int>(lines.size()); ++l) {
        const int y = fr.top + (l - s.firstLine) * lh;
        if (y >= fr.bottom) break;
        const Line& line = lines[l];
        const int x0 = fr.left - s.scrollX + AlignOffset(window, dc, shown, line, fr.right - fr.left);
        // Set again for each line, because a selected line before it leaves the highlight colour
        // in the DC.
        SetTextColor(dc, textColour);
        if (line.end > line.start) ExtTextOutW(dc, x0, y, 0, nullptr, shown.data() + line.start, line.end - line.start, nullptr);
        // The selected part of the line, drawn over in the highlight colours.
        const int a = std::max(selStart, line.start), b = std::min(selEnd, line.end);
        if (showSelection && a < b) {
            RECT band{x0 + TextWidth(dc, shown, line.start, a), y, x0 + TextWidth(dc, shown, line.start, b), y + lh};
            FillRect(dc, &band, highlight);
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
            ExtTextOutW(dc, band.left, y, 0, nullptr, shown.data() + a, b - a, nullptr);
        }
    }
    // The caret: a line as high as the text, where the next character goes.
    if (s.focused && selStart == selEnd) {
        const int l = LineOf(lines, s.caret);
        const Line& line = lines[l];
        const int x = fr.left - s.scrollX + AlignOffset(window, dc, shown, line, fr.right - fr.left) +
                      TextWidth(dc, shown, line.start, s.caret);
        const int y = fr.top + (l - s.firstLine) * lh;
        RECT bar{x, y, x + 1, y + lh};
        HBRUSH caret = CreateSolidBrush(textColour);
        FillRect(dc, &bar, caret);
        DeleteObject(caret);
    }
    RestoreDC(dc, saved);
    SelectObject(dc, oldFont);
    EndPaint(window, &ps);
}

int ToInt(WPARAM v) { return static_cast<int>(static_cast<LONG_PTR>(v)); }

LRESULT EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    EditState* state = StateOf(window);
    if (message == WM_NCCREATE) {
        if (!state) {
            state = new EditState;
            SetWindowLongW(window, kStateSlot, reinterpret_cast<LONG_PTR>(state));
        }
        if (StyleOf(window) & ES_PASSWORD) state->passwordChar = u'*';
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (!state) return DefWindowProcW(window, message, wParam, lParam);
    EditState& s = *state;
    switch (message) {
    case WM_CREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        if (cs && cs->lpszName && cs->lpszName[0]) {
            // The initial text is filtered but not announced: the parent gets no EN_CHANGE,
            // modified stays false and there is nothing to undo.
            s.text = cs->lpszName;
            std::u16string text = s.text;
            Filter(window, &text);
            s.text = text;
        }
        return 0;
    }
    case WM_NCDESTROY:
        // The slot is cleared before the delete, so a later message finds null and not a dangling
        // pointer.
        SetWindowLongW(window, kStateSlot, 0);
        delete state;
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_PAINT: Paint(window, s); return 0;
    // Paint fills the whole client area itself, so erasing first would only flicker.
    case WM_ERASEBKGND: return 1;
    case WM_GETDLGCODE:
        // Characters, arrows and selection are the field's own; a multi-line
        // field keeps Enter too, so that a dialog's default button stays away.
        return DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL | (IsMulti(window) ? DLGC_WANTALLKEYS : 0);
    case WM_SETTEXT: {
        const auto* text = reinterpret_cast<const WCHAR*>(lParam);
        std::u16string t = text ? text : u"";
        if (!IsMulti(window)) {
            size_t cut = 0;
            while (cut < t.size() && !IsBreak(t[cut])) ++cut;
            t.resize(cut);
        }
        s.text = t;
        // Indexes into the old text may lie past the end of the new one, so they go back to 0
        // before Changed measures anything.
        s.anchor = s.caret = 0;
        s.scrollX = 0;
        s.firstLine = 0;
        s.canUndo = false;
        s.typing = false;
        s.undoText.clear();
        Changed(window, s);
        // Changed has just set it; text set by message does not count as an edit.
        s.modified = false;
        return TRUE;
    }
    case WM_GETTEXT: {
        auto* out = reinterpret_cast<WCHAR*>(lParam);
        const int capacity = ToInt(wParam);
        if (!out || capacity <= 0) return 0;
        // One unit is kept for the zero: a capacity of 5 copies at most 4 characters, and the
        // return value leaves the zero out.
        const int n = std::min(Length(s), capacity - 1);
        std::memcpy(out, s.text.data(), n * sizeof(WCHAR));
        out[n] = 0;
        return n;
    }
    case WM_GETTEXTLENGTH: return Length(s);
    case WM_SETFONT:
        s.font = reinterpret_cast<HFONT>(wParam);
        ScrollCaretIntoView(window, s);
        if (lParam) InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s.font);
    case WM_SIZE:
        ScrollCaretIntoView(window, s);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_ENABLE:
    case WM_STYLECHANGED: InvalidateRect(window, nullptr, TRUE); return 0;
    case WM_SETFOCUS:
        s.focused = true;
        InvalidateRect(window, nullptr, FALSE);
        Notify(window, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s.focused = false;
        s.typing = false;
        InvalidateRect(window, nullptr, FALSE);
        Notify(window, EN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (GetFocus() != window) SetFocus(window);
        const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const int at = CharFromPoint(window, s, p);
        if (message == WM_LBUTTONDBLCLK) {
            // A double tap selects the word under it.
            int a = at, b = at;
            auto word = [&](int i) { return i >= 0 && i < Length(s) && s.text[i] > u' '; };
            while (a > 0 && word(a - 1)) --a;
            while (word(b)) ++b;
            // A word is a run of characters above the space, so punctuation belongs to it. On a
            // space with no word before it, a equals b and nothing is selected.
            SetSelection(window, s, a, b);
        } else {
            SetSelection(window, s, (wParam & MK_SHIFT) ? s.anchor : at, at);
        }
        s.dragging = true;
        // Capture keeps the moves coming when the pointer leaves the window, so the drag can go
        // on.
        SetCapture(window);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (s.dragging && GetCapture() == window) {
            const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            SetSelection(window, s, s.anchor, CharFromPoint(window, s, p));
        }
        return 0;
    case WM_LBUTTONUP:
        if (s.dragging) {
            // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back here.
            s.dragging = false;
            if (GetCapture() == window) ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED: s.dragging = false; return 0;
    case WM_KEYDOWN: OnKeyDown(window, s, static_cast<UINT>(wParam)); return 0;
    case WM_CHAR: OnChar(window, s, static_cast<WCHAR>(wParam)); return 0;
    case WM_CUT:
        if (!IsPassword(window) && !ReadOnly(window)) {
            Copy(window, s);
            Clear(window, s);
        }
        return 0;
    case WM_COPY: Copy(window, s); return 0;
    case WM_PASTE: Paste(window, s); return 0;
    case WM_CLEAR: Clear(window, s); return 0;
    case WM_UNDO:
    case EM_UNDO: {
        const bool could = s.canUndo;
        Undo(window, s);
        return could;
    }
    case EM_CANUNDO: return s.canUndo;
    case EM_EMPTYUNDOBUFFER:
        s.canUndo = false;
        s.typing = false;
        s.undoText.clear();
        return 0;
    case EM_GETSEL: {
        if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(SelStart(s));
        if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(SelEnd(s));
        // The packed result has 16 bits for each end, so larger positions read 65535; the pointers
        // get the full values.
        return MAKELONG(std::min(SelStart(s), 0xFFFF), std::min(SelEnd(s), 0xFFFF));
    }
    case EM_SETSEL: {
        // Start becomes the anchor and end the caret, so 5 and 2 select the same characters as 2
        // and 5, with the caret in front. A negative end means the end of the text.
        const int start = ToInt(wParam), end = static_cast<int>(lParam);
        if (start < 0) {
            SetSelection(window, s, s.caret, s.caret);   // -1: no selection, caret kept
        } else {
            SetSelection(window, s, start, end < 0 ? Length(s) : end);
        }
        return 0;
    }
    case EM_REPLACESEL: {
        const auto* text = reinterpret_cast<const WCHAR*>(lParam);
        ReplaceSelection(window, s, text ? text : u"", wParam != 0, false);
        return 0;
    }
    case EM_GETMODIFY: return s.modified;
    case EM_SETMODIFY: s.modified = wParam != 0; return 0;
    case EM_LIMITTEXT: {
        const int limit = ToInt(wParam);
        // Zero or less lifts the limit as far as an int allows. Text already longer stays; only
        // later insertions are held to it.
        s.limit = limit <= 0 ? kMaxLimit : limit;
        return 0;
    }
    case EM_GETLIMITTEXT: return s.limit;
    case EM_SETPASSWORDCHAR: {
        s.passwordChar = static_cast<WCHAR>(wParam);
        const DWORD style = StyleOf(window);
        // IsPassword goes by the style, so the bit has to follow the character: zero clears it and
        // shows the text.
        SetWindowLongW(window, GWL_STYLE, s.passwordChar ? (style | ES_PASSWORD) : (style & ~ES_PASSWORD));
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    }
    case EM_GETPASSWORDCHAR: return IsPassword(window) ? s.passwordChar : 0;
    case EM_SETREADONLY: {
        const DWORD style = StyleOf(window);
        SetWindowLongW(window, GWL_STYLE, wParam ? (style | ES_READONLY) : (style & ~ES_READONLY));
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    }
    case EM_GETLINECOUNT:
    case EM_LINEINDEX:
    case EM_LINELENGTH:
    case EM_LINEFROMCHAR:
    case EM_GETLINE: {
        MeasureDC dc(window, s);
        const std::vector<Line> lines = Lines(window, s, dc.Get());
        const int count = static_cast<int>(lines.size());
        const int index = ToInt(wParam);
        switch (message) {
        case EM_GETLINECOUNT: return count;
        case EM_LINEINDEX: {
            const int l = index < 0 ? LineOf(lines, s.caret) : index;
            return l < count ? lines[l].start : -1;
        }
        case EM_LINELENGTH: {
            if (index < 0) return 0;
            // wParam is a character index here, not a line number; the min lets an index past the
            // end mean the last line.
            const Line& line = lines[LineOf(lines, std::min(index, Length(s)))];
            return line.end - line.start;
        }
        case EM_LINEFROMCHAR: return LineOf(lines, index < 0 ? SelStart(s) : std::min(index, Length(s)));
        default: {
            // The buffer's first word holds its size; the line is copied without terminator.
            auto* out = reinterpret_cast<WCHAR*>(lParam);
            if (!out || index < 0 || index >= count) return 0;
            // Has to be read before the memcpy, which writes over it.
            const int capacity = static_cast<WORD>(out[0]);
            const int n = std::min(capacity, lines[index].end - lines[index].start);
            std::memcpy(out, s.text.data() + lines[index].start, n * sizeof(WCHAR));
            return n;
        }
        }
    }
    case EM_GETFIRSTVISIBLELINE: return IsMulti(window) ? s.firstLine : 0;
    case EM_LINESCROLL: {
        if (!IsMulti(window)) return FALSE;
        MeasureDC dc(window, s);
        const int count = static_cast<int>(Lines(window, s, dc.Get()).size());
        // Moves the view and leaves the caret where it is. lParam counts lines; wParam below
        // counts widths of a space.
        s.firstLine = std::clamp(s.firstLine + static_cast<int>(lParam), 0, std::max(0, count - 1));
        if (StyleOf(window) & ES_AUTOHSCROLL) {
            SIZE space{0, 0};
            GetTextExtentPoint32W(dc.Get(), u" ", 1, &space);
            s.scrollX = std::max(0, s.scrollX + ToInt(wParam) * static_cast<int>(space.cx));
        }
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    }
    case EM_SCROLLCARET:
        ScrollCaretIntoView(window, s);
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    case EM_POSFROMCHAR: {
        const int index = ToInt(wParam);
        // The text length itself is allowed: it is where the caret stands behind the last
        // character.
        if (index < 0 || index > Length(s)) return -1;
        const POINT p = PosFromChar(window, s, index);
        return MAKELONG(p.x, p.y);
    }
    case EM_CHARFROMPOS: {
        const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const int at = CharFromPoint(window, s, p);
        MeasureDC dc(window, s);
        return MAKELONG(at, LineOf(Lines(window, s, dc.Get()), at));
    }
    case EM_GETRECT:
        if (lParam) *reinterpret_cast<RECT*>(lParam) = FormatRect(window, s);
        return 0;
    case EM_SETRECT:
    case EM_SETRECTNP:
        if (lParam) {
            s.formatRect = *reinterpret_cast<const RECT*>(lParam);
            s.hasFormatRect = true;
        } else {
            s.hasFormatRect = false;
        }
        // EM_SETRECTNP differs only in not asking for a repaint.
        if (message == EM_SETRECT) InvalidateRect(window, nullptr, TRUE);
        return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

namespace platform::win {

// The one way in from other files, as everything above sits in an unnamed namespace.
LRESULT EditWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return EditProc(window, message, wParam, lParam);
}

}  // namespace platform::win
