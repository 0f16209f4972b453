#pragma once
#include "platform/types.h"

// Progress callback of long pixel operations: (code, record, 0, context) ->
// nonzero to go on, 0 to cancel. The reduction passes code 2 and the record
// {current source row, end row, end row}.
typedef int (*ImagingProgressProc)(int code, const DWORD* record, int reserved, void* context);
