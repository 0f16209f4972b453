/*
 * Checks that the connection manager follows the network set by SimulateNetwork: whether a
 * connection can be made, which proxy it reports and what counts it leaves in the registry. The
 * connection tests choose a network, build a request with Request, establish it and then question
 * the handle. AskProxy and StateCount turn the provider message and the registry value into
 * something to compare. The simulated network outlives a test, so TearDown puts the host network
 * back. The fixture keeps no handles; a test must release its own.
 */
#include <gtest/gtest.h>

#include "DeviceFixture.h"
#include "platform/connmgr.h"
#include "platform/registry.h"
#include "platform/wstring.h"

namespace {

// Asks the manager which network leads to the URL and puts the GUID into the request; dwParams
// marks that field as filled. The index starts at 7, so reading 0 shows that the call wrote it.
CONNMGR_CONNECTIONINFO Request() {
    CONNMGR_CONNECTIONINFO info{};
    info.cbSize = sizeof info;
    info.dwParams = CONNMGR_PARAM_GUIDDESTNET;
    info.dwFlags = CONNMGR_FLAG_PROXY_HTTP;
    info.dwPriority = CONNMGR_PRIORITY_USERINTERACTIVE;
    DWORD index = 7;
    EXPECT_EQ(ConnMgrMapURL(u"http://www.example.com/", &info.guidDestNet, &index), S_OK);
    EXPECT_EQ(index, 0u);
    return info;
}

// The dwType set beforehand says which kind of proxy is wanted. On failure the caller's string is
// left as it was.
HRESULT AskProxy(HANDLE connection, std::u16string* proxy) {
    PROXY_CONFIG config{};
    config.dwType = CONNMGR_FLAG_PROXY_HTTP;
    HRESULT hr = ConnMgrProviderMessage(connection, &IID_ConnPrv_IProxyExtension, nullptr, 0, 0,
                                        reinterpret_cast<PBYTE>(&config), sizeof config);
    if (hr == S_OK) *proxy = config.szProxyServer;
    return hr;
}

// A null subkey reads the total. 99 stands for a missing key or value, so that can't pass for a
// count of 0.
DWORD StateCount(const WCHAR* subkey) {
    std::u16string path = u"System\\State\\Connections";
    if (subkey) path += std::u16string(u"\\") + subkey;
    HKEY key = nullptr;
    DWORD value = 99, size = sizeof value, type = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 99;
    RegQueryValueExW(key, u"Count", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return value;
}

class ConnectionManagerTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        platform::ReloadRegistry();
    }
    void TearDown() override {
        platform::SimulateNetwork(platform::NetworkKind::Host);
        platform::ReloadRegistry();
        DeviceTest::TearDown();
    }
};

TEST_F(ConnectionManagerTest, ProxyRecordHasItsSize) { EXPECT_EQ(sizeof(PROXY_CONFIG), 1288u); }

TEST_F(ConnectionManagerTest, EstablishesOnlyWhenANetworkIsThere) {
    platform::SimulateNetwork(platform::NetworkKind::None);
    CONNMGR_CONNECTIONINFO info = Request();
    // Starts as a non-null value to show that a failed attempt clears the handle.
    HANDLE connection = reinterpret_cast<HANDLE>(1);
    DWORD status = 0;
    EXPECT_EQ(ConnMgrEstablishConnectionSync(&info, &connection, 25000, &status), E_FAIL);
    EXPECT_EQ(connection, nullptr);
    EXPECT_EQ(status, static_cast<DWORD>(CONNMGR_STATUS_CONNECTIONFAILED));

    // The counters may hold earlier work, so only differences from this point are compared.
    const auto before = platform::GetConnectionManagerCounts();
    platform::SimulateNetwork(platform::NetworkKind::Cellular, u"Operator GPRS", u"10.0.0.1:8080");
    ASSERT_EQ(ConnMgrEstablishConnectionSync(&info, &connection, 25000, &status), S_OK);
    EXPECT_EQ(status, static_cast<DWORD>(CONNMGR_STATUS_CONNECTED));
    std::u16string proxy;
    EXPECT_EQ(AskProxy(connection, &proxy), S_OK);
    EXPECT_EQ(proxy, u"10.0.0.1:8080");
    EXPECT_EQ(StateCount(nullptr), 1u);
    EXPECT_EQ(StateCount(u"Cellular"), 1u);
    EXPECT_EQ(StateCount(u"Network"), 0u);

    // The network goes away under the connection.
    platform::SimulateNetwork(platform::NetworkKind::None);
    // The handle outlives its network: the query succeeds and reports the loss, until release
    // makes the handle invalid.
    ASSERT_EQ(ConnMgrConnectionStatus(connection, &status), S_OK);
    EXPECT_EQ(status, static_cast<DWORD>(CONNMGR_STATUS_DISCONNECTED));
    EXPECT_EQ(StateCount(nullptr), 0u);
    EXPECT_NE(AskProxy(connection, &proxy), S_OK);

    // The 0 asks for no caching, which releasedUncached counts.
    EXPECT_EQ(ConnMgrReleaseConnection(connection, 0), S_OK);
    EXPECT_EQ(ConnMgrConnectionStatus(connection, &status), E_INVALIDARG);
    const auto after = platform::GetConnectionManagerCounts();
    EXPECT_EQ(after.established - before.established, 1);
    EXPECT_EQ(after.releasedUncached - before.releasedUncached, 1);
    EXPECT_EQ(after.open, before.open);
}

TEST_F(ConnectionManagerTest, DirectNetworkHasNoProxy) {
    platform::SimulateNetwork(platform::NetworkKind::Network, u"Office Wi-Fi");
    CONNMGR_CONNECTIONINFO info = Request();
    HANDLE connection = nullptr;
    DWORD status = 0;
    ASSERT_EQ(ConnMgrEstablishConnectionSync(&info, &connection, 1000, &status), S_OK);
    std::u16string proxy;
    // No proxy on a working connection gives E_FAIL, while an extension the manager doesn't know
    // gives E_NOTIMPL.
    EXPECT_EQ(AskProxy(connection, &proxy), E_FAIL);
    GUID other{};
    PROXY_CONFIG config{};
    config.dwType = CONNMGR_FLAG_PROXY_HTTP;
    EXPECT_EQ(ConnMgrProviderMessage(connection, &other, nullptr, 0, 0, reinterpret_cast<PBYTE>(&config),
                                     sizeof config),
              E_NOTIMPL);
    EXPECT_EQ(ConnMgrReleaseConnection(connection, 1), S_OK);
}

}  // namespace
