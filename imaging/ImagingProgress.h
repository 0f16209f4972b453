#pragma once
#include "platform/types.h"

// Progress callback of long pixel operations: (code, record, reserved,
// context) -> nonzero to go on, 0 to cancel. The reduction passes code 2 and
// the record {current source row, end row, end row}. The same shape as the
// decoders' progress callback, so one callback serves both.
typedef BOOL (*ImagingProgressProc)(UINT code, const LONG* record, void* reserved, void* context);
