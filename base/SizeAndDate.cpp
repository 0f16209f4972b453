#include "base/SizeAndDate.h"

#include "platform/wstring.h"

int FormatFileSize(WCHAR* buffer, DWORD value, int startUnit) {
    DWORD whole = value;
    DWORD fraction = 0;
    int unit = startUnit;
    if (value > 0x100000) {
        whole = value / 0x100000;
        fraction = (value / 1024) % 1024;
        unit += 2;
    } else if (value > 1024) {
        whole = value / 1024;
        fraction = value % 1024;
        unit += 1;
    }
    if (unit > 3) unit = 3;
    if (unit < 0) unit = 0;
    const WCHAR letter = u"bkMG"[unit];
    if (whole < 100 && fraction != 0) {
        const int digits = whole < 10 ? 2 : 1;
        const DWORD decimals = digits == 2 ? fraction * 100 / 1024 : fraction * 10 / 1024;
        return swprintf(buffer, 16, u"%d.%0*d%c", static_cast<int>(whole), digits,
                        static_cast<int>(decimals), letter);
    }
    return swprintf(buffer, 16, u"%d%c", static_cast<int>(whole), letter);
}
