#pragma once
#include "imaging/PixelRect.h"
#include "imaging/ImagingProgress.h"
#include "platform/types.h"

class Allocator;

// Reusable buffers of one area-averaging reduction: two row accumulators of
// (blue, green, red) triples, the column weight table, and the colour tables
// and progress callback of the current call. A few exist, one per thread that
// may reduce at the same time (the user-interface thread and the thumbnail
// loader's decoders); buffers only grow.
struct ScalerWorkspace {
    INT64* rowA = nullptr;          // accumulators are 64-bit so that tiny zooms cannot overflow
    INT64* rowB = nullptr;
    INT32* columns = nullptr;
    int rowCapacity = 0;            // words in each accumulator
    int columnCapacity = 0;         // entries in the column table
    int rowsPerStep = 0;
    const BYTE* red = nullptr;
    const BYTE* green = nullptr;
    const BYTE* blue = nullptr;
    Allocator* allocator = nullptr;  // owns the buffers
    void* progressContext = nullptr;
    ImagingProgressProc progress = nullptr;
};

// The workspaces: one for the user-interface thread and one for each thread
// of the thumbnail loader that may reduce at the same time (at most four).
constexpr int kScalerWorkspaces = 5;

// The clamp table shared by the reductions: 0..255, then 256 entries of 255.
extern const BYTE g_scalerClampTable[512];

// Claims a free workspace (the lowest free slot first, each in one atomic step)
// and grows its buffers for the two walks. Null when all are claimed or the
// buffers cannot be had.
ScalerWorkspace* AcquireScalerWorkspace(const PixelRect* destination, const PixelRect* source, double zoom,
                                        Allocator* allocator, int divisor);
// Gives a workspace back; returns its previous busy flag.
LONG ReleaseScalerWorkspace(ScalerWorkspace* workspace);
// At program end, after every thread that scales has stopped.
void FreeScalerWorkspaces();

// Writes the box-filter weight of source columns s0 .. *limit - 1 into
// table[0 ..]: -1 for a column wholly inside the current target pixel, else
// the part (in 1/512) of the column beyond the target pixel's edge. Stops
// after maxCount boundaries, setting *limit to the column after the last.
// Returns the number of boundaries written.
int BuildBoxFilterColumns(INT32* table, int s0, int* limit, double zoom, int maxCount);
