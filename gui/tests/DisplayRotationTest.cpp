// Saving and restoring the screen's rotation through the registry value and
// the display settings.
#include <gtest/gtest.h>

#include "gui/DisplayRotation.h"
#include "platform/display.h"
#include "platform/registry.h"
#include "platform/testing/DeviceFixture.h"

namespace {

// Each test starts on a 480 by 640 portrait screen, so a quarter turn shows up as a width of 640.
class DisplayRotation : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        platform::SetScreenSize(480, 640);
    }
    void TearDown() override {
        platform::SetScreenSize(480, 640);
        DeviceTest::TearDown();
        platform::ReloadRegistry();
    }
    // The size is in bytes. A failed assertion here leaves only this helper, and the calling test
    // carries on.
    static void WriteAngle(DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\GDI\\Rotation", 0, nullptr, 0, 0, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, u"Angle", 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(key);
    }
};

TEST_F(DisplayRotation, AnUnreadableAngleIsZero) {
    EXPECT_EQ(GetDisplayRotation(), 0u);
    // Six bytes hold two UTF-16 digits and the terminator; text reads as 0 even though it spells a
    // right angle.
    WriteAngle(REG_SZ, u"90", 6);
    EXPECT_EQ(GetDisplayRotation(), 0u);
    const DWORD angle = 180;
    WriteAngle(REG_DWORD, &angle, sizeof angle);
    EXPECT_EQ(GetDisplayRotation(), 180u);
}

TEST_F(DisplayRotation, RightAnglesTurnTheScreenAndOthersChangeNothing) {
    struct Case {
        int angle;
        BOOL result;
        DWORD stored;
        int width;
    } cases[] = {
        {90, TRUE, 90, 640}, {-90, TRUE, 270, 640}, {180, TRUE, 180, 480}, {450, TRUE, 90, 640},
        {45, FALSE, 90, 640}, {360, TRUE, 0, 480},
    };
    // The cases share one screen and registry value, so their order matters: 450 wraps to 90, then
    // 45 is refused and must still find 90 stored and the width at 640. Likewise -90 is stored as
    // 270, and 360 as 0.
    for (const Case& c : cases) {
        EXPECT_EQ(SetDisplayRotation(c.angle), c.result) << c.angle;
        EXPECT_EQ(GetDisplayRotation(), c.stored) << c.angle;
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), c.width) << c.angle;
    }
}

}  // namespace
