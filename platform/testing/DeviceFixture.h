#pragma once
// A fresh emulated device in a temporary directory for each test.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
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
        platform::ClearFileFaults();
        platform::ClearVolumeSizes();
        platform::ResetSpecialFolders();
        platform::SetStorageCards({});
        platform::SetDeviceRoot("");
        std::error_code ec;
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
    std::string Get(const std::string& relative) const {
        std::ifstream in(L(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& relative) const {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(L(relative), ec));
    }

    std::string m_root;
};

inline std::string ReadAll(HANDLE h) {
    std::string out;
    char buf[256];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) out.append(buf, got);
    return out;
}
