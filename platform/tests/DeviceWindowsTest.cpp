// Programs of one device that find each other: window handles, the
// device-wide table of top-level windows, posts, sends and copied data to
// another program, the foreground, registered messages and named shared
// memory, each tried against a second real process (platform/peers/window_peer).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/testing/PeerProcess.h"
#include "platform/copydata.h"
#include "platform/files.h"
#include "platform/filemapping.h"
#include "platform/handles.h"
#include "platform/keybd.h"
#include "platform/keys.h"
#include "platform/sip.h"
#include "platform/runtime.h"
#include "platform/src/DeviceMessage.h"
#include "platform/threads.h"
#include "platform/windows.h"
#include "platform/wstring.h"

extern char** environ;

namespace {

// Lowercase and without leading zeros, as the peer prints its numbers, so whole lines can be
// compared. Num reads the same form back.
std::string Hex(uintptr_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
    return buf;
}
uintptr_t Num(const std::string& s) { return static_cast<uintptr_t>(std::strtoull(s.c_str(), nullptr, 16)); }
HWND AsWindow(const std::string& s) { return reinterpret_cast<HWND>(Num(s)); }

using platform::testing::Word;

// The peer program on the test's device, spoken to line by line.
class Peer : public platform::testing::PeerProcess {
public:
    explicit Peer(const std::string& root)
        : PeerProcess(root, std::string(SUITE_BINARY_DIR) + "/platform/peers/window_peer") {}
};

// Logs filled by OurProc, which as a plain function cannot reach the fixture. SetUp empties them,
// and tests clear them again before a step whose lines must be new.
std::vector<std::string> g_received;
std::vector<std::string> g_activations;

// Records what reaches our windows as text lines, in order of arrival. Copied data is turned into
// a string at once, because the pointer is good only during the message.
LRESULT CALLBACK OurProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_COPYDATA) {
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(l);
        g_received.push_back("copydata " + Hex(copy->dwData) + " " +
                             std::string(static_cast<const char*>(copy->lpData), copy->cbData));
        // A value the sender can recognise: the peer reports it in hexadecimal as "answer 2a".
        return 42;
    }
    // Below WM_APP only copied data and activations are logged, so system messages do not disturb
    // the counts that tests make of g_received.
    if (m >= WM_APP) g_received.push_back("got " + Hex(m) + " " + Hex(w) + " " + Hex(static_cast<uintptr_t>(l)));
    // The low word holds the kind of activation, 0 for losing it; the high word carries the
    // minimised state and is left out.
    if (m == WM_ACTIVATE) g_activations.push_back("activate " + Hex(LOWORD(w)));
    return DefWindowProcW(h, m, w, l);
}

class DeviceWindows : public DeviceTest {
protected:
    void SetUp() override {
        platform::UseRealClock();
        g_received.clear();
        g_activations.clear();
        DeviceTest::SetUp();
        WNDCLASSW wc{};
        wc.lpfnWndProc = OurProc;
        wc.lpszClassName = u"OurWindow";
        ASSERT_NE(RegisterClassW(&wc), 0);
    }
    // The order matters: windows go before their class, since a class in use cannot be
    // unregistered. Then the queue is drained so that no late post reaches the next test. The
    // runtime directory is removed while the device root still names this device, before the base
    // class ends it.
    void TearDown() override {
        // Handles whose window is already gone are skipped.
        for (HWND h : m_made)
            if (IsWindow(h)) DestroyWindow(h);
        UnregisterClassW(u"OurWindow", nullptr);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        // With an error code the removal does not throw, so the base TearDown below still runs.
        std::error_code ec;
        std::filesystem::remove_all(platform::DeviceRuntimeDirectory(), ec);
        DeviceTest::TearDown();
    }

