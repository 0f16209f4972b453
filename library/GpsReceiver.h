#pragma once
// The current position from the GPS intermediate driver, and the text form
// of positions in degrees, minutes and seconds.
#include "platform/types.h"

class GpsReceiver {
public:
    GpsReceiver() = default;
    ~GpsReceiver() { Close(); }

    HRESULT Open(DWORD timeoutMs);
    void Close();
    // Blocks until a valid fix with satellites arrives or the time-out ends.
    HRESULT GetPosition(double position[2], DWORD timeoutMs);

    double GetLatitude() const { return m_latitude; }
    double GetLongitude() const { return m_longitude; }
    bool IsOpen() const { return m_device != nullptr; }

    GpsReceiver(const GpsReceiver&) = delete;
    GpsReceiver& operator=(const GpsReceiver&) = delete;

private:
    double m_latitude = 0;
    double m_longitude = 0;
    HANDLE m_device = nullptr;
};

// "N 47° 30' 0.00'' E 8° 15' 0.00''"; buffer of at least 64 characters.
WCHAR* FormatGpsPosition(const double position[2], WCHAR* buffer);
// 1 when every hemisphere letter found is followed by a coordinate.
BOOL ParseGpsPosition(double position[2], const WCHAR* text);
