/*
 * Tests the search for OBEX devices from the scripted inquiry or the peers setting to the
 * transports that arrive at a window, and for a network peer on to a real file push. Discovery
 * threads post WM_OBEX_DEVICE with a transport pointer in lParam; Collect takes these messages
 * from the queue and makes the fixture their owner. The last two tests need no window and check
 * entry parsing and the radio transports directly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/bluetooth.h"
#include "platform/registry.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/LocalName.h"
#include "platform/windows.h"
#include "sharing/BtObexTransport.h"
#include "sharing/IrdaObexTransport.h"
#include "sharing/NetworkObexPeers.h"
#include "sharing/ObexDiscovery.h"
#include "sharing/TcpObexTransport.h"
#include "sharing/testing/ObexScriptPeer.h"
#include "sharing/testing/ObexTestServer.h"

using platform::testing::Eventually;
using sharingtesting::ObexScriptPeer;
using sharingtesting::ObexTestServer;

namespace {

const WCHAR* const kSinkClass = u"ObexDeviceSink";

bool HostHasBluetooth() {
    DWORD mode = 0;
    return BthGetMode(&mode) == 0;
}

// The messages under test are taken from the queue by Collect and not dispatched, so the window
// needs no handling of its own.
LRESULT SinkProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// A window that receives WM_OBEX_DEVICE, the network-peers setting, and
// the transports received (owned by the test).
class ObexDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = SinkProc;
        wc.lpszClassName = kSinkClass;
        ASSERT_NE(RegisterClassW(&wc), 0);
        m_window = CreateWindowExW(0, kSinkClass, u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        // A short pause between passes keeps the tests that wait for several passes quick;
        // TearDown sets it to 1000 again.
        ObexDiscovery::s_passPause = 20;
        platform::ClearScriptedBluetoothInquiry();
        SetPeers({});
    }
    void TearDown() override {
        // Must come before the window is destroyed: messages still queued would be lost with it,
        // and the transports they point to would leak.
        Collect();
        if (IsWindow(m_window)) DestroyWindow(m_window);
        UnregisterClassW(kSinkClass, nullptr);
        platform::ClearScriptedBluetoothInquiry();
        ObexDiscovery::s_passPause = 1000;
        SetPeers({});
    }

    static void SetPeers(const std::vector<std::u16string>& entries) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, OBEX_PEERS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        if (entries.empty()) {
            RegDeleteValueW(key, OBEX_PEERS_VALUE);
        } else {
            // A REG_MULTI_SZ block ends each entry with a null character and the whole list with
            // one more. The size passed below is in bytes and includes them.
            std::u16string block;
            for (const auto& e : entries) block += e + u'\0';
            block += u'\0';
            RegSetValueExW(key, OBEX_PEERS_VALUE, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(block.data()),
                           static_cast<DWORD>(block.size() * sizeof(WCHAR)));
        }
        RegCloseKey(key);
    }

    // Takes the posted transports out of the queue.
    size_t Collect() {
        MSG m;
        while (PeekMessageW(&m, m_window, WM_OBEX_DEVICE, WM_OBEX_DEVICE, PM_REMOVE)) {
            EXPECT_EQ(m.wParam, 0u);
            // From here the unique_ptr deletes the transport, so a test that uses reference
            // counting must release it from m_found first.
            m_found.emplace_back(reinterpret_cast<ObexTransport*>(m.lParam));
        }
        return m_found.size();
    }

    HWND m_window = nullptr;
    std::vector<std::unique_ptr<ObexTransport>> m_found;
};

}  // namespace

TEST_F(ObexDiscoveryTest, NetworkPeersFromTheSettingAreFoundAndTakePushedFiles) {
    ObexTestServer server;
    if (!server.Problem().empty()) GTEST_SKIP() << server.Problem();
    ObexScriptPeer other;
    const std::string port = std::to_string(server.Port());
    const std::string otherPort = std::to_string(other.Port());
    // A peer named by its host name where the machine knows "localhost".
    const std::u16string phoneHost = platform::testing::LocalhostIsLoopback() ? u"localhost" : u"127.0.0.1";
    // Two of the four entries are unusable, one without an equals sign and one with a port above
    // 65535, so two devices are expected below.
    SetPeers({u"Laptop=127.0.0.1:" + std::u16string(port.begin(), port.end()), u"broken entry",
              u"Phone=" + phoneHost + u":" + std::u16string(otherPort.begin(), otherPort.end()),
              u"Bad=127.0.0.1:99999"});

    // A Bluetooth search on a host without a radio: the network peers are
    // posted, then the search ends by itself.
    ObexDiscovery discovery(OBEX_KIND_BLUETOOTH);
    discovery.SetWindow(m_window);
    ASSERT_TRUE(discovery.Start());
    ASSERT_TRUE(Eventually([&] { return !discovery.IsRunning(); }));
    discovery.Stop();
    ASSERT_EQ(Collect(), 2u);
    EXPECT_EQ(std::u16string(m_found[0]->GetDeviceName()), u"Laptop");
    EXPECT_EQ(std::u16string(m_found[1]->GetDeviceName()), u"Phone");
    EXPECT_EQ(m_found[0]->GetAddress(), TcpObexTransport(u"", 0x7F000001, server.Port()).GetAddress());

    // Ownership passes from the unique_ptr to the reference count. AddRef raises it from 0 to 1,
    // so the Release further down deletes the transport; leaving it in m_found would delete it
    // twice.
    ObexTransport* laptop = m_found[0].release();
    laptop->AddRef();
    ASSERT_TRUE(laptop->Open());
    std::string data(5000, '\0');
    // The fixed seed gives the same bytes in each run.
    std::mt19937 random(11);
    for (auto& c : data) c = static_cast<char>(random());
    // Only the part after the last backslash is sent, hence "found.jpg" below. The announced size
    // must match the data: 5000 bytes are four writes of 1024 and one of 904, and that last one
    // completes the object.
    ASSERT_TRUE(laptop->StartPut(u"\\My Documents\\My Pictures\\found.jpg", static_cast<DWORD>(data.size())));
    for (size_t at = 0; at < data.size(); at += 1024) {
        const DWORD n = static_cast<DWORD>(std::min<size_t>(1024, data.size() - at));
        ASSERT_EQ(laptop->Write(data.data() + at, n), n);
    }
    laptop->Release();   // the last reference: disconnects
    std::string got;
    // The file can be visible before it is complete, so the wait is for its full length and not
    // just its existence.
    ASSERT_TRUE(Eventually([&] { return server.Received("found.jpg", &got) && got.size() == data.size(); }));
    EXPECT_TRUE(got == data);
}

TEST_F(ObexDiscoveryTest, DevicesInRangeArePostedAgainInEveryPassAsNewObjects) {
    platform::ScriptBluetoothInquiry({{u"Phone", 0x0011223344556677ull}, {u"Tablet", 0x0000000000ABCDEFull}});
    ObexDiscovery discovery(OBEX_KIND_BLUETOOTH);
    discovery.SetWindow(m_window);
    ASSERT_TRUE(discovery.Start());
    // Six transports from two devices mean at least three passes.
    ASSERT_TRUE(Eventually([&] { return Collect() >= 6; }));
    discovery.Stop();
    EXPECT_FALSE(discovery.IsRunning());
    // Picks up what was posted between the last look and the end of the search.
    Collect();
    std::set<ObexTransport*> distinct;
    for (size_t i = 0; i < m_found.size(); ++i) {
        ASSERT_NE(m_found[i], nullptr);
        // All the transports are still alive in m_found, so equal pointers could only mean that
        // one object was posted twice, not that memory was used again.
        distinct.insert(m_found[i].get());
        const bool phone = i % 2 == 0;
        EXPECT_NE(dynamic_cast<BtObexTransport*>(m_found[i].get()), nullptr);
        EXPECT_EQ(std::u16string(m_found[i]->GetDeviceName()), phone ? u"Phone" : u"Tablet");
        EXPECT_EQ(m_found[i]->GetAddress(), phone ? 0x0011223344556677ull : 0x0000000000ABCDEFull);
    }
    EXPECT_EQ(distinct.size(), m_found.size());
    // No radio here: opening a found device fails and leaves it closed.
    EXPECT_FALSE(m_found[0]->Open());
    EXPECT_EQ(m_found[0]->GetSocket(), INVALID_SOCKET);
}

TEST_F(ObexDiscoveryTest, WithoutARadioTheSearchEndsAfterItsFirstPass) {
    for (int kind : {OBEX_KIND_BLUETOOTH, OBEX_KIND_INFRARED}) {
        ObexDiscovery discovery(kind);
        discovery.SetWindow(m_window);
        ASSERT_TRUE(discovery.Start());
        EXPECT_TRUE(Eventually([&] { return !discovery.IsRunning(); })) << kind;
        discovery.Stop();
        EXPECT_EQ(Collect(), 0u) << kind;
    }
}

TEST_F(ObexDiscoveryTest, StopWaitsForTheCurrentPassAndNothingArrivesAfterIt) {
    platform::ScriptBluetoothInquiry({{u"Phone", 1}}, 300);
    ObexDiscovery discovery(OBEX_KIND_BLUETOOTH);
    discovery.SetWindow(m_window);
    ASSERT_TRUE(discovery.Start());
    discovery.Stop();    // at once: the thread may not even have begun
    EXPECT_FALSE(discovery.IsRunning());
    // Leaves time for a late message to show up before the queue is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Collect(), 0u);
    // The discovery can run again after a stop.
    platform::ScriptBluetoothInquiry({{u"Phone", 1}});
    ASSERT_TRUE(discovery.Start());
    EXPECT_TRUE(Eventually([&] { return Collect() >= 1; }));
    discovery.Stop();
}

TEST_F(ObexDiscoveryTest, EachDiscoveryHasItsOwnRunningState) {
    platform::ScriptBluetoothInquiry({{u"Phone", 1}}, 200);
    ObexDiscovery bluetooth(OBEX_KIND_BLUETOOTH);
    ObexDiscovery infrared(OBEX_KIND_INFRARED);
    bluetooth.SetWindow(m_window);
    infrared.SetWindow(m_window);
    ASSERT_TRUE(bluetooth.Start());
    ASSERT_TRUE(infrared.Start());
    // The infrared search ends (no port) while the Bluetooth one goes on.
    EXPECT_TRUE(Eventually([&] { return !infrared.IsRunning(); }));
    // Stopping or ending one search must leave the other's state alone, so this is checked both
    // after the infrared search ends by itself and after its Stop.
    EXPECT_TRUE(bluetooth.IsRunning());
    infrared.Stop();
    EXPECT_TRUE(bluetooth.IsRunning());
    bluetooth.Stop();
    EXPECT_FALSE(bluetooth.IsRunning());
}

TEST_F(ObexDiscoveryTest, AClosedWindowGetsNothingMore) {
    platform::ScriptBluetoothInquiry({{u"Phone", 1}, {u"Tablet", 2}}, 100);
    ObexDiscovery discovery(OBEX_KIND_BLUETOOTH);
    discovery.SetWindow(m_window);
    ASSERT_TRUE(discovery.Start());
    // The window goes while the search is still running. TearDown asks IsWindow first, so it does
    // not destroy the window again.
    DestroyWindow(m_window);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    discovery.Stop();
    EXPECT_EQ(Collect(), 0u);   // the transports it made were deleted, not posted (the sanitizer checks)
}

// The table covers the default port of 650, ports outside 1 to 65535, an empty port, host or name,
// a space in the host, and a name of 35 characters where 31 are allowed.
TEST(NetworkObexPeersTest, EntriesOfTheSetting) {
    const struct {
        std::u16string entry;
        bool valid;
        const char* host;
        WORD port;
    } cases[] = {
        {u"Laptop=192.168.1.5", true, "192.168.1.5", 650},
        {u"Desk PC=desk.local:6500", true, "desk.local", 6500},
        {u"x=127.0.0.1:0", false, "", 0},
        {u"x=127.0.0.1:70000", false, "", 0},
        {u"x=127.0.0.1:", false, "", 0},
        {u"x=", false, "", 0},
        {u"=host", false, "", 0},
        {u"no equals", false, "", 0},
        {u"x=host name", false, "", 0},
        {u"a name longer than thirty-one chars=h", false, "", 0},
    };
    for (const auto& c : cases) {
        NetworkObexPeer peer;
        // The host and port are compared only for valid entries; for the others the result alone
        // counts.
        EXPECT_EQ(ParseNetworkObexPeer(c.entry.data(), c.entry.size(), &peer), c.valid)
            << std::string(c.entry.begin(), c.entry.end());
        if (c.valid) {
            EXPECT_EQ(peer.host, c.host);
            EXPECT_EQ(peer.port, c.port);
        }
    }
    // A block without its terminating characters still gives its entries.
    const std::u16string block(u"A=1.2.3.4\0bad\0B=5.6.7.8:9", 25);
    // The block has 25 characters, and the length given is 51 bytes, so the parser must also cope
    // with an odd byte at the end. "bad" is skipped, which leaves A and B.
    const auto peers = ParseNetworkObexPeers(reinterpret_cast<const BYTE*>(block.data()), block.size() * 2 + 1);
    ASSERT_EQ(peers.size(), 2u);
    EXPECT_EQ(peers[1].name, u"B");
    EXPECT_EQ(peers[1].port, 9);
}

TEST(RadioTransportTest, AddressesAndOpeningWithoutARadio) {
    const BYTE id[4] = {0x11, 0x22, 0x33, 0x44};
    IrdaObexTransport infrared(u"Printer", 3, id);
    // The id bytes are read with the lowest first, so 11 22 33 44 becomes 0x44332211.
    EXPECT_EQ(infrared.GetAddress(), 0x44332211ull);     // the device id in the low half
    BtObexTransport bluetooth(u"Phone", 0x33445566, 0x1122);
    // The third argument forms the upper 16 bits, above the 32 bits of the second.
    EXPECT_EQ(bluetooth.GetAddress(), 0x112233445566ull);
    // On this host neither kind can open: the transport stays closed and
    // every later call fails.
    for (ObexTransport* t : {static_cast<ObexTransport*>(&infrared), static_cast<ObexTransport*>(&bluetooth)}) {
        if (t == &bluetooth && HostHasBluetooth()) continue;
        EXPECT_FALSE(t->Open());
        EXPECT_EQ(t->GetSocket(), INVALID_SOCKET);
        EXPECT_FALSE(t->StartPut(u"a.jpg", 10));
        // Without a socket the first body packet cannot be sent, and Write reports 0 bytes.
        EXPECT_EQ(t->Write("0123456789", 10), 0u);
    }
}
