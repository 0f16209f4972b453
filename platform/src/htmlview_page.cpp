// The HTML control's pages: fetching (device files, or the installed
// fetcher for network addresses) and the litehtml document container that
// measures and paints with our GDI.

#include "platform/src/htmlview_page.h"

#include <litehtml/litehtml.h>
#include <litehtml/url.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/display.h"
#include "platform/files.h"
#include "platform/htmlview.h"
#include "platform/shellicons.h"
#include "platform/utf.h"
#include "platform/windows.h"

namespace platform::html {

namespace {

// The style every page starts from: what browsers give HTML elements
// before the page's own style sheets.
const char kUserAgentCss[] = R"css(
html, body, div, p, address, blockquote, center, dl, dd, dt, fieldset, form, figure, figcaption,
h1, h2, h3, h4, h5, h6, hr, ol, ul, menu, dir, pre, header, footer, nav, section, article, aside,
main, details, summary, legend, frameset, frame, noframes { display: block; }
head, script, style, title, meta, link, base, noscript, template, param, area, map { display: none; }
li { display: list-item; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
col { display: table-column; }
colgroup { display: table-column-group; }
caption { display: table-caption; text-align: center; }
th { font-weight: bold; text-align: center; }
img { display: inline-block; }
br { display: block; }
body { margin: 8px; }
h1 { font-size: 2em; margin: 0.67em 0; font-weight: bold; }
h2 { font-size: 1.5em; margin: 0.83em 0; font-weight: bold; }
h3 { font-size: 1.17em; margin: 1em 0; font-weight: bold; }
h4 { margin: 1.33em 0; font-weight: bold; }
h5 { font-size: 0.83em; margin: 1.67em 0; font-weight: bold; }
h6 { font-size: 0.67em; margin: 2.33em 0; font-weight: bold; }
p, blockquote, ul, ol, dl, fieldset, pre, figure { margin: 1em 0; }
blockquote, figure { margin-left: 40px; margin-right: 40px; }
dd { margin-left: 40px; }
ul, ol, menu, dir { padding-left: 40px; }
ul, menu, dir { list-style-type: disc; }
ol { list-style-type: decimal; }
ul ul, ol ul { list-style-type: circle; }
ul ul ul { list-style-type: square; }
ul ul, ul ol, ol ol, ol ul { margin-top: 0; margin-bottom: 0; }
b, strong, dt { font-weight: bold; }
i, em, cite, var, dfn, address { font-style: italic; }
pre, tt, code, kbd, samp { font-family: monospace; }
pre { white-space: pre; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
big { font-size: 1.17em; }
small, sub, sup { font-size: 0.83em; }
sub { vertical-align: sub; }
sup { vertical-align: super; }
center { text-align: center; }
hr { border-style: inset; border-width: 1px; border-color: #808080; margin: 0.5em 0; height: 0; }
a[href] { color: #0000ee; text-decoration: underline; cursor: pointer; }
input, textarea, select, button { display: inline-block; border: 1px solid #7f7f7f; height: 1.3em; }
input, select { width: 12em; }
textarea { width: 16em; height: 4em; }
input[type="hidden"] { display: none; }
input[type="checkbox"], input[type="radio"] { width: 0.8em; height: 0.8em; }
)css";

constexpr int kDefaultFontSize = 16;

// Lowers s but not prefix, so prefix must be given in lower case.
bool StartsWithNoCase(const std::string& s, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

bool IsNetworkAddress(const std::string& a) { return StartsWithNoCase(a, "http://") || StartsWithNoCase(a, "https://"); }
bool IsFileAddress(const std::string& a) { return StartsWithNoCase(a, "file:"); }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Turns %XX into the byte it names: "%4A" gives 4 * 16 + 10 = 74, the letter J. A percent sign
// without two hex digits behind it is copied unchanged, so "100%" survives.
std::string PercentDecoded(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

std::string Escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string ErrorPage(const std::string& address) {
    return "<html><head><title>Page not available</title></head><body><h3>The page could not be loaded.</h3><p>" +
           Escaped(address) + "</p></body></html>";
}

// Reads a whole file or nothing. The size is checked against limit before body grows, and a file
// that is too large or comes up short leaves body empty. An empty file counts as success.
bool ReadDeviceFile(const std::u16string& path, size_t limit, std::string* body) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    bool ok = false;
    // GetFileSize returns INVALID_FILE_SIZE on failure, and a nonzero high part means 4 GB or
    // more; both are ruled out before low is taken as the size.
    if (low != INVALID_FILE_SIZE && high == 0 && low <= limit) {
        body->resize(low);
        DWORD got = 0;
        ok = low == 0 || (ReadFile(file, body->data(), low, &got, nullptr) && got == low);
    }
    CloseHandle(file);
    if (!ok) body->clear();
    return ok;
}

// Straight alpha of the decoded picture made premultiplied, as AlphaBlend takes it.
void Premultiply(HBITMAP bitmap) {
    DIBSECTION ds{};
    if (GetObjectW(bitmap, sizeof(ds), &ds) != static_cast<int>(sizeof(ds)) || ds.dsBm.bmBitsPixel != 32 ||
        !ds.dsBm.bmBits)
        return;
    BYTE* bits = static_cast<BYTE*>(ds.dsBm.bmBits);
    for (int y = 0; y < ds.dsBm.bmHeight; ++y) {
        BYTE* p = bits + static_cast<size_t>(y) * ds.dsBm.bmWidthBytes;
        for (int x = 0; x < ds.dsBm.bmWidth; ++x, p += 4) {
            // Byte 3 holds alpha, and the colours are scaled by it: 200 at alpha 128 becomes 200 *
            // 128 / 255 = 100. Running this twice on a picture would darken it, so load_image does
            // it once, straight after decoding.
            const int a = p[3];
            p[0] = static_cast<BYTE>(p[0] * a / 255);
            p[1] = static_cast<BYTE>(p[1] * a / 255);
            p[2] = static_cast<BYTE>(p[2] * a / 255);
        }
    }
}

// One fetch of the page's loading, within the page's bounds. A page from
// the network takes nothing from the device's files.
bool Fetch(Resources* r, const std::string& address, size_t limit, std::string* body, std::string* finalUrl,
           const std::atomic<bool>& cancelled) {
    // fetches counts attempts, failed ones included, so a page full of dead links still runs into
    // kMaxResources. The test on totalBytes also keeps the unsigned subtraction below from
    // wrapping.
    if (cancelled.load() || r->fetches >= kMaxResources || r->totalBytes >= kMaxTotalBytes) return false;
    ++r->fetches;
    limit = std::min(limit, kMaxTotalBytes - r->totalBytes);
    bool ok = false;
    if (IsFileAddress(address)) {
        // r->address is still empty while the page itself is fetched, so a device page can be
        // opened; afterwards it is the address the page ended at. The container's m_base plays no
        // part, so a base element cannot change the outcome.
        if (!r->address.empty() && IsNetworkAddress(r->address)) return false;
        ok = ReadDeviceFile(DevicePathOf(address), limit, body);
    } else if (IsNetworkAddress(address)) {
        HtmlFetchProc fetch = GetHtmlFetcher();
        ok = fetch && fetch(address.c_str(), limit, body, finalUrl, &cancelled);
        if (body->size() > limit) ok = false;
    }
    if (!ok) {
        body->clear();
        return false;
    }
    r->totalBytes += body->size();
    return true;
}

// The path of an absolute address without "." and ".." segments.
std::string WithoutDotSegments(const std::string& address) {
    // Works on the path alone; what stands before and after it is copied back as it was.
    // "/a/../b/./c" keeps "b" and "c" and becomes "/b/c". An address without "://" or without a
    // path is returned unchanged.
    const size_t scheme = address.find("://");
    if (scheme == std::string::npos) return address;
    const size_t pathStart = address.find('/', scheme + 3);
    if (pathStart == std::string::npos) return address;
    const size_t pathEnd = std::min(address.find_first_of("?#", pathStart), address.size());
    const std::string path = address.substr(pathStart, pathEnd - pathStart);
    std::vector<std::string> kept;
    size_t i = 1;
    bool trailing = false;
    // The test is <= so that a path ending in a slash yields a last empty segment, which puts the
    // slash back: "/a/" gives "a" and "" and joins to "/a/".
    while (i <= path.size()) {
        const size_t next = std::min(path.find('/', i), path.size());
        const std::string segment = path.substr(i, next - i);
        // A final "." or ".." names a directory, so the result ends in a slash: "/a/b/.." becomes
        // "/a/".
        trailing = next == path.size() && (segment == "." || segment == "..");
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (segment != ".") {
            kept.push_back(segment);
        }
        i = next + 1;
    }
    std::string out;
    for (const std::string& k : kept) out += "/" + k;
    if (trailing || out.empty()) out += "/";
    return address.substr(0, pathStart) + out + address.substr(pathEnd);
}

std::u16string Wide(const char* s) { return s ? Utf8ToUtf16(s, std::strlen(s)) : std::u16string(); }

// What a litehtml font handle points to. The metrics are the ones litehtml was given, so draw_text
// places its lines by the same numbers as the layout; font stays null in collecting mode.
struct Font {
    HFONT font = nullptr;
    unsigned decoration = 0;
    int size = 0;
    litehtml::font_metrics metrics;
    ~Font() {
        if (font) DeleteObject(font);
    }
};

std::u16string FaceFor(const char* families) {
    // The first family of the list; the generic ones name our installed faces.
    std::string list = families ? families : "";
    std::string first = list.substr(0, list.find(','));
    first.erase(std::remove(first.begin(), first.end(), '"'), first.end());
    first.erase(std::remove(first.begin(), first.end(), '\''), first.end());
    litehtml::trim(first);
    if (first.empty() || first == "sans-serif" || first == "system-ui") return u"DejaVu Sans";
    if (first == "serif") return u"DejaVu Serif";
    if (first == "monospace") return u"DejaVu Sans Mono";
    return Wide(first.c_str());
}

COLORREF ColourOf(const litehtml::web_color& c) { return RGB(c.red, c.green, c.blue); }

// The document container: in collecting mode (loader thread) it fetches the
// style sheets and pictures the page names and measures text roughly; in
// painting mode (window thread) it measures and paints with GDI from what
// was fetched.
class Container : public litehtml::document_container {
public:
    // collecting is the loader's cancel flag and doubles as the mode: null means painting. Both
    // pointers are borrowed and must outlive the container. resources->address has to be set by
    // now, as m_base starts from it.
    Container(Resources* resources, const std::atomic<bool>* collecting)
        : m_resources(resources), m_collecting(collecting) {
        m_base = resources->address;
        if (!m_collecting) m_measure = CreateCompatibleDC(nullptr);
    }
    ~Container() {
        if (m_measure) DeleteDC(m_measure);
    }
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    void SetViewSize(int width, int height) {
        m_width = width;
        m_height = height;
    }
    void BeginDraw(HDC dc) {
        m_dc = dc;
        m_clips = 0;
    }
    // Undoes clips litehtml left open, so the DC goes back as it came. m_dc is cleared after the
    // loop, because del_clip does nothing without it and the loop would not end.
    void EndDraw() {
        while (m_clips > 0) del_clip();
        m_dc = nullptr;
    }
    // Swaps with an empty string, so a link is handed out once and the next tap starts with none.
    std::string TakeClicked() {
        std::string s;
        s.swap(m_clicked);
        return s;
    }
    const std::string& Title() const { return m_title; }

    // Makes a Font and returns its address as the handle. Rough metrics are set first, then
    // replaced with GDI's in painting mode where those can be had; collecting mode makes no GDI
    // font, as its document is thrown away.
    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                   litehtml::font_style italic, unsigned int decoration,
                                   litehtml::font_metrics* fm) override {
        auto font = std::make_unique<Font>();
        font->decoration = decoration;
        font->size = size > 0 ? size : kDefaultFontSize;
        // Size 16 gives height 19, ascent 15, descent 4 and x-height 8. Descent is the remainder,
        // so ascent and descent add up to height despite the rounding.
        font->metrics.height = font->size * 6 / 5;
        font->metrics.ascent = font->size * 19 / 20;
        font->metrics.descent = font->metrics.height - font->metrics.ascent;
        font->metrics.x_height = font->size / 2;
        if (!m_collecting) {
            LOGFONTW lf{};
            lf.lfHeight = -font->size;
            lf.lfWeight = weight;
            lf.lfItalic = italic == litehtml::fontStyleItalic ? 1 : 0;
            lf.lfQuality = ANTIALIASED_QUALITY;
            const std::u16string face = FaceFor(faceName);
            // At most LF_FACESIZE - 1 characters are copied, so the zero from lf{} stays as
            // terminator.
            const size_t n = std::min<size_t>(face.size(), LF_FACESIZE - 1);
            std::memcpy(lf.lfFaceName, face.data(), n * sizeof(WCHAR));
            font->font = CreateFontIndirectW(&lf);
            if (font->font && m_measure) {
                HGDIOBJ old = SelectObject(m_measure, font->font);
                TEXTMETRICW tm{};
                if (GetTextMetricsW(m_measure, &tm)) {
                    font->metrics.ascent = tm.tmAscent;
                    font->metrics.descent = tm.tmDescent;
                    font->metrics.height = tm.tmHeight;
                }
                SIZE x{};
                if (GetTextExtentPoint32W(m_measure, u"x", 1, &x)) font->metrics.x_height = std::max<int>(1, x.cy / 2);
                SelectObject(m_measure, old);
            }
        }
        if (fm) *fm = font->metrics;
        // The vector holds pointers, so a Font keeps its address, and thus its handle, when the
        // vector grows.
        m_fonts.push_back(std::move(font));
        return reinterpret_cast<litehtml::uint_ptr>(m_fonts.back().get());
    }
    // Fonts live as long as the container.
    void delete_font(litehtml::uint_ptr) override {}

    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr handle) override {
        Font* font = reinterpret_cast<Font*>(handle);
        const std::u16string w = Wide(text);
        // The rough measure is half the font size per UTF-16 unit: 10 characters at 16 give 80.
        if (!font || !font->font || !m_measure) return static_cast<int>(w.size()) * (font ? font->size : kDefaultFontSize) / 2;
        HGDIOBJ old = SelectObject(m_measure, font->font);
        SIZE size{};
        GetTextExtentPoint32W(m_measure, w.c_str(), static_cast<int>(w.size()), &size);
        SelectObject(m_measure, old);
        return size.cx;
    }

    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr handle,
                   litehtml::web_color color, const litehtml::position& pos) override {
        HDC dc = reinterpret_cast<HDC>(hdc);
        Font* font = reinterpret_cast<Font*>(handle);
        if (!dc || !font || !font->font || color.alpha == 0) return;
        const std::u16string w = Wide(text);
        HGDIOBJ old = SelectObject(dc, font->font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, ColourOf(color));
        ExtTextOutW(dc, pos.x, pos.y, 0, nullptr, w.c_str(), static_cast<UINT>(w.size()), nullptr);
        SelectObject(dc, old);
        const int thickness = std::max(1, font->size / 14);
        auto line = [&](int y) { Fill(dc, RECT{pos.x, y, pos.x + pos.width, y + thickness}, ColourOf(color)); };
        // pos.y is the top of the text, so pos.y plus ascent is the baseline. The underline sits
        // one pixel below it; the strike-through lies half an x-height above it: with ascent 15
        // and x-height 8, at pos.y + 11.
        if (font->decoration & litehtml::font_decoration_underline) line(pos.y + font->metrics.ascent + 1);
        if (font->decoration & litehtml::font_decoration_linethrough)
            line(pos.y + font->metrics.ascent - font->metrics.x_height / 2);
        if (font->decoration & litehtml::font_decoration_overline) line(pos.y);
    }

    // At 96 pixels and 72 points to the inch, 12 points give 16 pixels. Multiplying first keeps
    // the rounding small: 10 points give 13.
    int pt_to_px(int pt) const override { return pt * 96 / 72; }
    int get_default_font_size() const override { return kDefaultFontSize; }
    const litehtml::tchar_t* get_default_font_name() const override { return "sans-serif"; }

    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override {
        HDC dc = reinterpret_cast<HDC>(hdc);
        if (!dc) return;
        // A picture that was not fetched or did not decode falls through to the plain marker.
        if (!marker.image.empty()) {
            if (HBITMAP b = ImageFor(marker.image.c_str(), marker.baseurl)) {
                DrawImage(dc, b, marker.pos.x, marker.pos.y, marker.pos.width, marker.pos.height);
                return;
            }
        }
        const RECT r{marker.pos.x, marker.pos.y, marker.pos.x + marker.pos.width, marker.pos.y + marker.pos.height};
        const COLORREF colour = ColourOf(marker.color);
        switch (marker.marker_type) {
        case litehtml::list_style_type_square: Fill(dc, r, colour); break;
        case litehtml::list_style_type_circle:
        case litehtml::list_style_type_disc: {
            // A disc is filled; a circle takes the stock null brush and shows its outline alone.
            // The stock brush is not ours to delete, which is why the delete below asks for the
            // type again.
            HBRUSH brush = marker.marker_type == litehtml::list_style_type_disc
                               ? CreateSolidBrush(colour)
                               : static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
            HPEN pen = CreatePen(PS_SOLID, 1, colour);
            HGDIOBJ oldBrush = SelectObject(dc, brush), oldPen = SelectObject(dc, pen);
            Ellipse(dc, r.left, r.top, r.right, r.bottom);
            SelectObject(dc, oldBrush);
            SelectObject(dc, oldPen);
            DeleteObject(pen);
            if (marker.marker_type == litehtml::list_style_type_disc) DeleteObject(brush);
            break;
        }
        default: break;
        }
    }

    // The loader's pass fetches and decodes; in painting mode this does nothing, so the window
    // thread does not wait for the network.
    void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool) override {
        if (!m_collecting || !src || !*src) return;
        const std::string address = Resolved(src, baseurl);
        // A picture used many times is fetched once, and one that failed is not tried again,
        // because its null is stored as well.
        if (m_resources->images.count(address)) return;
        std::string bytes, ignored;
        HBITMAP bitmap = nullptr;
        if (Fetch(m_resources, address, kMaxResourceBytes, &bytes, &ignored, *m_collecting)) {
            bitmap = LoadPngBitmap(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
            if (bitmap) Premultiply(bitmap);
        }
        m_resources->images[address] = bitmap;
    }

    void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) override {
        sz.width = sz.height = 0;
        if (HBITMAP b = ImageFor(src, baseurl)) {
            BITMAP bm{};
            if (GetObjectW(b, sizeof(bm), &bm)) {
                sz.width = bm.bmWidth;
                sz.height = std::abs(bm.bmHeight);
            }
        }
    }

    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override {
        HDC dc = reinterpret_cast<HDC>(hdc);
        if (!dc) return;
        const RECT clip{bg.clip_box.left(), bg.clip_box.top(), bg.clip_box.right(), bg.clip_box.bottom()};
        if (bg.color.alpha > 0 && bg.image.empty()) {
            Fill(dc, clip, ColourOf(bg.color), bg.color.alpha);
            return;
        }
        if (bg.color.alpha > 0) Fill(dc, clip, ColourOf(bg.color), bg.color.alpha);
        HBITMAP b = bg.image.empty() ? nullptr : ImageFor(bg.image.c_str(), bg.baseurl.c_str());
        if (!b) return;
        int w = bg.image_size.width, h = bg.image_size.height;
        // A zero width or height would keep the tiling loops from advancing.
        if (w <= 0 || h <= 0) return;
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
        const bool repeatX = bg.repeat == litehtml::background_repeat_repeat ||
                             bg.repeat == litehtml::background_repeat_repeat_x;
        const bool repeatY = bg.repeat == litehtml::background_repeat_repeat ||
                             bg.repeat == litehtml::background_repeat_repeat_y;
        int x0 = bg.position_x, y0 = bg.position_y;
        // Steps back by whole tiles until the start is at or left of the clip, keeping the pattern
        // in phase: from 25 with width 10 and the clip at 0 it goes 15, 5, -5.
        if (repeatX)
            while (x0 > clip.left) x0 -= w;
        if (repeatY)
            while (y0 > clip.top) y0 -= h;
        // Tiling stops at a bound so that a hostile tiny tile cannot make
        // the paint unending.
        int drawn = 0;
        for (int y = y0; y < clip.bottom && drawn < 4096; y += h) {
            for (int x = x0; x < clip.right && drawn < 4096; x += w) {
                DrawImage(dc, b, x, y, w, h);
                ++drawn;
                if (!repeatX) break;
            }
            if (!repeatY) break;
        }
        RestoreDC(dc, saved);
    }

    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& pos,
                      bool) override {
        HDC dc = reinterpret_cast<HDC>(hdc);
        if (!dc) return;
        auto visible = [](const litehtml::border& b) {
            return b.width > 0 && b.style != litehtml::border_style_none && b.style != litehtml::border_style_hidden &&
                   b.color.alpha > 0;
        };
        // Borders are drawn inside pos as plain rectangles of one colour, whatever the visible
        // style, with square corners. Top and bottom go first, so left and right cover the corners
        // where they meet.
        const int l = pos.left(), t = pos.top(), r = pos.right(), bt = pos.bottom();
        if (visible(borders.top)) Fill(dc, RECT{l, t, r, t + borders.top.width}, ColourOf(borders.top.color));
        if (visible(borders.bottom))
            Fill(dc, RECT{l, bt - borders.bottom.width, r, bt}, ColourOf(borders.bottom.color));
        if (visible(borders.left)) Fill(dc, RECT{l, t, l + borders.left.width, bt}, ColourOf(borders.left.color));
        if (visible(borders.right))
            Fill(dc, RECT{r - borders.right.width, t, r, bt}, ColourOf(borders.right.color));
    }

    void set_caption(const litehtml::tchar_t* caption) override { m_title = caption ? caption : ""; }
    void set_base_url(const litehtml::tchar_t* base) override {
        // A relative base is taken from the page's own address, not from an earlier base. Resolved
        // starts from m_base when it is given no base.
        if (base && *base) m_base = ResolveAddress(m_resources->address, NormaliseAddress(base));
    }
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr&) override {
        if (url && *url) m_clicked = Resolved(url, nullptr);
    }
    void set_cursor(const litehtml::tchar_t*) override {}
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override {
        bool start = true;
        // Goes byte by byte, with start true at the beginning and after white space: "two words"
        // capitalised becomes "Two Words". A word that opens with something other than a letter is
        // left alone, since start is false from its second byte on.
        for (char& c : text) {
            const bool letter = std::isalpha(static_cast<unsigned char>(c));
            if (tt == litehtml::text_transform_uppercase || (tt == litehtml::text_transform_capitalize && start && letter))
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            else if (tt == litehtml::text_transform_lowercase)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            start = std::isspace(static_cast<unsigned char>(c)) != 0;
        }
    }
    // The loader's pass fetches the sheet and stores it, as empty text if that fails; both passes
    // hand litehtml the stored text. Painting therefore needs no network, and a sheet that was not
    // collected comes back empty.
    void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) override {
        const std::string address = Resolved(url.c_str(), baseurl.c_str());
        if (m_collecting && !m_resources->styles.count(address)) {
            std::string bytes, ignored;
            if (Fetch(m_resources, address, kMaxResourceBytes, &bytes, &ignored, *m_collecting))
                m_resources->styles[address] = PageTextAsUtf8(bytes);
            else
                m_resources->styles[address] = std::string();
        }
        auto it = m_resources->styles.find(address);
        text = it != m_resources->styles.end() ? it->second : std::string();
        // Addresses inside the sheet are relative to the sheet, not the page, so litehtml is told
        // where it came from.
        baseurl = address;
    }
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool, bool) override {
        if (!m_dc) return;
        // The state is saved before the clip is narrowed, so del_clip can go back one level. Clips
        // intersect, so an inner one cannot reach outside an outer one.
        SaveDC(m_dc);
        ++m_clips;
        IntersectClipRect(m_dc, pos.left(), pos.top(), pos.right(), pos.bottom());
    }
    void del_clip() override {
        if (!m_dc || m_clips <= 0) return;
        RestoreDC(m_dc, -1);
        --m_clips;
    }
    void get_client_rect(litehtml::position& client) const override {
        client = litehtml::position(0, 0, m_width, m_height);
    }
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                      const std::shared_ptr<litehtml::document>&) override {
        // Null lets litehtml create its own element for the tag.
        return nullptr;
    }
    void get_media_features(litehtml::media_features& media) const override {
        media.type = litehtml::media_type_screen;
        media.width = m_width;
        media.height = m_height;
        media.device_width = GetSystemMetrics(SM_CXSCREEN);
        media.device_height = GetSystemMetrics(SM_CYSCREEN);
        media.color = 8;
        media.color_index = 0;
        media.monochrome = 0;
        media.resolution = 96;
    }
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
        language = "en";
        culture.clear();
    }

