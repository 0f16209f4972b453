// The GPS driver stand-in reading NMEA sentences: the input is the sentence
// file the "NmeaFile" setting names, played when the device opens (the gpsd
// server's lines go through the same sentence reader). A position marked
// valid must lie on the globe.
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/support/Fuzz.h"
#include "platform/files.h"
#include "platform/gps.h"
#include "platform/registry.h"
#include "platform/testing/NmeaSentence.h"

namespace {

// The static's initialiser runs on the first call only, so the device root and the "NmeaFile"
// setting are in place before any device is opened; later calls just return the host path.
const std::string& TrackFile()
{
    static const std::string path = [] {
        const std::string root = fuzz::ScratchDirectory() + "/device";
        ::mkdir(root.c_str(), 0700);
        platform::SetDeviceRoot(root);
        HKEY key = nullptr;
        // This is the device's name for the same file that the function returns as a host path.
        // sizeof counts bytes with the terminator, as REG_SZ data should: 11 characters and a NUL
        // make 24 bytes.
        static const WCHAR kPath[] = u"\\track.nmea";
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\GPS", 0, nullptr, 0, 0, nullptr, &key, nullptr) !=
                ERROR_SUCCESS ||
            RegSetValueExW(key, u"NmeaFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(kPath), sizeof kPath) !=
                ERROR_SUCCESS)
            __builtin_trap();
        RegCloseKey(key);
        return root + "/track.nmea";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16)) return -1;
    // Opening with "wb" empties the file, so no tail of a longer earlier input remains. It must be
    // closed before GPSOpenDevice, or buffered bytes could still be missing when the sentences are
    // played.
    std::FILE* f = std::fopen(TrackFile().c_str(), "wb");
    if (!f) __builtin_trap();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    HANDLE device = GPSOpenDevice(nullptr, nullptr, nullptr, 0);
    if (!device) __builtin_trap();
    GPS_POSITION p{};
    p.dwVersion = GPS_VERSION_1;
    p.dwSize = sizeof p;
    // The call must succeed whatever the sentences hold; an unusable position may show only in
    // dwValidFields, which is why the ranges below are tested just for fields marked valid.
    if (GPSGetPosition(device, &p, 3000, 0) != ERROR_SUCCESS) __builtin_trap();
    // NaN compares false with everything, so the range test alone would let it through; isfinite
    // catches it.
    if (p.dwValidFields & GPS_VALID_LATITUDE)
        if (!std::isfinite(p.dblLatitude) || std::fabs(p.dblLatitude) > 90) __builtin_trap();
    if (p.dwValidFields & GPS_VALID_LONGITUDE)
        if (!std::isfinite(p.dblLongitude) || std::fabs(p.dblLongitude) > 180) __builtin_trap();
    GPSCloseDevice(device);
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds)
{
    // Angles are degrees and minutes run together: 4807.038,N is 48 + 7.038/60, about 48.117
    // degrees.
    seeds.Add("fix", platform::testing::NmeaSentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,") +
                         platform::testing::NmeaSentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"));
    // The first sentence gives a position, then the second reports fix quality 0, so a fix is
    // followed by its loss.
    seeds.Add("lost", platform::testing::NmeaSentence("GPRMC,1,A,3330.000,S,15115.000,W,,,230394,,") +
                          platform::testing::NmeaSentence("GPGGA,123520,4807.038,N,01131.000,E,0,00,,,M,,M,,"));
    // Status V marks the position void. The raw sentence's characters XOR to 0F, not the 00 it
    // states, so it also brings a wrong checksum.
    seeds.Add("void", platform::testing::NmeaSentence("GPRMC,1,V,3352.000,S,15112.000,W,,,230394,,") + "$GPGGA,garbage*00\r\n");
}
