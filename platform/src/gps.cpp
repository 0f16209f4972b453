/*
 * Turns NMEA text into a position record that callers poll through a handle. Sentences arrive from
 * a file replayed during open, from a gpsd socket read on the device's own thread, or by injection
 * into the registered devices. All three routes end in Apply, which checks the sentence, updates
 * the record under the device's lock and signals the caller's event. GPSGetPosition copies that
 * record out, dropping the valid bits of values that are too old. Closing unregisters the device
 * first, then joins its thread, then gives up the handle.
 */
#include "platform/gps.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/registry.h"
#include "platform/threads.h"
#include "platform/utf.h"

namespace {

// NMEA "ddmm.mmmm" (latitude, hemisphere N or S, at most 90 degrees) or
// "dddmm.mmmm" (longitude, E or W, at most 180 degrees), in degrees.
bool ParseNmeaCoordinate(const std::string& value, const std::string& hemisphere, bool latitude, double* out)
{
    if (value.empty() || hemisphere.size() != 1) return false;
    char* end = nullptr;
    double raw = std::strtod(value.c_str(), &end);
    // The end pointer must reach the last character, so trailing junk fails. Writing the test as
    // !(raw >= 0) also turns away NaN, and the upper bound turns away infinity.
    if (end != value.c_str() + value.size() || !(raw >= 0) || raw >= 18100) return false;
    // The last two digits before the point are whole minutes: "4807.038" gives 48 degrees and
    // 7.038 minutes, so 48 + 7.038 / 60 = 48.1173.
    double degrees = std::floor(raw / 100);
    double minutes = raw - degrees * 100;
    if (minutes >= 60) return false;
    double result = degrees + minutes / 60;
    if (result > (latitude ? 90 : 180)) return false;
    char h = hemisphere[0];
    if (h != (latitude ? 'N' : 'E') && h != (latitude ? 'S' : 'W')) return false;
    if (h == 'S' || h == 'W') result = -result;
    *out = result;
    return true;
}

// Keeps empty fields so that positions stay fixed: "a,,b" gives "a", "" and "b". There is always
// at least one field, which lets Apply read f[0] without a check.
std::vector<std::string> SplitFields(const std::string& body)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t comma = body.find(',', start);
        fields.push_back(body.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return fields;
        start = comma + 1;
    }
}

// The body between '$' and '*' when the checksum matches; empty otherwise.
std::string CheckedBody(const char* sentence)
{
    std::string line(sentence);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    size_t dollar = line.find('$');
    size_t star = line.rfind('*');
    // Exactly two characters must follow the star. In "$A*41" the star is at index 2 and the
    // length is 5.
    if (dollar == std::string::npos || star == std::string::npos || star < dollar || star + 3 != line.size())
        return {};
    // The checksum is the XOR of the bytes strictly between '$' and '*'; for "$A*41" that is 0x41,
    // the code of 'A'.
    unsigned sum = 0;
    for (size_t i = dollar + 1; i < star; ++i) sum ^= static_cast<unsigned char>(line[i]);
    char* end = nullptr;
    std::string hex = line.substr(star + 1);
    unsigned long stated = std::strtoul(hex.c_str(), &end, 16);
    if (*end || stated != sum) return {};
    return line.substr(dollar + 1, star - dollar - 1);
}

class GpsDevice : public platform::KernelObject {
public:
    explicit GpsDevice(HANDLE event) : m_event(event) {}

