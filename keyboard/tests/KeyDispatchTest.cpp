/*
 * Drives the keyboard engine with command ids and compares, as text, the key events that come out.
 * The fixture writes a small default language, loads it into a fresh engine and hooks up a
 * recording callback; tests press keys through Do and collect the results with Take, which also
 * empties the record for the next step. Latched modifiers live on in the engine between presses,
 * so the order of calls inside a test matters. A derived fixture takes the callback away and reads
 * the events from a real window's message queue.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keyboard/KeyboardEngine.h"
#include "keyboard/testing/KeyboardFixture.h"
#include "keyboard/testing/RecordingCallback.h"
#include "platform/keys.h"
#include "platform/testing/ClockPusher.h"
#include "platform/windows.h"

namespace {

using Events = std::vector<std::string>;

// After the two heading rows the columns are name, code, normal text, long-press text, shifted
// text and the two lists of alternatives. Tests below lean on the gaps: b has no row, c has no
// long-press or shifted text, and w types four characters.
const char16_t kLanguage[] =
    u"Name,Code\n"
    u"Test\n"
    u"KeyShift,16\nKeyCapsLock,20\nKeyCtrl,17\nKeyAlt,18\n"
    u"KeyReturn,13\nKeySpace,32\nKeyBack,8\nKeyTab,9\nKeyLeft,37\n"
    u"KeyCopy,3\nKeySelectAll,1\nKeyEscape,27\nKeyF1,112\nKeyDel,46\n"
    u"a,A,a,@,A,\u00E0\u00E1,\u00C0\u00C1\n"
    u"c,C,c\n"
    u"s,S,s,,\n"
    u"w,W,www.\n";

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

class KeyDispatchTest : public KeyboardTest {
protected:
    void SetUp() override {
        KeyboardTest::SetUp();
        WriteWideLanguage(u"_Default", kLanguage);
        engine = KeyboardEngine::Create(nullptr);
        // Null loads "_Default" alone. A failed assertion here skips the test body but TearDown
        // still runs, so the engine has to exist before the first ASSERT.
        ASSERT_TRUE(engine->LoadLanguage(nullptr));
        engine->SetCallback(&callback);
    }
    void TearDown() override {
        engine->Release();
        KeyboardTest::TearDown();
    }
    Events Take() {
        Events out;
        out.swap(callback.events);
        return out;
    }
    int Do(UINT id, UINT flags = 0) { return engine->DoCommand(id, flags); }

    platform::testing::ClockPusher pusher;      // TypeString waits 10 ms a character
    RecordingCallback callback;
    KeyboardEngine* engine = nullptr;
};

TEST_F(KeyDispatchTest, ShiftTypesTheShiftedTextOnce) {
    // 1 comes back here when the press changes the latched modifiers: Shift is latched by the
    // first press and used up by the letter, while the plain letter after it returns 0.
    EXPECT_EQ(Do(kCmdShift), 1);
    EXPECT_EQ(Do(kCmdLetterA), 1);
    EXPECT_EQ(Take(), (Events{"vk 16 down", "char 65 0x80 A", "key 65 0x0", "vk 16 up"}));
    EXPECT_EQ(Do(kCmdLetterA), 0);
    EXPECT_EQ(Take(), (Events{"char 65 0x80 a", "key 65 0x0"}));
    // Shift pressed twice is off again.
    Do(kCmdShift);
    Do(kCmdShift);
    EXPECT_EQ(Take(), (Events{"vk 16 down", "vk 16 up"}));
    EXPECT_EQ(engine->GetModifiers(), 0u);
}

TEST_F(KeyDispatchTest, CapsLockStaysAndShiftUndoesIt) {
    EXPECT_EQ(Do(kCmdCapsLock), 1);
    Do(kCmdLetterA);
    Do(kCmdLetterA);
    EXPECT_EQ(Take(), (Events{"vk 16 down", "char 65 0x80 A", "key 65 0x0", "char 65 0x80 A", "key 65 0x0"}));
    // Caps lock, then Shift: the effective shift is off.
    Do(kCmdShift);
    Do(kCmdLetterA);
    EXPECT_EQ(Take(), (Events{"vk 16 up", "char 65 0x80 a", "key 65 0x0", "vk 16 up"}));
    // With caps lock on, a latched Shift turns the shift off for one letter, and plain caps lock
    // is left afterwards.
    EXPECT_EQ(engine->GetModifiers(), KeyboardEngine::kCapsLock);
    // A key without a shifted text types its normal text.
    Do(kCmdLetterA + 2);
    EXPECT_EQ(callback.Typed(), u"c");
    Take();
    // Shift swiped up is caps lock.
    Do(kCmdShift, KeyboardEngine::kPressShifted);
    EXPECT_EQ(engine->GetModifiers(), 0u);
    EXPECT_EQ(Take(), (Events{"vk 16 up"}));
    EXPECT_EQ(engine->ToggleCapsFromShift(kCmdShift), 1);
    EXPECT_EQ(engine->GetModifiers(), KeyboardEngine::kShift | KeyboardEngine::kCapsLock);
    EXPECT_EQ(engine->ToggleCapsFromShift(kCmdCtrl), 0);
}

TEST_F(KeyDispatchTest, KeysWithoutCodeDoNothing) {
    // No language is loaded, so the codes are still 0. This engine reports to the same callback,
    // so the empty Take at the end speaks for both engines.
    KeyboardEngine* bare = KeyboardEngine::Create(nullptr);
    bare->SetCallback(&callback);
    EXPECT_EQ(bare->DoCommand(kCmdShift, 0), 0);
    EXPECT_EQ(bare->DoCommand(kCmdLetterA, 0), 0);
    EXPECT_EQ(bare->DoCommand(12300, 0), 0);
    EXPECT_EQ(bare->GetModifiers(), 0u);
    bare->Release();
    // A letter without text, a key outside every group.
    EXPECT_EQ(Do(kCmdLetterA + 1), 0);
    EXPECT_EQ(Do(kCmdSymbolSet), 0);
    EXPECT_TRUE(Take().empty());
}

TEST_F(KeyDispatchTest, CtrlAndShiftTravelOnlyWithKeysThatUseThem) {
    Do(kCmdCtrl);
    Do(kCmdLetterA + 2);
    EXPECT_EQ(Take(), (Events{"vk 17 down", "char 67 0x80 c", "key 67 0x0", "vk 17 up"}));
    Do(kCmdCtrl);
    Do(kCmdTab);
    EXPECT_EQ(Take(), (Events{"vk 17 down", "char 9 0x40000080 #9", "key 9 0x0", "vk 17 up"}));
    Do(kCmdShift);
    EXPECT_EQ(Do(kCmdSpace), 1);
    EXPECT_EQ(Take(), (Events{"vk 16 down", "char 32 0x20000080  ", "key 32 0x0", "vk 16 up"}));
    // Arrows keep the modifiers latched for a selection.
    Do(kCmdShift);
    // 0 because the latch survives: two arrows in a row both see Shift, and no vk 16 up may appear
    // between them.
    EXPECT_EQ(Do(kCmdLeft), 0);
    EXPECT_EQ(Do(kCmdLeft), 0);
    EXPECT_EQ(Take(), (Events{"vk 16 down", "key 37 0x20000080", "key 37 0x0", "key 37 0x20000080", "key 37 0x0"}));
    EXPECT_EQ(engine->GetModifiers(), KeyboardEngine::kShift);
    engine->OnShow(FALSE);   // hiding the panel lets go
    EXPECT_EQ(Take(), (Events{"vk 16 up"}));
    // The Alt row of the table has code 18, but the callback is told 164.
    Do(kCmdAlt);
    Do(kCmdAlt);
    EXPECT_EQ(Take(), (Events{"vk 164 down", "vk 164 up"}));
}

TEST_F(KeyDispatchTest, VirtualKeysAndEditingCommands) {
    Do(kCmdEscape);
    Do(kCmdF1);
    Do(kCmdDel);
    EXPECT_EQ(Take(), (Events{"vk 27 down", "vk 27 up", "vk 112 down", "vk 112 up", "vk 46 down", "vk 46 up"}));
    Do(kCmdCopy);
    Do(kCmdSelectAll);
    // The code in the table is the control character; the key beside it is the letter 64 higher,
    // so 3 goes with 67 (C) and 1 with 65 (A).
    EXPECT_EQ(Take(), (Events{"char 67 0x40000080 #3", "key 67 0x0", "char 65 0x40000080 #1", "key 65 0x0"}));
    Do(kCmdReturn);
    Do(kCmdBack);
    EXPECT_EQ(Take(), (Events{"char 13 0x80 #13", "key 13 0x0", "char 8 0x80 #8", "key 8 0x0"}));
}

TEST_F(KeyDispatchTest, SelectAllInAnEditControlSelectsInsteadOfTyping) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = u"Edit";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND edit = CreateWindowExW(0, u"Edit", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    engine->SetActiveWindow(edit);
    EXPECT_EQ(engine->GetFocusEditWindow(), edit);
    Do(kCmdShift);
    EXPECT_EQ(Do(kCmdSelectAll), 1);
    EXPECT_EQ(Take(), (Events{"vk 16 down", "vk 16 up"}));
    MSG msg;
    bool selected = false;
    // The selection request is posted, so it waits in the queue until it is taken out here;
    // nothing is dispatched, and the loop empties the queue.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message == 0x00B1 && msg.hwnd == edit && msg.wParam == 0 && msg.lParam == -1) selected = true;
    EXPECT_TRUE(selected);
    DestroyWindow(edit);
    UnregisterClassW(u"Edit", nullptr);
    // The test never tells the engine that the window is gone, yet the dead handle must not be
    // handed out.
    EXPECT_EQ(engine->GetFocusEditWindow(), nullptr);
}

TEST_F(KeyDispatchTest, LongPressSwipeAndLongerTexts) {
    Do(kCmdLetterA, KeyboardEngine::kPressLong);
    EXPECT_EQ(Take(), (Events{"char 65 0x80 @", "key 65 0x0"}));
    // Without a long-press text a long press types the normal text.
    Do(kCmdLetterA + 2, KeyboardEngine::kPressLong);
    EXPECT_EQ(callback.Typed(), u"c");
    Take();
    // A swipe up shifts this one press without a latch, so a vk 16 up comes with no vk 16 down
    // before it.
    EXPECT_EQ(Do(kCmdLetterA, KeyboardEngine::kPressShifted), 1);
    EXPECT_EQ(Take(), (Events{"char 65 0x80 A", "key 65 0x0", "vk 16 up"}));
    // A text of more characters is typed as a string.
    Do(kCmdLetterA + 22);
    EXPECT_EQ(Take(), (Events{"char 87 0x80 w", "key 87 0x0", "char 87 0x80 w", "key 87 0x0", "char 87 0x80 w",
                              "key 87 0x0", "char 0 0x80 .", "key 0 0x0"}));
}

TEST_F(KeyDispatchTest, TypeStringTurnsLineEndsIntoOneReturn) {
    // \r\n counts as one line end and gives one vk 13 pair. In the next string \n\r counts as two
    // line ends and gives two pairs.
    engine->TypeString(u"ab\r\ncd");
    EXPECT_EQ(Take(), (Events{"char 65 0x80 a", "key 65 0x0", "char 66 0x80 b", "key 66 0x0", "vk 13 down",
                              "vk 13 up", "char 67 0x80 c", "key 67 0x0", "char 68 0x80 d", "key 68 0x0"}));
    engine->TypeString(u"Z9 \u00E9\n\r");
    EXPECT_EQ(Take(), (Events{"char 90 0x80 Z", "key 90 0x0", "char 57 0x80 9", "key 57 0x0", "char 32 0x80  ",
                              "key 32 0x0", "char 0 0x80 \u00E9", "key 0 0x0", "vk 13 down", "vk 13 up",
                              "vk 13 down", "vk 13 up"}));
}

// Without a panel callback the keys reach the focused window's queue.
class FallbackTypingTest : public KeyDispatchTest {
protected:
    void SetUp() override {
        KeyDispatchTest::SetUp();
        engine->SetCallback(nullptr);
        WNDCLASSW wc{};
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = u"TypingTarget";
        ASSERT_NE(RegisterClassW(&wc), 0);
        window = CreateWindowExW(0, u"TypingTarget", u"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        SetFocus(window);
        // Creating, showing and focusing the window can leave messages behind; emptying the queue
        // here lets the test start from nothing.
        Queue();
    }
    void TearDown() override {
        DestroyWindow(window);
        UnregisterClassW(u"TypingTarget", nullptr);
        KeyDispatchTest::TearDown();
    }
    // The key messages of the window, as "down 16", "up 65", "char A".
    Events Queue() {
        Events out;
        MSG m;
        // TranslateMessage is not called, so a WM_CHAR found here was posted as such and not
        // derived from a key-down. Other messages are dispatched so that the window keeps working.
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_KEYDOWN) out.push_back("down " + std::to_string(m.wParam));
            else if (m.message == WM_KEYUP) out.push_back("up " + std::to_string(m.wParam));
            else if (m.message == WM_CHAR)
                out.push_back("char " + platform::ToUtf8(std::u16string(1, static_cast<char16_t>(m.wParam))));
            else DispatchMessageW(&m);
            if (m.message == WM_KEYDOWN || m.message == WM_KEYUP || m.message == WM_CHAR) {
                EXPECT_EQ(m.hwnd, window);
            }
        }
        return out;
    }
    HWND window = nullptr;
};

TEST_F(FallbackTypingTest, KeysArriveInTheFocusWindowsQueue) {
    Do(kCmdShift);
    EXPECT_NE(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);
    Do(kCmdLetterA);
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);
    Do(kCmdLeft);
    Do(kCmdReturn);
    Do(kCmdLetterA + 22);
    // A key that types shows as a character followed by its key-up, with no key-down; Shift and
    // the arrow, which type nothing, show as down and up.
    EXPECT_EQ(Queue(), (Events{"down 16", "char A", "up 65", "up 16", "down 37", "up 37", "char \r", "up 13",
                               "char w", "up 87", "char w", "up 87", "char w", "up 87", "char .", "up 0"}));
    // The editing commands arrive as their control characters.
    Do(kCmdCopy);
    EXPECT_EQ(Queue(), (Events{"char \x03", "up 67"}));
}

}  // namespace