    // Keeps the handle for TearDown, so the window is destroyed even when an assertion ends the
    // test early. The window is visible from the start and comes up above those of other programs,
    // taking the foreground from them.
    HWND Make(const WCHAR* title) {
        HWND h = CreateWindowExW(0, u"OurWindow", title, WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
        m_made.push_back(h);
        return h;
    }
    // Dispatches our messages until `done` holds (false after 20 s).
    static bool PumpUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The condition is tested before the time, so one that already holds returns at once
        // without dispatching anything. Posts to our windows reach OurProc only through a loop
        // such as this one.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
            // A short pause lets the other program run instead of keeping a processor busy.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Searches the whole log, since other lines may have come before the one wanted.
    static bool Received(const std::string& line) {
        return std::find(g_received.begin(), g_received.end(), line) != g_received.end();
    }
    static bool Activated(const std::string& line) {
        return std::find(g_activations.begin(), g_activations.end(), line) != g_activations.end();
    }
    std::string Root() const { return m_root; }

    std::vector<HWND> m_made;
};

TEST_F(DeviceWindows, AnotherProgramsWindowIsFoundByClassAndTitle) {
    Peer peer(Root());
    // The answer has three words: "window", the handle and the id of the thread that made it, both
    // in hexadecimal.
    const std::string made = peer.Ask("window PeerWindow Peer title", "window");
    ASSERT_EQ(Word(made, 0), "window");
    const HWND theirs = AsWindow(Word(made, 1));
    const DWORD theirThread = static_cast<DWORD>(Num(Word(made, 2)));
    HWND ours = Make(u"Ours");

    EXPECT_NE(theirs, ours);
    // Class and title are compared without regard to case, and a null one matches any window. When
    // both are given both must match, so the right class with the title "Other" finds nothing.
    EXPECT_EQ(FindWindowW(u"peerWINDOW", nullptr), theirs);
    EXPECT_EQ(FindWindowW(nullptr, u"peer title"), theirs);
    EXPECT_EQ(FindWindowW(u"PeerWindow", u"Peer title"), theirs);
    EXPECT_EQ(FindWindowW(u"PeerWindow", u"Other"), nullptr);
    EXPECT_EQ(FindWindowW(u"OurWindow", nullptr), ours);
    // The search also works the other way: the peer gets the very handle number this program uses.
    // The "-" stands for no title.
    EXPECT_EQ(peer.Ask("find OurWindow -", "found"), "found " + Hex(reinterpret_cast<uintptr_t>(ours)));

    DWORD pid = 0;
    // The thread id is the return value and the process id comes through the pointer. Both must
    // name the peer, not the program that asks.
    EXPECT_EQ(GetWindowThreadProcessId(theirs, &pid), theirThread);
    EXPECT_EQ(pid, static_cast<DWORD>(peer.Pid()));
    EXPECT_NE(theirThread, GetCurrentThreadId());
    EXPECT_EQ(GetWindowThreadProcessId(ours, &pid), GetCurrentThreadId());
    EXPECT_EQ(pid, static_cast<DWORD>(::getpid()));

    EXPECT_TRUE(IsWindow(theirs));
    EXPECT_TRUE(IsWindowVisible(theirs));
    WCHAR text[64] = {};
    // Lengths do not count the terminator: "Peer title" and "PeerWindow" have 10 characters each.
    EXPECT_EQ(GetWindowTextW(theirs, text, 64), 10);
    EXPECT_STREQ(platform::ToUtf8(text).c_str(), "Peer title");
    EXPECT_EQ(GetWindowTextLengthW(theirs), 10);
    EXPECT_EQ(GetClassNameW(theirs, text, 64), 10);
    EXPECT_STREQ(platform::ToUtf8(text).c_str(), "PeerWindow");

    std::vector<HWND> all;
    // The callback cannot capture anything, so the list travels through the LPARAM. Returning TRUE
    // keeps the enumeration going to its end.
    EnumWindows([](HWND h, LPARAM p) {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return TRUE;
    }, reinterpret_cast<LPARAM>(&all));
    EXPECT_NE(std::find(all.begin(), all.end(), theirs), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), ours), all.end());
}

