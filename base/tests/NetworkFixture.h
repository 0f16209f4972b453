#pragma once
// A fresh device on a simulated local network whose probe address is a
// loopback peer, trusting the test authority; and a clock pusher that lets
// the time-outs of blocked calls pass on a manual clock.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "base/HttpConnection.h"
#include "platform/clock.h"
#include "platform/connmgr.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/testing/ClockPusher.h"
#include "platform/testing/HttpTestPeer.h"

using platform::testing::ClockPusher;

class NetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/suite-net-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        platform::SetDeviceRoot(m_root);
        platform::ReloadRegistry();
        platform::SetInternetTrustedCertificates(platform::testing::HttpTestPeer::TrustedCaPem());
        platform::SimulateNetwork(platform::NetworkKind::Network, u"Test LAN");
        m_probePeer = std::make_unique<platform::testing::HttpTestPeer>();
        m_probe = m_probePeer->WideUrl("/probe");
        HttpConnection::SetProbeAddress(m_probe.c_str());
        HttpConnection::ReleaseProcessConnection();
    }
    void TearDown() override {
        HttpConnection::ReleaseProcessConnection();
        HttpConnection::SetProbeAddress(nullptr);
        platform::SimulateNetwork(platform::NetworkKind::Host);
        platform::SetInternetTrustedCertificates("");
        platform::UseRealClock();
        platform::ClearFileFaults();
        m_probePeer.reset();
        platform::ReloadRegistry();
        platform::SetDeviceRoot("");
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    // Device files, through their Linux paths.
    std::string Linux(const char16_t* devicePath) const {
        std::string path;
        EXPECT_TRUE(platform::DevicePathToLinux(devicePath, &path));
        return path;
    }
    void Put(const char16_t* devicePath, const std::string& content) const {
        const std::string path = Linux(devicePath);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    std::string Get(const char16_t* devicePath) const {
        std::ifstream in(Linux(devicePath), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const char16_t* devicePath) const { return std::filesystem::exists(Linux(devicePath)); }

    std::string m_root;
    std::unique_ptr<platform::testing::HttpTestPeer> m_probePeer;
    std::u16string m_probe;
};
