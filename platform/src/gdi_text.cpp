// Fonts and text: faces found by fontconfig, glyphs rendered by FreeType into
// coverage masks, turned by quarter turns for escapement and blended into the
// target in the text colour.

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/src/gdi_internal.h"
#include "platform/wstring.h"

namespace platform::gdi {

namespace {

// Finds font files, loads them with FreeType, measures UTF-16 text and blends it into a DC's
// bitmap. A drawing call gets its FontFace from FaceOf, which realises the font on first use;
// RenderRun then makes a coverage mask, and DrawRun turns and blends it. ExtTextOutW adds
// alignment to this path and DrawTextW adds line layout. Realised faces and their glyph caches are
// shared state, so the entry points hold this lock while using a FontFace. The mutex is not
// deleted, so it stays usable during exit.
std::mutex& TextLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Starts FreeType once, on first use. After a failure this stays null, and Realise falls back to
// plain boxes.
FT_Library Library() {
    static FT_Library library = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return library;
}

// Stands in for an empty face name and for a face that fontconfig cannot supply.
const char16_t kDefaultFace[] = u"DejaVu Sans";

}  // namespace

// One rendered character. Coverage is empty for blank characters such as the space and for those
// that failed to render, while the advance may still be set.
struct Glyph {
    int left = 0, top = 0;        // bitmap offset from the pen position (top above the baseline)
    int width = 0, rows = 0;
    int advance = 0;
    std::vector<BYTE> coverage;   // rows x width, 0..255
};

// A font at one size and style, with its metrics in pixels and the glyphs rendered so far. It owns
// the FT_Face and releases it; with a null face the metrics describe fixed boxes instead.
struct FontFace {
    FT_Face face = nullptr;
    bool mono = false;
    // Set when bold or italic was asked for but the font file lacks the style, which is then
    // imitated on the outlines.
    bool emboldened = false;
    bool slanted = false;
    int ascent = 0, descent = 0, internalLeading = 0, avgWidth = 0, maxWidth = 0;
    // The distance below the baseline counts as positive here, the opposite of FreeType's sign.
    int underlinePos = 0, underlineThickness = 1;
    std::unordered_map<char32_t, Glyph> glyphs;
    // The map's elements stay where they are as it grows: the common
    // characters are found by index.
    const Glyph* ascii[128] = {};
    ~FontFace() {
        if (face) FT_Done_Face(face);
    }
    const Glyph& GlyphFor(char32_t c);
};

// Renders a character on first use and remembers it. A failure is remembered too, as an empty
// glyph, so it is not tried again. Characters below 0x20 have no picture and no advance.
const Glyph& FontFace::GlyphFor(char32_t c) {
    if (c < 128 && ascii[c]) return *ascii[c];
    auto it = glyphs.find(c);
    if (it != glyphs.end()) return it->second;
    Glyph g;
    if (face && c >= 0x20) {
        // A character the face lacks gets index 0, which loads the face's own missing-character
        // glyph.
        FT_UInt index = FT_Get_Char_Index(face, c);
        FT_Int32 flags = mono ? (FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) : FT_LOAD_TARGET_NORMAL;
        // Embedded bitmaps are passed over, because emboldening below needs an outline.
        if (FT_Load_Glyph(face, index, flags | FT_LOAD_NO_BITMAP) == 0) {
            FT_GlyphSlot slot = face->glyph;
            // The strength is in 1/64 pixel: at 32 pixels per em it is 64, one whole pixel, and it
            // does not go below half a pixel. This has to come before rendering, which replaces
            // the outline with a bitmap.
            if (emboldened && slot->format == FT_GLYPH_FORMAT_OUTLINE)
                FT_Outline_Embolden(&slot->outline, std::max<FT_Pos>(32, face->size->metrics.y_ppem * 2));
            // Advances come in 1/64 pixel and are rounded to whole pixels: 480, or 7.5 pixels,
            // becomes 8.
            g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
            // Thicker strokes need more room, so an emboldened glyph moves the pen at least one
            // pixel further.
            if (emboldened) g.advance += std::max(1, static_cast<int>(face->size->metrics.y_ppem / 24));
            if (FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0) {
                const FT_Bitmap& bm = slot->bitmap;
                g.left = slot->bitmap_left;
                g.top = slot->bitmap_top;
                g.width = static_cast<int>(bm.width);
                g.rows = static_cast<int>(bm.rows);
                g.coverage.assign(static_cast<size_t>(g.width) * g.rows, 0);
                for (int y = 0; y < g.rows; ++y) {
                    // Rows lie pitch bytes apart, which may be more than their width; the copy
                    // packs them without gaps.
                    const unsigned char* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
                    for (int x = 0; x < g.width; ++x) {
                        // One-bit pixels become 0 or 255, so the later steps handle a single
                        // format.
                        BYTE v = bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0)
                                                                      : row[x];
                        g.coverage[static_cast<size_t>(y) * g.width + x] = v;
                    }
                }
            }
        }
    }
    // The reference must point into the map, since g ends with this call.
    const Glyph& made = glyphs.emplace(c, std::move(g)).first->second;
    if (c < 128) ascii[c] = &made;
    return made;
}

}  // namespace platform::gdi

