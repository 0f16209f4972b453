/*
 * Checks how a colour scheme stored in the registry changes what GetSysColor returns. SetScheme
 * writes the colours as one binary value, and the tests query them straight afterwards, so a new
 * scheme must take effect without a restart.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/registry.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/windows.h"

namespace {

class SysColorTest : public DeviceTest {
protected:
    static void SetScheme(const std::vector<COLORREF>& colours) {
        std::vector<BYTE> bytes;
        // Each colour becomes four bytes, lowest first: RGB(1, 2, 3) is 0x00030201 and is stored
        // as 01 02 03 00.
        for (COLORREF c : colours)
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(c >> (8 * i)));
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\GWE", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, u"SysColor", 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
};

TEST_F(SysColorTest, TheDeviceSchemeOverridesTheStockColoursItCovers) {
    const DWORD stockWindow = GetSysColor(COLOR_WINDOW);
    const DWORD stockText = GetSysColor(COLOR_WINDOWTEXT);
    EXPECT_EQ(stockWindow, RGB(255, 255, 255));
    EXPECT_EQ(stockText, RGB(0, 0, 0));

    // Indexes 0-5 only: a dark window background; the text colour keeps its stock value.
    SetScheme({RGB(1, 2, 3), 0, 0, 0, 0, RGB(0x10, 0x10, 0x10)});
    // COLOR_WINDOW is index 5, the last of the six stored entries; COLOR_WINDOWTEXT is index 8,
    // beyond them. The flag bit makes no difference to the lookup.
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(0x10, 0x10, 0x10));
    EXPECT_EQ(GetSysColor(COLOR_WINDOW | SYS_COLOR_INDEX_FLAG), RGB(0x10, 0x10, 0x10));
    EXPECT_EQ(GetSysColor(0), RGB(1, 2, 3));
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), stockText);
    // The top byte of a stored word is no part of the colour.
    SetScheme({0xFF000000 | RGB(9, 8, 7)});
    EXPECT_EQ(GetSysColor(0), RGB(9, 8, 7));
}

}  // namespace
