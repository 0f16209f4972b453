#pragma once
// The device-wide table of top-level windows: every program of the device
// publishes its top-level windows (class, title, owner process and thread,
// styles, rectangle, place in the z-order) and the device's foreground
// window in the "windows" file of the runtime directory, so that programs
// find each other's windows and a display process can compose the screen
// from it. Entries of processes that no longer run are never answered and
// are cleared by the next writer.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace platform {

struct TopLevelEntry {
    uint32_t handle = 0;
    pid_t pid = 0;
    uint64_t start = 0;            // the owner's start time (liveness)
    uint32_t thread = 0;           // the creating thread's device-wide id
    uint32_t owner = 0;            // owner window, 0 for none
    uint32_t style = 0;
    uint32_t exStyle = 0;
    RECT rect{0, 0, 0, 0};         // on the screen
    int64_t z = 0;                 // larger is nearer the top
    std::u16string className;      // as registered (compare ignoring case)
    std::u16string title;
};

// Where a published window goes in the device's z-order.
enum class ZMove { Keep, Top, Bottom, Between };

namespace windowtable {

constexpr size_t kClassChars = 128;   // longer class names and titles are kept cut
constexpr size_t kTitleChars = 352;
constexpr size_t kSlots = 256;

// Adds or updates one of this process's windows (pid, start time and z are
// filled in here). Between: between the windows `above` and `below` (either
// may be 0). False when the table is full or cannot be used.
bool Publish(const TopLevelEntry& entry, ZMove move, uint32_t above = 0, uint32_t below = 0);
void Remove(uint32_t handle);
// Removes every window of this process (its device root changes or it ends).
void RemoveAllOwn();
// The live entries, topmost first (WS_EX_TOPMOST windows before the rest).
std::vector<TopLevelEntry> List();
bool Find(uint32_t handle, TopLevelEntry* entry);
// Makes `handle` the device's foreground window; `previous` receives the
// live entry of the window it replaces (handle 0 when none).
void SetForeground(uint32_t handle, TopLevelEntry* previous);
// The foreground window, 0 when there is none or its program has ended.
uint32_t Foreground();

}  // namespace windowtable
}  // namespace platform