namespace platform {

// The first result is kept for good, success or failure, so FcFini is registered at most once.
bool FontconfigReady() {
    static const bool ready = [] {
        if (FcInit() != FcTrue) return false;
        std::atexit(FcFini);   // gives back fontconfig's caches at exit
        return true;
    }();
    return ready;
}

std::string FontFileFor(const WCHAR* faceName, int weight, bool italic) {
    // This lock is separate from the text lock because Realise calls here with that one held, and
    // a std::mutex cannot be taken twice by one thread.
    static std::mutex* lock = new std::mutex;
    std::lock_guard<std::mutex> guard(*lock);
    if (!FontconfigReady()) return {};
    std::string family = faceName && faceName[0] ? ToUtf8(faceName) : ToUtf8(gdi::kDefaultFace);
    auto match = [&](const std::string& name, bool exact) -> std::string {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
        // Weights fold into two: 500 asks for regular and 600 for bold. Realise uses the same
        // limit when it decides on emboldening, so the two must change together.
        FcPatternAddInteger(pattern, FC_WEIGHT, weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        // These two calls fill in the configured rules and defaults that FcFontMatch expects in
        // the pattern.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        FcPattern* found = FcFontMatch(nullptr, pattern, &result);
        std::string file;
        if (found) {
            FcChar8* path = nullptr;
            FcChar8* foundFamily = nullptr;
            bool familyOk = true;
            // FcFontMatch returns the nearest font even if the family is another one, so an exact
            // request compares the names, ignoring case.
            if (exact && FcPatternGetString(found, FC_FAMILY, 0, &foundFamily) == FcResultMatch)
                familyOk = strcasecmp(reinterpret_cast<const char*>(foundFamily), name.c_str()) == 0;
            // The path belongs to the found pattern, so it is copied into the string before the
            // pattern is destroyed.
            if (familyOk && FcPatternGetString(found, FC_FILE, 0, &path) == FcResultMatch)
                file = reinterpret_cast<const char*>(path);
            FcPatternDestroy(found);
        }
        FcPatternDestroy(pattern);
        return file;
    };
    // A face the system does not have becomes the default face.
    std::string file = match(family, true);
    // The second search takes whatever font comes nearest to the default face. The result is empty
    // only if that brings no file either.
    if (file.empty()) file = match(ToUtf8(gdi::kDefaultFace), false);
    return file;
}

}  // namespace platform

namespace platform::gdi {

std::shared_ptr<Font> DefaultFont() {
    auto f = std::make_shared<Font>();
    f->stock = true;
    // Negative, so this is an em height of 12 pixels, not a cell height.
    f->logfont.lfHeight = -12;
    f->logfont.lfWeight = FW_NORMAL;
    f->logfont.lfCharSet = DEFAULT_CHARSET;
    f->logfont.lfQuality = DEFAULT_QUALITY;
    f->logfont.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    wcsncpy(f->logfont.lfFaceName, kDefaultFace, LF_FACESIZE - 1);
    return f;
}

namespace {

// Realises a font (under the text lock).
FontFace* Realise(Font& font) {
    // The face is kept in the Font, so DCs that share a font share its glyphs. Later changes to
    // logfont would not be seen, and the fallback boxes are kept as well.
    if (font.face) return font.face.get();
    auto ff = std::make_shared<FontFace>();
    const LOGFONTW& lf = font.logfont;
    const std::string file = FontFileFor(lf.lfFaceName, lf.lfWeight, lf.lfItalic != 0);
    FT_Face face = nullptr;
    if (Library() && !file.empty() && FT_New_Face(Library(), file.c_str(), 0, &face) == 0) {
        ff->face = face;
        const bool faceBold = face->style_flags & FT_STYLE_FLAG_BOLD;
        const bool faceItalic = face->style_flags & FT_STYLE_FLAG_ITALIC;
        // Bold and italic are imitated only if the file does not bring them, otherwise the effect
        // would be applied twice.
        ff->emboldened = lf.lfWeight >= 600 && !faceBold;
        ff->slanted = lf.lfItalic && !faceItalic;
        ff->mono = lf.lfQuality == NONANTIALIASED_QUALITY;
        // Null for faces without an OS/2 table; the general ascender and descender are used then.
        // FreeType's descender is negative below the baseline, hence the minus sign.
        const TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        const double upem = face->units_per_EM ? face->units_per_EM : 2048;
        double asc = os2 ? os2->usWinAscent : face->ascender;
        double desc = os2 ? os2->usWinDescent : -face->descender;
        // Without usable metrics the em is split 80 to 20, which also keeps the division below
        // from meeting zero.
        if (asc + desc <= 0) { asc = upem * 0.8; desc = upem * 0.2; }
        // Negative heights ask for the character (em) height, positive ones for the cell.
        double em;
        // A cell height is scaled to the em: with 1000 units per em and asc + desc of 1250, a
        // height of 20 gives an em of 16.
        if (lf.lfHeight < 0) em = -static_cast<double>(lf.lfHeight);
        else if (lf.lfHeight > 0) em = lf.lfHeight * upem / (asc + desc);
        else em = 12;
        em = std::max(1.0, em);
        double emX = em;
        if (lf.lfWidth > 0) {
            const double natural = os2 && os2->xAvgCharWidth ? os2->xAvgCharWidth * em / upem : em * 0.5;
            // A requested average width stretches the glyphs sideways only: if the natural width
            // is 6 and 9 is asked for, emX is one and a half times em.
            if (natural > 0) emX = em * lf.lfWidth / natural;
        }
        // Sizes are passed in 1/64 point, and at 72 dpi a point is one pixel, so em counts pixels.
        FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(std::lround(emX * 64)),
                         static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72);
        if (ff->slanted) {
            // The face keeps this transform for the glyphs loaded from it later, so GlyphFor needs
            // no slanting step.
            FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};   // about 12 degrees
            FT_Set_Transform(face, &shear, nullptr);
        }
        ff->ascent = static_cast<int>(std::lround(asc * em / upem));
        ff->descent = static_cast<int>(std::lround(desc * em / upem));
        // Rounding both parts could miss the requested cell height by a pixel, so the descent
        // takes what the ascent leaves over.
        if (lf.lfHeight > 0) ff->descent = std::max(0, lf.lfHeight - ff->ascent);
        ff->internalLeading = std::max(0, ff->ascent + ff->descent - static_cast<int>(std::lround(em)));
        ff->avgWidth = os2 && os2->xAvgCharWidth ? static_cast<int>(std::lround(os2->xAvgCharWidth * emX / upem))
                                                 : static_cast<int>(std::lround(emX / 2));
        if (lf.lfWidth > 0) ff->avgWidth = lf.lfWidth;
        ff->maxWidth = static_cast<int>(std::lround((face->bbox.xMax - face->bbox.xMin) * emX / upem));
        // Negated because FreeType places the underline at a negative height. At least one pixel
        // keeps it off the baseline.
        ff->underlinePos = std::max(1, static_cast<int>(std::lround(-face->underline_position * em / upem)));
        ff->underlineThickness = std::max(1, static_cast<int>(std::lround(face->underline_thickness * em / upem)));
    } else {
        // No font installed: fixed boxes so layout still works.
        ff->ascent = 10;
        ff->descent = 2;
        ff->avgWidth = 6;
        ff->maxWidth = 6;
    }
    // The Font now shares ownership, which keeps the returned raw pointer valid while it holds
    // this face.
    font.face = ff;
    return ff.get();
}

// Moves i past one character: two units for a proper surrogate pair, otherwise one. A lone
// surrogate is returned as it is, so callers' loops still move on. D83D DE00 gives 0x10000 +
// 0xF400 + 0x200 = 0x1F600.
char32_t NextChar(const WCHAR* text, int count, int& i) {
    char32_t c = text[i++];
    if (c >= 0xD800 && c < 0xDC00 && i < count && text[i] >= 0xDC00 && text[i] < 0xE000)
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
    return c;
}

int Advance(FontFace& ff, char32_t c) {
    // RenderRun uses the same rule for its boxes, so measured and drawn widths agree.
    if (!ff.face) return c < 0x20 ? 0 : ff.avgWidth;
    return ff.GlyphFor(c).advance;
}

// Widths of each UTF-16 unit's prefix end (cumulative), and the total.
int Measure(FontFace& ff, const WCHAR* text, int count, std::vector<int>* ends) {
    int total = 0;
    // ends gets one entry per UTF-16 unit. Both units of a surrogate pair carry the end of the
    // whole character: advances of 5 for a letter and 7 for a pair give 5, 12, 12.
    if (ends) ends->assign(static_cast<size_t>(std::max(count, 0)), 0);
    int i = 0;
    while (i < count) {
        const int start = i;
        total += Advance(ff, NextChar(text, count, i));
        if (ends)
            for (int k = start; k < i; ++k) (*ends)[k] = total;
    }
    return total;
}

// Coverage of a run: rows [top, top + height) of its cell, width columns.
struct Coverage {
    // data points into the thread's CoverageBuffer and is not owned, so it holds only until the
    // next RenderRun on this thread or until Trim. Rows are addressed by their place in the cell,
    // so top is subtracted.
    int width = 0, height = 0, top = 0;
    BYTE* data = nullptr;
    BYTE& At(int x, int y) { return data[static_cast<size_t>(y - top) * width + x]; }
    const BYTE* Row(int y) const { return data + static_cast<size_t>(y - top) * width; }
};

// The pixels behind Coverage, kept between runs of one thread; a buffer grown
// by an unusually large run is given back afterwards.
class CoverageBuffer {
public:
    // The buffer does not shrink here, and only the requested bytes are cleared. A pointer from an
    // earlier call must not be used afterwards.
    BYTE* Zeroed(size_t bytes) {
        if (m_bytes.size() < bytes) m_bytes.resize(bytes);
        std::memset(m_bytes.data(), 0, bytes);
        return m_bytes.data();
    }
    void Trim() {
        // Swapping with an empty vector releases the memory, which clear() would not be sure to
        // do.
        if (m_bytes.size() > kKept) std::vector<BYTE>().swap(m_bytes);
    }

private:
    static constexpr size_t kKept = 256 * 1024;
    std::vector<BYTE> m_bytes;
};

CoverageBuffer& ThreadCoverage() {
    static thread_local CoverageBuffer buffer;
    return buffer;
}

// Overlapping glyphs keep the larger coverage of each pixel. Taking the
// larger value twice changes nothing, so a row is covered by whole vectors
// whose last one may overlap the one before (glyph rows are short).
inline void MaxInto(BYTE* to, const BYTE* from, int n) {
#if defined(__SSE2__)
    if (n >= 16) {
        auto step = [&](int x) {
            __m128i* at = reinterpret_cast<__m128i*>(to + x);
            _mm_storeu_si128(at, _mm_max_epu8(_mm_loadu_si128(at),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x))));
        };
        // Whole vectors first, then one that ends exactly at n: for n = 20 they start at 0 and 4.
        for (int x = 0; x + 16 <= n; x += 16) step(x);
        step(n - 16);
        return;
    }
    if (n >= 8) {
        auto step = [&](int x) {
            __m128i* at = reinterpret_cast<__m128i*>(to + x);
            _mm_storel_epi64(at, _mm_max_epu8(_mm_loadl_epi64(at),
                                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + x))));
        };
        // Two half vectors cover 8 to 15 bytes: for n = 11 they start at 0 and 3.
        step(0);
        step(n - 8);
        return;
    }
