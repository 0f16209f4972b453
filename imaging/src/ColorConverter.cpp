/*
 * Creates a dithering converter for kind 1 or a nearest-colour converter for kind 2; another kind
 * or failed allocation gives FALSE and a null pointer.
 */
#include "imaging/ColorConverter.h"

#include <new>

#include "imaging/DitherConverter.h"
#include "imaging/NearestColorConverter.h"

BOOL CreateColorConverter(ColorConverter** converter, int kind, ImageAbortCallback abort)
{
    if (!converter) return FALSE;
    *converter = nullptr;
    if (kind == 1) *converter = new (std::nothrow) DitherConverter(abort);
    else if (kind == 2) *converter = new (std::nothrow) NearestColorConverter(abort);
    return *converter != nullptr;
}