TEST_F(DeviceWindows, EveryProgramFindsTheSameTopmostWindowOfAClass) {
    Peer peer(Root());
    // The peer's window has the same class name as ours, so a search by class alone has to be
    // decided by the z-order.
    const HWND theirs = AsWindow(Word(peer.Ask("window OurWindow Theirs", "window"), 1));
    // Awaited activation lines are matched in turn, so this first one has to be taken before the
    // loss of the foreground is awaited below.
    EXPECT_EQ(peer.Await("activate"), "activate 1");
    HWND ours = Make(u"Ours");   // made later: above theirs
    EXPECT_EQ(peer.Await("activate"), "activate 0");
    const std::string oursText = "found " + Hex(reinterpret_cast<uintptr_t>(ours));
    EXPECT_EQ(FindWindowW(u"OurWindow", nullptr), ours);
    EXPECT_EQ(peer.Ask("find OurWindow -", "found"), oursText);
    // The title leads past our window, although it lies higher and has the same class.
    EXPECT_EQ(FindWindowW(u"OurWindow", u"theirs"), theirs);

    // Brought to the front, theirs is the first for both.
    ASSERT_TRUE(SetForegroundWindow(theirs));
    EXPECT_EQ(peer.Await("activate"), "activate 1");
    EXPECT_EQ(peer.Ask("find OurWindow -", "found"), "found " + Hex(reinterpret_cast<uintptr_t>(theirs)));
    EXPECT_EQ(FindWindowW(u"OurWindow", nullptr), theirs);

    // And a window sent to the bottom goes below the other program's.
    ASSERT_TRUE(SetWindowPos(ours, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
    // Ours was raised with SWP_NOACTIVATE, so the z-order changes here without a request for the
    // foreground.
    EXPECT_EQ(FindWindowW(u"OurWindow", nullptr), ours);
    ASSERT_TRUE(SetWindowPos(ours, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
    // Asked from the peer's side, to show that the new order is the device's and not just this
    // program's view.
    EXPECT_EQ(peer.Ask("find OurWindow -", "found"), "found " + Hex(reinterpret_cast<uintptr_t>(theirs)));
}

TEST_F(DeviceWindows, PostsAndThreadPostsArriveInOrderBothWays) {
    Peer peer(Root());
    const std::string made = peer.Ask("window PeerWindow Peer", "window");
    const HWND theirs = AsWindow(Word(made, 1));
    const DWORD theirThread = static_cast<DWORD>(Num(Word(made, 2)));
    HWND ours = Make(u"Ours");

    ASSERT_TRUE(PostMessageW(theirs, WM_APP + 1, 1, 2));
    // Both parameters must keep their 64 bits: 0x123456789 does not fit in 32, and -1 has to
    // arrive as sixteen f's.
    ASSERT_TRUE(PostMessageW(theirs, WM_APP + 2, 0x123456789, -1));
    // Sent to the thread and not to a window, so the peer reports it from its message loop as
    // "thread-got".
    ASSERT_TRUE(PostThreadMessageW(theirThread, WM_APP + 3, 5, 6));
    EXPECT_EQ(peer.Await("got"), "got 8001 1 2");
    EXPECT_EQ(peer.Await("got"), "got 8002 123456789 ffffffffffffffff");
    EXPECT_EQ(peer.Await("thread-got"), "thread-got 8003 5 6");

    EXPECT_EQ(peer.Ask("post " + Hex(reinterpret_cast<uintptr_t>(ours)) + " 8004 7 8", "posted"), "posted 1");
    EXPECT_EQ(peer.Ask("post " + Hex(reinterpret_cast<uintptr_t>(ours)) + " 8005 9 a", "posted"), "posted 1");
    // The posts wait in our queue until they are dispatched here. The fixed positions below check
    // that they kept their order.
    ASSERT_TRUE(PumpUntil([] { return g_received.size() >= 2; }));
    EXPECT_EQ(g_received[0], "got 8004 7 8");
    EXPECT_EQ(g_received[1], "got 8005 9 a");

    // A broadcast reaches the other program's top-level windows and ours.
    g_received.clear();
    ASSERT_TRUE(PostMessageW(HWND_BROADCAST, WM_APP + 6, 0, 0));
    EXPECT_EQ(peer.Await("got"), "got 8006 0 0");
    // Our own copy of the broadcast is queued like any other post and needs the loop too.
    ASSERT_TRUE(PumpUntil([] { return Received("got 8006 0 0"); }));
}

TEST_F(DeviceWindows, CopiedDataReachesTheOtherProgramWhichMaySendBack) {
    Peer peer(Root());
    const HWND theirs = AsWindow(Word(peer.Ask("window PeerWindow Peer", "window"), 1));
    HWND ours = Make(u"Ours");

    // The bytes are counted by cbData without a terminator. The path has 19, so the peer is
    // expected to answer 20 and to print the length as 13 in hexadecimal.
    std::string path = "\\My Documents\\a.zxf";
    COPYDATASTRUCT copy{3, static_cast<DWORD>(path.size()), path.data()};
    EXPECT_EQ(SendMessageW(theirs, WM_COPYDATA, reinterpret_cast<WPARAM>(ours), reinterpret_cast<LPARAM>(&copy)),
              static_cast<LRESULT>(path.size() + 1));
    EXPECT_EQ(peer.Await("copydata"), "copydata 3 " + Hex(path.size()) + " " + path);

    // Larger than one datagram; and the receiver sends it back to us before it answers,
    // while we wait for that answer.
    EXPECT_EQ(peer.Ask("echo", "echo"), "echo");
    // A repeating alphabet makes a lost, repeated or misplaced piece visible, which a run of equal
    // letters would hide.
    std::string big(100000, 'x');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    COPYDATASTRUCT large{4, static_cast<DWORD>(big.size()), big.data()};
    // No message loop runs here: the peer's own send must reach OurProc while this call waits. If
    // it did not, each program would wait for the other. That is why g_received already holds the
    // line when the call returns.
    EXPECT_EQ(SendMessageW(theirs, WM_COPYDATA, reinterpret_cast<WPARAM>(ours), reinterpret_cast<LPARAM>(&large)),
              static_cast<LRESULT>(big.size() + 1));
    ASSERT_EQ(g_received.size(), 1u);
    // EXPECT_TRUE with a cut-off message keeps 100,000 characters out of the output when the
    // comparison fails.
    EXPECT_TRUE(g_received[0] == "copydata 8 " + big) << g_received[0].substr(0, 80);
    EXPECT_EQ(peer.Await("copydata"), "copydata 4 " + Hex(big.size()) + " " + big.substr(0, 40));

    // The other way round: their send waits for our window procedure.
    g_received.clear();
    // Tell does not wait for an answer. The peer can answer only after OurProc has run, and that
    // needs the loop below, so waiting here would hold up both programs.
    peer.Tell("copydata " + Hex(reinterpret_cast<uintptr_t>(ours)) + " hello");
    ASSERT_TRUE(PumpUntil([] { return !g_received.empty(); }));
    EXPECT_EQ(g_received[0], "copydata 7 hello");
    EXPECT_EQ(peer.Await("answer"), "answer 2a");
}

TEST_F(DeviceWindows, TheForegroundMovesBetweenPrograms) {
    Peer peer(Root());
    const HWND theirs = AsWindow(Word(peer.Ask("window PeerWindow Peer", "window"), 1));
    EXPECT_EQ(peer.Await("activate"), "activate 1");
    HWND ours = Make(u"Ours");
    // The peer's "activate 0" below shows that the foreground is one for the device and not one
    // per program.
    ASSERT_TRUE(SetForegroundWindow(ours));
    EXPECT_EQ(GetForegroundWindow(), ours);
    EXPECT_EQ(peer.Await("activate"), "activate 0");   // their window lost the device's foreground

    // Drops the lines from making and raising our window, so that the "activate 0" awaited below
    // must come from this change.
    g_activations.clear();
    // The low bit asks for the window with its owned pop-ups.
    ASSERT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(theirs) | 1)));
    EXPECT_EQ(peer.Await("activate"), "activate 1");
    ASSERT_TRUE(PumpUntil([] { return Activated("activate 0"); }));
    EXPECT_EQ(GetForegroundWindow(), theirs);
    // The active window is each program's own: the device has a window in front, but this program
    // has none active.
    EXPECT_EQ(GetActiveWindow(), nullptr);

    // The request comes from the other program this time, and our window learns of it only when
    // its messages are dispatched.
    EXPECT_EQ(peer.Ask("foreground " + Hex(reinterpret_cast<uintptr_t>(ours)), "foreground"), "foreground 1");
    ASSERT_TRUE(PumpUntil([] { return Activated("activate 1"); }));
    EXPECT_EQ(peer.Await("activate"), "activate 0");
    EXPECT_EQ(GetForegroundWindow(), ours);
}

TEST_F(DeviceWindows, SynthesisedKeysGoToTheProgramInFront) {
    Peer peer(Root());
    const HWND theirs = AsWindow(Word(peer.Ask("window PeerWindow Peer", "window"), 1));
    EXPECT_EQ(peer.Await("activate"), "activate 1");
    // With no active window here, a key cannot end up in this program by default.
    ASSERT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetForegroundKeyboardTarget(), theirs);
    keybd_event(VK_F5, VK_F5, 0, 0);
    // Message 100 is WM_KEYDOWN and 74 is VK_F5, both in hexadecimal.
    EXPECT_EQ(peer.Await("key"), "key 100 74");
    // One shift state and one character, to match the count of 1 in the call. The handle -1 names
    // no particular window, so the character goes to the program in front.
    UINT shift[1] = {0};
    UINT chars[1] = {u'x'};
    EXPECT_TRUE(PostKeybdMessage(reinterpret_cast<HWND>(static_cast<intptr_t>(-1)), 'X', KeyStateDownFlag, 1, shift,
                                 chars));
    // It arrives as WM_CHAR with 78, the small x from the character list; the key code 'X' would
    // have been 58.
    EXPECT_EQ(peer.Await("key"), "key 102 78");
    keybd_event(VK_F5, VK_F5, KEYEVENTF_KEYUP, 0);
    EXPECT_EQ(peer.Await("key"), "key 101 74");
}