#endif
    for (int x = 0; x < n; ++x) to[x] = std::max(to[x], from[x]);
}

// Renders a run into a coverage mask of (width x cell height), baseline at
// ascent; only the rows [rowFirst, rowEnd) of the cell are rendered and held.
Coverage RenderRun(FontFace& ff, const LOGFONTW& lf, const WCHAR* text, int count, const int* dx, int width,
                   int rowFirst = 0, int rowEnd = INT_MAX) {
    Coverage cov;
    cov.width = std::max(width, 0);
    const int cellHeight = ff.ascent + ff.descent;
    // The rows asked for are cut to the cell, so a caller may pass any range; the defaults give
    // the whole cell.
    cov.top = std::clamp(rowFirst, 0, cellHeight);
    cov.height = std::clamp(rowEnd, cov.top, cellHeight) - cov.top;
    // data stays null here, and the zero height keeps callers' row loops from touching it.
    if (cov.width == 0 || cov.height == 0) {
        cov.height = 0;
        return cov;
    }
    cov.data = ThreadCoverage().Zeroed(static_cast<size_t>(cov.width) * cov.height);
    const int first = cov.top, end = cov.top + cov.height;
    int pen = 0;
    int i = 0;
    while (i < count) {
        const int start = i;
        const char32_t c = NextChar(text, count, i);
        int advance;
        if (ff.face) {
            const Glyph& g = ff.GlyphFor(c);
            // Glyph row y falls on cell row ascent - g.top + y. With ascent 12 and top 9, row 0
            // lands on 3, so a band starting at row 5 skips the first two glyph rows.
            const int y0 = std::max(0, first - (ff.ascent - g.top));
            const int y1 = std::min(g.rows, end - (ff.ascent - g.top));
            // A glyph that reaches left of the run loses those columns: pen + g.left = -2 starts
            // at column 2. The right side is cut to the mask in the same way.
            const int x0 = std::max(0, -(pen + g.left));
            const int x1 = std::min(g.width, cov.width - (pen + g.left));
            const int at = pen + g.left;
            for (int y = y0; y < y1 && x0 < x1; ++y)
                MaxInto(&cov.At(at + x0, ff.ascent - g.top + y),
                        g.coverage.data() + static_cast<size_t>(y) * g.width + x0, x1 - x0);
            advance = g.advance;
        } else {
            advance = c < 0x20 ? 0 : ff.avgWidth;
            // Without a face a character is a filled box above the baseline, with a free column on
            // either side.
            for (int y = std::max(1, first); y < std::min(ff.ascent, end); ++y)
                for (int x = pen + 1; x < std::min(pen + advance - 1, cov.width); ++x) cov.At(x, y) = 255;
        }
        // Caller spacing replaces the glyph's own advance. It is given per UTF-16 unit, so both
        // entries of a surrogate pair are added, and dx must hold count entries.
        if (dx) {
            advance = 0;
            for (int k = start; k < i; ++k) advance += dx[k];
        }
        pen += advance;
    }
    // Lines span the full width of the mask and are cut to the rows it holds.
    auto line = [&](int y0, int thickness) {
        for (int y = std::max(y0, first); y < std::min(y0 + thickness, end); ++y)
            std::memset(&cov.At(0, y), 255, static_cast<size_t>(cov.width));
    };
    // Half the thickness is taken off to centre the line on the underline position.
    if (lf.lfUnderline) line(ff.ascent + ff.underlinePos - ff.underlineThickness / 2, ff.underlineThickness);
    if (lf.lfStrikeOut) line(ff.ascent - ff.ascent / 3, ff.underlineThickness);
    return cov;
}

