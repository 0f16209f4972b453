/*
 * Hashes narrow and wide names through one template, whose entry points differ only in character
 * type and case folding.
 */
#include "base/NameHash.h"

#include <type_traits>

namespace {

template <class Char>
UINT32 Hash33(const Char* text, bool foldCase) {
    UINT32 h = 0;
    if (!text) return 0;
    for (; *text; ++text) {
        // Widening through the unsigned type stops sign extension: byte 0xE9 adds 233, not a huge
        // value.
        UINT32 c = static_cast<UINT32>(static_cast<std::make_unsigned_t<std::remove_const_t<Char>>>(*text));
        if (foldCase && c >= 'a' && c <= 'z') c -= 'a' - 'A';
        h = h * 33u + c;
    }
    return h;
}

}  // namespace

UINT32 HashName(const WCHAR* name) { return Hash33(name, false); }
UINT32 HashNameAnsiNoCase(const char* name) { return Hash33(name, true); }
UINT32 HashNameNoCase(const WCHAR* name) { return Hash33(name, true); }