TEST_F(DeviceWindows, AProgramThatEndedLeavesNothingTrusted) {
    HWND theirs = nullptr;
    DWORD theirThread = 0;
    {
        Peer peer(Root());
        const std::string made = peer.Ask("window PeerWindow Peer", "window");
        theirs = AsWindow(Word(made, 1));
        theirThread = static_cast<DWORD>(Num(Word(made, 2)));
        // Shows that the window could be found while its program ran, so that finding nothing
        // later means something.
        ASSERT_EQ(FindWindowW(u"PeerWindow", nullptr), theirs);
        // Killing the peer gives it no chance to destroy its window, so the calls below have to
        // notice by themselves that the owner has ended.
        peer.Kill();
    }
    EXPECT_EQ(FindWindowW(u"PeerWindow", nullptr), nullptr);
    EXPECT_FALSE(IsWindow(theirs));
    // Posts to the window and to its thread must fail at once instead of being queued for nobody.
    EXPECT_FALSE(PostMessageW(theirs, WM_APP, 0, 0));
    EXPECT_FALSE(PostThreadMessageW(theirThread, WM_APP, 0, 0));
    DWORD pid = 1;
    EXPECT_EQ(GetWindowThreadProcessId(theirs, &pid), 0u);
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    // A new program does not meet the old one's handles again.
    Peer next(Root());
    const HWND again = AsWindow(Word(next.Ask("window PeerWindow Peer", "window"), 1));
    // If the number were used again, a handle kept from the ended program would reach a stranger's
    // window.
    EXPECT_NE(again, theirs);
    EXPECT_EQ(FindWindowW(u"PeerWindow", nullptr), again);
}

