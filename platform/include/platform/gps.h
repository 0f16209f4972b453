#pragma once
// The GPS intermediate driver: an opened device delivers the newest position
// record and signals the caller's event when new location data arrives.
//
// This stand-in takes NMEA 0183 sentences ($..GGA, $..RMC with valid
// checksums) from the source the setting names: under HKEY_LOCAL_MACHINE
// "Software\GPS" the string "NmeaFile" (a device path; the file is played
// once when the device opens) or "GpsdServer" ("host:port" of a gpsd server,
// asked to send NMEA). Tests also push sentences to every open device with
// platform::InjectGpsSentence. Latitude, longitude and the satellite count
// are marked valid only while the receiver reports a fix.

#include "platform/types.h"

#define GPS_VERSION_1 1
#define GPS_MAX_SATELLITES 12

#define GPS_VALID_UTC_TIME 0x00000001
#define GPS_VALID_LATITUDE 0x00000002
#define GPS_VALID_LONGITUDE 0x00000004
#define GPS_VALID_SPEED 0x00000008
#define GPS_VALID_HEADING 0x00000010
#define GPS_VALID_ALTITUDE_WRT_SEA_LEVEL 0x00000040
#define GPS_VALID_HORIZONTAL_DILUTION_OF_PRECISION 0x00000200
#define GPS_VALID_SATELLITE_COUNT 0x00000800

#define GPS_FIX_QUALITY_UNKNOWN 0
#define GPS_FIX_QUALITY_GPS 1
#define GPS_FIX_QUALITY_DGPS 2
#define GPS_FIX_UNKNOWN 0
#define GPS_FIX_2D 1
#define GPS_FIX_3D 2

// The position record; dwSize is sizeof(GPS_POSITION) (344 bytes, as on the device).
struct GPS_POSITION {
    DWORD dwVersion;
    DWORD dwSize;
    DWORD dwValidFields;
    DWORD dwFlags;
    SYSTEMTIME stUTCTime;
    double dblLatitude;
    double dblLongitude;
    float flSpeed;
    float flHeading;
    double dblMagneticVariation;
    float flAltitudeWRTSeaLevel;
    float flAltitudeWRTEllipsoid;
    DWORD FixQuality;
    DWORD FixType;
    DWORD SelectionType;
    float flPositionDilutionOfPrecision;
    float flHorizontalDilutionOfPrecision;
    float flVerticalDilutionOfPrecision;
    DWORD dwSatelliteCount;
    DWORD rgdwSatellitesUsedPRNs[GPS_MAX_SATELLITES];
    DWORD dwSatellitesInView;
    DWORD rgdwSatellitesInViewPRNs[GPS_MAX_SATELLITES];
    DWORD rgdwSatellitesInViewElevation[GPS_MAX_SATELLITES];
    DWORD rgdwSatellitesInViewAzimuth[GPS_MAX_SATELLITES];
    DWORD rgdwSatellitesInViewSignalToNoiseRatio[GPS_MAX_SATELLITES];
};
static_assert(sizeof(GPS_POSITION) == 344, "the position record is 344 bytes");

// Null with the last error set when no source is configured or it cannot be opened.
HANDLE GPSOpenDevice(HANDLE newLocationData, HANDLE deviceStateChange, const WCHAR* deviceName, DWORD flags);
// ERROR_SUCCESS; fields older than maximumAge ms lose their valid bits.
// ERROR_INVALID_PARAMETER for a bad handle or record version/size.
DWORD GPSGetPosition(HANDLE device, GPS_POSITION* position, DWORD maximumAge, DWORD flags);
DWORD GPSCloseDevice(HANDLE device);

namespace platform {
// Feeds one NMEA sentence (with or without its line break) to every open
// device, as if the receiver had sent it; false when its checksum is wrong.
bool InjectGpsSentence(const char* sentence);
}  // namespace platform
