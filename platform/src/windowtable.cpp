// The "windows" file of the runtime directory, little-endian:
//   header (1024 bytes): magic "SWTB" (u32), version 1 (u32), slot count
//     (u32), foreground window (u32), top z (i64), bottom z (i64), zeros
//   256 slots of 1024 bytes, a free slot has handle 0:
//     0 handle u32, 4 pid u32, 8 start time u64, 16 thread u32, 20 owner u32,
//     24 style u32, 28 extended style u32, 32 left, top, right, bottom (i32),
//     48 z i64, 56 class length u16, 58 title length u16, 60 zero u32,
//     64 class (128 UTF-16 units), 320 title (352 UTF-16 units)

#include "platform/src/windowtable.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <map>

#include "platform/runtime.h"
#include "platform/src/MappedTable.h"
#include "platform/src/littleendian.h"
#include "platform/src/liveprocess.h"

namespace platform::windowtable {

namespace {

constexpr uint32_t kMagic = 0x42545753;   // "SWTB"
constexpr size_t kHeader = 1024;
constexpr size_t kRecord = 1024;
// With the 256 slots of the layout above this is 1024 + 256 * 1024 = 263168 bytes.
constexpr size_t kSize = kHeader + kSlots * kRecord;
// Top and Bottom moves are this far apart so that windows can be slotted between them by halving:
// a gap of 65536 can be halved 16 times before the neighbours are 1 apart.
constexpr int64_t kStep = 1 << 16;
constexpr uint32_t kTopmost = 0x00000008;  // WS_EX_TOPMOST

// The result can be null. Each caller tests it before taking a guard or touching the data.
MappedTable* Table() {
    return MappedTable::At(DeviceRuntimeDirectory() + "/windows", kSize, kMagic);
}

uint8_t* Record(MappedTable& t, size_t slot) { return t.Data() + kHeader + slot * kRecord; }

// Text beyond the capacity is cut off, and the stored length is the cut one, in UTF-16 units with
// no terminator. A title of 400 units is stored as its first 352, filling bytes 320 to 1023, so it
// cannot run into the next slot.
void PutText(uint8_t* at, const std::u16string& text, size_t capacity, uint8_t* lengthField) {
    const size_t n = std::min(text.size(), capacity);
    for (size_t i = 0; i < n; ++i) le::Put16(at + 2 * i, static_cast<uint16_t>(text[i]));
    le::Put16(lengthField, static_cast<uint16_t>(n));
}

std::u16string GetText(const uint8_t* at, size_t capacity, const uint8_t* lengthField) {
    // The length comes from the file, which other programs write too. Clamping it keeps the reads
    // inside the field even when the stored number is larger.
    const size_t n = std::min<size_t>(le::Get16(lengthField), capacity);
    std::u16string text(n, u'\0');
    for (size_t i = 0; i < n; ++i) text[i] = static_cast<char16_t>(le::Get16(at + 2 * i));
    return text;
}

// Offsets and widths must stay in step with Read and with the layout above. The caller holds the
// guard for writing, since the fields are stored one by one.
void Write(uint8_t* r, const TopLevelEntry& e) {
    le::Put32(r, e.handle);
    le::Put32(r + 4, static_cast<uint32_t>(e.pid));
    le::Put64(r + 8, e.start);
    le::Put32(r + 16, e.thread);
    le::Put32(r + 20, e.owner);
    le::Put32(r + 24, e.style);
    le::Put32(r + 28, e.exStyle);
    le::Put32(r + 32, static_cast<uint32_t>(e.rect.left));
    le::Put32(r + 36, static_cast<uint32_t>(e.rect.top));
    le::Put32(r + 40, static_cast<uint32_t>(e.rect.right));
    le::Put32(r + 44, static_cast<uint32_t>(e.rect.bottom));
    le::Put64(r + 48, static_cast<uint64_t>(e.z));
    le::Put32(r + 60, 0);
    PutText(r + 64, e.className, kClassChars, r + 56);
    PutText(r + 320, e.title, kTitleChars, r + 58);
}

TopLevelEntry Read(const uint8_t* r) {
    TopLevelEntry e;
    e.handle = le::Get32(r);
    e.pid = static_cast<pid_t>(le::Get32(r + 4));
    e.start = le::Get64(r + 8);
    e.thread = le::Get32(r + 16);
    e.owner = le::Get32(r + 20);
    e.style = le::Get32(r + 24);
    e.exStyle = le::Get32(r + 28);
    // The inner cast to int32_t brings the sign back before LONG, which may be wider: a left edge
    // of -8 is stored as 0xFFFFFFF8 and would otherwise read as 4294967288.
    e.rect = RECT{static_cast<LONG>(static_cast<int32_t>(le::Get32(r + 32))),
                  static_cast<LONG>(static_cast<int32_t>(le::Get32(r + 36))),
                  static_cast<LONG>(static_cast<int32_t>(le::Get32(r + 40))),
                  static_cast<LONG>(static_cast<int32_t>(le::Get32(r + 44)))};
    e.z = static_cast<int64_t>(le::Get64(r + 48));
    e.className = GetText(r + 64, kClassChars, r + 56);
    e.title = GetText(r + 320, kTitleChars, r + 58);
    return e;
}

// Liveness of the owners met in one pass over the table.
class Owners {
public:
    // The key holds the start time as well as the pid, because the system reuses pids. A program
    // with several windows is looked up once per pass, and its later entries get the remembered
    // answer.
    bool Live(pid_t pid, uint64_t start) {
        auto key = std::make_pair(pid, start);
        auto it = m_known.find(key);
        if (it != m_known.end()) return it->second;
        const bool live = ProcessLives(pid, start);
        m_known.emplace(key, live);
        return live;
    }

private:
    std::map<std::pair<pid_t, uint64_t>, bool> m_known;
};

// The limit is tested before adding, because signed overflow is undefined. With z at INT64_MAX -
// 10 and a step of 65536 the result is INT64_MAX.
int64_t SaturatedAdd(int64_t z, int64_t step) {
    if (step > 0 && z > INT64_MAX - step) return INT64_MAX;
    if (step < 0 && z < INT64_MIN - step) return INT64_MIN;
    return z + step;
}

// Handle 0 matches nothing here, although free slots hold 0. The found flag tells a missing window
// from one whose z really is 0.
int64_t ZOf(MappedTable& t, uint32_t handle, bool* found) {
    for (size_t i = 0; i < kSlots; ++i) {
        const uint8_t* r = Record(t, i);
        if (handle && le::Get32(r) == handle) {
            *found = true;
            return static_cast<int64_t>(le::Get64(r + 48));
        }
    }
    *found = false;
    return 0;
}

}  // namespace

// Adds or updates one window of the calling program. A single pass under the write guard finds its
// slot, drops entries of ended programs and notes the first free slot. It returns false without a
// table, for handle 0, or when the handle is new and no slot is free.
bool Publish(const TopLevelEntry& entry, ZMove move, uint32_t above, uint32_t below) {
    MappedTable* t = Table();
    if (!t || !entry.handle) return false;
    MappedTable::Guard guard(*t, true);
    uint8_t* header = t->Data();
    le::Put32(header + 4, 1);
    le::Put32(header + 8, static_cast<uint32_t>(kSlots));
    Owners owners;
    uint8_t* mine = nullptr;
    uint8_t* free = nullptr;
    for (size_t i = 0; i < kSlots; ++i) {
        uint8_t* r = Record(*t, i);
        const uint32_t handle = le::Get32(r);
        if (handle == entry.handle) {
            mine = r;
            continue;
        }
        if (handle && !owners.Live(static_cast<pid_t>(le::Get32(r + 4)), le::Get64(r + 8))) {
            le::Put32(r, 0);   // an entry of a program that has ended
            if (le::Get32(header + 12) == handle) le::Put32(header + 12, 0);
        }
        // This comes after the liveness test, so a slot emptied just above can be taken at once.
        if (!free && le::Get32(r) == 0) free = r;
    }
    if (!mine) {
        if (!free) return false;
        mine = free;
        // A new window has no earlier z to keep, and the slot may still hold that of its last
        // occupant.
        if (move == ZMove::Keep) move = ZMove::Top;
    }
    TopLevelEntry e = entry;
    // The caller's pid and start time are replaced by those of this process, which later liveness
    // tests and removals rely on.
    e.pid = ::getpid();
    e.start = OwnStartTime();
    e.z = static_cast<int64_t>(le::Get64(mine + 48));
    // Any program may have written the z values: the steps saturate instead
    // of overflowing.
    if (move == ZMove::Top) {
        // The header remembers the highest z handed out by Top, so no scan is needed: from 65536
        // the next window gets 131072. Bottom mirrors this downwards.
        e.z = SaturatedAdd(static_cast<int64_t>(le::Get64(header + 16)), kStep);
        le::Put64(header + 16, static_cast<uint64_t>(e.z));
    } else if (move == ZMove::Bottom) {
        e.z = SaturatedAdd(static_cast<int64_t>(le::Get64(header + 24)), -kStep);
        le::Put64(header + 24, static_cast<uint64_t>(e.z));
    } else if (move == ZMove::Between) {
        bool hasAbove = false, hasBelow = false;
        const int64_t za = ZOf(*t, above, &hasAbove);
        const int64_t zb = ZOf(*t, below, &hasBelow);
        // For z values 131072 and 65536 this gives 98304. Unlike halving a plain sum,
        // std::midpoint cannot overflow. With one neighbour found, the window goes one step beyond
        // it.
        if (hasAbove && hasBelow) e.z = std::midpoint(za, zb);
        else if (hasAbove) e.z = SaturatedAdd(za, -1);
        else if (hasBelow) e.z = SaturatedAdd(zb, 1);
    }
    // Write stores only as many text units as the new strings have, so a reused slot is zeroed
    // first to leave no old text behind them.
    if (mine != nullptr && le::Get32(mine) == 0) std::fill(mine, mine + kRecord, uint8_t{0});
    Write(mine, e);
    return true;
}

void Remove(uint32_t handle) {
    MappedTable* t = Table();
    if (!t || !handle) return;
    MappedTable::Guard guard(*t, true);
    for (size_t i = 0; i < kSlots; ++i) {
        uint8_t* r = Record(*t, i);
        // The pid test keeps a program from removing another program's entry.
        if (le::Get32(r) == handle && static_cast<pid_t>(le::Get32(r + 4)) == ::getpid()) le::Put32(r, 0);
    }
    if (le::Get32(t->Data() + 12) == handle) le::Put32(t->Data() + 12, 0);
}

void RemoveAllOwn() {
    MappedTable* t = Table();
    if (!t) return;
    MappedTable::Guard guard(*t, true);
    const uint32_t foreground = le::Get32(t->Data() + 12);
    for (size_t i = 0; i < kSlots; ++i) {
        uint8_t* r = Record(*t, i);
        if (le::Get32(r) && static_cast<pid_t>(le::Get32(r + 4)) == ::getpid()) {
            // The handle is compared before the slot is cleared, since it is read from that slot.
            if (le::Get32(r) == foreground) le::Put32(t->Data() + 12, 0);
            le::Put32(r, 0);
        }
    }
}

// Returns live windows front to back. Records are copied under the read guard, and the process
// lookups and sorting happen after it is released. Entries of ended programs are only left out
// here; Publish is what clears them.
std::vector<TopLevelEntry> List() {
    std::vector<TopLevelEntry> entries;
    MappedTable* t = Table();
    if (!t) return entries;
    {
        MappedTable::Guard guard(*t, false);
        for (size_t i = 0; i < kSlots; ++i) {
            const uint8_t* r = Record(*t, i);
            if (le::Get32(r)) entries.push_back(Read(r));
        }
    }
    Owners owners;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const TopLevelEntry& e) { return !owners.Live(e.pid, e.start); }),
                  entries.end());
    // Topmost windows come first whatever their z: one at 65536 precedes an ordinary one at
    // 131072. The handle settles equal z values, so the order does not depend on slot positions.
    std::stable_sort(entries.begin(), entries.end(), [](const TopLevelEntry& a, const TopLevelEntry& b) {
        const bool ta = (a.exStyle & kTopmost) != 0, tb = (b.exStyle & kTopmost) != 0;
        if (ta != tb) return ta;
        if (a.z != b.z) return a.z > b.z;
        return a.handle > b.handle;
    });
    return entries;
}

