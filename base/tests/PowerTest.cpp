/*
 * Exercises the keep-awake, backlight and backed-up setting calls and judges them by what they
 * leave in the registry, which named events they signal and how often the idle timer was reset.
 * The small readers query the registry directly, so a setting and its saved copy can be checked
 * independently of the calls under test. Each scenario follows the same path: change a setting,
 * look at the live value and its backup, then undo the change and look again.
 */
#include <gtest/gtest.h>

#include "base/Power.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/threads.h"

namespace {

// Every test runs on a fresh device, which comes with its power manager's
// and display's settings.
class PowerTest : public ManualClockDeviceTest {
protected:
    // Returns false if either the key or the value is missing. The size passed in limits the query
    // to four bytes, so longer data makes it fail instead of running past the DWORD.
    static bool Read(HKEY root, const WCHAR* path, const WCHAR* name, DWORD* value) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        DWORD size = sizeof *value;
        const bool ok = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) ==
                        ERROR_SUCCESS;
        RegCloseKey(key);
        return ok;
    }
    // The result of Read is dropped on purpose: 12345 stays in place when the value cannot be
    // read, so a test can tell a missing value from a stored 0.
    static DWORD Timeout(const WCHAR* name) {
        DWORD v = 12345;
        Read(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Power\\Timeouts", name, &v);
        return v;
    }
    static bool Backed(const WCHAR* name) {
        DWORD v;
        return Read(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Zuvex\\Shell\\SystemBackup", name, &v);
    }
};

TEST_F(PowerTest, KeepAwakeTwiceRestoresTheUsersSettingsOnce) {
    // The event is manual-reset, so a successful wait does not clear it. Waits with a timeout of 0
    // only poll its state.
    HANDLE reload = CreateEventW(nullptr, TRUE, FALSE, u"PowerManager/ReloadActivityTimeouts");
    const unsigned resets = platform::IdleTimerResets();
    EXPECT_TRUE(KeepSystemAwake(TRUE));
    EXPECT_EQ(WaitForSingleObject(reload, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(platform::IdleTimerResets(), resets + 1);
    EXPECT_EQ(Timeout(u"BattSuspendTimeout"), 0u);
    EXPECT_EQ(Timeout(u"ACUserIdle"), 0u);
    EXPECT_TRUE(Backed(u"BattSuspendTimeout"));
    // A second change must not save our zero over the user's value.
    EXPECT_TRUE(SetPowerTimeouts(TRUE));
    // A second request: the first one's end leaves the device awake for it.
    EXPECT_TRUE(KeepSystemAwake(TRUE));
    // The event is still set from the first request. Without this reset the next wait would
    // succeed on that old signal and could not show that ending one of two requests signals
    // nothing.
    ResetEvent(reload);
    EXPECT_TRUE(KeepSystemAwake(FALSE));
    EXPECT_EQ(WaitForSingleObject(reload, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(Timeout(u"BattSuspendTimeout"), 0u);
    EXPECT_TRUE(KeepSystemAwake(FALSE));
    EXPECT_EQ(WaitForSingleObject(reload, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(Timeout(u"BattSuspendTimeout"), 180u);
    EXPECT_EQ(Timeout(u"ACSystemIdle"), 300u);
    EXPECT_FALSE(Backed(u"BattSuspendTimeout"));
    EXPECT_FALSE(Backed(u"ACUserIdle"));
    // An end with no request open changes nothing.
    EXPECT_TRUE(KeepSystemAwake(FALSE));
    EXPECT_EQ(Timeout(u"BattSuspendTimeout"), 180u);
    CloseHandle(reload);
}

TEST_F(PowerTest, MissingValuesAreLeftAlone) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Power\\Timeouts", 0,
                            KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    // Takes the value away but keeps its key, which separates the two cases below: a missing value
    // counts as success, a missing key as failure.
    RegDeleteValueW(key, u"ACSuspend");
    RegCloseKey(key);
    EXPECT_TRUE(SetSystemValueWithBackup(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Power\\Timeouts",
                                         u"ACSuspend", TRUE, 0));
    // 12345 is the marker from Timeout, so the call did not create the value it failed to find.
    EXPECT_EQ(Timeout(u"ACSuspend"), 12345u);
    EXPECT_FALSE(Backed(u"ACSuspend"));
    EXPECT_FALSE(SetSystemValueWithBackup(HKEY_LOCAL_MACHINE, u"No\\Such\\Key", u"X", TRUE, 0));
}

TEST_F(PowerTest, BacklightUnderTheMachineWhenTheUserHasNone) {
    // With this key gone from the user's root, the backlight settings have to be found under the
    // machine root, which the loop fills.
    RegDeleteKeyW(HKEY_CURRENT_USER, u"ControlPanel\\Backlight");
    for (const WCHAR* sub : {u"ControlPanel\\Backlight", u"ControlPanel\\Power", u"ControlPanel\\ScreenSaver"}) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, sub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // 15 differs from the 60 the user's root holds for Display, so the final checks can tell
        // which root was written and restored.
        const DWORD v = 15;
        for (const WCHAR* name : {u"BatteryTimeout", u"ACTimeout", u"Display", u"Mode"})
            RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
        RegCloseKey(key);
    }
    HANDLE changed = CreateEventW(nullptr, TRUE, FALSE, u"BackLightChangeEvent");
    EXPECT_TRUE(SetBacklightAlwaysOn(TRUE));
    EXPECT_EQ(WaitForSingleObject(changed, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD v = 0;
    EXPECT_TRUE(Read(HKEY_LOCAL_MACHINE, u"ControlPanel\\Backlight", u"BatteryTimeout", &v));
    EXPECT_EQ(v, 0x7FFFFFFFu);
    EXPECT_TRUE(Read(HKEY_LOCAL_MACHINE, u"ControlPanel\\Backlight", u"ACTimeout", &v));
    EXPECT_EQ(v, 0x7FFFFFFFu);
    EXPECT_TRUE(Read(HKEY_LOCAL_MACHINE, u"ControlPanel\\Power", u"Display", &v));
    EXPECT_EQ(v, 0xFFFFFFFFu);
    EXPECT_TRUE(Read(HKEY_LOCAL_MACHINE, u"ControlPanel\\ScreenSaver", u"Mode", &v));
    EXPECT_EQ(v, 1u);
    // The user's own power and screen-saver values were not touched.
    EXPECT_TRUE(Read(HKEY_CURRENT_USER, u"ControlPanel\\Power", u"Display", &v));
    EXPECT_EQ(v, 60u);
    EXPECT_TRUE(SetBacklightAlwaysOn(FALSE));
    EXPECT_TRUE(Read(HKEY_LOCAL_MACHINE, u"ControlPanel\\Power", u"Display", &v));
    EXPECT_EQ(v, 15u);
    CloseHandle(changed);
}

}  // namespace
