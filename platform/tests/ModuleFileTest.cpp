/*
 * Checks that a device path ending in .dll is found when a .so of the same base name lies in that
 * folder, whatever the letter case, while other paths need a file of their own name.
 */
#include "platform/modules.h"
#include "platform/testing/DeviceFixture.h"

namespace {

using ModuleFile = DeviceTest;

TEST_F(ModuleFile, DllNamesAreFoundAsSharedObjects) {
    Put("Windows/ZZip.so", "x");
    Put("Windows/data.bin", "x");
    EXPECT_TRUE(platform::ModuleFileExists(u"\\Windows\\ZZip.dll"));
    EXPECT_TRUE(platform::ModuleFileExists(u"\\windows\\zzip.DLL"));
    EXPECT_TRUE(platform::ModuleFileExists(u"\\Windows\\ZZip.so"));
    EXPECT_TRUE(platform::ModuleFileExists(u"\\Windows\\data.bin"));
    EXPECT_FALSE(platform::ModuleFileExists(u"\\Windows\\Other.dll"));
    EXPECT_FALSE(platform::ModuleFileExists(u"\\My Documents\\ZZip.dll"));
    // An empty or a null path counts as no file.
    EXPECT_FALSE(platform::ModuleFileExists(u""));
    EXPECT_FALSE(platform::ModuleFileExists(nullptr));
}

}  // namespace