bool Find(uint32_t handle, TopLevelEntry* entry) {
    MappedTable* t = Table();
    // Handle 0 has to be refused here, or the search would stop at the first free slot.
    if (!t || !handle) return false;
    TopLevelEntry e;
    {
        MappedTable::Guard guard(*t, false);
        size_t i = 0;
        for (; i < kSlots && le::Get32(Record(*t, i)) != handle; ++i) {
        }
        if (i == kSlots) return false;
        e = Read(Record(*t, i));
    }
    if (!ProcessLives(e.pid, e.start)) return false;
    // The output is written only on success, and a null pointer makes this a plain existence test.
    if (entry) *entry = std::move(e);
    return true;
}

void SetForeground(uint32_t handle, TopLevelEntry* previous) {
    // Resetting first means that the caller gets an empty entry when there was no previous window,
    // it was the same one, or its program has ended.
    if (previous) *previous = TopLevelEntry{};
    MappedTable* t = Table();
    if (!t) return;
    uint32_t old = 0;
    {
        MappedTable::Guard guard(*t, true);
        old = le::Get32(t->Data() + 12);
        le::Put32(t->Data() + 12, handle);
    }
    // The guard's scope has closed by now, because Find takes a guard of its own.
    if (old && old != handle && previous) Find(old, previous);
}

uint32_t Foreground() {
    MappedTable* t = Table();
    if (!t) return 0;
    uint32_t handle = 0;
    {
        MappedTable::Guard guard(*t, false);
        handle = le::Get32(t->Data() + 12);
    }
    // The stored handle can outlive its program, so it is checked again and reported as 0 when
    // Find fails. The header itself stays unchanged.
    return handle && Find(handle, nullptr) ? handle : 0;
}

}  // namespace platform::windowtable