// Rounds tenths of a degree to the nearest quarter turn: 449 gives 0, 450 gives 1, and 3200 wraps
// to 0. Negative angles are first brought into one full turn, so -900 gives 3.
int QuarterTurns(LONG escapement) {
    LONG e = escapement % 3600;
    if (e < 0) e += 3600;
    return static_cast<int>(((e + 450) / 900) % 4);
}

// Maps coverage pixel (u, v) to a device pixel, the run's box placed with its
// unrotated top-left at (x, y) and turned about that point.
inline POINT Place(int turns, int x, int y, int u, int v) {
    // Where an axis runs backwards, one more is subtracted, because a pixel covers the unit beside
    // its coordinate: after one turn (0, 0) falls on (x, y - 1), the lowest row of its box.
    switch (turns) {
    case 1: return POINT{x + v, y - 1 - u};
    case 2: return POINT{x - 1 - u, y - 1 - v};
    case 3: return POINT{x - 1 - v, y + u};
    default: return POINT{x + u, y + v};
    }
}

// The half-open box around the pixels that Place produces for a w by h run. The two must stay in
// step, because DrawRun decides from this box whether and where text shows.
RECT PlacedBox(int turns, int x, int y, int w, int h) {
    switch (turns) {
    case 1: return RECT{x, y - w, x + h, y};
    case 2: return RECT{x - w, y - h, x, y};
    case 3: return RECT{x - h, y, x, y + w};
    default: return RECT{x, y, x + w, y + h};
    }
}

// The text colour at coverage alpha over a pixel (raw values of the bitmap).
DWORD Mixed(const Bitmap& bm, COLORREF color, DWORD underRaw, BYTE alpha) {
    // Mixing is done on 8-bit channels and then packed again, so it works for any mask layout.
    // Adding 127 rounds to the nearest value: 255 over 0 at alpha 128 gives 128.
    const COLORREF under = bm.ToColor(underRaw);
    auto mix = [&](int a, int b) { return (a * alpha + b * (255 - alpha) + 127) / 255; };
    return bm.FromColor(RGB(mix(GetRValue(color), GetRValue(under)), mix(GetGValue(color), GetGValue(under)),
                            mix(GetBValue(color), GetBValue(under))));
}

void Blend(Bitmap& bm, int x, int y, COLORREF color, DWORD colorRaw, BYTE alpha) {
    if (alpha == 0) return;
    if (alpha == 255 || bm.bpp <= 8) {
        // Palette bitmaps get no mixed colours: a pixel covered by half or more takes the text
        // colour, and a fainter one stays as it is.
        if (alpha >= 128 || bm.bpp > 8) bm.SetRaw(x, y, colorRaw);
        return;
    }
    bm.SetRaw(x, y, Mixed(bm, color, bm.GetRaw(x, y), alpha));
}

// Mixed for RGB565 pixels, the same arithmetic without the general masks.
inline DWORD Mixed565(COLORREF color, DWORD under, BYTE alpha) {
    const DWORD r5 = (under >> 11) & 0x1F, g6 = (under >> 5) & 0x3F, b5 = under & 0x1F;
    // Repeats the top bits as Expand does, and the return below cuts the low bits as Compress
    // does, so the result equals Mixed.
    const int r = static_cast<int>((r5 << 3) | (r5 >> 2)), g = static_cast<int>((g6 << 2) | (g6 >> 4)),
              b = static_cast<int>((b5 << 3) | (b5 >> 2));
    auto mix = [&](int a, int c) { return static_cast<DWORD>((a * alpha + c * (255 - alpha) + 127) / 255); };
    return ((mix(GetRValue(color), r) >> 3) << 11) | ((mix(GetGValue(color), g) >> 2) << 5) |
           (mix(GetBValue(color), b) >> 3);
}

// The fast rows have these field positions built in, so another 16-bit layout must not reach them.
bool IsRgb565(const Bitmap& bm) {
    return bm.bpp == 16 && bm.masks[0] == 0xF800 && bm.masks[1] == 0x07E0 && bm.masks[2] == 0x001F;
}

