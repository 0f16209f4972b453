/*
 * Reads the position from the platform's GPS driver and turns latitude and longitude pairs into
 * text and back. GetPosition opens the device on first use and polls it until a fix with
 * satellites arrives or the time is up; the device then stays open for later calls until Close.
 * The two text functions need no device. Throughout, index 0 is latitude, index 1 longitude, and
 * south and west are negative.
 */
#include "library/GpsReceiver.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/gps.h"
#include "platform/handles.h"
#include "platform/threads.h"
#include "platform/utf.h"
#include "platform/wstring.h"

namespace {

HRESULT LastErrorResult()
{
    // The error code can be 0 after a failure, and 0 would convert to S_OK; E_FAIL keeps it a
    // failure.
    DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

WCHAR* FormatDms(double value, WCHAR* out, size_t size)
{
    // 48.5125 gives 48, then 0.5125 * 60 = 30.75 gives 30, then 0.75 * 60 gives 45.00 seconds. The
    // casts cut toward zero, so the caller passes an absolute value.
    int d = static_cast<int>(value);
    int m = static_cast<int>((value - d) * 60);
    double s = ((value - d) * 60 - m) * 60;
    swprintf(out, size, u"%d\u00B0 %d' %.2f''", d, m, s);
    return out;
}

// One coordinate in the first of the accepted forms that matches it. The
// forms with blanks need at least one blank between the numbers, so that a
// decimal "12.5" is not taken for 12 degrees and .5 minutes.
bool ParseCoordinate(const WCHAR* text, double* out)
{
    std::string s;
    for (const WCHAR* p = text; *p && s.size() < 64; ++p) {
        if (*p == u'\u00B0') s += '\x01';   // one byte for the degree sign
        else if (*p < 0x80) s += static_cast<char>(*p);
        else s += '?';
    }
    const char* c = s.c_str();
    int d = 0, m = 0;
    float fm = 0, fs = 0;
    // The forms with three numbers come first, since the scans for two would also match their
    // beginning and drop the seconds. "12 30 36" gives 12 + 0.5 + 0.01 = 12.51.
    if (std::sscanf(c, "%d\x01%d'%f''", &d, &m, &fs) == 3 || std::sscanf(c, "%d,%d,%f", &d, &m, &fs) == 3 ||
        std::sscanf(c, "%d%*[ ]%d%*[ ]%f", &d, &m, &fs) == 3) {
        *out = d + m * (1.0 / 60) + fs * (1.0 / 3600);
        return true;
    }
    if (std::sscanf(c, "%d\x01%f'", &d, &fm) == 2 || std::sscanf(c, "%d,%f", &d, &fm) == 2 ||
        std::sscanf(c, "%d%*[ ]%f", &d, &fm) == 2) {
        *out = d + fm * (1.0 / 60);
        return true;
    }
    float decimal = 0;
    if (std::sscanf(c, "%f", &decimal) == 1 && decimal > 0.00001f) {
        *out = decimal;
        return true;
    }
    return false;
}

}  // namespace

HRESULT GpsReceiver::Open(DWORD timeoutMs)
{
    if (m_device) return S_OK;
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event) return LastErrorResult();
    m_device = GPSOpenDevice(event, nullptr, nullptr, 0);
    if (!m_device) {
        HRESULT result = LastErrorResult();
        CloseHandle(event);
        return result;
    }
    HRESULT result = S_OK;
    // The wait is for the driver's first location signal. On a timeout the device is closed again,
    // so a later call starts from a fresh open.
    if (WaitForSingleObject(event, timeoutMs) != WAIT_OBJECT_0) {
        Close();
        result = E_FAIL;
    }
    CloseHandle(event);
    return result;
}

void GpsReceiver::Close()
{
    if (m_device) GPSCloseDevice(m_device);
    m_device = nullptr;
}

HRESULT GpsReceiver::GetPosition(double position[2], DWORD timeoutMs)
{
    // Taken before Open, so the time spent opening counts against the limit of the polling loop.
    DWORD t0 = GetTickCount();
    if (!m_device) {
        HRESULT opened = Open(timeoutMs);
        if (opened != S_OK) return opened;
    }
    const DWORD kBoth = GPS_VALID_LATITUDE | GPS_VALID_LONGITUDE;
    for (;;) {
        GPS_POSITION record{};
        record.dwVersion = GPS_VERSION_1;
        record.dwSize = sizeof record;
        if (GPSGetPosition(m_device, &record, 3000, 0) == ERROR_SUCCESS && (record.dwValidFields & kBoth) == kBoth) {
            // Only what the record marks valid is used: a stale or missing
            // fix leaves the caller's position as it was.
            position[0] = record.dblLatitude;
            position[1] = record.dblLongitude;
            // Coordinates without a valid satellite count above 0 do not end the loop.
            if ((record.dwValidFields & GPS_VALID_SATELLITE_COUNT) && record.dwSatelliteCount != 0) {
                m_latitude = position[0];
                m_longitude = position[1];
                return S_OK;
            }
        }
        // Unsigned subtraction stays right when the tick count wraps, and testing after the
        // attempt gives even a limit of 0 one try.
        if (GetTickCount() - t0 >= timeoutMs) return E_FAIL;
        Sleep(10);
    }
}

// The buffer must hold 64 characters. 48.5 and -11.25 give N48° 30' 0.00'' W11° 15' 0.00''; the
// letter carries the sign.
WCHAR* FormatGpsPosition(const double position[2], WCHAR* buffer)
{
    WCHAR lat[30], lon[30];
    FormatDms(std::fabs(position[0]), lat, 30);
    FormatDms(std::fabs(position[1]), lon, 30);
    swprintf(buffer, 64, u"%s%s %s%s", position[0] >= 0 ? u"N" : u"S", lat, position[1] >= 0 ? u"E" : u"W", lon);
    return buffer;
}

BOOL ParseGpsPosition(double position[2], const WCHAR* text)
{
    if (!text) return FALSE;
    const WCHAR* letter = wcspbrk(text, u"NSEWnsew");
    if (!letter) return FALSE;
    for (int round = 0; round < 2 && letter; ++round) {
        double value = 0;
        // The number follows its letter: "N 48.5 W 11.25" sets 48.5 and -11.25. With a single
        // letter the other coordinate keeps its value.
        if (!ParseCoordinate(letter + 1, &value)) return FALSE;
        switch (*letter | 0x20) {
        case u'n': position[0] = value; break;
        case u's': position[0] = -value; break;
        case u'e': position[1] = value; break;
        default: position[1] = -value; break;
        }
        letter = wcspbrk(letter + 1, u"NSEWnsew");
    }
    return TRUE;
}
