#pragma once
// The run-table walk shared by the stretch members: rows and columns split into
// a part copied one to one, one repeated source pixel or row, and a tail.
#include "imaging/StretchRuns.h"
#include "platform/types.h"

namespace imaging_detail {

// op(WORD* target, const BYTE* sourceRow, const BYTE* maskRow or null, int x)
// draws source pixel x of the row into the target word.
template <class Op>
inline void StretchRow(WORD* d, const BYTE* s, const BYTE* m, const StretchRuns& cols, Op& op) {
    int x = 0;
    for (int i = 0; i < cols.before; ++i) op(d++, s, m, x++);
    if (cols.repeated > 0) {
        for (int i = 0; i < cols.repeated; ++i) op(d++, s, m, x);
        ++x;
    }
    for (int i = 0; i < cols.after; ++i) op(d++, s, m, x++);
}

// Row passes: before (+1 when a row repeats) rows advancing, the repeated row
// again repeated - 1 times, then the tail rows advancing. When the tail is
// empty the source has only before + 1 rows, so the repeated row is the last
// one drawn in the first pass and the walk never steps past it.
template <class Op>
inline void StretchWalk(WORD* dst, int dstStride, const BYTE* src, const BYTE* mask, int srcStride,
                        const StretchRuns& cols, const StretchRuns& rows, Op op) {
    const BYTE* s = src;
    const BYTE* m = mask;
    int first = rows.repeated > 0 ? rows.before + 1 : rows.before;
    bool holdLast = rows.repeated > 0 && rows.after <= 0;
    for (int r = 0; r < first; ++r) {
        StretchRow(dst, s, m, cols, op);
        dst += dstStride;
        if (holdLast && r == first - 1) break;
        s += srcStride;
        if (m) m += srcStride;
    }
    for (int r = 1; r < rows.repeated; ++r) {
        StretchRow(dst, s, m, cols, op);
        dst += dstStride;
    }
    for (int r = 0; r < rows.after; ++r) {
        StretchRow(dst, s, m, cols, op);
        dst += dstStride;
        s += srcStride;
        if (m) m += srcStride;
    }
}

}  // namespace imaging_detail