// Blends n coverage values in the text colour over n RGB565 pixels. The
// blend is Mixed565's for every coverage: 0 gives the ground back and 255
// the text colour, so eight pixels go at once without a case for either.
void BlendRow565(BYTE* pixels, const BYTE* coverage, int n, COLORREF color) {
    // Shared by both loops: the vector loop stops at the last full eight, and the plain one goes
    // on from there, or does all pixels without SSE2.
    int u = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i inkR = _mm_set1_epi16(static_cast<short>(GetRValue(color)));
    const __m128i inkG = _mm_set1_epi16(static_cast<short>(GetGValue(color)));
    const __m128i inkB = _mm_set1_epi16(static_cast<short>(GetBValue(color)));
    const __m128i full = _mm_set1_epi16(255), half = _mm_set1_epi16(127), one = _mm_set1_epi16(1);
    const __m128i six = _mm_set1_epi16(0x3F), five = _mm_set1_epi16(0x1F);
    for (; u + 8 <= n; u += 8) {
        const __m128i cover = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(coverage + u));
        // The load clears the upper eight bytes, which therefore compare equal to zero; all
        // sixteen bits are set exactly when the eight coverage values are zero.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(cover, zero)) == 0xFFFF) continue;   // nothing of the text here
        // Coverage is widened to 16 bits, because its products with colour values do not fit in a
        // byte.
        const __m128i a = _mm_unpacklo_epi8(cover, zero);
        const __m128i rest = _mm_sub_epi16(full, a);
        __m128i* at = reinterpret_cast<__m128i*>(pixels + static_cast<ptrdiff_t>(u) * 2);
        const __m128i under = _mm_loadu_si128(at);
        const __m128i r5 = _mm_srli_epi16(under, 11);
        const __m128i g6 = _mm_and_si128(_mm_srli_epi16(under, 5), six);
        const __m128i b5 = _mm_and_si128(under, five);
        // (ink * a + ground * (255 - a) + 127) / 255 in 16 bits: the sum stays below
        // 65536 and (x + 1 + (x >> 8)) >> 8 is x / 255 over that range.
        auto mix = [&](__m128i ink, __m128i ground) {
            // The two weights add up to 255, so the largest sum is 255 * 255 + 127 = 65152. The
            // low halves of the products are therefore enough, and the shifts must be unsigned.
            const __m128i x =
                _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(ink, a), _mm_mullo_epi16(ground, rest)), half);
            return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
        };
        const __m128i r = mix(inkR, _mm_or_si128(_mm_slli_epi16(r5, 3), _mm_srli_epi16(r5, 2)));
        const __m128i g = mix(inkG, _mm_or_si128(_mm_slli_epi16(g6, 2), _mm_srli_epi16(g6, 4)));
        const __m128i b = mix(inkB, _mm_or_si128(_mm_slli_epi16(b5, 3), _mm_srli_epi16(b5, 2)));
        // Shifting right and then left clears the low bits that have no place in the field, so the
        // channels cannot run into each other.
        const __m128i packed = _mm_or_si128(
            _mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(r, 3), 11), _mm_slli_epi16(_mm_srli_epi16(g, 2), 5)),
            _mm_srli_epi16(b, 3));
        _mm_storeu_si128(at, packed);
    }
#endif
    for (; u < n; ++u) {
        if (!coverage[u]) continue;
        BYTE* p = pixels + static_cast<ptrdiff_t>(u) * 2;
        WORD pixel;
        std::memcpy(&pixel, p, 2);
        pixel = static_cast<WORD>(Mixed565(color, pixel, coverage[u]));
        std::memcpy(p, &pixel, 2);
    }
}

// Upright text on a 16-bit bitmap, row by row. RGB565 rows blend eight
// pixels at a time; other layouts keep each coverage value's blend over the
// pixel last met until another ground comes (the ground under text is
// mostly one colour).
void Blend16(Bitmap& bm, const Coverage& cov, int x, int y, int rowFirst, int rowEnd, int columnFirst,
             int columnEnd, const RECT& area, COLORREF color, DWORD colorRaw) {
    // Columns and rows count from the run's own corner, so the device limits are moved by x and y.
    // These bounds are the only clipping; the loops below write without a test.
    const int u0 = std::max({columnFirst, 0, static_cast<int>(area.left) - x});
    const int u1 = std::min({columnEnd, cov.width, static_cast<int>(area.right) - x});
    const int v0 = std::max({rowFirst, cov.top, static_cast<int>(area.top) - y});
    const int v1 = std::min({rowEnd, cov.top + cov.height, static_cast<int>(area.bottom) - y});
    if (u0 >= u1) return;
    if (IsRgb565(bm)) {
        for (int v = v0; v < v1; ++v)
            BlendRow565(bm.Row(y + v) + static_cast<ptrdiff_t>(x + u0) * 2, cov.Row(v) + u0, u1 - u0, color);
        return;
    }
    // It matches no pixel, so the first one met starts generation 1, and the zeros in stamp count
    // as out of date.
    DWORD ground = 0x10000;   // no 16-bit value
    DWORD mixed[256];
    // An entry of mixed is valid if its stamp equals the current generation. A new ground thus
    // drops all 256 entries by one increment, without clearing them.
    unsigned stamp[256] = {};
    unsigned generation = 0;
    // Every pixel of the span goes through the table (coverage 0 keeps the
    // ground, 255 is the text colour), which spares the loop branches it
    // could not predict on the edges of the glyphs.
    for (int v = v0; v < v1; ++v) {
        BYTE* row = bm.Row(y + v) + static_cast<ptrdiff_t>(x) * 2;
        const BYTE* c = cov.Row(v);
        for (int u = u0; u < u1; ++u) {
            const BYTE a = c[u];
            BYTE* p = row + static_cast<ptrdiff_t>(u) * 2;
            WORD pixel;
            std::memcpy(&pixel, p, 2);
            const DWORD under = pixel;
            if (under != ground) {
                ground = under;
                ++generation;
                // The two ends are set directly, so uncovered pixels keep their exact value and
                // fully covered ones take the exact text colour.
                mixed[0] = under;
                mixed[255] = colorRaw;
                stamp[0] = stamp[255] = generation;
            }
            // A blend is worked out the first time its coverage turns up on this ground, and
            // looked up after that.
            if (stamp[a] != generation) {
                stamp[a] = generation;
                mixed[a] = Mixed(bm, color, under, a);
            }
            pixel = static_cast<WORD>(mixed[a]);
            std::memcpy(p, &pixel, 2);
        }
    }
}