    // Returns false only when the sentence is rejected as a whole. A sentence that reports no fix,
    // or of an unused kind, still returns true.
    bool Apply(const char* sentence)
    {
        std::string body = CheckedBody(sentence);
        // A failed checksum arrives here as an empty body and is rejected by the same test.
        if (body.size() < 6) return false;
        std::vector<std::string> f = SplitFields(body);
        // Matching the last three letters ignores the talker prefix, so "GPGGA" and "GNGGA" are
        // both handled as "GGA".
        std::string kind = f[0].size() >= 5 ? f[0].substr(f[0].size() - 3) : std::string();
        std::lock_guard<std::mutex> lock(m_lock);
        DWORD now = GetTickCount();
        if (kind == "GGA" && f.size() >= 10) {
            int quality = std::atoi(f[6].c_str());
            double lat = 0, lon = 0;
            // Both coordinates are parsed into locals before anything is stored, so a bad
            // longitude can't leave a new latitude beside an old longitude.
            if (quality > 0 && ParseNmeaCoordinate(f[2], f[3], true, &lat) && ParseNmeaCoordinate(f[4], f[5], false, &lon)) {
                SetPosition(lat, lon, now);
                m_record.dwSatelliteCount = static_cast<DWORD>(std::atoi(f[7].c_str()));
                m_satellitesTime = now;
                m_record.dwValidFields |= GPS_VALID_SATELLITE_COUNT;
                if (!f[9].empty()) {
                    m_record.flAltitudeWRTSeaLevel = std::strtof(f[9].c_str(), nullptr);
                    m_record.dwValidFields |= GPS_VALID_ALTITUDE_WRT_SEA_LEVEL;
                }
                m_record.FixQuality = quality == 2 ? GPS_FIX_QUALITY_DGPS : GPS_FIX_QUALITY_GPS;
            } else {
                LoseFix();
            }
        } else if (kind == "RMC" && f.size() >= 7) {
            double lat = 0, lon = 0;
            if (f[2] == "A" && ParseNmeaCoordinate(f[3], f[4], true, &lat) && ParseNmeaCoordinate(f[5], f[6], false, &lon))
                SetPosition(lat, lon, now);
            else
                LoseFix();
        } else {
            return true;  // a sentence this receiver does not use
        }
        // Signalled on a lost fix too, so a waiting caller learns of it. The record is already
        // updated by then.
        if (m_event) SetEvent(m_event);
        return true;
    }

    void Fill(GPS_POSITION* out, DWORD maximumAge)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        GPS_POSITION copy = m_record;
        DWORD now = GetTickCount();
        // Unsigned subtraction stays right when the tick counter wraps: a stamp of 0xFFFFFFF0 read
        // at 0x10 gives an age of 32. Only the copy loses its bits, so a later call with a larger
        // maximumAge can still get the position.
        if (now - m_positionTime > maximumAge) copy.dwValidFields &= ~(GPS_VALID_LATITUDE | GPS_VALID_LONGITUDE);
        if (now - m_satellitesTime > maximumAge) copy.dwValidFields &= ~GPS_VALID_SATELLITE_COUNT;
        // The caller's own version and size fields survive the whole-struct assignment below.
        copy.dwVersion = out->dwVersion;
        copy.dwSize = out->dwSize;
        *out = copy;
    }

    void StartServer(const std::string& host, const std::string& port)
    {
        m_thread = std::thread([this, host, port] { RunServer(host, port); });
    }

    // The flag must be set before the join, or the reader would keep looping. Calling it again is
    // harmless, as the thread is no longer joinable; the destructor relies on that after
    // GPSCloseDevice.
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }

    ~GpsDevice() override { Stop(); }

private:
    void SetPosition(double lat, double lon, DWORD now)
    {
        m_record.dblLatitude = lat;
        m_record.dblLongitude = lon;
        m_record.dwValidFields |= GPS_VALID_LATITUDE | GPS_VALID_LONGITUDE;
        m_positionTime = now;
    }
    void LoseFix()
    {
        m_record.dwValidFields &= ~(GPS_VALID_LATITUDE | GPS_VALID_LONGITUDE | GPS_VALID_SATELLITE_COUNT);
        m_record.dwSatelliteCount = 0;
        m_record.FixQuality = GPS_FIX_QUALITY_UNKNOWN;
    }

    // Reads NMEA lines from gpsd until stopped; every wait is bounded so
    // that a close ends the thread promptly.
    void RunServer(const std::string& host, const std::string& port)
    {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) return;
        int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool connected = fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) == 0;
        freeaddrinfo(found);
        static const char kWatch[] = "?WATCH={\"enable\":true,\"nmea\":true};\n";
        // The terminating NUL is not sent. MSG_NOSIGNAL makes a closed peer show up as a failed
        // send instead of a SIGPIPE that could end the process.
        if (!connected || send(fd, kWatch, sizeof kWatch - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof kWatch - 1)) {
            if (fd >= 0) close(fd);
            return;
        }
        std::string pending;
        char buffer[1024];
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            // The 50 ms timeout bounds how long the loop goes without looking at m_stop.
            int ready = poll(&p, 1, 50);
            if (ready < 0) break;
            if (ready == 0) continue;
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            pending.append(buffer, static_cast<size_t>(n));
            size_t newline;
            // One recv may hold several lines or part of one. Complete lines are consumed here,
            // and the unfinished tail waits in pending for the next read.
            while ((newline = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, newline);
                pending.erase(0, newline + 1);
                // gpsd also sends JSON replies on this connection; they don't start with '$' and
                // are skipped.
                if (!line.empty() && line[0] == '$') Apply(line.c_str());
            }
            if (pending.size() > 4096) pending.clear();  // no sentence is that long
        }
        close(fd);
    }

    HANDLE m_event;
    // Guards m_record and the two time stamps, which the reader thread, injection and
    // GPSGetPosition may touch at once.
    std::mutex m_lock;
    GPS_POSITION m_record{};
    DWORD m_positionTime = 0;
    DWORD m_satellitesTime = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

