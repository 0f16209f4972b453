#pragma once
// A fresh emulated device for each shell test, with the program in
// "\Program Files\Marovel" and the shell's handlers set up.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/ResourceStrings.h"
#include "base/SystemInfo.h"
#include "platform/files.h"
#include "platform/clock.h"
#include "platform/imagelist.h"
#include "platform/memory.h"
#include "platform/modules.h"
#include "platform/wstring.h"
#include "shell/ShellStartup.h"

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/shell-device-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        platform::SetStorageCards({});
        platform::SetDeviceRoot(m_root);
        platform::ClearFileFaults();
        platform::ClearVolumeSizes();
        platform::DeviceRoot();
        platform::SetProgramPath(u"\\Program Files\\Marovel\\marovel.exe");
        std::filesystem::create_directories(L("Program Files/Marovel"));
        ResetSystemInfoCaches();
        m_lists = platform::LiveImageListCount();
        // The program's own texts, as a program in English has them.
        InitShellHandlers(GetModuleHandleW(nullptr), nullptr, LANGUAGE_MODULE_NONE);
    }
    void TearDown() override {
        ShutdownShell(TRUE);
        ResetLanguageForTests();
        EXPECT_EQ(platform::LiveImageListCount(), m_lists);
        platform::ClearFileFaults();
        platform::ClearVolumeSizes();
        platform::SetStorageCards({});
        platform::SetProgramPath(nullptr);
        platform::SetDeviceRoot("");
        ResetSystemInfoCaches();
        std::error_code ec;
        std::filesystem::permissions(m_root, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_root, ec);
    }

    // Linux-side helpers, relative to the device root.
    std::string L(const std::string& relative) const { return m_root + "/" + relative; }
    void Put(const std::string& relative, const std::string& content) const {
        std::filesystem::create_directories(std::filesystem::path(L(relative)).parent_path());
        std::ofstream(L(relative), std::ios::binary) << content;
    }
    void MakeFolder(const std::string& relative) const { std::filesystem::create_directories(L(relative)); }
    std::string Get(const std::string& relative) const {
        std::ifstream in(L(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& relative) const {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(L(relative), ec));
    }
    // The archive test module installed as the device path's shared object.
    void InstallArchiveModule(const std::string& relative) const {
        std::filesystem::create_directories(std::filesystem::path(L(relative)).parent_path());
        std::filesystem::copy_file(std::string(SUITE_BINARY_DIR) + "/shell/testmodule/ZZipShell.so", L(relative),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // Makes the handlers again (they look for the archive module when made).
    void RestartShell() {
        ShutdownShell(FALSE);
        InitShellHandlers(nullptr, nullptr, nullptr);
    }

    std::string m_root;
    int m_lists = 0;
};

inline std::u16string U(const char* text) { return platform::FromUtf8(text); }