// Draws a run at device point (x, y) = the unrotated box's top-left.
// width is the run's advance: the sum of dx, else its measured width.
void DrawRun(DC& d, FontFace& ff, const LOGFONTW& lf, int x, int y, const WCHAR* text, int count, const int* dx,
             int width, const RECT& area, bool opaqueBackground) {
    if (!d.s.bitmap) return;
    Bitmap& bm = *d.s.bitmap;
    // Leave room for glyphs that overhang the last advance (italics, bold).
    const int overhang = (ff.slanted || ff.emboldened) ? ff.ascent / 4 + 1 : 0;
    // The angle is brought to quarter turns, and Place and PlacedBox must both get this same
    // value.
    const int turns = QuarterTurns(lf.lfEscapement);
    const int cellHeight = ff.ascent + ff.descent;
    // Only the part of the run inside the area is rendered (a scrolled band
    // often shows a few rows of it, or none).
    RECT visible;
    const bool shows = IntersectRects(visible, PlacedBox(turns, x, y, width + overhang, cellHeight), area);
    int rowFirst = 0, rowEnd = cellHeight, columnFirst = 0, columnEnd = width + overhang;
    // Only for upright text do mask rows and columns match those of the device. A turned run is
    // rendered whole and clipped pixel by pixel below.
    if (shows && turns == 0) {
        rowFirst = visible.top - y;
        rowEnd = visible.bottom - y;
        columnFirst = visible.left - x;
        columnEnd = visible.right - x;
    }
    Coverage cov;
    if (shows) cov = RenderRun(ff, lf, text, count, dx, width + overhang, rowFirst, rowEnd);
    if (opaqueBackground) {
        // The background covers the advance width without the overhang. It has to be painted
        // before the blending, which reads the ground under the glyphs.
        const RECT box = PlacedBox(turns, x, y, width, cellHeight);
        RECT paint;
        if (IntersectRects(paint, box, area)) {
            const DWORD raw = bm.FromColor(d.s.bkColor);
            for (int yy = paint.top; yy < paint.bottom; ++yy)
                for (int xx = paint.left; xx < paint.right; ++xx) bm.SetRaw(xx, yy, raw);
        }
    }
    if (!shows) return;
    const COLORREF color = d.s.textColor & 0xFFFFFF;
    const DWORD colorRaw = bm.FromColor(color);
    // The mask may hold fewer rows and columns than were asked for, and reading beyond it would
    // leave the buffer.
    rowFirst = std::max(rowFirst, cov.top);
    rowEnd = std::min(rowEnd, cov.top + cov.height);
    columnEnd = std::min(columnEnd, cov.width);
    if (turns == 0 && bm.bpp == 16) {
        Blend16(bm, cov, x, y, rowFirst, rowEnd, columnFirst, columnEnd, area, color, colorRaw);
    } else {
        for (int v = std::max(rowFirst, 0); v < rowEnd; ++v) {
            for (int u = std::max(columnFirst, 0); u < columnEnd; ++u) {
                const BYTE a = cov.At(u, v);
                if (!a) continue;
                const POINT p = Place(turns, x, y, u, v);
                // The clip is tested after turning, since the area is given in device coordinates.
                if (p.x < area.left || p.x >= area.right || p.y < area.top || p.y >= area.bottom) continue;
                Blend(bm, p.x, p.y, color, colorRaw, a);
            }
        }
    }
    // Must stay after the last use of cov, whose pixels may be released here.
    ThreadCoverage().Trim();
}

FontFace* FaceOf(DC& d) {
    // A DC without a font gets the default one for good, so callers may read d.s.font once this
    // returns. Call it with the text lock held.
    if (!d.s.font) d.s.font = DefaultFont();
    return Realise(*d.s.font);
}

}  // namespace

}  // namespace platform::gdi

using namespace platform::gdi;

HFONT CreateFontIndirectW(const LOGFONTW* font) {
    if (!font) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto f = std::make_shared<Font>();
    f->logfont = *font;
    // The caller's name may fill the whole array, so the last place is made a terminator. No font
    // file is opened until the font is first used.
    f->logfont.lfFaceName[LF_FACESIZE - 1] = 0;
    return reinterpret_cast<HFONT>(Register(f));
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* tm) {
    auto d = LookupDC(dc);
    if (!d || !tm) return FALSE;
    std::lock_guard<std::mutex> guard(TextLock());
    FontFace& ff = *FaceOf(*d);
    // Read only after FaceOf, which makes sure that a font is set.
    const LOGFONTW& lf = d->s.font->logfont;
    *tm = TEXTMETRICW{};
    tm->tmAscent = ff.ascent;
    tm->tmDescent = ff.descent;
    tm->tmHeight = ff.ascent + ff.descent;
    tm->tmInternalLeading = ff.internalLeading;
    tm->tmExternalLeading = 0;
    tm->tmAveCharWidth = ff.avgWidth;
    tm->tmMaxCharWidth = ff.maxWidth;
    // A weight of 0 leaves the choice open and is reported as normal.
    tm->tmWeight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
    tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFFFC;
    tm->tmDefaultChar = 0x1F;
    tm->tmBreakChar = 0x20;
    tm->tmItalic = lf.lfItalic;
    tm->tmUnderlined = lf.lfUnderline;
    tm->tmStruckOut = lf.lfStrikeOut;
    tm->tmPitchAndFamily = 0x06;   // variable pitch, TrueType
    tm->tmCharSet = lf.lfCharSet;
    return TRUE;
}

int GetTextFaceW(HDC dc, int count, WCHAR* face) {
    auto d = LookupDC(dc);
    if (!d || !d->s.font) return 0;
    // This is the name that was asked for, even if another face was loaded in its place.
    const WCHAR* name = d->s.font->logfont.lfFaceName[0] ? d->s.font->logfont.lfFaceName : kDefaultFace;
    // Without a buffer the length includes the terminator; with one, the returned length leaves it
    // out.
    if (!face) return static_cast<int>(wcslen(name)) + 1;
    if (count <= 0) return 0;
    wcsncpy(face, name, static_cast<size_t>(count - 1));
    // wcsncpy adds no terminator when it cuts the name short.
    face[count - 1] = 0;
    return static_cast<int>(wcslen(face));
}

