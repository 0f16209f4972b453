// The "ids" table of the runtime directory:
//   header (64 bytes): magic "SIDS" (u32), version 1 (u32), the next block to
//                      look at (u32), zeros
//   4096 slots of 16 bytes: owner pid (u32), zero (u32), owner start time (u64)
// Block b holds the numbers kBase + b * kBlockSpan + 4 * i for i < kPerBlock.

#include "platform/src/deviceids.h"

#include <unistd.h>

#include <map>
#include <mutex>
#include <string>

#include "platform/runtime.h"
#include "platform/src/MappedTable.h"
#include "platform/src/littleendian.h"
#include "platform/src/liveprocess.h"

namespace {

constexpr uint32_t kMagic = 0x53444953;     // "SIDS"
constexpr uint32_t kBase = 0x20000000;
constexpr uint32_t kBlocks = 4096;
constexpr uint32_t kBlockSpan = 0x80000;
constexpr uint32_t kPerBlock = kBlockSpan / 4;
constexpr size_t kHeader = 64;
constexpr size_t kSlot = 16;
constexpr size_t kSize = kHeader + kBlocks * kSlot;
// Numbers made when no table can be used lie above every block.
constexpr uint32_t kFallbackBase = kBase + kBlocks * kBlockSpan;

// A process keeps the blocks it has counted in when it meets another device's
// table (a test that changes the device root), and claims them there too, so
// that the numbers it already uses stay unique. What is its own is only what
// it made: per block, how many numbers it has handed out. A block may be
// another process's in the new table, or have been a dead peer's there; the
// numbers that process made in it are not this one's.
struct Ids {
    std::mutex lock;
    std::map<uint32_t, uint32_t> made;          // block -> numbers handed out in it (its next index)
    std::map<std::string, platform::MappedTable*> claimedIn;   // tables where the blocks were claimed
    uint32_t current = UINT32_MAX;              // the block counted in now
    uint32_t fallback = kFallbackBase;
};

Ids& I() {
    static auto* ids = new Ids;   // lives for the whole process
    return *ids;
}

platform::MappedTable* Table(std::string* dir = nullptr) {
    const std::string runtime = platform::DeviceRuntimeDirectory();
    if (dir) *dir = runtime;
    return platform::MappedTable::At(runtime + "/ids", kSize, kMagic);
}

uint8_t* Slot(platform::MappedTable& t, uint32_t block) { return t.Data() + kHeader + block * kSlot; }

bool SlotFree(const uint8_t* slot, pid_t me, uint64_t myStart) {
    const pid_t pid = static_cast<pid_t>(platform::le::Get32(slot));
    const uint64_t start = platform::le::Get64(slot + 8);
    if (pid == 0) return true;
    if (pid == me) return start == myStart;
    return !platform::ProcessLives(pid, start);
}

void Own(uint8_t* slot, pid_t me, uint64_t myStart) {
    platform::le::Put32(slot, static_cast<uint32_t>(me));
    platform::le::Put32(slot + 4, 0);
    platform::le::Put64(slot + 8, myStart);
}

// Claims, in a table met for the first time, the blocks this process
// already counts in, so that no other process of that device gets them.
// A block that another process of that device holds already is left to it,
// and counting goes on in a new one.
void ClaimHeld(Ids& ids, platform::MappedTable& t, pid_t me, uint64_t myStart) {
    platform::MappedTable::Guard guard(t, true);
    for (const auto& [block, count] : ids.made) {
        uint8_t* slot = Slot(t, block);
        if (SlotFree(slot, me, myStart)) Own(slot, me, myStart);
        else if (block == ids.current) ids.current = UINT32_MAX;
    }
}

// A new block for this process: the first free one from the table's cursor on.
bool ClaimNew(Ids& ids, platform::MappedTable& t, pid_t me, uint64_t myStart) {
    platform::MappedTable::Guard guard(t, true);
    uint8_t* header = t.Data();
    const uint32_t cursor = platform::le::Get32(header + 8) % kBlocks;
    for (uint32_t n = 0; n < kBlocks; ++n) {
        const uint32_t block = (cursor + n) % kBlocks;
        if (ids.made.count(block)) continue;
        uint8_t* slot = Slot(t, block);
        const pid_t owner = static_cast<pid_t>(platform::le::Get32(slot));
        if (owner == me || !SlotFree(slot, me, myStart)) continue;
        Own(slot, me, myStart);
        platform::le::Put32(header + 8, (block + 1) % kBlocks);
        ids.made[block] = 0;
        ids.current = block;
        return true;
    }
    return false;
}

// The current device's table, where this process's blocks are claimed when
// it meets the table first.
platform::MappedTable* MeetTable(Ids& ids, pid_t me, uint64_t myStart) {
    std::string dir;
    platform::MappedTable* t = Table(&dir);
    if (!t) return nullptr;
    platform::MappedTable*& claimed = ids.claimedIn[dir];
    if (claimed != t) {
        ClaimHeld(ids, *t, me, myStart);
        claimed = t;
    }
    return t;
}

}  // namespace

namespace platform {

void ClaimDeviceWideIds() {
    Ids& ids = I();
    std::lock_guard<std::mutex> guard(ids.lock);
    if (!ids.made.empty()) MeetTable(ids, ::getpid(), OwnStartTime());
}

uint32_t NewDeviceWideId() {
    Ids& ids = I();
    std::lock_guard<std::mutex> guard(ids.lock);
    const pid_t me = ::getpid();
    const uint64_t myStart = OwnStartTime();
    if (MappedTable* t = MeetTable(ids, me, myStart)) {
        if (ids.current == UINT32_MAX || ids.made[ids.current] >= kPerBlock) ClaimNew(ids, *t, me, myStart);
    }
    if (ids.current != UINT32_MAX && ids.made[ids.current] < kPerBlock)
        return kBase + ids.current * kBlockSpan + 4 * ids.made[ids.current]++;
    const uint32_t value = ids.fallback;
    ids.fallback += 4;
    if (ids.fallback < kFallbackBase) ids.fallback = kFallbackBase;
    return value;
}

pid_t DeviceWideIdOwner(uint32_t value, uint64_t* startTime) {
    if (value < kBase || value >= kFallbackBase) return 0;
    const uint32_t block = (value - kBase) / kBlockSpan;
    MappedTable* t = Table();
    if (!t) return 0;
    pid_t pid = 0;
    uint64_t start = 0;
    {
        MappedTable::Guard guard(*t, false);
        const uint8_t* slot = Slot(*t, block);
        pid = static_cast<pid_t>(le::Get32(slot));
        start = le::Get64(slot + 8);
    }
    if (pid == 0 || pid == ::getpid() || !ProcessLives(pid, start)) return 0;
    if (startTime) *startTime = start;
    return pid;
}

bool IsOwnDeviceWideId(uint32_t value) {
    Ids& ids = I();
    std::lock_guard<std::mutex> guard(ids.lock);
    if (value >= kFallbackBase) return value < ids.fallback;
    if (value < kBase) return false;
    const auto made = ids.made.find((value - kBase) / kBlockSpan);
    return made != ids.made.end() && (value - kBase) % kBlockSpan / 4 < made->second;
}

}  // namespace platform
