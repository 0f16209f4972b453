#pragma once
// A fresh device (the shared device fixture) on a simulated local network
// whose probe address is a loopback peer, trusting the test authority; and a
// clock pusher that lets the time-outs of blocked calls pass on a manual clock.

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
#include "platform/testing/DeviceFixture.h"
#include "platform/testing/HttpTestPeer.h"

using platform::testing::ClockPusher;

class NetworkTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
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
        DeviceTest::TearDown();
    }

    // Device files, with their folders made as needed.
    void Put(const char16_t* devicePath, const std::string& content) const {
        const std::string path = Host(devicePath);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    std::string Get(const char16_t* devicePath) const { return ReadHostFile(devicePath); }

    std::unique_ptr<platform::testing::HttpTestPeer> m_probePeer;
    std::u16string m_probe;
};
