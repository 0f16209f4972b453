#include "browser/MapDisplay.h"

#include "library/ImageItem.h"
#include "platform/wstring.h"

void FormatPositionText(double latitude, double longitude, WCHAR* out, int capacity) {
    if (!out || capacity < 1) return;
    if (swprintf(out, static_cast<size_t>(capacity), u"%f,%f", latitude, longitude) < 0) out[0] = 0;
}

bool FormatMapLink(const WCHAR* positionText, WCHAR* out, int capacity) {
    if (!out || capacity < 1) return false;
    WCHAR host[64];
    GetMapHost(host, 64);
    const int n = swprintf(out, static_cast<size_t>(capacity), u"http://%s/gps.asp?q=%s", host,
                           positionText ? positionText : u"");
    if (n < 0 || n >= capacity) {
        out[0] = 0;
        return false;
    }
    return true;
}
