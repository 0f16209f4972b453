#pragma once
#include "platform/types.h"

// Run counts of one axis of a run-table stretch: `before` pixels copied one to
// one, one source pixel written `repeated` times, `after` pixels one to one.
struct StretchRuns {
    int before;
    int repeated;
    int after;
};
