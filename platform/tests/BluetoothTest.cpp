/*
 * Runs Bluetooth device inquiries, radio mode calls and infrared socket calls and checks the
 * results and the error codes they leave. Inquiries read devices from a script that a test sets
 * beforehand and the fixture clears afterwards; with no script the host's own adapter decides the
 * outcome. Tests that need missing hardware look for it first and skip if the host has it.
 * WSAGetLastError is read straight after the failing call, before another call can replace the
 * code.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/bluetooth.h"
#include "platform/irda.h"
#include "platform/modules.h"

namespace {

// A missing directory means no adapter. If the directory exists but cannot be listed, is_empty
// returns false and the answer is true, so the test that depends on this skips instead of failing.
bool HostHasAdapter() {
    std::error_code ec;
    return std::filesystem::exists("/sys/class/bluetooth", ec) &&
           !std::filesystem::is_empty("/sys/class/bluetooth", ec);
}

// Owns one lookup handle and ends it on destruction, also when a failed ASSERT leaves the test
// early.
struct Inquiry {
    HANDLE lookup = nullptr;
    // The query, blob and restrictions are locals, so the lookup must take what it needs from them
    // before this returns. The default of 0 sets no limit: the first test gets both of its devices
    // that way.
    int Begin(BYTE most = 0) {
        BTH_QUERY_DEVICE query{0x9E8B33, 4, most};
        BLOB blob{sizeof query, reinterpret_cast<BYTE*>(&query)};
        WSAQUERYSETW restrictions{};
        restrictions.dwSize = sizeof restrictions;
        restrictions.dwNameSpace = NS_BTH;
        restrictions.lpBlob = &blob;
        return WSALookupServiceBeginW(&restrictions, LUP_CONTAINERS, &lookup);
    }
    ~Inquiry() {
        if (lookup) WSALookupServiceEnd(lookup);
    }
};

class BluetoothTest : public ::testing::Test {
protected:
    void TearDown() override { platform::ClearScriptedBluetoothInquiry(); }
};

}  // namespace

TEST_F(BluetoothTest, InquiryGivesEachDeviceWithNameAndAddressThenNoMore) {
    platform::ScriptBluetoothInquiry({{u"Phone", 0x0011223344556677ull}, {u"Laptop", 0x0000AABBCCDDEEFFull}});
    Inquiry inquiry;
    ASSERT_EQ(inquiry.Begin(), 0);
    // Eight-byte elements give the buffer the alignment that the structures and pointers written
    // into it need; 2048 of them make 16384 bytes.
    std::vector<ULONGLONG> buffer(16384 / 8);
    auto* results = reinterpret_cast<WSAQUERYSETW*>(buffer.data());

    // The failed call must not use up a device: the loop below still expects Phone first.
    DWORD size = 8;   // too small: the size it needs is answered
    EXPECT_EQ(WSALookupServiceNextW(inquiry.lookup, LUP_RETURN_NAME | LUP_RETURN_ADDR, &size, results), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_GT(size, sizeof(WSAQUERYSETW));

    const struct {
        std::u16string name;
        BT_ADDR address;
    } expected[] = {{u"Phone", 0x0011223344556677ull}, {u"Laptop", 0x0000AABBCCDDEEFFull}};
    for (const auto& e : expected) {
        // The size is both input and output, so it is set to the full buffer again before each
        // call.
        size = 16384;
        ASSERT_EQ(WSALookupServiceNextW(inquiry.lookup, LUP_RETURN_NAME | LUP_RETURN_ADDR, &size, results), 0);
        ASSERT_NE(results->lpszServiceInstanceName, nullptr);
        EXPECT_EQ(std::u16string(results->lpszServiceInstanceName), e.name);
        ASSERT_EQ(results->dwNumberOfCsAddrs, 1u);
        const auto* remote = reinterpret_cast<SOCKADDR_BTH*>(results->lpcsaBuffer[0].RemoteAddr.lpSockaddr);
        EXPECT_EQ(remote->addressFamily, AF_BTH);
        EXPECT_EQ(remote->btAddr, e.address);
        // Everything the answer points to lies inside the caller's buffer.
        EXPECT_GE(reinterpret_cast<BYTE*>(const_cast<SOCKADDR_BTH*>(remote)), reinterpret_cast<BYTE*>(buffer.data()));
        EXPECT_LT(reinterpret_cast<BYTE*>(const_cast<SOCKADDR_BTH*>(remote)),
                  reinterpret_cast<BYTE*>(buffer.data()) + 16384);
    }
    size = 16384;
    EXPECT_EQ(WSALookupServiceNextW(inquiry.lookup, LUP_RETURN_NAME | LUP_RETURN_ADDR, &size, results), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSA_E_NO_MORE);
}

TEST_F(BluetoothTest, InquiryKeepsToTheNumberOfResponsesAsked) {
    platform::ScriptBluetoothInquiry({{u"a", 1}, {u"b", 2}, {u"c", 3}});
    Inquiry inquiry;
    ASSERT_EQ(inquiry.Begin(2), 0);
    std::vector<ULONGLONG> buffer(16384 / 8);
    auto* results = reinterpret_cast<WSAQUERYSETW*>(buffer.data());
    int found = 0;
    // With three devices scripted and a limit of 2, the third call fails and ends the loop.
    for (DWORD size = 16384; WSALookupServiceNextW(inquiry.lookup, LUP_RETURN_ADDR, &size, results) == 0; size = 16384)
        ++found;
    EXPECT_EQ(found, 2);
}

TEST_F(BluetoothTest, WithoutAnAdapterThereIsNoInquiryAndNoRadio) {
    if (HostHasAdapter()) GTEST_SKIP() << "this host has a Bluetooth adapter";
    Inquiry inquiry;
    EXPECT_EQ(inquiry.Begin(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSASERVICE_NOT_FOUND);
    DWORD mode = 7;
    EXPECT_EQ(BthGetMode(&mode), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(BthSetMode(BTH_CONNECTABLE), ERROR_SERVICE_DOES_NOT_EXIST);

    // The radio module answers the same through its exports.
    platform::RegisterBluetoothRadioModule();
    HMODULE module = LoadLibraryW(u"BthUtil.dll");
    ASSERT_NE(module, nullptr);
    auto getMode = reinterpret_cast<int (*)(DWORD*)>(GetProcAddressW(module, u"BthGetMode"));
    ASSERT_NE(getMode, nullptr);
    EXPECT_EQ(getMode(&mode), ERROR_SERVICE_DOES_NOT_EXIST);
    // A module in use cannot be unregistered. Once FreeLibrary drops the reference the same call
    // succeeds, and the name can no longer be loaded.
    EXPECT_FALSE(platform::UnregisterBuiltinModule(u"BthUtil.dll"));   // still loaded
    FreeLibrary(module);
    EXPECT_TRUE(platform::UnregisterBuiltinModule(u"BthUtil.dll"));
    EXPECT_EQ(LoadLibraryW(u"BthUtil.dll"), nullptr);
}

TEST_F(BluetoothTest, ConnectRefusesAddressesOfAnotherFamily) {
    SOCKADDR_BTH address{};
    address.addressFamily = AF_INET;
    // The socket is invalid too, yet the expected error is WSAEFAULT, so the address family has to
    // be checked before the socket is used.
    EXPECT_EQ(connect(-1, &address, sizeof address), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST(IrdaTest, InfraredCallsFailAsWithoutAnInfraredPort) {
    const SOCKET irda = socket(AF_IRDA, SOCK_STREAM, 0);
    if (irda != INVALID_SOCKET) {
        closesocket(irda);
        GTEST_SKIP() << "this host's kernel makes IrDA sockets";
    }
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);

    // An ordinary TCP socket shows that the address family and the option level are what get
    // refused, not the handle.
    const SOCKET tcp = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(tcp, INVALID_SOCKET);
    SOCKADDR_IRDA address{};
    address.irdaAddressFamily = AF_IRDA;
    EXPECT_EQ(connect(tcp, &address, sizeof address), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
    char list[64];
    int size = sizeof list;
    EXPECT_EQ(getsockopt(tcp, SOL_IRLMP, IRLMP_ENUMDEVICES, list, &size), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
    // Other levels are the ordinary socket options.
    int type = 0;
    // The earlier getsockopt call was given a pointer to size and may have changed it, so it is
    // set anew for the int.
    size = sizeof type;
    EXPECT_EQ(getsockopt(tcp, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size), 0);
    EXPECT_EQ(type, SOCK_STREAM);
    closesocket(tcp);
}
