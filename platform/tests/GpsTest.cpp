/*
 * Drives the GPS calls from two sources, an NMEA file and a gpsd server, both chosen by registry
 * values that must be written before the device is opened. The first test opens on a file, then
 * injects single sentences and reads the position back after each, so every step starts from the
 * fix the last one left. The second plays the server on a loopback socket in its own thread and
 * checks both the request it receives and the position that comes out.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/gps.h"
#include "platform/handles.h"
#include "platform/registry.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/testing/NmeaSentence.h"
#include "platform/threads.h"

namespace {

using platform::testing::NmeaSentence;

const std::string kFix = "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
const std::string kNoFix = "GPGGA,123520,4807.038,N,01131.000,E,0,00,,,M,,M,,";

class GpsTest : public DeviceTest {
protected:
    // The ASSERT macros return from the enclosing function, so they need one that returns void;
    // Read returns a value and therefore uses EXPECT.
    void SetSetting(const char16_t* name, const std::u16string& value)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\GPS", 0, nullptr, 0, 0, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The length is in bytes and includes the terminator: "\track.nmea" has 11 characters,
        // giving (11 + 1) * 2 = 24.
        ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * 2)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static GPS_POSITION Read(HANDLE device)
    {
        GPS_POSITION p{};
        // Version and size must be filled in before the call; a version of 2 is refused further
        // down.
        p.dwVersion = GPS_VERSION_1;
        p.dwSize = sizeof p;
        EXPECT_EQ(GPSGetPosition(device, &p, 3000, 0), static_cast<DWORD>(ERROR_SUCCESS));
        return p;
    }
    // Comparing the masked fields with kPlace demands both bits, comparing them with 0 demands
    // neither.
    static constexpr DWORD kPlace = GPS_VALID_LATITUDE | GPS_VALID_LONGITUDE;
};

TEST_F(GpsTest, FileSentencesGiveAValidFixAndLostFixesAreMarkedInvalid)
{
    // The malformed last line must leave the fix of the two sentences before it standing.
    Put("track.nmea", NmeaSentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W") + NmeaSentence(kFix) +
                          "$GPGGA,garbage*00\r\n");
    SetSetting(u"NmeaFile", u"\\track.nmea");
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE device = GPSOpenDevice(event, nullptr, nullptr, 0);
    ASSERT_NE(device, nullptr);
    // A zero timeout means the file's fix must already be signalled when the open returns.
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    GPS_POSITION p = Read(device);
    EXPECT_EQ(p.dwValidFields & kPlace, kPlace);
    // NMEA packs degrees and minutes together: 4807.038 is 48 + 7.038 / 60 = 48.1173.
    EXPECT_NEAR(p.dblLatitude, 48.1173, 1e-6);
    EXPECT_NEAR(p.dblLongitude, 11.516666, 1e-6);
    EXPECT_TRUE(p.dwValidFields & GPS_VALID_SATELLITE_COUNT);
    EXPECT_EQ(p.dwSatelliteCount, 8u);

    // A sentence with a wrong checksum changes nothing; one without a fix invalidates.
    EXPECT_FALSE(platform::InjectGpsSentence("$GPGGA,1,0000.000,N,00000.000,E,1,05,,,M,,M,,*00"));
    EXPECT_NEAR(Read(device).dblLatitude, 48.1173, 1e-6);
    EXPECT_TRUE(platform::InjectGpsSentence(NmeaSentence(kNoFix).c_str()));
    p = Read(device);
    EXPECT_EQ(p.dwValidFields & (kPlace | GPS_VALID_SATELLITE_COUNT), 0u);
    // Status V means no fix, even though coordinates are present.
    EXPECT_TRUE(platform::InjectGpsSentence(NmeaSentence("GPRMC,1,V,3352.000,S,15112.000,W,,,230394,,").c_str()));
    EXPECT_EQ(Read(device).dwValidFields & kPlace, 0u);
    EXPECT_TRUE(platform::InjectGpsSentence(NmeaSentence("GPRMC,1,A,3330.000,S,15115.000,W,,,230394,,").c_str()));
    p = Read(device);
    EXPECT_EQ(p.dwValidFields & kPlace, kPlace);
    // South and west come out negative: 3330.000,S is -(33 + 30 / 60) = -33.5.
    EXPECT_DOUBLE_EQ(p.dblLatitude, -33.5);
    EXPECT_DOUBLE_EQ(p.dblLongitude, -151.25);
    // Coordinates outside the globe, or with the other axis's hemisphere, are no fix.
    for (const char* body : {"GPRMC,1,A,9500.000,N,01000.000,E,,,230394,,", "GPRMC,1,A,1000.000,N,18500.000,E,,,230394,,",
                             "GPRMC,1,A,1000.000,E,01000.000,N,,,230394,,", "GPGGA,1,9001.000,S,01000.000,W,1,05,,,M,,M,,"}) {
        // Each round first restores a good fix, so the cleared bits can only come from the bad
        // sentence. That one is still accepted, as its checksum is right.
        EXPECT_TRUE(platform::InjectGpsSentence(NmeaSentence("GPRMC,1,A,3330.000,S,15115.000,W,,,230394,,").c_str()));
        EXPECT_TRUE(platform::InjectGpsSentence(NmeaSentence(body).c_str()));
        EXPECT_EQ(Read(device).dwValidFields & kPlace, 0u) << body;
    }
    // The limits themselves are valid: 9000.000 is exactly 90 degrees, while 9001.000 above is 90
    // + 1 / 60 and too far.
    EXPECT_TRUE(platform::InjectGpsSentence(NmeaSentence("GPRMC,1,A,9000.000,S,18000.000,W,,,230394,,").c_str()));
    p = Read(device);
    EXPECT_EQ(p.dwValidFields & kPlace, kPlace);
    EXPECT_DOUBLE_EQ(p.dblLatitude, -90);
    EXPECT_DOUBLE_EQ(p.dblLongitude, -180);

    GPS_POSITION wrong{};
    wrong.dwVersion = 2;
    wrong.dwSize = sizeof wrong;
    EXPECT_EQ(GPSGetPosition(device, &wrong, 3000, 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GPSCloseDevice(device), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(GPSCloseDevice(device), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(platform::InjectGpsSentence("no sentence"));
    CloseHandle(event);

    SetSetting(u"NmeaFile", u"\\missing.nmea");
    EXPECT_EQ(GPSOpenDevice(nullptr, nullptr, nullptr, 0), nullptr);
}

TEST_F(GpsTest, GpsdServerSendsNmeaAfterTheWatchRequest)
{
    int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left 0, so the system picks a free one and getsockname reads it back for the
    // setting.
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
    listen(server, 1);
    std::string request;
    std::thread peer([&] {
        int client = accept(server, nullptr, nullptr);
        char buffer[256];
        ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n > 0) request.assign(buffer, static_cast<size_t>(n));
        // The first line is JSON, not NMEA, and the device has to pass over it to reach the fix.
        std::string answer = "{\"class\":\"VERSION\"}\r\n" + NmeaSentence(kFix);
        send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        recv(client, buffer, sizeof buffer, 0);  // until the device closes
        close(client);
    });
    SetSetting(u"GpsdServer", u"127.0.0.1:" + [&] {
        std::string port = std::to_string(ntohs(address.sin_port));
        return std::u16string(port.begin(), port.end());
    }());
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE device = GPSOpenDevice(event, nullptr, nullptr, 0);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(WaitForSingleObject(event, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    GPS_POSITION p = Read(device);
    EXPECT_EQ(p.dwValidFields & kPlace, kPlace);
    EXPECT_NEAR(p.dblLatitude, 48.1173, 1e-6);
    // Closing the device ends the peer's last recv; joining before this would wait forever. The
    // request is read only after the join, when the thread no longer writes it.
    GPSCloseDevice(device);
    peer.join();
    close(server);
    CloseHandle(event);
    EXPECT_NE(request.find("?WATCH="), std::string::npos);
    EXPECT_NE(request.find("\"nmea\":true"), std::string::npos);
}

}  // namespace
