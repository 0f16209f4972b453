// Device-wide numbers (thread ids, window handles) of a process that moves to
// another device's table: what counts as its own there.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/runtime.h"
#include "platform/src/deviceids.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/testing/PeerProcess.h"
#include "platform/windows.h"

namespace {

// The numbers' blocks: kBase + block * kBlockSpan + 4 * index.
constexpr uint32_t kBase = 0x20000000, kBlockSpan = 0x80000;

class DeviceIds : public DeviceTest {
protected:
    // Uses a second, new device from now on.
    void MoveToSecondDevice() {
        char pattern[] = "/tmp/suite-device-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_second = pattern;
        m_firstRuntime = platform::DeviceRuntimeDirectory();
        platform::SetDeviceRoot(m_second);
        platform::DeviceRoot();
    }
    void TearDown() override {
        DeviceTest::TearDown();
        std::error_code ec;
        if (!m_second.empty()) std::filesystem::remove_all(m_second, ec);
        if (!m_firstRuntime.empty()) std::filesystem::remove_all(m_firstRuntime, ec);
    }
    std::string m_second, m_firstRuntime;
};

// A program started on the new device before this process makes a number
// there counts in blocks of its own, not in those this process carries.
TEST_F(DeviceIds, AProgramStartedOnTheNextDeviceDoesNotCountInTheBlocksThisProcessCarries) {
    const uint32_t mine = platform::NewDeviceWideId();
    MoveToSecondDevice();
    DWORD theirThread = 0;
    {
        platform::testing::PeerProcess peer(m_second, std::string(SUITE_BINARY_DIR) + "/platform/peers/window_peer");
        const std::string made = peer.Ask("window PeerWindow Peer", "window");
        theirThread = static_cast<DWORD>(std::strtoull(platform::testing::Word(made, 2).c_str(), nullptr, 16));
        ASSERT_NE(theirThread, 0u);
        EXPECT_NE((theirThread - kBase) / kBlockSpan, (mine - kBase) / kBlockSpan);
    }   // the peer is killed
    EXPECT_FALSE(platform::IsOwnDeviceWideId(theirThread));
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageW(theirThread, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
    EXPECT_TRUE(platform::IsOwnDeviceWideId(mine));
}

}  // namespace
