/*
 * Gives each test its own device root, registry, simulated network and probe peer, and takes them
 * down again afterwards. SetUp builds these from the root upwards, because the registry is read
 * from it, and also clears process-wide state such as the shared connection, progress callback and
 * error text. TearDown closes connections before the peer goes and deletes the root last. Derived
 * fixtures call the base SetUp first and the base TearDown last, and use UseMakerService in
 * between to redirect the maker's service through the registry.
 */
#pragma once
// A fresh device on a simulated network that trusts the test authority
// through the device's own trust setting, with the maker's web service
// pointed at a loopback peer.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/HttpConnection.h"
#include "base/WebRequest.h"
#include "netpost/ModuleState.h"
#include "netpost/ServiceHttp.h"
#include "platform/clock.h"
#include "platform/connmgr.h"
#include "platform/files.h"
#include "platform/internet.h"
#include "platform/registry.h"
#include "platform/testing/HttpTestPeer.h"
#include "platform/wstring.h"

using platform::testing::HttpTestPeer;
using platform::testing::PeerAnswer;
using platform::testing::PeerRequest;

inline PeerAnswer Answer(int status, std::string body) {
    PeerAnswer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

class NetPostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X characters.
        char pattern[] = "/tmp/suite-netpost-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        platform::SetDeviceRoot(m_root);
        // Has to follow the new root, so that the registry is read from there and holds nothing
        // from an earlier test.
        platform::ReloadRegistry();
        platform::InstallDeviceCertificate(HttpTestPeer::TrustedCaPem());
        platform::SimulateNetwork(platform::NetworkKind::Network, u"Test LAN");
        m_probe = std::make_unique<HttpTestPeer>();
        // Kept in a member so that the text stays valid while the probe address is set. TearDown
        // clears the address before the peer is destroyed.
        m_probeUrl = m_probe->WideUrl("/probe");
        HttpConnection::SetProbeAddress(m_probeUrl.c_str());
        HttpConnection::ReleaseProcessConnection();
        netpost::Connection().CloseHandles();
        netpost::SetProgress(nullptr, nullptr);
        netpost::ClearErrorText();
    }
    void TearDown() override {
        netpost::Connection().CloseHandles();
        FreeResponseBuffers();
        netpost::SetProgress(nullptr, nullptr);
        HttpConnection::ReleaseProcessConnection();
        HttpConnection::SetProbeAddress(nullptr);
        platform::SimulateNetwork(platform::NetworkKind::Host);
        // Undoes any clock that a test has set, as the clock is shared by the process.
        platform::UseRealClock();
        m_probe.reset();
        platform::ReloadRegistry();
        platform::SetDeviceRoot("");
        std::error_code ec;
        // With an error code remove_all does not throw on a failed deletion, so TearDown finishes.
        std::filesystem::remove_all(m_root, ec);
    }

    // Points the maker's web service at a peer.
    static void UseMakerService(const HttpTestPeer& peer) {
        // Writes to the current device's registry, so it must run after SetUp has installed the
        // fresh root.
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Zuvex\\NetPost Settings", 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const std::u16string host = u"127.0.0.1";
        // The size of a registry string counts bytes and includes the terminator: nine characters
        // give (9 + 1) * 2 = 20.
        RegSetValueExW(key, u"WebServiceHost", 0, REG_SZ, reinterpret_cast<const BYTE*>(host.c_str()),
                       static_cast<DWORD>((host.size() + 1) * 2));
        // Copied into a DWORD because the registry value is read from its address and must be four
        // bytes wide.
        DWORD port = peer.Port();
        RegSetValueExW(key, u"WebServicePort", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&port), sizeof port);
        RegCloseKey(key);
    }

    std::string m_root;
    std::unique_ptr<HttpTestPeer> m_probe;
    std::u16string m_probeUrl;
};
