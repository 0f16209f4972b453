// "IrDA" and "Bluetooth" from the browser page, end to end: the engine's
// OBEX destination shows the device chooser, which fills from discovery (the
// loopback peer comes from the network-peers setting), and the pictures are
// pushed to the peer, which receives them byte for byte. Refused pushes,
// lost connections, a cancelled chooser and the remembered device.
#include <gtest/gtest.h>

#include <functional>

#include "base/ShowMessage.h"
#include "browser/BeamSending.h"
#include "browser/testing/BrowserPageDevice.h"
#include "gui/ListControl.h"
#include "platform/bluetooth.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "platform/sockets.h"
#include "platform/wstring.h"
#include "shell/FileOperation.h"
#include "shell/ObexSending.h"
#include "shell/ShellStartup.h"
#include "sharing/ObexChooser.h"
#include "sharing/ObexDestination.h"
#include "sharing/ObexDiscovery.h"
#include "sharing/ObexTransport.h"
#include "sharing/TcpObexTransport.h"
#include "sharing/NetworkObexPeers.h"
#include "sharing/testing/ObexScriptPeer.h"
#include "sharing/testing/ObexTestServer.h"

namespace {

using sharingtesting::Bytes;
using sharingtesting::ObexReply;
using sharingtesting::ObexScriptPeer;
using sharingtesting::ObexTestServer;

std::vector<std::u16string> g_messages;
// The button that RecordMessage reports as pressed. SetUp puts it back to IDCANCEL, so a test that
// needs another answer sets it itself.
int g_answer = IDCANCEL;

// The radio library of the tests: a radio that is on unless a test says otherwise.
DWORD g_radioMode = 1;
// A value other than 0 makes the query of the radio mode fail, which stands for a device without a
// working radio.
int g_radioGetResult = 0;
std::vector<DWORD> g_radioSetCalls;
int FakeGetMode(DWORD* mode) {
    *mode = g_radioMode;
    return g_radioGetResult;
}
// Records the modes in the order they are set, so that a test can check that the radio was
// switched on and then back off.
int FakeSetMode(DWORD mode) {
    g_radioSetCalls.push_back(mode);
    g_radioMode = mode;
    return 0;
}
// Takes the place of the message box and returns at once, since a real one would wait for a click
// that does not come. A null text is recorded as an empty one.
int RecordMessage(const WCHAR* text, const WCHAR*, UINT) {
    g_messages.push_back(text ? text : u"");
    return g_answer;
}

// Runs steps on a thread timer while the chooser's modal loop runs; each
// step sees the chooser that is open (or null before it is).
class ChooserScript {
public:
    using Step = std::function<bool(ObexChooser* chooser)>;   // true: done
    // Must be constructed before the call that opens the chooser, because that call does not
    // return until the chooser closes. The timer has no window and fires on the creating thread
    // while its modal loop handles messages. A newer script takes over from one that is still
    // alive.
    ChooserScript(HostWindow* host, Step step) : m_host(host), m_step(std::move(step)) {
        Current() = this;
        m_timer = SetTimer(nullptr, 0, 20, &ChooserScript::Tick);
    }
    // KillTimer does not remove a timer message that is already queued. Clearing the pointer makes
    // such a late tick return without touching the destroyed script.
    ~ChooserScript() {
        KillTimer(nullptr, m_timer);
        Current() = nullptr;
    }
    // Also true when the script gave up after its time limit, but in that case a test failure has
    // already been recorded.
    bool Done() const { return m_done; }
    int Ticks() const { return m_ticks; }

private:
    // The timer callback gets no pointer of the caller's, so the running script has to be
    // reachable through a static.
    static ChooserScript*& Current() {
        static ChooserScript* current = nullptr;
        return current;
    }
    // A step that returns false is called again on the next tick, so steps can simply wait for a
    // condition. Once a step has returned true, further ticks are ignored.
    static void Tick(HWND, UINT, UINT_PTR, DWORD) {
        ChooserScript* s = Current();
        if (!s || s->m_done) return;
        ++s->m_ticks;
        // The cast gives null while the active element is something other than a chooser, which is
        // how a step learns that the chooser is not open yet.
        auto* chooser = dynamic_cast<ObexChooser*>(s->m_host->GetActiveElement());
        if (s->m_ticks > 500) {   // 10 s: give up and close whatever is open
            ADD_FAILURE() << "the script did not finish";
            s->m_done = true;
            // Command 2 cancels the chooser and command 1 presses Send. Without the cancel the
            // modal loop would keep running and the test would hang instead of failing.
            if (chooser) chooser->OnCommand(2, 0);
            return;
        }
        if (s->m_step(chooser)) s->m_done = true;
    }

