#pragma once
// A fresh emulated device for each shell test, with the program in
// "\Program Files\Marovel" and the shell's handlers set up.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/ResourceStrings.h"
#include "base/SystemInfo.h"
#include "platform/files.h"
#include "platform/clock.h"
#include "platform/imagelist.h"
#include "platform/memory.h"
#include "platform/modules.h"
#include "platform/wstring.h"
#include "platform/testing/DeviceFixture.h"
#include "shell/ShellStartup.h"

class ShellTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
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
        platform::SetProgramPath(nullptr);
        ResetSystemInfoCaches();
        DeviceTest::TearDown();
    }

    void MakeFolder(const std::string& relative) const { std::filesystem::create_directories(L(relative)); }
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

    int m_lists = 0;
};

