/*
 * Turns a simulated device and checks the orientation codes that StartOrientationSensor posts to a
 * window, then the display rotation and layout that follow from them. Two sensor sources are
 * covered: a sensor service with a registered handler, and a sensor library whose registry value
 * is watched and which is preferred when its modules are present. Each test starts the sensor on a
 * window, changes the orientation, drains the message queue and compares. Device orientation,
 * display rotation and built-in modules are process-wide, so the fixtures put them back.
 */
#include <gtest/gtest.h>

#include "base/RegKey.h"
#include "browser/AppFrame.h"
#include "browser/OrientationSensors.h"
#include "browser/testing/BrowserDevice.h"
#include "gui/DisplayRotation.h"
#include "platform/display.h"
#include "platform/modules.h"
#include "platform/orientation.h"
#include "platform/windows.h"

namespace {

// Starts each test with a present, running sensor and an upright device, so a later turn to
// another orientation is a real change.
class OrientationSensorsTest : public BrowserDevice {
protected:
    void SetUp() override {
        BrowserDevice::SetUp();
        platform::SetOrientationSensor(true, true);
        platform::SetDeviceOrientation(platform::kOrientationUpright);
    }
    void TearDown() override {
        // The sensor stops before its target window is destroyed, so no code is posted to a dead
        // handle. It also covers tests that never stop it themselves.
        StopOrientationSensor();
        if (window) DestroyWindow(window);
        platform::SetOrientationSensor(true, true);
        SetDisplayRotation(0);
        BrowserDevice::TearDown();
    }
    // A plain window that collects the posted codes.
    HWND MakeWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"OrientationProbe";
        RegisterClassW(&wc);
        window = CreateWindowExW(0, u"OrientationProbe", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        return window;
    }
    // Removes what it reads, so each call returns only the codes posted since the previous one. It
    // does not wait: a code must already be queued when it is called. The cast through INT_PTR
    // brings a posted -1 back as -1.
    std::vector<int> Codes() {
        std::vector<int> codes;
        MSG msg;
        while (PeekMessageW(&msg, window, WM_ORIENTATIONCHANGED, WM_ORIENTATIONCHANGED, PM_REMOVE))
            if (msg.message == WM_ORIENTATIONCHANGED)   // (a WM_QUIT left by an ended frame comes through any filter)
                codes.push_back(static_cast<int>(static_cast<INT_PTR>(msg.wParam)));
        return codes;
    }