private:
    // A base passed in, such as a style sheet's address, goes before m_base. Storing and looking
    // up both come through here, so the loader's map keys match what painting asks for.
    std::string Resolved(const char* src, const char* baseurl) const {
        std::string base = baseurl && *baseurl ? NormaliseAddress(baseurl) : m_base;
        return ResolveAddress(base, src ? std::string(src) : std::string());
    }
    HBITMAP ImageFor(const char* src, const char* baseurl) const {
        if (!src || !*src) return nullptr;
        auto it = m_resources->images.find(Resolved(src, baseurl));
        return it == m_resources->images.end() ? nullptr : it->second;
    }
    static void Fill(HDC dc, const RECT& r, COLORREF colour, int alpha = 255) {
        if (r.right <= r.left || r.bottom <= r.top) return;
        if (alpha >= 255) {
            HBRUSH brush = CreateSolidBrush(colour);
            FillRect(dc, &r, brush);
            DeleteObject(brush);
            return;
        }
        // A translucent fill: a one-pixel picture blended over the area.
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = 1;
        info.bmiHeader.biHeight = 1;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        // Receives the address of the one pixel. It is stored as 0x00RRGGBB while a COLORREF is
        // 0x00BBGGRR, so red and blue change places: pure red, 0x000000FF, becomes 0x00FF0000.
        void* bits = nullptr;
        HBITMAP pixel = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!pixel || !bits) {
            if (pixel) DeleteObject(pixel);
            return;
        }
        *static_cast<DWORD*>(bits) = GetBValue(colour) | (GetGValue(colour) << 8) | (GetRValue(colour) << 16);
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, pixel);
        // The last 0 means no per-pixel alpha, so the constant alpha applies to the whole area and
        // the pixel's own alpha byte of 0 is ignored.
        BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(alpha), 0};
        AlphaBlend(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, source, 0, 0, 1, 1, blend);
        SelectObject(source, old);
        DeleteDC(source);
        DeleteObject(pixel);
    }
    static void DrawImage(HDC dc, HBITMAP bitmap, int x, int y, int width, int height) {
        BITMAP bm{};
        if (!GetObjectW(bitmap, sizeof(bm), &bm) || bm.bmWidth <= 0 || bm.bmHeight == 0 || width <= 0 || height <= 0)
            return;
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, bitmap);
        const int h = std::abs(bm.bmHeight);
        if (bm.bmBitsPixel == 32) {
            // AC_SRC_ALPHA expects premultiplied colours, which load_image has seen to; 255 adds
            // no further transparency. AlphaBlend scales as well, so one call serves scaled and
            // unscaled pictures.
            BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            AlphaBlend(dc, x, y, width, height, source, 0, 0, bm.bmWidth, h, blend);
        } else if (width == bm.bmWidth && height == h) {
            BitBlt(dc, x, y, width, height, source, 0, 0, SRCCOPY);
        } else {
            StretchBlt(dc, x, y, width, height, source, 0, 0, bm.bmWidth, h, SRCCOPY);
        }
        SelectObject(source, old);
        DeleteDC(source);
    }

    Resources* m_resources;
    const std::atomic<bool>* m_collecting;     // non-null: the loader's pass
    std::vector<std::unique_ptr<Font>> m_fonts;
    HDC m_measure = nullptr;
    HDC m_dc = nullptr;
    int m_clips = 0;
    int m_width = 240;
    int m_height = 320;
    std::string m_base;
    std::string m_clicked;
    std::string m_title;
};

}  // namespace

