#pragma once
#include "base/BitmapDescriptor.h"
#include "platform/types.h"

// Copies a screen rectangle into a new 16-bit DIB section (1/0).
BOOL CaptureScreenRect(BitmapDescriptor* bitmap, const RECT* screenRect);