    HostWindow* m_host;
    Step m_step;
    UINT_PTR m_timer = 0;
    int m_ticks = 0;
    bool m_done = false;
};

// Sets up a browser page on a folder with two pictures, a simulated radio and recorded messages. A
// test names its peers with SetPeers, creates a ChooserScript and then starts a send, which runs
// the chooser until the script closes it.
class BeamSending : public BrowserPageDevice {
protected:
    void SetUp() override {
        BrowserPageDevice::SetUp();
        InitShellHandlers(nullptr, nullptr, nullptr);
        g_radioMode = 1;
        g_radioGetResult = 0;
        g_radioSetCalls.clear();
        // Registered under the name of the system's radio library, so that looking up its two
        // functions yields the fakes.
        platform::RegisterBuiltinModule(u"BthUtil.dll", {{"BthGetMode", reinterpret_cast<void*>(&FakeGetMode)},
                                                        {"BthSetMode", reinterpret_cast<void*>(&FakeSetMode)}});
        // The sending code remembers the last Bluetooth device and whether Bluetooth was given up.
        // Both last for the whole run, so they are reset before and after each test to keep the
        // order of tests from mattering.
        ResetObexSendingForTests();
        ResetBeamSendingForTests();
        // Shortens the wait between discovery passes to keep the tests quick. The value is static,
        // so TearDown has to restore 1000.
        ObexDiscovery::s_passPause = 50;
        MakeFolder("Pics");
        MakeJpeg(u"\\Pics\\red.jpg", 64, 48, 0xE02020);
        MakeJpeg(u"\\Pics\\green.jpg", 320, 240, 0x20C020);   // several body packets
        MakeBrowser();
        ASSERT_EQ(browser->Navigate(kPageFolder, u"\\Pics", TRUE, nullptr), 1);
        ASSERT_TRUE(AllThumbnailsLoaded());
        // Cleared after the page has loaded, so a test counts the messages of its own actions.
        g_messages.clear();
        g_answer = IDCANCEL;
        SetShowMessageHandler(RecordMessage);
    }
    // Undoes the changes to global state before the base class takes the page and the device down.
    void TearDown() override {
        SetShowMessageHandler(nullptr);
        SetObexSendingHooks(nullptr);
        ResetObexSendingForTests();
        ResetBeamSendingForTests();
        platform::UnregisterBuiltinModule(u"BthUtil.dll");
        ObexDiscovery::s_passPause = 1000;
        ShutdownShell(FALSE);
        BrowserPageDevice::TearDown();
    }
    // Writes the peers as a REG_MULTI_SZ: every entry ends in a null character and one more null
    // ends the list. The single entry "A=1" becomes 5 characters, or 10 bytes. An empty list is
    // one null, which leaves discovery with nothing to find.
    void SetPeers(std::initializer_list<std::u16string> entries) {
        std::u16string block;
        for (const auto& e : entries) block += e + u'\0';
        block += u'\0';
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, OBEX_PEERS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        // The size is counted in bytes, two for each character, and includes the null characters.
        RegSetValueExW(key, OBEX_PEERS_VALUE, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(block.data()),
                       static_cast<DWORD>(block.size() * 2));
        RegCloseKey(key);
    }
    static std::u16string Peer(const char16_t* name, WORD port) {
        WCHAR text[64];
        swprintf(text, 64, u"%s=127.0.0.1:%u", name, static_cast<unsigned>(port));
        return text;
    }
    // Collects the rows for a send and also marks the pictures, so a test can see whether the send
    // cleared the marks. The result points to a member that the next call refills. Marks set by an
    // earlier call are not removed here.
    DynArray* Selection(std::initializer_list<const WCHAR*> names) {
        m_selection.RemoveAll();
        for (const WCHAR* name : names) {
            const DynSlot row = static_cast<DynSlot>(Row(name));
            m_selection.AddValue(&row);
            Items()->GetItem(Row(name))->m_flags |= 8;
        }
        return &m_selection;
    }
    bool Marked(const WCHAR* name) { return (Items()->GetItem(Row(name))->m_flags & 8) != 0; }
    // Reads in binary mode, since the contents are compared byte for byte. A file that cannot be
    // opened gives an empty string.
    std::string File(const char* relative) {
        std::ifstream in(root + "/" + relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Presses "Send" once the chooser lists a device (the first step checks the list).
    ChooserScript::Step SendToFirstDevice(std::u16string* seenTitle = nullptr) {
        // The title is stored through a pointer, so the caller's string has to outlive the script.
        return [this, seenTitle](ObexChooser* chooser) {
            if (!chooser) return false;
            // An empty string means the title has not been seen yet. A title without text is
            // recorded as "?" so that it fails the comparison visibly.
            if (seenTitle && seenTitle->empty()) {
                if (auto* title = dynamic_cast<TextElement*>(chooser->FindByName("Title", 2073, 1)))
                    *seenTitle = title->GetText() ? title->GetText() : u"?";
            }
            // Row 0 is at first the "Searching..." placeholder, which has no transport. The step
            // waits until a real device has taken that row, because Send on the placeholder would
            // only beep.
            if (chooser->GetRowCount() < 1 || !chooser->GetRowTransport(0)) return false;
            chooser->OnCommand(1, 0);
            return true;
        };
    }

    DynArray m_selection;
};

}  // namespace

TEST_F(BeamSending, IrdaPushesThePicturesToThePeerByteExact) {
    ObexTestServer server;
    // Without a working server there is nothing to receive the pictures, so the test is skipped
    // and not failed.
    if (!server.Problem().empty()) GTEST_SKIP() << server.Problem();
    SetPeers({Peer(u"Desk", server.Port())});
    std::u16string title;
    ChooserScript script(host, SendToFirstDevice(&title));
    ASSERT_TRUE(SendByBeam(browser, Selection({u"red.jpg", u"green.jpg"})));
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(title, u"Send File (OBEX)");
    for (const char* name : {"red.jpg", "green.jpg"}) {
        std::string got;
        const std::string original = File((std::string("Pics/") + name).c_str());
        // The server may still be taking in data when the send returns. The size is part of the
        // condition because a partly received object would otherwise end the wait too early.
        ASSERT_TRUE(platform::testing::Eventually(
            [&] { return server.Received(name, &got) && got.size() == original.size(); }))
            << name;
        // Compared inside EXPECT_TRUE so that a difference does not print two whole pictures as
        // text.
        EXPECT_TRUE(got == original) << name;
    }
    EXPECT_FALSE(Marked(u"red.jpg"));
    EXPECT_FALSE(Marked(u"green.jpg"));
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(BeamSending, TheChooserListsEachDeviceOnceAndSendWaitsForOne) {
    // The counter runs on for the whole process, so the beep is checked against its value at the
    // start.
    const unsigned beeps = platform::BeepCount();
    {
        // Nothing found: the placeholder alone, Send only beeps and the chooser stays.
        SetPeers({});
        std::vector<std::u16string> rows;
        int step = 0;
        ChooserScript script(host, [&](ObexChooser* chooser) {
            if (!chooser) return false;
            // The first call notes the rows and presses Send. That a second call still gets a
            // chooser proves that Send did not close it.
            if (step++ == 0) {
                for (int i = 0; i < chooser->GetRowCount(); ++i) rows.push_back(chooser->GetRowLabel(i));
                chooser->OnCommand(1, 0);
                return false;
            }
            chooser->OnCommand(2, 0);   // still open for the next step
            return true;
        });
        EXPECT_FALSE(SendByBeam(browser, Selection({u"red.jpg"})));
        EXPECT_TRUE(script.Done());
        EXPECT_EQ(rows, (std::vector<std::u16string>{u"Searching..."}));
        EXPECT_EQ(platform::BeepCount(), beeps + 1);
    }
    ObexScriptPeer peer;
    // The first two entries share one address and port, so they are one device and appear under
    // the name found first. The third has another port and gets a row of its own.
    SetPeers({Peer(u"Desk", peer.Port()), Peer(u"Desk again", peer.Port()), u"Other=127.0.0.1:1"});
    std::vector<std::u16string> labels;
    // -2 is neither a row nor the -1 of an empty selection, so a step that never ran cannot pass
    // for a result.
    int selected = -2;
    ChooserScript script(host, [&](ObexChooser* chooser) {
        // Once the search has ended: the same address once, the other device once.
        if (!chooser || chooser->GetDiscovery().IsRunning() || chooser->GetRowCount() < 2) return false;
        for (int i = 0; i < chooser->GetRowCount(); ++i) labels.push_back(chooser->GetRowLabel(i));
        selected = chooser->GetList()->GetSelectedIndex();   // the newest row
        chooser->OnCommand(2, 0);
        return true;
    });
    EXPECT_FALSE(SendByBeam(browser, Selection({u"red.jpg"})));
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(labels, (std::vector<std::u16string>{u"Desk", u"Other"}));
    EXPECT_EQ(selected, 1);
    // Cancelled: no message, nothing sent, the mark stays.
    EXPECT_TRUE(g_messages.empty());
    EXPECT_TRUE(Marked(u"red.jpg"));
    // Cancelling must come before any traffic: the peer was listed but has received no request.
    EXPECT_TRUE(peer.Requests().empty());
}

TEST_F(BeamSending, BluetoothRemembersTheDeviceAndOffersItFirst) {
    ObexScriptPeer server(ObexScriptPeer::Standard(), 2);
    SetPeers({Peer(u"Desk", server.Port())});
    {
        ChooserScript script(host, SendToFirstDevice());
        ASSERT_TRUE(SendByBluetooth(browser, Selection({u"red.jpg"})));
    }
    ASSERT_TRUE(platform::testing::Eventually(
        [&] { return ObexScriptPeer::Objects(server.Requests()).count("red.jpg") == 1; }));
    EXPECT_TRUE(ObexScriptPeer::Objects(server.Requests())["red.jpg"] == File("Pics/red.jpg"));
    // The next Bluetooth send opens with the device used last, selected: Send at once.
    std::vector<std::u16string> rows;
    int selected = -2;
    ChooserScript again(host, [&](ObexChooser* chooser) {
        if (!chooser) return false;
        for (int i = 0; i < chooser->GetRowCount(); ++i) rows.push_back(chooser->GetRowLabel(i));
        selected = chooser->GetList()->GetSelectedIndex();
        // Keeps the step from reading a row that is not there; the row count is asserted after the
        // chooser has closed.
        if (chooser->GetRowCount() > 1) {
            // 0x7F000001 is 127.0.0.1. The name "x" plays no part, because just the addresses are
            // compared.
            TcpObexTransport expected(u"x", 0x7F000001, server.Port());
            EXPECT_EQ(chooser->GetRowTransport(1)->GetAddress(), expected.GetAddress());
        }
        // Pressed without waiting for discovery: the remembered device is already selected, so it
        // must be usable at once.
        chooser->OnCommand(1, 0);
        return true;
    });
    ASSERT_TRUE(SendByBluetooth(browser, Selection({u"green.jpg"})));
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], u"Searching...");
    EXPECT_EQ(rows[1], u"Desk (recently used)");
    EXPECT_EQ(selected, 1);
    ASSERT_TRUE(platform::testing::Eventually(
        [&] { return ObexScriptPeer::Objects(server.Requests()).count("green.jpg") == 1; }));
    EXPECT_TRUE(ObexScriptPeer::Objects(server.Requests())["green.jpg"] == File("Pics/green.jpg"));
    EXPECT_FALSE(Marked(u"green.jpg"));
    // Infrared choosers never offer it. Nothing is found in this search, so
    // that the rows seen are the chooser's own whatever the search thread's
    // speed (a device found first would take the placeholder's place).
    SetPeers({});
    std::vector<std::u16string> irdaRows;
    ChooserScript irda(host, [&](ObexChooser* chooser) {
        if (!chooser) return false;
        for (int i = 0; i < chooser->GetRowCount(); ++i) irdaRows.push_back(chooser->GetRowLabel(i));
        chooser->OnCommand(2, 0);
        return true;
    });
    EXPECT_FALSE(SendByBeam(browser, Selection({u"red.jpg"})));
    ASSERT_FALSE(irdaRows.empty());
    EXPECT_EQ(irdaRows[0], u"Searching...");
    EXPECT_EQ(irdaRows.size(), 1u);
}

TEST_F(BeamSending, ARefusedPushOrALostConnectionIsReportedAndTheMarksStay) {
    const std::u16string cannotConnect =
        u"Cannot connect to the OBEX device.\nIt is either not accessible or does not support selected service.";
    {
        // The peer refuses the object at its start.
        ObexScriptPeer refusing([](size_t, const Bytes& request) {
            // 0x02 is the opcode of a PUT packet that is not the last one, and 0xC3 is the OBEX
            // answer "Forbidden". Everything else gets the normal answer, so the connection itself
            // succeeds.
            if (!request.empty() && request[0] == 0x02) return ObexScriptPeer::Answer(0xC3);
            return ObexScriptPeer::StandardAnswer(request);
        });
        SetPeers({Peer(u"Refusing", refusing.Port())});
        ChooserScript script(host, SendToFirstDevice());
        EXPECT_FALSE(SendByBeam(browser, Selection({u"red.jpg"})));
        ASSERT_FALSE(g_messages.empty());
        EXPECT_EQ(g_messages[0], cannotConnect);
        EXPECT_TRUE(Marked(u"red.jpg"));
        const auto requests = refusing.Requests();
        // At least two, because more packets may follow the refusal before the connection ends.
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(requests[0][0], 0x80);   // CONNECT, then the refused PUT start
        EXPECT_EQ(requests[1][0], 0x02);
    }
    // Starts the second half with an empty record, so that its single message can be counted.
    g_messages.clear();
    {
        // The peer hangs up at once: the connection cannot be made.
        ObexScriptPeer hangingUp([](size_t, const Bytes&) { return ObexReply{{}, {}, true}; });
        SetPeers({Peer(u"Gone", hangingUp.Port())});
        ChooserScript script(host, SendToFirstDevice());
        EXPECT_FALSE(SendByBluetooth(browser, Selection({u"green.jpg"})));
        ASSERT_EQ(g_messages.size(), 1u);
        EXPECT_EQ(g_messages[0], cannotConnect);
        EXPECT_TRUE(Marked(u"green.jpg"));
    }
}

TEST_F(BeamSending, DevicesStillQueuedForAClosedChooserAreFreed) {
    SetPeers({});
    HWND window = host->GetHandle();
    ChooserScript script(host, [&](ObexChooser* chooser) {
        // Both postings and the cancel happen within one tick, so the chooser's loop has no chance
        // to fetch the devices in between. The posted pointer hands over ownership of the
        // transport.
        if (!chooser) return false;
        // Two postings the chooser never gets to: freed with it (the leak check sees any that is not).
        PostMessageW(window, WM_OBEX_DEVICE, 0, reinterpret_cast<LPARAM>(new TcpObexTransport(u"a", 0x7F000001, 1)));
        PostMessageW(window, WM_OBEX_DEVICE, 0, reinterpret_cast<LPARAM>(new TcpObexTransport(u"b", 0x7F000001, 2)));
        chooser->OnCommand(2, 0);
        return true;
    });
    ObexTransport* transport = nullptr;
    WSADATA data;
    // The chooser is opened directly here and not through a send, so the test starts Winsock
    // itself and cleans it up afterwards.
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_FALSE(ChooseObexDevice(FALSE, &transport));
    WSACleanup();
    EXPECT_EQ(transport, nullptr);
    MSG m;
    // Looks without removing anything: a device message left in the window's queue would mean that
    // its transport was not collected.
    EXPECT_FALSE(PeekMessageW(&m, window, WM_OBEX_DEVICE, WM_OBEX_DEVICE, PM_NOREMOVE));
}

TEST_F(BeamSending, WithoutTheSendingLayerTheEngineRefusesAndTheBeamTestHolds) {
    // The shell takes infrared sends: its file-system handler has no command object to ask.
    EXPECT_TRUE(IsBeamAvailable());
    const WCHAR* missing = u"\\Nowhere";
    EXPECT_EQ(InvokeShellCommand(nullptr, FILEOP_BEAM, &missing, 1, nullptr, TRUE, 0), -1);
    EXPECT_EQ(InvokeShellCommand(nullptr, FILEOP_BEAM, &missing, 0, nullptr, TRUE, 0), -1);
    // No document-list beam on this system.
    EXPECT_FALSE(BeamFileWithDocList(nullptr, u"\\Pics\\red.jpg"));
    SetObexSendingHooks(nullptr);
    // Holds nothing but its size and the operation. With the hooks removed, the answer must be
    // that sending is not supported.
    ShellFileOpRequest request{};
    request.cbSize = sizeof request;
    request.operation = FILEOP_BLUETOOTH;
    EXPECT_EQ(ShellFileOperation(&request), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST_F(BeamSending, TheRadioIsSwitchedOnForABluetoothSendAndAFailedOneCanBeGivenUp) {
    ObexScriptPeer peer;
    SetPeers({Peer(u"Desk", peer.Port())});
    g_radioMode = 0;   // off
    {
        ChooserScript script(host, SendToFirstDevice());
        ASSERT_TRUE(SendByBluetooth(browser, Selection({u"red.jpg"})));
    }
    // The radio was off before the send, so it is made connectable for the push and then returned
    // to its earlier state.
    EXPECT_EQ(g_radioSetCalls, (std::vector<DWORD>{BTH_CONNECTABLE, BTH_POWER_OFF}));   // and off again
    EXPECT_TRUE(g_messages.empty());

    // The radio cannot be switched on: the question; Yes gives Bluetooth up for the run.
    g_radioGetResult = ERROR_SERVICE_DOES_NOT_EXIST;
    g_answer = IDYES;
    bool chooserSeen = false;
    // Stays active over the next three sends. It closes a chooser if one appears, and chooserSeen
    // tells which of the sends opened it.
    ChooserScript never(host, [&](ObexChooser* chooser) {
        if (!chooser) return false;
        chooserSeen = true;
        chooser->OnCommand(2, 0);
        return true;
    });
    EXPECT_FALSE(SendByBluetooth(browser, Selection({u"green.jpg"})));
    ASSERT_EQ(g_messages.size(), 1u);
    // The first 35 characters are exactly the first sentence; the rest of the question is left
    // unchecked.
    EXPECT_EQ(g_messages[0].substr(0, 35), u"Bluetooth device activation failed.");
    EXPECT_TRUE(Marked(u"green.jpg"));
    g_messages.clear();
    EXPECT_FALSE(SendByBluetooth(browser, Selection({u"green.jpg"})));   // at once, nothing asked
    EXPECT_TRUE(g_messages.empty());
    EXPECT_FALSE(chooserSeen);
    // Infrared is not affected.
    EXPECT_FALSE(SendByBeam(browser, Selection({u"green.jpg"})));
    EXPECT_TRUE(chooserSeen);
}

TEST_F(BeamSending, TheEngineWritesOneKilobyteBodiesAndEndsEachObject) {
    // 2500 bytes do not fit a whole number of 1024-byte bodies: 1024 + 1024 + 452. This covers
    // both full packets and a shorter last one.
    std::string bytes(2500, '\0');
    // The factor 13 is odd, so the low byte runs through all 256 values before it repeats. Zero
    // bytes and control characters therefore have to survive the transfer too.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + 1);
    // The two bytes FF D8 are the start marker of a JPEG file; the rest is not a picture, which
    // does not matter for sending it.
    bytes[0] = static_cast<char>(0xFF);
    bytes[1] = static_cast<char>(0xD8);
    WriteBytes("Pics/raw.jpg", bytes);
    WriteBytes("Pics/empty.jpg", "");
    // The files were written after SetUp had loaded the page, so the folder is opened again to get
    // rows for them.
    browser->Navigate(kPageFolder, u"\\Pics", TRUE, nullptr);
    ASSERT_TRUE(AllThumbnailsLoaded());
    ASSERT_GE(Row(u"raw.jpg"), 0);
    ASSERT_GE(Row(u"empty.jpg"), 0);
    ObexScriptPeer peer;
    SetPeers({Peer(u"Desk", peer.Port())});
    ChooserScript script(host, SendToFirstDevice());
    ASSERT_TRUE(SendByBeam(browser, Selection({u"raw.jpg", u"empty.jpg"})));
    // The packet list is complete only when the peer has seen the end of the session, which may
    // come after the send returns.
    ASSERT_TRUE(platform::testing::Eventually([&] { return peer.Finished(); }));
    // CONNECT; PUT start, bodies of 1024, 1024 and a final 452; PUT start and an
    // empty final End-of-Body for the empty file; DISCONNECT.
    std::vector<std::pair<int, size_t>> packets;
    for (const Bytes& r : peer.Requests()) packets.push_back({r[0], r.size()});
    ASSERT_EQ(packets.size(), 8u);
    // An OBEX CONNECT without extra headers has 7 bytes: opcode, two of length, version, flags and
    // two for the largest packet.
    EXPECT_EQ(packets[0], std::make_pair(0x80, size_t{7}));
    // Just the opcode is checked, because the length of a start packet depends on the headers it
    // carries, such as the file name.
    EXPECT_EQ(packets[1].first, 0x02);
    // 1030 is 3 bytes of packet header, 3 of body header and 1024 of data.
    EXPECT_EQ(packets[2], std::make_pair(0x02, size_t{1030}));
    EXPECT_EQ(packets[3], std::make_pair(0x02, size_t{1030}));
    // 0x82 is PUT with the final bit 0x80 set, and 458 is 6 bytes of headers plus the remaining
    // 452.
    EXPECT_EQ(packets[4], std::make_pair(0x82, size_t{458}));
    // The first header of the last packet begins after the 3-byte packet header. 0x49 is
    // End-of-Body, which tells the receiver that the object is complete.
    EXPECT_EQ(peer.Requests()[4][3], 0x49);
    EXPECT_EQ(packets[5].first, 0x02);
    // Six bytes are the two headers without data, so an empty file is still closed properly and
    // arrives as an object.
    EXPECT_EQ(packets[6], std::make_pair(0x82, size_t{6}));
    EXPECT_EQ(packets[7], std::make_pair(0x81, size_t{3}));
    const auto objects = ObexScriptPeer::Objects(peer.Requests());
    EXPECT_TRUE(objects.at("raw.jpg") == bytes);
    EXPECT_EQ(objects.at("empty.jpg"), "");
}