Resources::~Resources() {
    // Runs when the last shared_ptr goes, so a bitmap lasts as long as a Document that draws it.
    // Null entries stand for pictures that failed.
    for (auto& [address, bitmap] : images)
        if (bitmap) DeleteObject(bitmap);
}

std::string NormaliseAddress(const std::string& address) {
    std::string a = address;
    litehtml::trim(a);
    if (a.empty()) return a;
    if (a[0] == '\\' || a[0] == '/') {
        // A device path.
        std::string path = a;
        std::replace(path.begin(), path.end(), '\\', '/');
        while (path.size() > 1 && path[0] == '/' && path[1] == '/') path.erase(0, 1);
        return "file://" + path;
    }
    if (IsFileAddress(a)) {
        std::string rest = a.substr(5);
        std::replace(rest.begin(), rest.end(), '\\', '/');
        size_t slashes = 0;
        while (slashes < rest.size() && rest[slashes] == '/') ++slashes;
        return "file:///" + rest.substr(slashes);
    }
    return a;
}

std::string ResolveAddress(const std::string& base, const std::string& reference) {
    std::string ref = reference;
    litehtml::trim(ref);
    if (ref.empty()) return base;
    // A leading backslash marks a device path whatever the base is; a leading forward slash is
    // left for litehtml to resolve against base.
    if (ref[0] == '\\' || IsFileAddress(ref)) return NormaliseAddress(ref);
    std::replace(ref.begin(), ref.end(), '\\', '/');
    if (base.empty()) return ref;
    const litehtml::url resolved = litehtml::resolve(litehtml::url(base), litehtml::url(ref));
    std::string out = resolved.string();
    // The resolved text may have another number of slashes, so file addresses are brought to the
    // one form again, which WithoutDotSegments needs to find where the path starts.
    if (IsFileAddress(out)) out = NormaliseAddress(out);
    return WithoutDotSegments(out);
}

