#pragma once
// A fresh emulated device for each test: its own root directory, removed
// afterwards, and a manual clock.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/wstring.h"

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        m_root = std::filesystem::temp_directory_path() /
                 ("base_device_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        platform::SetDeviceRoot(m_root.string());
        platform::UseManualClock();
    }
    void TearDown() override {
        platform::ClearFileFaults();
        platform::UseRealClock();
        platform::SetDeviceRoot("");
        std::filesystem::remove_all(m_root);
    }

    // The Linux path of a device path.
    std::string Host(const WCHAR* devicePath) const {
        std::string path;
        EXPECT_TRUE(platform::DevicePathToLinux(devicePath, &path));
        return path;
    }
    void WriteHostFile(const WCHAR* devicePath, const std::string& bytes) const {
        std::ofstream(Host(devicePath), std::ios::binary | std::ios::trunc) << bytes;
    }
    std::string ReadHostFile(const WCHAR* devicePath) const {
        std::ifstream in(Host(devicePath), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    bool Exists(const WCHAR* devicePath) const { return GetFileAttributesW(devicePath) != INVALID_FILE_ATTRIBUTES; }

    std::filesystem::path m_root;
};
