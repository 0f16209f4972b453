#pragma once
// The device fixture lives with the shared test helpers (DeviceTest, and
// ManualClockDeviceTest for waits that must take no real time).
#include "platform/testing/DeviceFixture.h"