TEST_F(DeviceWindows, ASendEndsWhenTheReceiverEnds) {
    Peer peer(Root());
    const HWND theirs = AsWindow(Word(peer.Ask("window PeerWindow Peer", "window"), 1));
    // The send blocks this thread, so the kill needs a second one. It waits for "blocking", which
    // the peer prints from within its window procedure, so the receiver ends in the middle of the
    // call and not before it.
    std::thread killer([&] {
        EXPECT_EQ(peer.Await("blocking"), "blocking");
        peer.Kill();
    });
    // Without a receiver the send gives 0 instead of waiting for ever.
    EXPECT_EQ(SendMessageW(theirs, WM_APP + 9, 0, 0), 0);
    killer.join();
}

TEST_F(DeviceWindows, RegisteredMessagesHaveOneNumberOnTheDevice) {
    Peer peer(Root());
    const UINT first = RegisterWindowMessageW(u"SuiteTest_First");
    // Registered messages start at 0xC000, above the ranges programs number for themselves.
    ASSERT_GE(first, 0xC000u);
    // The peer registers the name in other capitals and must get the same number.
    EXPECT_EQ(peer.Ask("register suitetest_FIRST", "number"), "number " + Hex(first));
    // Here the peer comes first, so this program has to take over a number made elsewhere.
    const std::string second = peer.Ask("register SuiteTest_Second", "number");
    EXPECT_EQ(RegisterWindowMessageW(u"SuiteTest_Second"), Num(Word(second, 1)));
    EXPECT_NE(Num(Word(second, 1)), first);
    EXPECT_EQ(RegisterWindowMessageW(u"SUITETEST_FIRST"), first);
    // An empty name is refused with 0, which is not a registered number.
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
}

