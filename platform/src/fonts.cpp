/*
 * Reports the installed outline fonts to a GDI font callback. ScalableFamilies asks Fontconfig for
 * scalable faces and reduces them to sorted family names in UTF-8. EnumFontsW converts each name
 * to UTF-16, drops those that are too long or do not fit the requested face, and passes the rest
 * on. The callback learns the name and fixed general values; the remaining metrics stay zero.
 */
#include "platform/fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/src/gdi_internal.h"
#include "platform/utf.h"
#include "platform/wstring.h"

namespace {

// Family names of the scalable TrueType and OpenType (CFF) faces, sorted, once each.
std::vector<std::string> ScalableFamilies() {
    std::vector<std::string> families;
    if (!platform::FontconfigReady()) return families;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, FC_FONTFORMAT, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, fields);
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8* family = nullptr;
        FcChar8* format = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch || !family) continue;
        if (FcPatternGetString(set->fonts[i], FC_FONTFORMAT, 0, &format) != FcResultMatch || !format) continue;
        const std::string kind(reinterpret_cast<const char*>(format));
        if (kind != "TrueType" && kind != "CFF") continue;
        families.emplace_back(reinterpret_cast<const char*>(family));
    }
    // Strings from FcPatternGetString belong to the patterns, so they had to be copied before the
    // set is destroyed.
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(fields);
    FcPatternDestroy(pattern);
    std::sort(families.begin(), families.end());
    // unique removes only neighbouring duplicates and therefore relies on the sort.
    families.erase(std::unique(families.begin(), families.end()), families.end());
    return families;
}

}  // namespace

int EnumFontsW(HDC, const WCHAR* face, FONTENUMPROCW proc, LPARAM data) {
    if (!proc) return 0;
    int answer = 1;
    for (const std::string& family : ScalableFamilies()) {
        const std::u16string name = platform::Utf8ToUtf16(family.data(), family.size());
        if (name.size() >= LF_FACESIZE) continue;   // not a name a LOGFONT can hold
        // A null or empty face lets all families through.
        if (face && *face && _wcsicmp(face, name.c_str()) != 0) continue;
        LOGFONTW font{};
        font.lfWeight = FW_NORMAL;
        font.lfOutPrecision = 3;   // OUT_STROKE_PRECIS: an outline font
        font.lfQuality = 0;
        std::memcpy(font.lfFaceName, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
        TEXTMETRICW metrics{};
        metrics.tmWeight = FW_NORMAL;
        answer = proc(&font, &metrics, TRUETYPE_FONTTYPE, data);
        // A zero from the callback ends the listing and becomes the return value.
        if (!answer) break;
    }
    return answer;
}