    // Stays null in a test that never calls MakeWindow, and TearDown then destroys nothing.
    HWND window = nullptr;
};

TEST(OrientationCodes, TheSensorsValuesTranslate) {
    // Pairs of sensor value and expected code. The values 0 to 5 are reordered rather than passed
    // through, and anything outside them, here 6 and -1, gives -1.
    const int samsung[][2] = {{0, 5}, {1, 4}, {2, 1}, {3, 0}, {4, 2}, {5, 3}, {6, -1}, {-1, -1}};
    for (const auto& c : samsung) EXPECT_EQ(SamsungOrientationCode(c[0]), c[1]) << c[0];
    // Only the low three bits count: 0x12 is binary 10010, which leaves 2. The remainders 6 and 7
    // are no orientation and give -1, stored here as a DWORD and cast back for the comparison.
    const DWORD htc[][2] = {{0, 0}, {3, 3}, {5, 5}, {6, DWORD(-1)}, {7, DWORD(-1)}, {0x12, 2}};
    for (const auto& c : htc) EXPECT_EQ(HtcOrientationCode(c[0]), static_cast<int>(c[1])) << c[0];
}

TEST_F(OrientationSensorsTest, TurnsArePostedFromTheSensorsThread) {
    ASSERT_TRUE(StartOrientationSensor(MakeWindow()));
    EXPECT_TRUE(IsOrientationSensorActive());
    EXPECT_TRUE(StartOrientationSensor(window));   // once is enough
    platform::SetDeviceOrientation(platform::kOrientationRight);
    platform::SetDeviceOrientation(platform::kOrientationFaceUp);
    platform::SetDeviceOrientation(9);              // outside the sensor's values: nothing
    platform::TurnDevice();                          // from face up back to upright
    // Right gives 0, face up 5 and upright 2. The value 9 adds nothing, starting posts no code for
    // the current position, and the second start does not double the codes.
    EXPECT_EQ(Codes(), (std::vector<int>{0, 5, 2}));
    EXPECT_TRUE(StopOrientationSensor());
    EXPECT_FALSE(IsOrientationSensorActive());
    EXPECT_FALSE(platform::OrientationHandlerRegistered());
    platform::TurnDevice();
    EXPECT_TRUE(Codes().empty());
}

TEST_F(OrientationSensorsTest, AStoppedSensorServiceIsRegisteredAndStarted) {
    // The sensor is there but its service is not running, so starting has to write the service's
    // registry entries as well.
    platform::SetOrientationSensor(true, false);
    ASSERT_TRUE(StartOrientationSensor(MakeWindow()));
    RegKey key(u"Services", HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(key.Open(u"SmiSensor", FALSE));
    WCHAR text[MAX_PATH] = {};
    EXPECT_TRUE(key.GetString(u"Dll", text, MAX_PATH));
    EXPECT_EQ(std::u16string(text), u"SmiSensorServer_1.dll");
    EXPECT_TRUE(key.GetString(u"Prefix", text, MAX_PATH));
    EXPECT_EQ(std::u16string(text), u"SSS");
    DWORD order = 0;
    EXPECT_TRUE(key.GetDword(u"Order", &order));
    EXPECT_EQ(order, 10u);
    platform::SetDeviceOrientation(platform::kOrientationLeft);
    // The single code shows that the service really runs and delivers after being registered.
    EXPECT_EQ(Codes(), std::vector<int>{1});
}

TEST_F(OrientationSensorsTest, WithoutASensorNothingStartsAndAutomaticTurningCountsAsStarted) {
    platform::SetOrientationSensor(false);
    EXPECT_FALSE(StartOrientationSensor(MakeWindow()));
    EXPECT_FALSE(IsOrientationSensorActive());
    // The system turns the display itself: nothing registered, but started.
    RegKey motion(u"ControlPanel", HKEY_CURRENT_USER);
    ASSERT_TRUE(motion.Open(u"MotionSensor", TRUE));
    // With this value set, the same call that has just failed succeeds, although there is still no
    // sensor and no handler is registered.
    ASSERT_TRUE(motion.SetDword(u"AutoOrientation", 1));
    motion.Close();
    EXPECT_TRUE(StartOrientationSensor(window));
    EXPECT_FALSE(platform::OrientationHandlerRegistered());
}

// The first maker's sensor library and the shell's registry notification, as a test provides them.
namespace htc {
typedef void (*ChangeCallback)(HANDLE, UINT_PTR, const BYTE*, DWORD);
int opens = 0, closes = 0, closedNotifications = 0;
// Copies of the names passed to Notify, so the tests can check them after the caller's buffers are
// gone.
std::u16string key, value;
ChangeCallback callback = nullptr;
UINT_PTR userData = 0;
HANDLE Open(DWORD) {
    ++opens;
    return reinterpret_cast<HANDLE>(0x5E);
}
void Close(HANDLE) { ++closes; }
// Watches nothing: it records the request and keeps the callback with its user data, so that a
// test can fire the notification itself. The handle it hands out is an arbitrary non-null value.
HRESULT Notify(HKEY, const WCHAR* k, const WCHAR* v, ChangeCallback c, UINT_PTR user, const void*, HANDLE* out) {
    key = k;
    value = v;
    callback = c;
    userData = user;
    *out = reinterpret_cast<HANDLE>(0x77);
    return S_OK;
}
HRESULT CloseNotification(HANDLE) {
    ++closedNotifications;
    return S_OK;
}
}  // namespace htc

// Adds the library and the notification functions as built-in modules while the base fixture's
// sensor service stays available, so these tests also show which source wins.
class HtcSensorTest : public OrientationSensorsTest {
protected:
    void SetUp() override {
        OrientationSensorsTest::SetUp();
        htc::opens = htc::closes = htc::closedNotifications = 0;
        htc::callback = nullptr;
        platform::RegisterBuiltinModule(u"HTCSensorSDK.dll", {{"HTCSensorOpen", reinterpret_cast<void*>(&htc::Open)},
                                                              {"HTCSensorClose", reinterpret_cast<void*>(&htc::Close)}});
        platform::RegisterBuiltinModule(
            u"aygshell.dll", {{"RegistryNotifyCallback", reinterpret_cast<void*>(&htc::Notify)},
                              {"RegistryCloseNotification", reinterpret_cast<void*>(&htc::CloseNotification)}});
    }
    void TearDown() override {
        // Must come before the modules are unregistered, since the checks below succeed only once
        // the sensor code has released both. The base TearDown stops the sensor again, so a
        // repeated stop has to be harmless.
        StopOrientationSensor();
        EXPECT_TRUE(platform::UnregisterBuiltinModule(u"HTCSensorSDK.dll"));   // unloaded again
        EXPECT_TRUE(platform::UnregisterBuiltinModule(u"aygshell.dll"));
        OrientationSensorsTest::TearDown();
    }
    // Plays the registry notification by calling the stored callback directly with the raw bytes
    // of the value. It needs a started sensor, as Notify sets the callback only then.
    void Change(std::vector<BYTE> data) {
        ASSERT_NE(htc::callback, nullptr);
        htc::callback(nullptr, htc::userData, data.data(), static_cast<DWORD>(data.size()));
    }
};

TEST_F(HtcSensorTest, TheFirstMakersSensorWatchesItsRegistryValue) {
    ASSERT_TRUE(StartOrientationSensor(MakeWindow()));
    EXPECT_EQ(htc::opens, 1);
    EXPECT_EQ(htc::key, u"Software\\HTC\\HTCSensor\\GSensor");
    EXPECT_EQ(htc::value, u"EventChanged");
    EXPECT_FALSE(platform::OrientationHandlerRegistered());   // the second maker's is not needed
    Change({3, 0, 0, 0});
    Change({0x16, 0, 0, 0});   // low three bits 6: no orientation
    Change({1, 0});            // too short
    // The first change reads as the little-endian number 3. The second has no orientation but is
    // still posted, as -1, unlike an out-of-range value from the sensor service, which posts
    // nothing. The two-byte change is dropped.
    EXPECT_EQ(Codes(), (std::vector<int>{3, -1}));
    EXPECT_TRUE(StopOrientationSensor());
    EXPECT_EQ(htc::closes, 1);
    EXPECT_EQ(htc::closedNotifications, 1);
}

TEST_F(HtcSensorTest, TheNewerValueIsWatchedWhereItExists) {
    RegKey key(u"Software\\HTC\\HTCSensor\\GSensor", HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(key.Open(nullptr, TRUE));
    // The value has to exist before the start, because the name to watch is chosen there.
    ASSERT_TRUE(key.SetDword(u"EventChangedEx", 2));
    key.Close();
    ASSERT_TRUE(StartOrientationSensor(MakeWindow()));
    EXPECT_EQ(htc::value, u"EventChangedEx");
}

TEST_F(OrientationSensorsTest, TurningTheDeviceTurnsTheDisplayAndRelaysTheFrame) {
    AppFrame frame;
    ASSERT_TRUE(frame.CreateFrame(GetModuleHandleW(nullptr)));
    ASSERT_TRUE(frame.GetBrowser().AttachLayout(&frame));
    ASSERT_TRUE(StartOrientationSensor(frame.GetHandle()));
    // Dispatches every message of the thread, not just the orientation code, so the frame also
    // handles whatever its own rotation and resizing post.
    auto pump = [] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    };
    // Converts to long so that the pairs have the same type as the expected 480L and 640L.
    auto clientSize = [&] {
        RECT r{};
        GetClientRect(frame.GetHandle(), &r);
        return std::make_pair(static_cast<long>(r.right - r.left), static_cast<long>(r.bottom - r.top));
    };
    const RECT before = frame.GetBrowser().GetRect();
    EXPECT_EQ(clientSize(), std::make_pair(480L, 640L));
    // Two turns in a row: the display follows the last one only.
    platform::SetDeviceOrientation(platform::kOrientationUpsideDown);
    // Nothing is pumped between the turns, so both codes are queued when the frame handles the
    // first. The result must be 90 degrees, with the 480 by 640 screen now 640 wide.
    platform::SetDeviceOrientation(platform::kOrientationRight);
    pump();
    EXPECT_EQ(GetDisplayRotation(), 90u);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    EXPECT_EQ(clientSize(), std::make_pair(640L, 480L));
    const RECT after = frame.GetBrowser().GetRect();
    EXPECT_EQ(after.right - after.left, 640);
    // The browser inside the frame must have been laid out again too, not only the frame's own
    // window.
    EXPECT_NE(after.right - after.left, before.right - before.left);
    platform::SetDeviceOrientation(platform::kOrientationUpright);
    pump();
    EXPECT_EQ(GetDisplayRotation(), 0u);
    EXPECT_EQ(clientSize(), std::make_pair(480L, 640L));
    // This frame is not the fixture's window, so the test destroys it itself, again only after the
    // sensor has stopped posting to it.
    StopOrientationSensor();
    DestroyWindow(frame.GetHandle());
}

}  // namespace
