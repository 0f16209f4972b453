/*
 * Writes sizes and file times as short texts into buffers of the caller. Sizes are scaled by whole
 * powers of 1024 with integer arithmetic. Both date functions share the time conversion and the
 * date part, and the longer one appends the time behind the date.
 */
#include "base/SizeAndDate.h"

#include "platform/clock.h"
#include "platform/locale.h"
#include "platform/wstring.h"

int FormatFileSize(WCHAR* buffer, DWORD value, int startUnit) {
    DWORD whole = value;
    DWORD fraction = 0;
    int unit = startUnit;
    // The comparison is strict, so exactly 1024 stays "1024b" and exactly 0x100000 becomes
    // "1024k".
    if (value > 0x100000) {
        whole = value / 0x100000;
        fraction = (value / 1024) % 1024;
        unit += 2;
    } else if (value > 1024) {
        whole = value / 1024;
        fraction = value % 1024;
        unit += 1;
    }
    // Keeps the index inside the four unit letters for whatever startUnit was passed.
    if (unit > 3) unit = 3;
    if (unit < 0) unit = 0;
    const WCHAR letter = u"bkMG"[unit];
    if (whole < 100 && fraction != 0) {
        const int digits = whole < 10 ? 2 : 1;
        // Decimals are cut off, not rounded, so they never carry into the whole part. 1536 bytes
        // give whole 1, fraction 512 and 512 * 100 / 1024 = 50, hence "1.50k"; 10752 bytes give 10
        // and 5, hence "10.5k".
        const DWORD decimals = digits == 2 ? fraction * 100 / 1024 : fraction * 10 / 1024;
        return swprintf(buffer, 16, u"%d.%0*d%c", static_cast<int>(whole), digits,
                        static_cast<int>(decimals), letter);
    }
    return swprintf(buffer, 16, u"%d%c", static_cast<int>(whole), letter);
}

namespace {

// The file time as a system time, local when asked and possible.
bool ToSystemTime(const FILETIME* time, BOOL toLocal, SYSTEMTIME* out) {
    FILETIME ft = *time;
    FILETIME local;
    // When the local conversion fails, the unconverted time is used.
    if (toLocal && FileTimeToLocalFileTime(&ft, &local)) ft = local;
    return FileTimeToSystemTime(&ft, out) != 0;
}

void FormatDatePart(const SYSTEMTIME& st, WCHAR* buffer) {
    if (GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buffer, 20) == 0)
        swprintf(buffer, 20, u"%02d/%02d/%02d", st.wDay, st.wMonth, st.wYear - 1900);
}

}  // namespace

WCHAR* FormatFileDate(const FILETIME* time, WCHAR* buffer, BOOL toLocal) {
    buffer[0] = 0;
    SYSTEMTIME st;
    if (!time || !ToSystemTime(time, toLocal, &st)) return buffer;
    FormatDatePart(st, buffer);
    return buffer;
}

WCHAR* FormatFileDateTime(const FILETIME* time, WCHAR* buffer, BOOL toLocal) {
    buffer[0] = 0;
    SYSTEMTIME st;
    // A zero time means 1 January 1601 and would otherwise be shown as that date.
    if (!time || (time->dwLowDateTime == 0 && time->dwHighDateTime == 0) ||
        !ToSystemTime(time, toLocal, &st))
        return buffer;
    FormatDatePart(st, buffer);
    size_t length = wcslen(buffer);
    // The blank overwrites the terminator. At most 19 date characters, the blank and 9 for the
    // time with its terminator make 29, within the 30 asked for.
    buffer[length++] = u' ';
    if (GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &st, nullptr, buffer + length, 9) == 0)
        swprintf(buffer + length, 9, u"%02d:%02d", st.wHour, st.wMinute);
    return buffer;
}