TEST_F(DeviceWindows, NamedSharedMemoryIsTheSameInBothPrograms) {
    Peer peer(Root());
    EXPECT_EQ(peer.Ask("map ViewerDocument Hello device", "mapped"), "mapped 0");
    // The viewer's way: read-only, 2 MB at most, a write view of it.
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 0x200000, u"ViewerDocument");
    // An existing name is no failure: the call gives a usable handle, and only the last error
    // tells that the memory was there before. It must be read before another call changes it.
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    auto* view = static_cast<const unsigned char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    // The memory starts with the text's length in four bytes, lowest first, and the text follows
    // at offset 4. The 12 characters of "Hello device" give 0c 00 00 00. The top byte is widened
    // to unsigned before its shift, because shifting an int that far could reach the sign bit.
    const uint32_t size = view[0] | (view[1] << 8) | (view[2] << 16) | (static_cast<uint32_t>(view[3]) << 24);
    ASSERT_EQ(size, 12u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(view + 4), size), "Hello device");

    // The maker lets go; the memory lives on while we hold it.
    EXPECT_EQ(peer.Ask("unmap", "unmapped"), "unmapped");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(view + 4), 12), "Hello device");
    // The view and the handle each keep the memory alive, so both have to go before the name is
    // free again.
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_TRUE(CloseHandle(mapping));

    // Nobody holds it now: the name starts afresh.
    HANDLE fresh = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"ViewerDocument");
    ASSERT_NE(fresh, nullptr);
    // No error means newly made, in contrast to ERROR_ALREADY_EXISTS above.
    EXPECT_EQ(GetLastError(), 0u);
    auto* bytes = static_cast<unsigned char*>(MapViewOfFile(fresh, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(bytes, nullptr);
    // These places held the length 12 and the letter H before, so zeros show that none of the old
    // content is left.
    EXPECT_EQ(bytes[0] | bytes[4], 0);
    EXPECT_TRUE(UnmapViewOfFile(bytes));
    EXPECT_TRUE(CloseHandle(fresh));
}

TEST_F(DeviceWindows, SharedMemoryOfAnEndedProgramIsNotTrusted) {
    {
        Peer peer(Root());
        EXPECT_EQ(peer.Ask("map Left Stale text", "mapped"), "mapped 0");
        // The peer ends without unmapping or closing anything, unlike in the test before.
        peer.Kill();
    }
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 0x1000, u"Left");
    ASSERT_NE(mapping, nullptr);
    // The name must count as new although its maker never let go of it, and the text it left must
    // not show up below.
    EXPECT_EQ(GetLastError(), 0u);
    auto* view = static_cast<const unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[0], 0);
    EXPECT_EQ(view[4], 0);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
}

