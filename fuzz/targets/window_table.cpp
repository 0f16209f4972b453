// The device-wide table of top-level windows ("windows" in the runtime
// directory), which every program of the device writes: whatever its bytes,
// this program lists, finds and publishes windows without fault. Input: the
// file's first bytes (the header, then 1024-byte slots); a slot whose word at
// 60 has bit 0 set is given this process's id and start time, so that it
// counts as a live program's window. Listed windows have texts within their
// bounds and come topmost first; a published window is found and listed once.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/Fuzz.h"
#include "fuzz/support/ScratchDevice.h"
#include "platform/runtime.h"
#include "platform/src/liveprocess.h"
#include "platform/src/windowtable.h"

namespace {

namespace wt = platform::windowtable;
constexpr size_t kHeader = 1024, kRecord = 1024;
constexpr size_t kSize = kHeader + wt::kSlots * kRecord;
constexpr uint32_t kTopmost = 0x00000008;

void Put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* at, uint64_t v) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> Header() {
    std::vector<uint8_t> file(kHeader, 0);
    Put32(file.data(), 0x42545753);
    Put32(file.data() + 4, 1);
    Put32(file.data() + 8, wt::kSlots);
    return file;
}

std::vector<uint8_t> Slot(uint32_t handle, uint32_t exStyle, int64_t z, const std::u16string& title) {
    std::vector<uint8_t> r(kRecord, 0);
    Put32(r.data(), handle);
    Put32(r.data() + 28, exStyle);
    Put64(r.data() + 48, static_cast<uint64_t>(z));
    r[56] = 4;
    const char16_t cls[] = u"Wnd1";
    for (int i = 0; i < 4; ++i) r[64 + 2 * i] = static_cast<uint8_t>(cls[i]);
    r[58] = static_cast<uint8_t>(title.size());
    for (size_t i = 0; i < title.size(); ++i) r[320 + 2 * i] = static_cast<uint8_t>(title[i]);
    r[60] = 1;   // live
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kHeader + 16 * kRecord) return -1;
    fuzz::UseScratchDevice();
    std::vector<uint8_t> file(kSize, 0);
    std::memcpy(file.data(), data, size);
    const pid_t self = ::getpid();
    for (size_t slot = 0; slot < wt::kSlots; ++slot) {
        uint8_t* r = file.data() + kHeader + slot * kRecord;
        if (r[60] & 1) {
            Put32(r + 4, static_cast<uint32_t>(self));
            Put64(r + 8, platform::OwnStartTime());
        }
    }
    // Through the mapping every user of the table shares: the file is written in place.
    wt::List();
    const std::string path = platform::DeviceRuntimeDirectory() + "/windows";
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0) __builtin_trap();
    if (::pwrite(fd, file.data(), file.size(), 0) != static_cast<ssize_t>(file.size())) __builtin_trap();
    ::close(fd);

    const std::vector<platform::TopLevelEntry> listed = wt::List();
    for (size_t i = 0; i < listed.size(); ++i) {
        const platform::TopLevelEntry& e = listed[i];
        if (!e.handle || e.className.size() > wt::kClassChars || e.title.size() > wt::kTitleChars) __builtin_trap();
        if (i > 0 && (listed[i - 1].exStyle & kTopmost) == 0 && (e.exStyle & kTopmost) != 0) __builtin_trap();
        platform::TopLevelEntry found;
        if (!wt::Find(e.handle, &found)) __builtin_trap();
    }
    wt::Foreground();
    const uint32_t above = listed.empty() ? 0 : listed.front().handle;
    const uint32_t below = listed.size() < 2 ? 0 : listed.back().handle;
    platform::TopLevelEntry mine;
    mine.handle = 0x7FFF0001;
    mine.className = u"FuzzWindow";
    mine.title = std::u16string(400, u't');
    for (platform::ZMove move : {platform::ZMove::Top, platform::ZMove::Bottom, platform::ZMove::Between}) {
        if (!wt::Publish(mine, move, above, below)) continue;   // a full table takes no more
        int seen = 0;
        for (const platform::TopLevelEntry& e : wt::List()) seen += e.handle == mine.handle;
        if (seen != 1 || !wt::Find(mine.handle, nullptr)) __builtin_trap();
    }
    platform::TopLevelEntry previous;
    wt::SetForeground(mine.handle, &previous);
    wt::RemoveAllOwn();
    if (wt::Find(mine.handle, nullptr)) __builtin_trap();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    std::vector<uint8_t> two = Header();
    for (const auto& slot : {Slot(0x100, 0, 1 << 16, u"Mail"), Slot(0x200, kTopmost, 2 << 16, u"Keyboard")})
        two.insert(two.end(), slot.begin(), slot.end());
    seeds.Add("two-windows", two);
    std::vector<uint8_t> extremes = Header();
    Put64(extremes.data() + 16, static_cast<uint64_t>(INT64_MAX));
    Put64(extremes.data() + 24, static_cast<uint64_t>(INT64_MIN));
    for (const auto& slot : {Slot(0x300, 0, INT64_MAX, u"a"), Slot(0x400, 0, INT64_MIN, u"b")})
        extremes.insert(extremes.end(), slot.begin(), slot.end());
    seeds.Add("extreme-z", extremes);
}