BOOL GetTextExtentPoint32W(HDC dc, const WCHAR* text, int count, SIZE* size) {
    auto d = LookupDC(dc);
    if (!d || !size || count < 0 || (count > 0 && !text)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(TextLock());
    FontFace& ff = *FaceOf(*d);
    size->cx = Measure(ff, text, count, nullptr);
    // The height is that of the cell and does not depend on the text, so an empty string has it
    // too.
    size->cy = ff.ascent + ff.descent;
    return TRUE;
}

BOOL GetTextExtentExPointW(HDC dc, const WCHAR* text, int count, int maxExtent, int* fit, int* dx, SIZE* size) {
    auto d = LookupDC(dc);
    if (!d || count < 0 || (count > 0 && !text)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(TextLock());
    FontFace& ff = *FaceOf(*d);
    std::vector<int> ends;
    const int total = Measure(ff, text, count, &ends);
    if (fit) {
        // Counts the leading units that end within maxExtent: ends of 5, 12 and 20 with a limit of
        // 12 give 2. Both units of a surrogate pair have the same end, so they are counted or left
        // out together.
        int n = 0;
        while (n < count && ends[n] <= maxExtent) ++n;
        *fit = n;
    }
    if (dx)
        for (int i = 0; i < count; ++i) dx[i] = ends[i];
    if (size) *size = SIZE{total, ff.ascent + ff.descent};
    return TRUE;
}

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, const WCHAR* text, UINT count, const int* dx) {
    auto d = LookupDC(dc);
    if (!d || !d->s.bitmap) return FALSE;
    if (count > 0 && !text) return FALSE;
    RECT area = d->DrawArea();
    if (rect) {
        const POINT a = d->ToDevice(rect->left, rect->top), b = d->ToDevice(rect->right, rect->bottom);
        const RECT r{a.x, a.y, b.x, b.y};
        // The fill comes before the test for an empty string, so a call without text can be used
        // to paint a rectangle.
        if (options & ETO_OPAQUE) {
            RECT paint;
            if (IntersectRects(paint, r, area)) {
                Bitmap& bm = *d->s.bitmap;
                const DWORD raw = bm.FromColor(d->s.bkColor);
                for (int yy = paint.top; yy < paint.bottom; ++yy)
                    for (int xx = paint.left; xx < paint.right; ++xx) bm.SetRaw(xx, yy, raw);
            }
        }
        // If nothing overlaps, area becomes empty and the run below draws nothing.
        if (options & ETO_CLIPPED) IntersectRects(area, area, r);
    }
    if (count == 0) return TRUE;
    std::lock_guard<std::mutex> guard(TextLock());
    FontFace& ff = *FaceOf(*d);
    const LOGFONTW& lf = d->s.font->logfont;
    const int n = static_cast<int>(count);
    int width = 0;
    // Caller spacing decides the width, in agreement with the pen movement in RenderRun.
    if (dx) for (int k = 0; k < n; ++k) width += dx[k];
    else width = Measure(ff, text, n, nullptr);
    // Reference point from the alignment, in the run's own (unrotated) frame.
    int du = 0, dv = 0;
    const UINT align = d->s.textAlign;
    // TA_CENTER includes the bit of TA_RIGHT, and TA_BASELINE that of TA_BOTTOM, so the wider
    // values must be compared in full and tested first.
    if ((align & TA_CENTER) == TA_CENTER) du = -width / 2;
    else if (align & TA_RIGHT) du = -width;
    if ((align & TA_BASELINE) == TA_BASELINE) dv = -ff.ascent;
    else if (align & TA_BOTTOM) dv = -(ff.ascent + ff.descent);
    const int turns = QuarterTurns(lf.lfEscapement);
    POINT p = d->ToDevice(x, y);
    // The offsets are turned just as Place turns pixels: after one quarter turn the run goes up
    // the screen, so a shift along the text changes y and one across it changes x.
    switch (turns) {
    case 1: p.x += dv; p.y -= du; break;
    case 2: p.x -= du; p.y -= dv; break;
    case 3: p.x -= dv; p.y += du; break;
    default: p.x += du; p.y += dv; break;
    }
    DrawRun(*d, ff, lf, p.x, p.y, text, n, dx, width, area, d->s.bkMode == OPAQUE);
    return TRUE;
}

BOOL TextOutW(HDC dc, int x, int y, const WCHAR* text, int count) {
    // Refused before the conversion, which would turn -1 into a huge unsigned count.
    if (count < 0) return FALSE;
    return ExtTextOutW(dc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

// ---- DrawText -------------------------------------------------------------------

namespace {

struct Line {
    std::u16string text;
    // Filled in at the end of Layout, once the text of the line is final.
    int width = 0;
};

bool IsBreak(WCHAR c) { return c == u'\r' || c == u'\n'; }

// Removes the '&' prefix marks ("&&" stays as one '&').
std::u16string StripPrefix(const std::u16string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'&') {
            // The second '&' is skipped along with the first, so it cannot start another prefix. A
            // single '&' at the end is dropped.
            if (i + 1 < s.size() && s[i + 1] == u'&') out += u'&', ++i;
            continue;
        }
        out += s[i];
    }
    return out;
}

std::u16string ExpandTabs(const std::u16string& s, FontFace& ff) {
    (void)ff;
    std::u16string out;
    // A tab turns into the same run of spaces wherever it stands in the line.
    for (WCHAR c : s) {
        if (c == u'\t') out += u"        ";
        else out += c;
    }
    return out;
}

int Width(FontFace& ff, const std::u16string& s) { return Measure(ff, s.data(), static_cast<int>(s.size()), nullptr); }

std::u16string Ellipsize(FontFace& ff, const std::u16string& s, int maxWidth) {
    static const std::u16string dots = u"...";
    if (Width(ff, s) <= maxWidth) return s;
    const int dotsWidth = Width(ff, dots);
    std::vector<int> ends;
    // ends gives the width of each prefix, so the cut is found without measuring again.
    Measure(ff, s.data(), static_cast<int>(s.size()), &ends);
    // With dots 9 wide, a limit of 30 and ends of 8, 16 and 24, two units are kept, because 24 + 9
    // is too much. If none fits, the dots stand alone, even where they are wider than the limit.
    size_t keep = 0;
    while (keep < s.size() && ends[keep] + dotsWidth <= maxWidth) ++keep;
    // Never cut a surrogate pair.
    if (keep > 0 && keep < s.size() && s[keep] >= 0xDC00 && s[keep] < 0xE000) --keep;
    return s.substr(0, keep) + dots;
}

// Splits the text into paragraphs at line breaks, wraps them if asked, and measures the results.
// The caller holds the text lock, because measuring may render glyphs.
std::vector<Line> Layout(FontFace& ff, const std::u16string& text, UINT format, int maxWidth) {
    std::vector<std::u16string> paragraphs;
    if (format & DT_SINGLELINE) {
        // Breaks are taken out and nothing is put in their place, so the words on either side
        // join.
        std::u16string one;
        for (WCHAR c : text)
            if (!IsBreak(c)) one += c;
        paragraphs.push_back(std::move(one));
    } else {
        std::u16string cur;
        for (size_t i = 0; i < text.size(); ++i) {
            const WCHAR c = text[i];
            if (c == u'\r' || c == u'\n') {
                paragraphs.push_back(cur);
                cur.clear();
                // A carriage return followed by a line feed is one break, not two.
                if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
                continue;
            }
            cur += c;
        }
        // Added even when empty, so empty text still has one line and a break at the end opens
        // another.
        paragraphs.push_back(cur);
    }
    std::vector<Line> lines;
    // DT_SINGLELINE wins over DT_WORDBREAK.
    const bool wrap = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE);
    for (auto& para : paragraphs) {
        if (!wrap || Width(ff, para) <= maxWidth) {
            lines.push_back(Line{std::move(para), 0});
            continue;
        }
        // Break at spaces; a word wider than the line stays whole (unless the
        // caller asked for edit-control breaking).
        size_t start = 0;
        while (start < para.size()) {
            // npos marks that no space has been met yet on this line.
            size_t lineEnd = start, lastSpace = std::u16string::npos;
            std::u16string candidate;
            size_t i = start;
            while (i < para.size()) {
                const size_t next = i + 1;
                const std::u16string trial = para.substr(start, next - start);
                // The first character is taken even if it is too wide, so a line is not empty and
                // the loop comes to an end.
                if (Width(ff, trial) > maxWidth && i > start) break;
                // Noted after the width test, so a break here leaves a piece that fits. With
                // characters 1 wide and a limit of 7, "aaa bb cc" breaks at index 6 into "aaa bb"
                // and "cc".
                if (para[i] == u' ') lastSpace = i;
                i = next;
            }
            if (i >= para.size()) {
                lineEnd = para.size();
            } else if (lastSpace != std::u16string::npos && lastSpace > start) {
                lineEnd = lastSpace;
            } else if (format & DT_EDITCONTROL) {
                // Edit-control breaking cuts the word before the first character that does not
                // fit.
                lineEnd = i;
            } else {
                // Whole word, past the edge.
                lineEnd = para.find(u' ', i);
                if (lineEnd == std::u16string::npos) lineEnd = para.size();
            }
            std::u16string piece = para.substr(start, lineEnd - start);
            while (!piece.empty() && piece.back() == u' ') piece.pop_back();
            lines.push_back(Line{std::move(piece), 0});
            // lineEnd lies past start in all four cases, so the paragraph gets shorter each time.
            // The spaces at the break are skipped and do not indent the next line.
            start = lineEnd;
            while (start < para.size() && para[start] == u' ') ++start;
        }
    }
    for (auto& l : lines) {
        // Measured only now, because the wrapping above has trimmed the spaces at the line ends.
        l.width = Width(ff, l.text);
        // Each line that is too wide is shortened, not just the last, and then measured again for
        // the alignment.
        if ((format & DT_END_ELLIPSIS) && l.width > maxWidth) {
            l.text = Ellipsize(ff, l.text, maxWidth);
            l.width = Width(ff, l.text);
        }
    }
    return lines;
}

}  // namespace

