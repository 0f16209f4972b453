#pragma once
// The device fixture lives with the shared test helpers.
#include "platform/testing/DeviceFixture.h"