std::u16string DevicePathOf(const std::string& address) {
    if (!IsFileAddress(address)) return {};
    std::string rest = NormaliseAddress(address).substr(7);   // "/dir/page.htm"
    const size_t end = rest.find_first_of("?#");
    if (end != std::string::npos) rest.resize(end);
    // Decoded after the cut, so an encoded question mark or hash stays part of the file name:
    // "/a%23b.htm" ends as "\a#b.htm".
    rest = PercentDecoded(rest);
    std::replace(rest.begin(), rest.end(), '/', '\\');
    return Utf8ToUtf16(rest.data(), rest.size());
}

// Goes by the bytes alone: a UTF-16 mark, then a UTF-8 mark, then whether the bytes form UTF-8. A
// charset named in the page is not looked at.
std::string PageTextAsUtf8(const std::string& bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        const bool little = b[0] == 0xFF;
        std::u16string wide;
        // Starts after the mark and drops an odd last byte. Little-endian 41 00 gives 0x41 | (0x00
        // << 8), the letter A.
        for (size_t i = 2; i + 1 < n; i += 2)
            wide += static_cast<char16_t>(little ? b[i] | (b[i + 1] << 8) : (b[i] << 8) | b[i + 1]);
        return Utf16ToUtf8(wide.data(), wide.size());
    }
    size_t start = (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) ? 3 : 0;
    // Valid UTF-8 stays as it is; anything else is taken as Latin-1.
    bool valid = true;
    for (size_t i = start; i < n && valid;) {
        const unsigned char c = b[i];
        // Number of continuation bytes the lead byte announces; 4 stands for a byte that cannot
        // lead, such as 0x80. 0xE9 announces 2.
        const size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
        // A sequence cut off by the end of the text is invalid as well: a Latin-1 text ending in
        // 0xE9 fails here and is converted below.
        if (extra == 4 || i + extra >= n) {
            valid = false;
            break;
        }
        for (size_t k = 1; k <= extra; ++k) valid = valid && (b[i + k] & 0xC0) == 0x80;
        i += extra + 1;
    }
    if (valid) return bytes.substr(start);
    std::string out;
    // Latin-1 bytes equal their code points, so each is appended as it is: 0xE9 becomes C3 A9.
    for (size_t i = 0; i < n; ++i) AppendUtf8(out, b[i]);
    return out;
}