int DrawTextW(HDC dc, const WCHAR* text, int count, RECT* rect, UINT format) {
    auto d = LookupDC(dc);
    if (!d || !rect || !text) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative count means that the text ends with a terminator.
    const int n = count < 0 ? static_cast<int>(wcslen(text)) : count;
    std::u16string s(text, static_cast<size_t>(n));
    if (format & DT_EXPANDTABS) {
        // The lock is released at the end of this block, because it is taken again below and
        // cannot be held twice.
        std::lock_guard<std::mutex> guard(TextLock());
        s = ExpandTabs(s, *FaceOf(*d));
    }
    if (!(format & DT_NOPREFIX)) s = StripPrefix(s);

    // Held until the return, as the layout and the drawing both use ff and its glyphs.
    std::unique_lock<std::mutex> guard(TextLock());
    FontFace& ff = *FaceOf(*d);
    const LOGFONTW lf = d->s.font->logfont;
    const int lineHeight = ff.ascent + ff.descent;
    const int maxWidth = rect->right - rect->left;
    std::vector<Line> lines = Layout(ff, s, format, maxWidth);
    int widest = 0;
    for (auto& l : lines) widest = std::max(widest, l.width);
    const int total = lineHeight * static_cast<int>(lines.size());

    // Only measures: the left and top of the rectangle stay, and the right edge may move in or out
    // to fit the widest line.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + widest;
        rect->bottom = rect->top + total;
        return total;
    }
    int y = rect->top;
    if (format & DT_SINGLELINE) {
        if (format & DT_BOTTOM) y = rect->bottom - lineHeight;
        else if (format & DT_VCENTER) y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
    }
    RECT area = d->DrawArea();
    if (!(format & DT_NOCLIP)) {
        const POINT a = d->ToDevice(rect->left, rect->top), b = d->ToDevice(rect->right, rect->bottom);
        // Lines that do not fit are cut at the rectangle unless DT_NOCLIP is given.
        IntersectRects(area, area, RECT{a.x, a.y, b.x, b.y});
    }
    const bool opaque = d->s.bkMode == OPAQUE;
    const int top = y;
    for (const auto& l : lines) {
        int x = rect->left;
        // For a line wider than the rectangle the offset turns negative, so centred text sticks
        // out on both sides.
        if (format & DT_RIGHT) x = rect->right - l.width;
        else if (format & DT_CENTER) x = rect->left + (maxWidth - l.width) / 2;
        const POINT p = d->ToDevice(x, y);
        // An empty line draws nothing but still takes up its height.
        if (!l.text.empty())
            DrawRun(*d, ff, lf, p.x, p.y, l.text.data(), static_cast<int>(l.text.size()), nullptr, l.width, area,
                    opaque);
        y += lineHeight;
    }
    return (format & (DT_VCENTER | DT_BOTTOM)) && (format & DT_SINGLELINE) ? (y - rect->top) : (y - top);
}
