#pragma once
// A fresh emulated device in a temporary directory for each test (its
// storage cards, volume sizes, special folders and file faults reset).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "platform/wstring.h"

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/suite-device-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        platform::SetStorageCards({});
        platform::SetDeviceRoot(m_root);
        platform::ClearFileFaults();
        platform::ClearVolumeSizes();
        platform::ResetSpecialFolders();
        platform::DeviceRoot();  // creates the standard folders
    }
    void TearDown() override {
        platform::UseRealClock();   // whatever clock the test chose
        platform::ClearFileFaults();
        platform::ClearVolumeSizes();
        platform::ResetSpecialFolders();
        platform::SetStorageCards({});
        // The device's runtime directory (its sockets and id blocks) goes with it.
        const std::string runtime = platform::DeviceRuntimeDirectory();
        platform::SetDeviceRoot("");
        std::error_code ec;
        std::filesystem::remove_all(runtime, ec);
        std::filesystem::permissions(m_root, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_root, ec);
    }

    // Linux-side helpers, relative to the root.
    std::string L(const std::string& relative) const { return m_root + "/" + relative; }
    void Put(const std::string& relative, const std::string& content) const {
        std::filesystem::create_directories(std::filesystem::path(L(relative)).parent_path());
        std::ofstream(L(relative), std::ios::binary) << content;
    }
    // Read in one go: a character at a time takes seconds for a library of
    // some megabytes in a debug build.
    static std::string ReadLinuxFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in) return {};
        const std::streamoff size = in.tellg();
        std::string bytes(size > 0 ? static_cast<size_t>(size) : 0, '\0');
        in.seekg(0);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<size_t>(in.gcount()));
        return bytes;
    }
    std::string Get(const std::string& relative) const { return ReadLinuxFile(L(relative)); }
    bool Exists(const std::string& relative) const {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(L(relative), ec));
    }

    // The same through device paths.
    std::string Host(const WCHAR* devicePath) const {
        std::string path;
        EXPECT_TRUE(platform::DevicePathToLinux(devicePath, &path));
        return path;
    }
    void WriteHostFile(const WCHAR* devicePath, const std::string& bytes) const {
        std::ofstream(Host(devicePath), std::ios::binary | std::ios::trunc) << bytes;
    }
    std::string ReadHostFile(const WCHAR* devicePath) const { return ReadLinuxFile(Host(devicePath)); }
    bool Exists(const WCHAR* devicePath) const { return GetFileAttributesW(devicePath) != INVALID_FILE_ATTRIBUTES; }

    std::string m_root;
};

// A fresh device on the manual clock: waits and time-outs take no real time.
class ManualClockDeviceTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        platform::UseManualClock();
    }
    void TearDown() override {
        platform::UseRealClock();
        DeviceTest::TearDown();
    }
};

inline std::string ReadAll(HANDLE h) {
    std::string out;
    char buf[256];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) out.append(buf, got);
    return out;
}
