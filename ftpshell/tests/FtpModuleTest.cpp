// The ZFtpShell library as the explorer host loads it: its exports by name and
// ordinal, the root item made with the host's allocator, and installation
// into the host's list of modules.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ftpshell/testing/RecordingHost.h"
#include "ftpshell/testing/TestDevice.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "platform/wstring.h"
#include "shell/FolderHandler.h"
#include "shell/ShellItem.h"

namespace {

const std::string kLibrary = std::string(SUITE_BINARY_DIR) + "/ftpshell/module/ZFtpShell.so";
constexpr WCHAR kModulesKey[] = u"Software\\Zuvex\\Explorer\\Modules";

// Bind casts the looked-up addresses to these types unchecked, so they must match the signatures
// of the exports.
typedef HRESULT (*GetRootFn)(ShellItem**);
typedef int (*VersionFn)();
typedef int (*InstallFn)(const WCHAR*, BOOL);

class FtpModuleTest : public ::testing::Test {
protected:
    // The library is copied beside the program path set just before, because it is then loaded by
    // name alone; the copy has to be there first. A failed load stops here, ahead of the lookups
    // that need the module.
    void SetUp() override {
        platform::SetProgramPath(u"\\Program Files\\Explorer\\explorer.exe");
        std::filesystem::create_directories(m_device.Root() + "/Program Files/Explorer");
        std::filesystem::copy_file(kLibrary, m_device.Root() + "/Program Files/Explorer/ZFtpShell.so");
        m_module = LoadLibraryW(u"ZFtpShell.dll");
        ASSERT_TRUE(m_module);
        m_getRoot = Bind<GetRootFn>("ZShellGetRoot", 1);
        m_version = Bind<VersionFn>("ZShellGetVersion", 2);
        m_install = Bind<InstallFn>("ZShellInstall", 3);
    }
    // Runs after a failed SetUp too, hence the test for null. The live count must be back at zero:
    // what was taken from the host's allocator has been given back.
    void TearDown() override {
        if (m_module) FreeLibrary(m_module);
        platform::SetProgramPath(nullptr);
        EXPECT_EQ(m_host.allocator.live, 0);
    }
    // Looks the export up by name and by ordinal, and both must lead to the same address. EXPECT
    // is used because the ASSERT macros can't return from a function that has a result.
    template <typename T>
    T Bind(const char* name, WORD ordinal) {
        FARPROC byName = GetProcAddress(m_module, name);
        EXPECT_NE(byName, nullptr) << name;
        EXPECT_EQ(GetProcAddress(m_module, MAKEINTRESOURCEA(ordinal)), byName) << name;
        return reinterpret_cast<T>(byName);
    }
    // A value of another type counts as a failed read, even when its data fits the four bytes.
    static bool ReadDword(HKEY key, const WCHAR* name, DWORD* value) {
        DWORD size = sizeof *value, type = 0;
        return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
               type == REG_DWORD;
    }

    ftptesting::TestDevice m_device;
    ftptesting::RecordingHost m_host;
    HMODULE m_module = nullptr;
    GetRootFn m_getRoot = nullptr;
    VersionFn m_version = nullptr;
    InstallFn m_install = nullptr;
};

TEST_F(FtpModuleTest, RootItemComesFromTheHostsAllocator) {
    EXPECT_EQ(m_version(), 800);
    ShellItem* root = nullptr;
    ASSERT_EQ(m_getRoot(&root), 0);
    ASSERT_TRUE(root);
    // One block is live, the item itself, and the test has to free it through the same allocator.
    EXPECT_EQ(m_host.allocator.live, 1);
    EXPECT_EQ(std::u16string(root->path), u"\\");
    EXPECT_EQ(root->typeFlags & SHELL_TYPE_KIND_MASK, 48);
    EXPECT_EQ(root->iconIndex, 4118);
    EXPECT_EQ(root->attributes, FILE_ATTRIBUTE_DIRECTORY);
    ASSERT_TRUE(root->handler);
    int icon = 0;
    root->handler->GetIconIndex(root, 0, &icon);
    EXPECT_EQ(icon, 4118);
    m_host.allocator.Free(root);
}

TEST_F(FtpModuleTest, InstallRegistersTheModuleAndUninstallRemovesIt) {
    // The second argument chooses between installing, 1, and removing, 0; a null key path is
    // refused with -1.
    EXPECT_EQ(m_install(nullptr, 1), -1);
    EXPECT_EQ(m_install(kModulesKey, 0), -1);     // nothing to remove yet
    ASSERT_EQ(m_install(kModulesKey, 1), 0);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::u16string(kModulesKey) + u"\\My FTP Locations").c_str(), 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD active = 0, mask = 0, visible = 0;
    EXPECT_TRUE(ReadDword(key, u"Active", &active));
    EXPECT_TRUE(ReadDword(key, u"PidlTypeMask", &mask));
    EXPECT_TRUE(ReadDword(key, u"Visible", &visible));
    EXPECT_EQ(active, 1u);
    EXPECT_EQ(mask, 48u);
    EXPECT_EQ(visible, 1u);
    // The registered path must be the one this module was really loaded from, so the host can find
    // the same file again.
    WCHAR library[MAX_PATH] = {};
    DWORD size = sizeof library, type = 0;
    ASSERT_EQ(RegQueryValueExW(key, u"Library", nullptr, &type, reinterpret_cast<BYTE*>(library), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    RegCloseKey(key);
    WCHAR loaded[MAX_PATH] = {};
    GetModuleFileNameW(m_module, loaded, MAX_PATH);
    EXPECT_EQ(std::u16string(library), std::u16string(loaded));
    EXPECT_NE(std::u16string(library).find(u"ZFtpShell"), std::u16string::npos);

    EXPECT_EQ(m_install(kModulesKey, 0), 0);
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::u16string(kModulesKey) + u"\\My FTP Locations").c_str(), 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    // A second removal finds no key and fails like the one before the installation, so the result
    // tells whether there was anything to remove.
    EXPECT_EQ(m_install(kModulesKey, 0), -1);
}

}  // namespace