// Does the blocking work of a navigation: fetches the page, then parses it once so that its sheets
// and pictures are fetched too. The result is not null even on failure, which gives an error page
// and leaves loaded unset.
std::shared_ptr<Resources> LoadPage(const std::string& address, const std::atomic<bool>& cancelled) {
    auto r = std::make_shared<Resources>();
    const std::string wanted = NormaliseAddress(address);
    if (StartsWithNoCase(wanted, "about:blank")) {
        r->address = wanted;
        r->loaded = true;
        return r;
    }
    std::string body, finalUrl;
    if (!Fetch(r.get(), wanted, kMaxPageBytes, &body, &finalUrl, cancelled)) {
        r->address = wanted;
        r->html = ErrorPage(address);
        return r;
    }
    // After a redirect the final address counts, both for relative links and for the rule in Fetch
    // about device files. It must be set before the collector is made, which copies it.
    r->address = finalUrl.empty() ? wanted : NormaliseAddress(finalUrl);
    r->html = PageTextAsUtf8(body);
    r->loaded = true;
    // A first pass over the page fetches the style sheets and pictures it names.
    litehtml::context context;
    context.load_master_stylesheet(kUserAgentCss);
    // Passing cancelled selects collecting mode. Once the flag is set, further fetches fail at
    // once and the parse runs out without waiting on the network.
    Container collector(r.get(), &cancelled);
    litehtml::document::ptr doc = litehtml::document::createFromUTF8(r->html.c_str(), &collector, &context);
    doc.reset();
    return r;
}

