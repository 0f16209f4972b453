/*
 * Keeps a fixed set of reusable scaler workspaces and builds the column table for the box filter.
 * A caller acquires a workspace, works in its buffers and releases it; the memory stays with the
 * slot and grows when a larger picture comes. g_busy marks the claimed slots, and a slot's
 * contents belong to the thread that holds it. FreeScalerWorkspaces does not consult those marks,
 * so all workspaces must have been released before it runs.
 */
#include "imaging/ScalerWorkspace.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "base/Allocator.h"

namespace {

constexpr auto MakeClampTable() {
    struct T { BYTE v[512]; } t{};
    for (int i = 0; i < 512; ++i) t.v[i] = static_cast<BYTE>(i < 256 ? i : 255);
    return t;
}
constexpr auto kClamp = MakeClampTable();

constexpr int kWorkspaces = kScalerWorkspaces;
ScalerWorkspace* g_workspaces[kWorkspaces] = {};
std::atomic<LONG> g_busy[kWorkspaces] = {};

bool Grow(Allocator* a, void** block, SIZE_T bytes) {
    void* grown = a->Realloc(*block, bytes);
    if (!grown) return false;
    *block = grown;
    return true;
}

}  // namespace

const BYTE g_scalerClampTable[512] = {
#define C4(i) kClamp.v[i], kClamp.v[i + 1], kClamp.v[i + 2], kClamp.v[i + 3]
#define C16(i) C4(i), C4(i + 4), C4(i + 8), C4(i + 12)
#define C64(i) C16(i), C16(i + 16), C16(i + 32), C16(i + 48)
    C64(0), C64(64), C64(128), C64(192), C64(256), C64(320), C64(384), C64(448)
#undef C64
#undef C16
#undef C4
};

ScalerWorkspace* AcquireScalerWorkspace(const PixelRect* destination, const PixelRect* source, double zoom,
                                        Allocator* allocator, int divisor) {
    // Claiming is one atomic step per slot, so two threads never get the same one.
    int slot = -1;
    for (int s = 0; s < kWorkspaces && slot < 0; ++s) {
        // Set anew on each turn, because a failed exchange stores the slot's current value here.
        LONG expected = 0;
        if (g_busy[s].compare_exchange_strong(expected, 1)) slot = s;
    }
    if (slot < 0) return nullptr;

    ScalerWorkspace*& ws = g_workspaces[slot];
    if (!ws) {
        ws = new (std::nothrow) ScalerWorkspace();
        if (!ws) {
            g_busy[slot].store(0);
            return nullptr;
        }
    }
    const int edge = static_cast<int>((1.0 / zoom - 1.0) * 65536.0);
    // Rounds up the extra source rows per target row: zoom 0.1 gives 9, and a divisor of 3 then
    // makes rowsPerStep 3.
    const int n = edge > 0 ? (edge + 65535) / 65536 : 0;
    ws->rowsPerStep = std::max(1, n / std::max(1, divisor));
    // The first allocator stays with the workspace, since its blocks must be resized and freed by
    // the one that made them.
    if (!ws->allocator) ws->allocator = allocator ? allocator : GetCurrentAllocator();

    const int rowWords = (std::max(destination->width, destination->height) + 4) * 3;
    if (ws->rowCapacity < rowWords) {
        const SIZE_T bytes = static_cast<SIZE_T>(rowWords) * sizeof(INT64);
        if (!Grow(ws->allocator, reinterpret_cast<void**>(&ws->rowA), bytes) ||
            !Grow(ws->allocator, reinterpret_cast<void**>(&ws->rowB), bytes)) {
            g_busy[slot].store(0);
            return nullptr;
        }
        // Raised after both buffers have grown: if the second fails, the recorded size still holds
        // for both.
        ws->rowCapacity = rowWords;
    }
    if (ws->columnCapacity < source->width) {
        const int entries = source->width + 2;
        if (!Grow(ws->allocator, reinterpret_cast<void**>(&ws->columns), static_cast<SIZE_T>(entries) * sizeof(INT32))) {
            g_busy[slot].store(0);
            return nullptr;
        }
        ws->columnCapacity = entries;
    }
    return ws;
}

// Returns the former busy flag: 1 for a held workspace, 0 for a null or unknown one.
LONG ReleaseScalerWorkspace(ScalerWorkspace* workspace) {
    for (int slot = 0; slot < kWorkspaces; ++slot)
        if (workspace && workspace == g_workspaces[slot]) return g_busy[slot].exchange(0);
    return 0;
}

void FreeScalerWorkspaces() {
    for (int s = 0; s < kWorkspaces; ++s) {
        ScalerWorkspace* ws = g_workspaces[s];
        if (!ws) continue;
        Allocator* a = ws->allocator ? ws->allocator : GetCurrentAllocator();
        a->Free(ws->columns);
        a->Free(ws->rowA);
        a->Free(ws->rowB);
        delete ws;
        g_workspaces[s] = nullptr;
        g_busy[s].store(0);
    }
}

// An entry of -1 marks a pixel inside the current target column; a value from 0 up is the share,
// in 512ths, that spills into the next. Zoom 0.4 with s0 = 0 gives -1, -1, 256, -1, 0. The walk
// stops and lowers *limit when column maxCount + 1 closes, so the result can exceed maxCount by
// one.
int BuildBoxFilterColumns(INT32* table, int s0, int* limit, double zoom, int maxCount) {
    const int64_t step = static_cast<int32_t>(65536.0 / zoom);
    int64_t p = static_cast<int32_t>((1.0 / zoom - 1.0) * 65536.0);
    for (int64_t i = 0; i < s0; ++i)
        if (p <= i * 65536) p += step;
    int count = 0;
    for (int i = s0; i < *limit; ++i) {
        const int64_t pos = static_cast<int64_t>(i) * 65536;
        if (p > pos) {
            table[i - s0] = -1;
            continue;
        }
        table[i - s0] = static_cast<INT32>((pos - p) >> 7);
        p += step;
        if (++count > maxCount) {
            *limit = i + 1;
            break;
        }
    }
    return count;
}
