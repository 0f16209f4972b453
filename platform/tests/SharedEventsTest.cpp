/*
 * Checks that named events are shared between processes of one device. A helper program is started
 * through a pipe, opens the same event, and waits for it or sets it; its exit code carries the
 * result back. Further tests cover the runtime directory that belongs to each device root and the
 * datagrams that carry changes of an event.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "platform/src/sharedevents.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/threads.h"

namespace {

class SharedEvents : public DeviceTest {
protected:
    // The waits depend on another process, so they need real time; the clock is switched before
    // the fixture is set up.
    void SetUp() override {
        platform::UseRealClock();
        DeviceTest::SetUp();
    }

    // Starts the peer; answers once it holds the event.
    FILE* Start(const std::string& name, const std::string& args) {
        // The peer gets this test's device root, since events are shared only within one device.
        // The quotes keep the shell from splitting root and name, neither of which may contain a
        // single quote.
        const std::string cmd = "SUITE_DEVICE_ROOT='" + m_root + "' " + std::string(SUITE_BINARY_DIR) +
                                "/platform/peers/named_event_peer '" + name + "' " + args;
        FILE* peer = ::popen(cmd.c_str(), "r");
        char line[16] = {};
        EXPECT_NE(peer, nullptr);
        if (peer) {
            // Blocks until the peer reports, so a test does not act before the other process holds
            // the event.
            EXPECT_NE(std::fgets(line, sizeof line, peer), nullptr);
        }
        EXPECT_STREQ(line, "ready\n");
        return peer;
    }
    // Waits for the peer to end. After "wait", 0 means the event was found set and 1 that it was
    // not; -1 stands for a peer that did not exit normally.
    static int Finish(FILE* peer) {
        const int status = ::pclose(peer);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(SharedEvents, ASetReachesAWaiterInAnotherProcess) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, u"PowerManager/ReloadActivityTimeouts");
    ASSERT_NE(event, nullptr);
    FILE* peer = Start("PowerManager/ReloadActivityTimeouts", "wait 20000");
    // One holder is this process, the other the peer.
    EXPECT_EQ(platform::NamedEventHolders(u"PowerManager/ReloadActivityTimeouts"), 2);
    ASSERT_TRUE(SetEvent(event));
    EXPECT_EQ(Finish(peer), 0);
    CloseHandle(event);
}

TEST_F(SharedEvents, AnotherProcessSetsOurEvent) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"BackLightChangeEvent");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    FILE* peer = Start("BackLightChangeEvent", "set");
    EXPECT_EQ(Finish(peer), 0);
    EXPECT_EQ(WaitForSingleObject(event, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
    // An auto-reset event: the wait took the signal.
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(event);
}

TEST_F(SharedEvents, StateOfAHeldEventAndOfAForgottenOne) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, u"Held");
    SetEvent(event);
    EXPECT_EQ(Finish(Start("Held", "wait 0")), 0);     // opened later, found set
    ResetEvent(event);
    EXPECT_EQ(Finish(Start("Held", "wait 0")), 1);
    CloseHandle(event);

    // Once nobody holds it, the name starts afresh.
    HANDLE gone = CreateEventW(nullptr, TRUE, TRUE, u"Forgotten");
    CloseHandle(gone);
    EXPECT_EQ(platform::NamedEventHolders(u"Forgotten"), 0);
    EXPECT_EQ(Finish(Start("Forgotten", "wait 0")), 1);
}

TEST_F(SharedEvents, EachDeviceHasItsOwnRuntimeDirectory) {
    const std::string first = platform::DeviceRuntimeDirectory();
    EXPECT_TRUE(std::filesystem::is_directory(first));
    platform::SetDeviceRoot(m_root + "/other");
    EXPECT_NE(platform::DeviceRuntimeDirectory(), first);
    // The fixture's own root is put back before its clean-up runs.
    platform::SetDeviceRoot(m_root);
    EXPECT_EQ(platform::DeviceRuntimeDirectory(), first);
}

// What reaches the socket from any process: the three changes of an event
// this process holds are applied, anything else changes nothing.
TEST_F(SharedEvents, OnlySetResetAndPulseOfAHeldEventAreApplied) {
    // A manual-reset event, so the checks below can read its state without consuming the signal.
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, u"Datagram/Event");
    ASSERT_NE(event, nullptr);
    // The first letter names the change and the rest the event. The rows share one event and build
    // on each other: it starts set, the fourth row resets it, the lower-case letter leaves it so,
    // and the last sets it again.
    const struct {
        std::string datagram;
        bool applied;
        bool signaled;
    } cases[] = {
        {"XDatagram/Event", false, true},        // no such change: the set event stays set
        {"", false, true},
        {"RDatagram/Other", false, true},
        {"RDatagram/Event", true, false},
        {"sDatagram/Event", false, false},
        {"SDatagram/Event", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::ApplySharedEventDatagram(c.datagram.data(), c.datagram.size()), c.applied) << c.datagram;
        EXPECT_EQ(WaitForSingleObject(event, 0), c.signaled ? WAIT_OBJECT_0 : static_cast<DWORD>(WAIT_TIMEOUT))
            << c.datagram;
    }
    CloseHandle(event);
}

}  // namespace