// The parsed page and what it depends on. Members are destroyed in reverse order, so doc goes
// first, then container, then context and resources.
struct Document::Impl {
    // r has been moved from by the time container is built, hence resources.get(); that works
    // because resources is declared first.
    explicit Impl(std::shared_ptr<Resources> r) : resources(std::move(r)), container(resources.get(), nullptr) {
        context.load_master_stylesheet(kUserAgentCss);
    }
    std::shared_ptr<Resources> resources;
    litehtml::context context;
    Container container;
    litehtml::document::ptr doc;   // last: goes before the container it uses
    int width = 0;
    int height = 0;
};

Document::Document(std::shared_ptr<Resources> resources) : m_impl(std::make_unique<Impl>(std::move(resources))) {}

Document::~Document() = default;

// Parses on the first call and renders at the given width. A repeated call with the same size
// returns early; false means no document could be made.
bool Document::Layout(int width, int height) {
    Impl& d = *m_impl;
    width = std::max(width, 1);
    height = std::max(height, 1);
    d.container.SetViewSize(width, height);
    if (!d.doc) {
        d.doc = litehtml::document::createFromUTF8(d.resources->html.c_str(), &d.container, &d.context);
        if (!d.doc) return false;
    } else if (width == d.width && height == d.height) {
        return true;
    } else {
        // Media queries may select other rules at the new size. SetViewSize has to come before, as
        // litehtml reads the size back through the container.
        d.doc->media_changed();
    }
    d.width = width;
    d.height = height;
    d.doc->render(width);
    return true;
}

