/*
 * Starts a service by its library and entry prefix, checks that the orientation handler can be
 * registered only while it runs, and stops it again.
 */
#include <gtest/gtest.h>

#include "platform/orientation.h"
#include "platform/services.h"
#include "platform/threads.h"

namespace {

TEST(Services, AServiceStartsThroughItsInitEntryAndStops) {
    platform::SetOrientationSensor(true, false);
    EXPECT_EQ(SmiOrientationRegisterOnChangeHandler([](int) {}), 6);   // its service is not running
    HANDLE service = RegisterService(u"SSS", 0, u"SmiSensorServer_1.dll", 0);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(SmiOrientationRegisterOnChangeHandler([](int) {}), 0);
    // Stopping the service also drops the handler registered with it, and the handle is spent: a
    // second stop fails.
    EXPECT_TRUE(DeregisterService(service));
    EXPECT_FALSE(platform::OrientationHandlerRegistered());
    EXPECT_FALSE(DeregisterService(service));
    // A missing library or entry starts nothing.
    EXPECT_EQ(RegisterService(u"SSS", 0, u"NoSuchService.dll", 0), nullptr);
    // The library is the one that started above, but it has no entry for this prefix.
    EXPECT_EQ(RegisterService(u"XYZ", 0, u"SmiSensorServer_1.dll", 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    platform::SetOrientationSensor(true, true);
}

}  // namespace
