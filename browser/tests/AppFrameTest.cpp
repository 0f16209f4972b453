/*
 * Exercises the program's frame window from creation to deletion: skin choice, commands, low
 * memory calls, handed-over paths and the elements a skin can ask for. Most tests prepare the
 * registry, files or screen size, call Start, then act on the frame and look at the message queue,
 * the stored skin or the browser page. Skin and colour settings must be in place before Start,
 * because the package is chosen while the frame is made. The tests of path quotes and handed-over
 * bytes need no frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "base/ResourceStrings.h"
#include "browser/AppFrame.h"
#include "browser/SingleInstance.h"
#include "browser/testing/BrowserDevice.h"
#include "gui/Framework.h"
#include "gui/SkinFiles.h"
#include "gui/ButtonElement.h"
#include "gui/Dialog.h"
#include "gui/EditElement.h"
#include "gui/FocusManager.h"
#include "gui/HostWindow.h"
#include "gui/HtmlViewElement.h"
#include "gui/ImageView.h"
#include "platform/htmlview.h"
#include "platform/testing/Eventually.h"
#include "gui/ListControl.h"
#include "gui/PictureElement.h"
#include "gui/SliderElement.h"
#include "gui/TabBar.h"
#include "gui/TextElement.h"
#include "platform/display.h"
#include "platform/registry.h"
#include "platform/runtimefiles.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

// The fixture owns the frame. A test that deletes it early must set the pointer to nullptr, or
// TearDown would delete it a second time.
class AppFrameTest : public BrowserDevice {
protected:
    void TearDown() override {
        delete frame;
        frame = nullptr;
        BrowserDevice::TearDown();
    }
    // Makes the frame and its window with the browser page attached.
    bool Start() {
        // An earlier frame is not deleted here, so a test that starts twice deletes the first one
        // itself. When a later step fails the pointer stays set, and TearDown still frees the
        // frame.
        frame = new AppFrame;
        if (!frame->CreateFrame(GetModuleHandleW(nullptr))) return false;
        return frame->GetBrowser().AttachLayout(frame) != 0;
    }
    // Counts by removing, so a call also empties the queue of that message; tests use this to
    // begin from zero before the action they measure.
    static int Queued(UINT message) {
        int count = 0;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, message, message, PM_REMOVE)) ++count;
        return count;
    }
    static std::u16string StoredSkin() {
        // The zeroed buffer makes the result an empty string when no skin is stored, so the
        // outcome of the read need not be checked.
        WCHAR name[128] = {};
        AccessSkinSetting(SkinManager::kSkinKey, name, 128, FALSE);
        return name;
    }

    AppFrame* frame = nullptr;
};

TEST_F(AppFrameTest, StartsOnTheDefaultSkinWithTheEmptyMainPage) {
    ASSERT_TRUE(Start());
    HWND window = frame->GetHandle();
    EXPECT_EQ(FindWindowW(u"ZUVEX_MAROVEL", nullptr), window);
    WCHAR title[64] = {};
    GetWindowTextW(window, title, 64);
    EXPECT_EQ(std::u16string(title), u"Zuvex Marovel");
    EXPECT_TRUE(frame->IsBrowserCurrent());
    EXPECT_NE(frame->GetBrowser().GetLayoutNode(), nullptr);   // the page of the skin's "MainWnd" layout
    EXPECT_EQ(GetAppFrame(), frame);
    EXPECT_EQ(GetMainBrowserWnd(), &frame->GetBrowser());
    EXPECT_TRUE(ImageServicesRunning());
    EXPECT_EQ(StoredSkin(), u"");   // a light scheme stores nothing
    // Deleting here instead of in TearDown lets the test see that the window, the image services
    // and the global frame pointer go with the frame.
    delete frame;
    frame = nullptr;
    EXPECT_EQ(FindWindowW(u"ZUVEX_MAROVEL", nullptr), nullptr);
    EXPECT_FALSE(ImageServicesRunning());
    EXPECT_EQ(GetAppFrame(), nullptr);
}

// A device colour scheme with these window and window-text colours.
void SetScheme(COLORREF window, COLORREF text) {
    // Four bytes for each colour index. COLOR_WINDOWTEXT is 8, the highest index used, so nine
    // entries are just enough.
    BYTE bytes[4 * 9] = {};
    for (int i = 0; i < 3; ++i) {
        // A COLORREF holds red in its low byte, so the bytes land as red, green, blue, and the
        // fourth stays 0. RGB(0x10, 0, 0) becomes 10 00 00 00.
        bytes[4 * COLOR_WINDOW + i] = static_cast<BYTE>(window >> (8 * i));
        bytes[4 * COLOR_WINDOWTEXT + i] = static_cast<BYTE>(text >> (8 * i));
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\GWE", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, u"SysColor", 0, REG_BINARY, bytes, sizeof bytes);
    RegCloseKey(key);
}

std::u16string PackageName(AppFrame* frame) {
    const WCHAR* path = frame->GetSkinManager().GetPackage()->GetPath();
    // The name is what follows the last backslash; a missing path or one without a backslash gives
    // an empty string.
    const WCHAR* slash = path ? wcsrchr(path, u'\\') : nullptr;
    return slash ? slash + 1 : u"";
}

TEST_F(AppFrameTest, ADarkColourSchemeChoosesBlackAndStoresIt) {
    SetScheme(RGB(0x0F, 0x0F, 0x0F), RGB(0xFF, 0xFF, 0xFF));
    ASSERT_TRUE(Start());
    EXPECT_EQ(PackageName(frame), u"Black.VGA.zpk");
    EXPECT_EQ(StoredSkin(), u"Black");
}

TEST_F(AppFrameTest, ALightOrUnreadableSchemeKeepsTheDefaultSkin) {
    // The third window colour has a single channel at 0x10, one above the 0x0F that still counted
    // as dark in the test before, and that is enough to keep the default skin even with white
    // text.
    struct Case {
        COLORREF window, text;
    } cases[] = {{RGB(255, 255, 255), RGB(0, 0, 0)},   // light
                 {RGB(0, 0, 0), RGB(0x0F, 0x0F, 0x0F)},  // dark text on dark: not a dark scheme
                 {RGB(0x10, 0, 0), RGB(255, 255, 255)}};
    for (const Case& c : cases) {
        // No case stores a skin name, so each new frame has to judge the scheme again instead of
        // following a name left by the case before.
        SetScheme(c.window, c.text);
        ASSERT_TRUE(Start());
        EXPECT_EQ(PackageName(frame), u"Default.vga.zpk") << std::hex << c.window;
        EXPECT_EQ(StoredSkin(), u"");
        delete frame;
        frame = nullptr;
    }
}

TEST_F(AppFrameTest, TheStoredNameChoosesThePackageOfTheScreenSize) {
    WCHAR name[] = u"Black";
    ASSERT_TRUE(AccessSkinSetting(SkinManager::kSkinKey, name, 128, TRUE));
    ASSERT_TRUE(Start());
    EXPECT_EQ(PackageName(frame), u"Black.VGA.zpk");
    delete frame;
    frame = nullptr;
    platform::SetScreenSize(240, 320);
    // The result is kept and asserted only after the screen size is put back, because a failing
    // ASSERT_TRUE leaves the test at once and would skip the restore.
    const bool started = Start();
    platform::SetScreenSize(480, 640);
    ASSERT_TRUE(started);
    EXPECT_EQ(PackageName(frame), u"Black.zpk");
}

TEST_F(AppFrameTest, NoSkinPackageMeansNoWindow) {
    std::filesystem::remove_all(Skins());
    frame = new AppFrame;
    // Called directly because Start would also return false if only attaching the page failed.
    EXPECT_FALSE(frame->CreateFrame(GetModuleHandleW(nullptr)));
    EXPECT_EQ(FindWindowW(u"ZUVEX_MAROVEL", nullptr), nullptr);
}

TEST_F(AppFrameTest, AStoredSkinThatIsMissingFallsBackAndStaysStored) {
    WCHAR name[] = u"Missing";
    ASSERT_TRUE(AccessSkinSetting(SkinManager::kSkinKey, name, 128, TRUE));
    // A frame cannot be made without a package, as the test before shows, so a successful start
    // means another skin was loaded in place of the missing one.
    ASSERT_TRUE(Start());
    EXPECT_EQ(StoredSkin(), u"Missing");
}

TEST_F(AppFrameTest, CloseEndsTheProgramFromTheBrowser) {
    ASSERT_TRUE(Start());
    // Clears the queue so that the count after each command is that command's own. The close is
    // posted, not sent: it is still waiting when SendMessageW returns.
    Queued(WM_CLOSE);
    for (WPARAM id : {WPARAM{IDOK}, WPARAM{ID_CLOSE}}) {
        SendMessageW(frame->GetHandle(), WM_COMMAND, id, 0);
        EXPECT_EQ(Queued(WM_CLOSE), 1) << id;
    }
}

TEST_F(AppFrameTest, FileOperationOptionsFollowTheAskFlags) {
    ASSERT_TRUE(Start());
    BrowserSettings& settings = frame->GetBrowser().GetSettings().browser;
    // Each ask flag turns on one word of the answer: 0x2000 overwriting, 0x4000 removing, 0x8000
    // read-only files. 0xE000 is all three together.
    struct Case {
        DWORD flags;
        DWORD overwrite, remove, readOnly;
    } cases[] = {{0, 0, 0, 0}, {0x2000, 1, 0, 0}, {0x4000, 0, 1, 0}, {0x8000, 0, 0, 1}, {0xE000, 1, 1, 1}};
    for (const Case& c : cases) {
        settings.WriteFlags(c.flags);
        DWORD size = 0;
        // The message returns a pointer to the options and writes their size in bytes through
        // lParam; 20 bytes are five DWORDs.
        auto* words = reinterpret_cast<const DWORD*>(
            SendMessageW(frame->GetHandle(), WM_FILEOPOPTIONS, 0, reinterpret_cast<LPARAM>(&size)));
        ASSERT_NE(words, nullptr);
        EXPECT_EQ(size, 20u);
        EXPECT_EQ(words[0], 1u);
        EXPECT_EQ(words[1], c.overwrite) << std::hex << c.flags;
        EXPECT_EQ(words[2], c.remove) << std::hex << c.flags;
        EXPECT_EQ(words[3], c.readOnly) << std::hex << c.flags;
        EXPECT_EQ(words[4], 1u);   // the recycle-bin check box stays hidden
    }
}

TEST_F(AppFrameTest, AHandedOverPathOpensOnceAndIsGone) {
    ASSERT_TRUE(Start());
    // The file has to exist before the message is sent, since a path to a missing file is dropped.
    Put("My Documents/x.jpg", "picture");
    const std::string path = "\\My Documents\\x.jpg";
    // The message itself carries no path; the frame fetches it from this runtime file.
    ASSERT_TRUE(platform::WriteRuntimeFile("OpenPath", path));
    SendMessageW(frame->GetHandle(), WM_OPENPATH, 0, 0);
    EXPECT_EQ(std::u16string(frame->GetBrowser().GetStartPath()), u"\\My Documents\\x.jpg");
    WCHAR left[MAX_PATH];
    EXPECT_FALSE(TakeHandedOverPath(left, MAX_PATH));
    // A repeated announcement finds nothing; a path that went meanwhile is not opened.
    SendMessageW(frame->GetHandle(), WM_OPENPATH, 0, 0);
    ASSERT_TRUE(platform::WriteRuntimeFile("OpenPath", "\\My Documents\\gone.jpg"));
    SendMessageW(frame->GetHandle(), WM_OPENPATH, 0, 0);
    EXPECT_EQ(std::u16string(frame->GetBrowser().GetStartPath()), u"\\My Documents\\x.jpg");
    // The rejected path was consumed too, so a later announcement cannot bring it back.
    EXPECT_FALSE(TakeHandedOverPath(left, MAX_PATH));
}

TEST_F(AppFrameTest, LowMemoryOnAnotherThreadOnlyAsksTheGuiThread) {
    ASSERT_TRUE(Start());
    Queued(WM_LOWMEMORYREQUEST);
    // Starting at -1 shows that the zeros checked below were really returned by the handler.
    int answers[2] = {-1, -1};
    std::thread decoder([&] {
        answers[0] = AppFrame::LowMemoryHandler(1, 4096, frame);
        answers[1] = AppFrame::LowMemoryHandler(1, 8192, frame);
    });
    // Joining first makes it certain that both calls have finished and that their answers can be
    // read without a race.
    decoder.join();
    EXPECT_EQ(answers[0], 0);
    EXPECT_EQ(answers[1], 0);
    // One request for both calls, until the GUI thread took it.
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, frame->GetHandle(), WM_LOWMEMORYREQUEST, WM_LOWMEMORYREQUEST, PM_REMOVE));
    EXPECT_FALSE(PeekMessageW(&msg, frame->GetHandle(), WM_LOWMEMORYREQUEST, WM_LOWMEMORYREQUEST, PM_NOREMOVE));
    // Dispatching lets the frame handle the request; after that, a call from another thread posts
    // a new one.
    DispatchMessageW(&msg);
    std::thread again([&] { AppFrame::LowMemoryHandler(1, 100, frame); });
    again.join();
    EXPECT_EQ(Queued(WM_LOWMEMORYREQUEST), 1);
}

TEST_F(AppFrameTest, TheFactoryMakesTheElementsOfTheSkinsTypeCodes) {
    ASSERT_TRUE(Start());
    SkinManager& skin = frame->GetSkinManager();
    // The probe is a null pointer that only carries the wanted type. A null element gives false,
    // and a derived class also matches, so the check of 2048 against Element proves only that
    // something was made.
    auto is = [](Element* e, auto* probe) {
        const bool match = e && dynamic_cast<decltype(probe)>(e) != nullptr;
        delete e;
        return match;
    };
    EXPECT_TRUE(is(skin.CreateControl(2048, 0, nullptr), static_cast<Element*>(nullptr)));
    EXPECT_TRUE(is(skin.CreateControl(2052, 0, nullptr), static_cast<ListControl*>(nullptr)));
    EXPECT_TRUE(is(skin.CreateControl(2070, 0, nullptr), static_cast<ButtonElement*>(nullptr)));
    EXPECT_TRUE(is(skin.CreateControl(2071, 0, nullptr), static_cast<TabBar*>(nullptr)));
    EXPECT_TRUE(is(skin.CreateControl(2073, 0, nullptr), static_cast<TextElement*>(nullptr)));
    EXPECT_TRUE(is(skin.CreateControl(2074, 0, nullptr), static_cast<EditElement*>(nullptr)));
    EXPECT_TRUE(is(skin.CreateControl(2075, 0, nullptr), static_cast<SliderElement*>(nullptr)));
    EXPECT_TRUE(is(skin.CreateControl(2076, 0, nullptr), static_cast<PictureElement*>(nullptr)));
    EXPECT_TRUE(is(skin.CreateControl(2077, 0, nullptr), static_cast<ImageView*>(nullptr)));
    EXPECT_TRUE(is(skin.CreateControl(2078, 0, nullptr), static_cast<Dialog*>(nullptr)));
    EXPECT_TRUE(is(skin.CreateControl(2081, 0, nullptr), static_cast<HtmlViewElement*>(nullptr)));
    // Codes lying between known ones are refused as well: 2072 is between the tab bar and the text
    // element.
    for (UINT unknown : {0u, 2049u, 2072u, 2079u, 4096u}) EXPECT_EQ(skin.CreateControl(unknown, 0, nullptr), nullptr);
    // A label's string id is its text, from the language module.
    LoadLanguageModule(GetModuleHandleW(nullptr), u"Zuvex Marovel", nullptr);
    Element* label = skin.CreateControl(2073, 101, nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(std::u16string(static_cast<TextElement*>(label)->GetText()), u"Zuvex Marovel");
    delete label;
    ResetLanguageForTests();
}

// A dialog that keeps the codes of the notices it gets.
class NoticeDialog : public Dialog {
public:
    NoticeDialog() : Dialog(nullptr, 0, nullptr) {}
    // Notices are recorded and end here, while other messages take the normal route. Only the code
    // is copied, because the NMHDR belongs to the sender and need not outlive the call.
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_NOTIFY) {
            codes.push_back(reinterpret_cast<const NMHDR*>(lParam)->code);
            return 0;
        }
        return Dialog::OnMessage(message, wParam, lParam);
    }
    std::vector<UINT> codes;
};

TEST_F(AppFrameTest, TheWebViewShowsAPageAndTellsItsDialog) {
    ASSERT_TRUE(Start());
    Put("page.html", "<html><body><p>Hello</p></body></html>");
    auto* dialog = new NoticeDialog;
    // From here the browser page owns the dialog, and the dialog owns the view added to it below,
    // so the test deletes neither directly.
    frame->GetBrowser().AddChild(dialog, TRUE);
    const RECT rect{10, 20, 210, 220};
    auto* view = new HtmlViewElement(nullptr, &rect, 2081);
    dialog->AddChild(view, TRUE);
    view->OnCreate(dialog);
    // The control's notices go to its parent, the host window, which hands them to the active
    // element when that asks for all messages (as the sharing dialogs do).
    dialog->ModifyStyle(0, ELEMENT_ALL_MESSAGES, FALSE);
    ASSERT_NE(dialog->GetHost(), nullptr);
    dialog->GetHost()->GetFocusManager().SetActiveElement(dialog, TRUE, FALSE);
    // The control's window is made by the first navigation, over the element's rectangle.
    ASSERT_TRUE(view->Navigate(u"\\page.html", 0));
    ASSERT_NE(view->GetWindow(), nullptr);
    RECT placed{};
    GetWindowRect(view->GetWindow(), &placed);
    EXPECT_EQ(placed.left, 10);
    // The rectangle runs from 20 to 220, so the height is 200.
    EXPECT_EQ(placed.bottom - placed.top, 200);
    auto pump = [] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    };
    // Completion arrives some time after Navigate returns, and the notices need this thread's
    // queue to run, so each attempt pumps messages before it looks for the code.
    EXPECT_TRUE(platform::testing::Eventually([&] {
        pump();
        return std::find(dialog->codes.begin(), dialog->codes.end(), NM_DOCUMENTCOMPLETE) != dialog->codes.end();
    }));
    ASSERT_FALSE(dialog->codes.empty());
    EXPECT_EQ(dialog->codes.front(), NM_BEFORENAVIGATE);
    view->Stop();
    // The handle is copied now because the view is deleted with its dialog, yet the last check
    // still has to ask whether the window exists.
    HWND control = view->GetWindow();
    // The control's window follows the element's and its dialog's visibility.
    EXPECT_TRUE(IsWindowVisible(control));
    dialog->Show(FALSE);
    EXPECT_FALSE(IsWindowVisible(control));
    dialog->Show(TRUE);
    EXPECT_TRUE(IsWindowVisible(control));
    view->Show(FALSE);
    EXPECT_FALSE(IsWindowVisible(control));
    frame->GetBrowser().RemoveChild(dialog);   // deletes the dialog and its view
    EXPECT_FALSE(IsWindow(control));
}

TEST(PathQuotes, OnePairOfSurroundingQuotesGoes) {
    // Quotes go only as a pair and only one layer deep: a doubled pair keeps its inner one. A lone
    // quote is first and last character at once but not a pair, so it stays.
    struct Case {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"\\My Documents\\x.jpg", u"\\My Documents\\x.jpg"},
        {u"\"\\My Documents\\a b.jpg\"", u"\\My Documents\\a b.jpg"},
        {u"\"\"x\"\"", u"\"x\""},
        {u"\"", u"\""},
        {u"\"\"", u""},
        {u"", u""},
        {u"\"half", u"\"half"},
    };
    for (const Case& c : cases) {
        WCHAR out[MAX_PATH];
        EXPECT_EQ(std::u16string(StripPathQuotes(c.in, out, MAX_PATH)), std::u16string(c.out));
    }
    // Room for three characters and the terminator. The quotes go before the text is cut, which
    // gives abc; cutting first would have left a quote and ab.
    WCHAR small[4];
    EXPECT_EQ(std::u16string(StripPathQuotes(u"\"abcdef\"", small, 4)), u"abc");
}

}  // namespace

namespace {

TEST(HandOverBytes, OnlyAPlainPathThatFitsIsTaken) {
    WCHAR path[8];
    // Eight bytes of UTF-8 become seven characters, as C3 A9 is one letter, and with the
    // terminator they exactly fill the buffer.
    EXPECT_TRUE(DecodeHandedOverPath("\\a\xC3\xA9.jpg", 8, path, 8));
    EXPECT_EQ(std::u16string(path), u"\\a\u00e9.jpg");
    EXPECT_FALSE(DecodeHandedOverPath("", 0, path, 8));
    // The length is passed separately, so the null byte in the middle is seen and the path refused
    // instead of being cut short.
    EXPECT_FALSE(DecodeHandedOverPath("\\a\0b", 4, path, 8));
    // Eight plain characters need nine places with the terminator, one too many. The failure
    // leaves an empty string, not a shortened path.
    EXPECT_FALSE(DecodeHandedOverPath("\\toolong", 8, path, 8));
    EXPECT_EQ(path[0], 0);
    EXPECT_FALSE(DecodeHandedOverPath(nullptr, 3, path, 8));
}

}  // namespace