TEST_F(DeviceWindows, MappingArgumentsAndViews) {
    // Each row has one thing wrong: no size for memory without a file, a protection that is not
    // accepted, and a file handle, since mappings of files are not supported.
    struct Case {
        HANDLE file;
        DWORD protect;
        DWORD size;
        DWORD error;
    } cases[] = {
        {INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, ERROR_INVALID_PARAMETER},
        {INVALID_HANDLE_VALUE, PAGE_EXECUTE, 4096, ERROR_INVALID_PARAMETER},
        {reinterpret_cast<HANDLE>(0x1234), PAGE_READWRITE, 4096, ERROR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CreateFileMappingW(c.file, nullptr, c.protect, 0, c.size, u"Bad"), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // An unnamed mapping, a view at an offset, views outside it.
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 3 * 4096, nullptr);
    // The size is 3 * 4096 = 12288 bytes, and the offsets below are chosen around it.
    ASSERT_NE(mapping, nullptr);
    auto* whole = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(whole, nullptr);
    // Written through the full view and read through the partial one, so both must show the same
    // memory. Offset 5000 lies inside the second 4096 bytes, not at a boundary.
    std::strcpy(whole + 5000, "at 5000");
    auto* part = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 5000, 100));
    ASSERT_NE(part, nullptr);
    EXPECT_STREQ(part, "at 5000");
    // The first view would start at 16384, past the end at 12288. The second starts inside, but
    // 4096 + 12288 also reaches 16384.
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 4 * 4096, 0), nullptr);
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 4096, 3 * 4096), nullptr);
    EXPECT_TRUE(CloseHandle(mapping));   // the views keep the memory
    EXPECT_STREQ(part, "at 5000");
    EXPECT_TRUE(UnmapViewOfFile(part));
    // A view can be released once; its address is unknown after that. The full view is not
    // affected and is released separately below.
    EXPECT_FALSE(UnmapViewOfFile(part));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    EXPECT_TRUE(UnmapViewOfFile(whole));
}

TEST(DeviceMessageTest, DecodesOnlyWholeWellFormedMessages) {
    platform::DeviceMessage m;
    m.kind = platform::DeviceMessage::kSend;
    m.flags = platform::DeviceMessage::kCopyData;
    m.sender = 77;
    m.target = 0x20000004;
    m.message = 0x4A;
    m.wParam = 0x1122334455667788ull;
    m.lParam = 9;
    m.sequence = 5;
    m.value = 3;
    m.payload = "path";
    const std::vector<uint8_t> bytes = m.Encode();
    // A header of 64 bytes and the four of "path".
    ASSERT_EQ(bytes.size(), 68u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "SWMG");

    platform::DeviceMessage back;
    ASSERT_TRUE(back.Decode(bytes.data(), bytes.size()));
    EXPECT_EQ(back.kind, m.kind);
    EXPECT_EQ(back.sender, 77u);
    EXPECT_EQ(back.target, 0x20000004u);
    EXPECT_EQ(back.wParam, m.wParam);
    EXPECT_EQ(back.payload, "path");

    // Each entry spoils a good message in one way. Byte 4 is the kind, byte 5 the flags, and bytes
    // 56 to 59 hold the payload length, lowest first. The length must fit exactly: 5 asks for more
    // than the four bytes present and 3 leaves one over. With 0xFF in byte 59 it becomes
    // 0xFF000004, which must be refused and not allocated.
    struct Bad {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    } bad[] = {
        {"short", [](std::vector<uint8_t>& b) { b.resize(63); }},
        {"magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
        {"kind", [](std::vector<uint8_t>& b) { b[4] = 'Z'; }},
        {"longer payload", [](std::vector<uint8_t>& b) { b[56] = 5; }},
        {"shorter payload", [](std::vector<uint8_t>& b) { b[56] = 3; }},
        {"huge payload", [](std::vector<uint8_t>& b) { b[59] = 0xFF; }},
        {"file without a name", [](std::vector<uint8_t>& b) {
             // With this flag the payload names a file that holds the data, so a message cut to
             // its bare header has a matching length of 0 but no name.
             b[5] = platform::DeviceMessage::kPayloadInFile;
             b[56] = 0;
             b.resize(64);
         }},
    };
    for (auto& c : bad) {
        // A new copy for each case, so that the damage does not add up and each refusal has one
        // cause.
        std::vector<uint8_t> b = bytes;
        c.spoil(b);
        EXPECT_FALSE(back.Decode(b.data(), b.size())) << c.what;
    }
}

}  // namespace