std::mutex g_devicesLock;
// Non-owning pointers, so a device must be erased before its last reference goes. When both locks
// are needed, g_devicesLock is taken before a device's m_lock.
std::set<GpsDevice*> g_devices;

std::u16string ReadSetting(const WCHAR* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\GPS", 0, 0, &key) != ERROR_SUCCESS) return {};
    WCHAR value[MAX_PATH] = {};
    // Holding back one character leaves the zeroed last element in place, so the value is
    // terminated even if the stored data is not.
    DWORD size = sizeof value - sizeof(WCHAR);
    DWORD type = 0;
    LONG result = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ) return {};
    return std::u16string(value);
}

void PlayFile(GpsDevice* device, const WCHAR* path)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    // The cap is tested before each read, so replay stops growing the text at about 1 MiB.
    while (text.size() < (1u << 20) && ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        text.append(buffer, read);
    CloseHandle(file);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline is still played.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty()) device->Apply(line.c_str());
        start = end + 1;
    }
}

}  // namespace

HANDLE GPSOpenDevice(HANDLE newLocationData, HANDLE, const WCHAR*, DWORD)
{
    std::u16string file = ReadSetting(u"NmeaFile");
    std::u16string server = ReadSetting(u"GpsdServer");
    if (!file.empty() && GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
    auto device = std::make_shared<GpsDevice>(newLocationData);
    if (!server.empty()) {
        std::string address = platform::Utf16ToUtf8(server.c_str(), server.size());
        // Splitting at the last colon lets the host contain colons: "::1:2947" gives "::1" and
        // "2947".
        size_t colon = address.rfind(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == address.size()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        device->StartServer(address.substr(0, colon), address.substr(colon + 1));
    }
    {
        std::lock_guard<std::mutex> lock(g_devicesLock);
        g_devices.insert(device.get());
    }
    // The replay finishes before the handle is returned, so the first GPSGetPosition can already
    // see its result.
    if (!file.empty()) PlayFile(device.get(), file.c_str());
    return platform::MakeHandle(device);
}

DWORD GPSGetPosition(HANDLE handle, GPS_POSITION* position, DWORD maximumAge, DWORD)
{
    auto device = platform::LookupHandleAs<GpsDevice>(handle);
    // Fill writes a whole GPS_POSITION, so a smaller stated size is refused.
    if (!device || !position || position->dwVersion != GPS_VERSION_1 || position->dwSize < sizeof(GPS_POSITION))
        return ERROR_INVALID_PARAMETER;
    device->Fill(position, maximumAge);
    return ERROR_SUCCESS;
}

DWORD GPSCloseDevice(HANDLE handle)
{
    auto device = platform::LookupHandleAs<GpsDevice>(handle);
    if (!device) return ERROR_INVALID_PARAMETER;
    {
        std::lock_guard<std::mutex> lock(g_devicesLock);
        g_devices.erase(device.get());
    }
    // Runs after g_devicesLock is released, so waiting for the reader doesn't hold up other opens,
    // closes or injections.
    device->Stop();
    CloseHandle(handle);
    return ERROR_SUCCESS;
}

namespace platform {
bool InjectGpsSentence(const char* sentence)
{
    // Checked once up front, so the result doesn't depend on the devices: a valid sentence returns
    // true even when none is open.
    if (!sentence || CheckedBody(sentence).empty()) return false;
    std::lock_guard<std::mutex> lock(g_devicesLock);
    for (GpsDevice* device : g_devices) device->Apply(sentence);
    return true;
}
}  // namespace platform
