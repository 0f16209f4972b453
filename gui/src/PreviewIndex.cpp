/*
 * Maps a pointer position to an entry of an index strip and builds the bold, optionally rotated
 * font for a face name.
 */
#include "gui/PreviewIndex.h"

#include "platform/wstring.h"

int PreviewIndex::HitTest(POINT point, const RECT& strip, int* entry) {
    *entry = -1;
    if (point.y < strip.top) return kToTop;
    if (point.y >= strip.bottom) return kToEnd;
    const int k = EntryAt(point.y, strip);
    if (k < 0) return 0;
    *entry = k;
    OnHit(k);
    return kToEntry;
}

HFONT PreviewIndex::MakeFont(const WCHAR* face, int height, int escapement) {
    LOGFONTW lf{};
    // A negative lfHeight makes GDI match the character height instead of the cell height.
    lf.lfHeight = -height;
    lf.lfEscapement = escapement;
    lf.lfOrientation = escapement;
    lf.lfWeight = FW_BOLD;
    lf.lfQuality = 6;
    if (face) lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
    return CreateFontIndirectW(&lf);
}
