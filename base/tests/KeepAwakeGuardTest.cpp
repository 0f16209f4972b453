/*
 * Checks that the requests of a KeepAwakeGuard reach the device's power settings and go away
 * again. The tests compare two registry values, the battery suspend time-out and the battery
 * backlight time-out, around the time a guard holds its requests. A request ends with Release or
 * with the guard itself, and where two guards hold the same one, only with the last of them.
 */
#include "base/KeepAwakeGuard.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/registry.h"
#include "platform/testing/DeviceFixture.h"

namespace {

class KeepAwakeGuardTest : public ManualClockDeviceTest {
protected:
    // Gives 12345 if the key or the value cannot be read. That is neither 0 nor 0x7FFFFFFF, so a
    // missing setting cannot pass for a request in force.
    static DWORD Read(HKEY root, const WCHAR* path, const WCHAR* name) {
        DWORD value = 12345;
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return value;
        DWORD size = sizeof value;
        RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
        return value;
    }
    static DWORD Suspend() {
        return Read(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Power\\Timeouts",
                    u"BattSuspendTimeout");
    }
    static DWORD Backlight() { return Read(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", u"BatteryTimeout"); }
};

TEST_F(KeepAwakeGuardTest, RequestsAreUndoneWhenTheGuardGoesOutOfScope) {
    const DWORD suspend = Suspend();
    const DWORD backlight = Backlight();
    // A start value of 0 would make the check for 0 below prove nothing.
    ASSERT_NE(suspend, 0u);
    {
        KeepAwakeGuard guard;
        guard.Acquire(KeepAwakeGuard::kKeepSystemAwake | KeepAwakeGuard::kBacklightAlwaysOn);
        EXPECT_EQ(guard.GetFlags(), 3u);
        EXPECT_EQ(Suspend(), 0u);
        EXPECT_EQ(Backlight(), 0x7FFFFFFFu);
        // Left without Release, as when a show ends by an early return.
    }
    EXPECT_EQ(Suspend(), suspend);
    EXPECT_EQ(Backlight(), backlight);
}

TEST_F(KeepAwakeGuardTest, OnlyTheRequestsMadeAreUndoneAndReleaseTwiceIsHarmless) {
    const DWORD backlight = Backlight();
    KeepAwakeGuard guard;
    guard.Acquire(KeepAwakeGuard::kKeepSystemAwake);
    EXPECT_EQ(Suspend(), 0u);
    EXPECT_EQ(Backlight(), backlight);
    guard.Release();
    EXPECT_EQ(guard.GetFlags(), 0u);
    EXPECT_NE(Suspend(), 0u);
    guard.Release();
    EXPECT_NE(Suspend(), 0u);
    EXPECT_EQ(Backlight(), backlight);
}

TEST_F(KeepAwakeGuardTest, TwoGuardsKeepTheDeviceAwakeUntilTheLastEnds) {
    const DWORD suspend = Suspend();
    const DWORD backlight = Backlight();
    // A slideshow and an upload at once, ending in either order.
    for (bool firstEndsFirst : {true, false}) {
        SCOPED_TRACE(firstEndsFirst);
        // Held by pointer so that the loop can end either guard first; plain locals would end in
        // reverse order of creation.
        auto first = std::make_unique<KeepAwakeGuard>();
        auto second = std::make_unique<KeepAwakeGuard>();
        first->Acquire(KeepAwakeGuard::kKeepSystemAwake | KeepAwakeGuard::kBacklightAlwaysOn);
        // The registry already holds 0 and 0x7FFFFFFF here, so restoring what this call finds
        // would leave the requests in force for good.
        second->Acquire(KeepAwakeGuard::kKeepSystemAwake | KeepAwakeGuard::kBacklightAlwaysOn);
        (firstEndsFirst ? first : second).reset();
        EXPECT_EQ(Suspend(), 0u);
        EXPECT_EQ(Backlight(), 0x7FFFFFFFu);
        (firstEndsFirst ? second : first).reset();
        EXPECT_EQ(Suspend(), suspend);
        EXPECT_EQ(Backlight(), backlight);
    }
}

}  // namespace