int Document::Height() const { return m_impl->doc ? m_impl->doc->height() : 0; }
int Document::Width() const { return m_impl->doc ? m_impl->doc->width() : 0; }

void Document::Draw(HDC dc, int scrollY, const RECT& clip) {
    if (!m_impl->doc) return;
    // The page is shifted up by scrollY while area stays in window coordinates, so litehtml can
    // skip what lies outside the clip: at scrollY 100 a line at 120 is drawn at 20.
    const litehtml::position area(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
    m_impl->container.BeginDraw(dc);
    m_impl->doc->draw(reinterpret_cast<litehtml::uint_ptr>(dc), 0, -scrollY, &area);
    m_impl->container.EndDraw();
}

void Document::Press(int x, int y, int scrollY) {
    if (!m_impl->doc) return;
    litehtml::position::vector redraw;
    // The page position is the window position plus scrollY: a press at y 30 with scrollY 100 hits
    // y 130. The unshifted pair serves elements fixed to the window. The areas in redraw are
    // dropped, so hover styles are not repainted from here.
    m_impl->doc->on_mouse_over(x, y + scrollY, x, y, redraw);
    m_impl->doc->on_lbutton_down(x, y + scrollY, x, y, redraw);
}

std::string Document::Release(int x, int y, int scrollY) {
    if (!m_impl->doc) return {};
    litehtml::position::vector redraw;
    // Raises on_anchor_click if the release completes a click on a link; otherwise TakeClicked
    // returns an empty string.
    m_impl->doc->on_lbutton_up(x, y + scrollY, x, y, redraw);
    return m_impl->container.TakeClicked();
}

// Set through set_caption while parsing, so it is empty before the first Layout.
const std::string& Document::Title() const { return m_impl->container.Title(); }

}  // namespace platform::html
