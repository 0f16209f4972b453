/*
 * Tests how the Bluetooth radio is switched on before a send and put back afterwards, using a fake
 * BthUtil.dll registered as a builtin module. The fake functions work on globals: g_mode is the
 * radio's state, the two results force failures, and g_setCalls records the requested modes in
 * order. SetUp resets them before each test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/bluetooth.h"
#include "platform/modules.h"
#include "sharing/BluetoothRadio.h"

namespace {

// A radio library of the test's making.
DWORD g_mode = 0;
int g_getResult = 0;
int g_setResult = 0;
std::vector<DWORD> g_setCalls;

int FakeGetMode(DWORD* mode) {
    *mode = g_mode;
    return g_getResult;
}
int FakeSetMode(DWORD mode) {
    // Recorded even when the call is set to fail, so a test can see the attempt; the mode itself
    // changes only on success.
    g_setCalls.push_back(mode);
    if (g_setResult == 0) g_mode = mode;
    return g_setResult;
}

class BluetoothRadioTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_mode = 0;
        g_getResult = 0;
        g_setResult = 0;
        g_setCalls.clear();
    }
    void TearDown() override {
        // Undoes what a test left switched on, so that no state reaches the next one, and has to
        // come before the module is unregistered.
        RestoreBluetoothMode();
        EXPECT_TRUE(platform::UnregisterBuiltinModule(u"BthUtil.dll"));   // nothing keeps it loaded
    }
    static void InstallRadio(bool withSetMode = true) {
        std::vector<std::pair<std::string, void*>> exports = {{"BthGetMode", reinterpret_cast<void*>(&FakeGetMode)}};
        if (withSetMode) exports.emplace_back("BthSetMode", reinterpret_cast<void*>(&FakeSetMode));
        platform::RegisterBuiltinModule(u"BthUtil.dll", exports);
    }
};

}  // namespace

TEST_F(BluetoothRadioTest, ARadioThatWasOffIsSwitchedOnForTheSendAndOffAfterIt) {
    InstallRadio();
    ASSERT_TRUE(IsWinsockPresent());
    EXPECT_TRUE(EnsureBluetoothOn());
    EXPECT_EQ(g_setCalls, (std::vector<DWORD>{BTH_CONNECTABLE}));
    RestoreBluetoothMode();
    EXPECT_EQ(g_setCalls, (std::vector<DWORD>{BTH_CONNECTABLE, BTH_POWER_OFF}));
    RestoreBluetoothMode();   // once only
    EXPECT_EQ(g_setCalls.size(), 2u);
}

TEST_F(BluetoothRadioTest, ARadioThatWasOnIsNeverTouched) {
    InstallRadio();
    for (DWORD mode : {BTH_CONNECTABLE, BTH_DISCOVERABLE}) {
        g_mode = mode;
        EXPECT_TRUE(EnsureBluetoothOn());
        RestoreBluetoothMode();
        EXPECT_TRUE(g_setCalls.empty()) << mode;
    }
}

TEST_F(BluetoothRadioTest, RadioFailuresMakeBluetoothUnusable) {
    InstallRadio();
    g_getResult = ERROR_SERVICE_DOES_NOT_EXIST;
    // The mode reads as nonzero here, so it must be the failing result that makes the radio
    // unusable.
    g_mode = 1;
    EXPECT_FALSE(EnsureBluetoothOn());
    EXPECT_TRUE(g_setCalls.empty());
    RestoreBluetoothMode();

    g_getResult = 0;
    g_mode = 0;
    g_setResult = ERROR_GEN_FAILURE;
    EXPECT_FALSE(EnsureBluetoothOn());
    // One attempt to switch on, with no retry and no switching off after the failure.
    EXPECT_EQ(g_setCalls, (std::vector<DWORD>{BTH_CONNECTABLE}));
}

TEST_F(BluetoothRadioTest, WithoutAUsableRadioLibraryTheSendGoesOnUntouched) {
    EXPECT_TRUE(EnsureBluetoothOn());            // no library at all
    RestoreBluetoothMode();
    InstallRadio(false);                         // a library without BthSetMode
    EXPECT_TRUE(EnsureBluetoothOn());
    EXPECT_EQ(GetModuleHandleW(u"BthUtil.dll"), nullptr);   // let go again at once
    EXPECT_TRUE(g_setCalls.empty());
}

TEST_F(BluetoothRadioTest, TheSystemRadioOfAHostWithoutAdapterIsNotUsable) {
    DWORD mode = 0;
    if (BthGetMode(&mode) == 0) GTEST_SKIP() << "this host has a Bluetooth adapter";
    platform::RegisterBluetoothRadioModule();
    EXPECT_FALSE(EnsureBluetoothOn());
}
