// The browser's menus and commands, the picture-command dispatcher and the
// reaction to the shell's change notifications, on the browser page with the
// default skin as built.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/ShowMessage.h"
#include "browser/BrowserMenus.h"
#include "browser/ImageCommandDispatcher.h"
#include "browser/ImageViewer.h"
#include "browser/RecentFileList.h"
#include "browser/testing/BrowserPageDevice.h"
#include "gui/PopupMenu.h"
#include "library/BrowserServices.h"
#include "library/ImageItem.h"
#include "platform/shellnotify.h"
#include "platform/testing/PngImage.h"

namespace {

// The ids of a menu page, submenus as their group's entries after the opener's 0.
std::vector<UINT> Ids(const MenuItemList* page) {
    // Stays on the given page and does not descend into submenus. Rows without a command of their
    // own, such as titles and submenu openers, appear as 0.
    std::vector<UINT> ids;
    for (int i = 0; i < page->GetCount(); ++i) ids.push_back(page->GetItem(i)->commandId);
    return ids;
}

// Each message is kept with its style, so that a test can check the icon as well as the text.
std::vector<std::pair<std::u16string, UINT>> g_messages;
int g_answer = IDNO;
// Answers without showing anything, so a command that asks a question runs straight through with
// g_answer.
int RecordMessage(const WCHAR* text, const WCHAR*, UINT style) {
    g_messages.push_back({text ? text : u"", style});
    return g_answer;
}

}  // namespace

TEST(CommandGroups, EntriesFollowTheSelectionAndTheAccessories) {
    BrowserSettings settings;
    // The menu code reads the settings through a global pointer. The object is local to this test,
    // so the pointer is taken back at the end.
    SetBrowserSettings(&settings);
    struct Case {
        const char* what;
        UINT group;
        DWORD flags;
        DWORD accessories;
        std::vector<UINT> expected;
    };
    // In the accessories column a set bit removes an entry: 2 drops 1108, 0x10 drops 1109 and 8
    // drops 1285. 0x12 is 2 and 0x10 together, which leaves 1125 and 1110. For the view mode group
    // the flags column holds the current mode and not a selection.
    const Case cases[] = {
        {"send, no infrared", GROUP_SEND_TO, SELECTION_PICTURE, 2, {1109, 1125, 1110}},
        {"send, all", GROUP_SEND_TO, SELECTION_PICTURE, 0, {1108, 1109, 1125, 1110}},
        {"send, no Bluetooth", GROUP_SEND_TO, SELECTION_PICTURE, 0x12, {1125, 1110}},
        {"edit", GROUP_EDIT, SELECTION_PICTURE, 0, {1285, 1286, 1280}},
        {"edit, no GPS, album entry", GROUP_EDIT, SELECTION_ALBUM_ENTRY, 8, {1286}},
        {"image, one with GPS", GROUP_IMAGE, SELECTION_PICTURE | SELECTION_GPS, 0, {1283, 1117, 1116, 1534, 1160, 1535}},
        {"image, one", GROUP_IMAGE, SELECTION_PICTURE, 0, {1117, 1116, 1534, 1160, 1535}},
        {"image, several", GROUP_IMAGE, SELECTION_SEVERAL | SELECTION_GPS, 0, {1534, 1160}},
        {"file, one", GROUP_FILE, SELECTION_PICTURE, 0, {1119, 1120, 1122, 4325}},
        {"file, several", GROUP_FILE, SELECTION_SEVERAL, 0, {1119, 1120, 4325}},
        {"file, album entry", GROUP_FILE, SELECTION_ALBUM_ENTRY, 0, {1119, 4325}},
        {"sort", GROUP_SORT, 0, 0, {1220, 1221, 1222, 1223}},
        {"view mode", GROUP_VIEW_MODE, 2, 0, {1398, 1400, 1401, 1402}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings.NotSupportedAccessories = c.accessories;
        PopupMenu inline_(nullptr);
        // Without MENU_SUBMENU the entries go straight onto the root page, and with no caption
        // there is no title row before them.
        AppendCommandMenu(&inline_, c.group, nullptr, -1, 0, c.flags);
        EXPECT_EQ(Ids(inline_.GetRoot()), c.expected);
        // As a submenu: one opener row, the entries and "Back".
        PopupMenu sub(nullptr);
        // Returns the item added last, which is the "Back" row on the submenu's page and not the
        // opener on the root page.
        MenuItem* last = AppendCommandMenu(&sub, c.group, nullptr, -1, MENU_SUBMENU, c.flags);
        ASSERT_EQ(sub.GetRoot()->GetCount(), 1);
        MenuItemList* page = sub.GetRoot()->GetItem(0)->submenu;
        ASSERT_NE(page, nullptr);
        std::vector<UINT> expected = c.expected;
        expected.push_back(ID_MENU_BACK);
        EXPECT_EQ(Ids(page), expected);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->flags, MENU_BACK);
    }
    // A caption makes a title row; the radio mark follows the sort field and the view mode.
    settings.ShowFlags = 0x200;   // by date
    PopupMenu titled(nullptr);
    AppendCommandMenu(&titled, GROUP_SORT, u"Sort", -1, 0, 0);
    // The title and the four sort fields. The title moves the entries down by one, so 1221, the
    // field chosen here, is at index 2.
    ASSERT_EQ(titled.GetRoot()->GetCount(), 5);
    EXPECT_EQ(titled.GetRoot()->GetItem(0)->flags, MENU_TITLE);
    EXPECT_EQ(titled.GetRoot()->GetItem(0)->iconIndex, 14);
    EXPECT_EQ(titled.GetRoot()->GetItem(2)->commandId, 1221u);
    EXPECT_EQ(titled.GetRoot()->GetItem(2)->flags, MENU_RADIO);
    EXPECT_EQ(titled.GetRoot()->GetItem(1)->flags, 0u);
    PopupMenu modes(nullptr);
    AppendCommandMenu(&modes, GROUP_VIEW_MODE, nullptr, -1, 0, 3);
    EXPECT_EQ(modes.GetRoot()->GetItem(2)->flags, MENU_RADIO);   // 1401, mode 3
    // Groups that keep flags 0 do not take the caller's flags; the others do.
    PopupMenu flagged(nullptr);
    AppendCommandMenu(&flagged, GROUP_FILE, nullptr, -1, MENU_ARROW, SELECTION_PICTURE);
    EXPECT_EQ(flagged.GetRoot()->GetItem(0)->flags, 0u);
    PopupMenu sending(nullptr);
    AppendCommandMenu(&sending, GROUP_SEND_TO, nullptr, -1, MENU_ARROW, SELECTION_PICTURE);
    EXPECT_EQ(sending.GetRoot()->GetItem(0)->flags, MENU_ARROW);
    SetBrowserSettings(nullptr);
}

namespace {

// Opens a folder holding three pictures and a subfolder. Tests send command ids to the page, or
// call the dispatcher with a selection, and then look at rows, marks and recorded messages.
class BrowserCommands : public BrowserPageDevice {
protected:
    void SetUp() override {
        BrowserPageDevice::SetUp();
        MakeFolder("Pics/Sub");
        MakeJpeg(u"\\Pics\\red.jpg", 64, 48, 0xE02020);
        MakeJpeg(u"\\Pics\\green.jpg", 64, 48, 0x20C020);
        MakeJpeg(u"\\Pics\\blue.jpg", 48, 64, 0x2020E0);
        MakeBrowser();
        // With 1 the last folder is not remembered, so moving between pages leaves nothing behind
        // in that setting.
        browser->GetSettings().browser.OpenBrowser = 1;
        ASSERT_EQ(browser->Navigate(kPageFolder, u"\\Pics", TRUE, nullptr), 1);
        ASSERT_TRUE(AllThumbnailsLoaded());
        g_messages.clear();
        // No is the default answer, so a command that asks first changes nothing unless a test
        // decides otherwise.
        g_answer = IDNO;
        SetShowMessageHandler(RecordMessage);
    }
    void TearDown() override {
        SetShowMessageHandler(nullptr);
        BrowserPageDevice::TearDown();
    }
    // The name must be listed on the current page, because a missing one gives a negative row.
    ImageItem* Item(const WCHAR* name) { return Items()->GetItem(Row(name)); }
    // Bit 8 of the item's flags is the mark that mark mode and the commands work with.
    void Mark(const WCHAR* name) { Item(name)->m_flags |= 8; }
    bool Marked(const WCHAR* name) { return (Item(name)->m_flags & 8) != 0; }
    // Collects rows without marking them, so that a test can choose marks and selection
    // separately. The array is refilled by each call, and an earlier result changes with it.
    DynArray* Selection(std::initializer_list<const WCHAR*> names) {
        m_selection.RemoveAll();
        for (const WCHAR* name : names) {
            const DynSlot row = static_cast<DynSlot>(Row(name));
            m_selection.AddValue(&row);
        }
        return &m_selection;
    }
    void Command(UINT id, LPARAM lParam = 0) { browser->OnCommand(id, lParam); }
    // Stores the path pointers and not copies, so the texts must outlive the record; the string
    // literals used here do. Events with one path leave the second item at 0.
    FILECHANGEINFO Change(LONG event, const WCHAR* path, const WCHAR* renamed = nullptr) {
        FILECHANGEINFO info{};
        info.cbSize = sizeof info;
        info.wEventId = event;
        info.uFlags = SHCNF_PATH;
        info.dwItem1 = reinterpret_cast<UINT_PTR>(path);
        info.dwItem2 = reinterpret_cast<UINT_PTR>(renamed);
        return info;
    }

    DynArray m_selection;
};

}  // namespace

TEST_F(BrowserCommands, MarkModeShowsTheActionsBarAndLeavingClearsTheMarks) {
    // Command 1112 enters mark mode: view flag 64 is set and the actions bar takes the place of
    // the tab bar. Command 7006 below leaves it again.
    Command(1112);
    EXPECT_TRUE(List()->GetViewFlags() & 64);
    ASSERT_NE(browser->GetActionsBar(), nullptr);
    EXPECT_TRUE(browser->GetActionsBar()->IsVisible());
    EXPECT_FALSE(browser->GetTabBar()->IsVisible());
    Mark(u"red.jpg");
    Mark(u"blue.jpg");
    DynArray selection;
    ASSERT_EQ(browser->GetSelection(&selection), 2);   // marked entries in list order
    // The marks were set on red and then blue, but the selection follows the list, so the smaller
    // row must come first.
    EXPECT_EQ(static_cast<int>(*selection.GetSlot(0)), std::min(Row(u"red.jpg"), Row(u"blue.jpg")));
    Command(7006);
    EXPECT_FALSE(List()->GetViewFlags() & 64);
    EXPECT_TRUE(browser->GetTabBar()->IsVisible());
    EXPECT_FALSE(Marked(u"red.jpg"));
    EXPECT_FALSE(Marked(u"blue.jpg"));
    // Outside mark mode the selection is the list's selected range.
    List()->SelectRange(Row(u"green.jpg"), Row(u"green.jpg"), 0);
    DynArray one;
    ASSERT_EQ(browser->GetSelection(&one), 1);
    EXPECT_EQ(static_cast<int>(*one.GetSlot(0)), Row(u"green.jpg"));
    // SetItemMarks: true only when something changed.
    EXPECT_TRUE(browser->SetItemMarks(nullptr, 1));
    EXPECT_FALSE(browser->SetItemMarks(nullptr, 1));
    EXPECT_TRUE(Marked(u"green.jpg"));
}

TEST_F(BrowserCommands, ActionWithNothingMarkedSaysSo) {
    Command(1112);
    // Mark mode was just entered and nothing is marked, so the action has nothing to work on and
    // must say so instead of opening its menu.
    Command(7004);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0].first, u"There is no selection. Please select image(s) to make action.");
    // The mask 0xF0 picks the icon out of the message box style and leaves the buttons and other
    // options unchecked.
    EXPECT_EQ(g_messages[0].second & 0xF0, static_cast<UINT>(MB_ICONHAND));
}

TEST_F(BrowserCommands, TheActionPopupFollowsTheSelection) {
    PopupMenu folder(nullptr);
    // The selection is first reduced to flags, and the menu is built from those. One folder among
    // the pictures is enough to leave just the file commands.
    BuildActionMenu(browser, &folder, browser->GetSelectionFlags(nullptr, Selection({u"Sub", u"red.jpg"})));
    // A folder among them: the File entries inline under their title row.
    EXPECT_EQ(Ids(folder.GetRoot()), (std::vector<UINT>{0, 1119, 1120, 4325}));
    EXPECT_EQ(folder.GetRoot()->GetItem(0)->flags, MENU_TITLE);
    PopupMenu pictures(nullptr);
    BuildActionMenu(browser, &pictures, browser->GetSelectionFlags(nullptr, Selection({u"red.jpg", u"blue.jpg"})));
    // The zeros are rows without a command of their own; what lies in the submenus behind them is
    // not listed by Ids.
    EXPECT_EQ(Ids(pictures.GetRoot()), (std::vector<UINT>{0, ID_UPLOAD_TO, 0, 0, 0, 1218}));
    const DWORD one = browser->GetSelectionFlags(nullptr, Selection({u"red.jpg"}));
    EXPECT_EQ(one, SELECTION_PICTURE | SELECTION_JPEG);
    EXPECT_EQ(browser->GetSelectionFlags(nullptr, Selection({u"Sub"})), SELECTION_FOLDER);
    DynArray none;
    // An empty array is not the same as no array: it counts as a selection that is not a single
    // item, while null with nothing given yields no flags.
    EXPECT_EQ(browser->GetSelectionFlags(nullptr, &none), SELECTION_SEVERAL);
    EXPECT_EQ(browser->GetSelectionFlags(nullptr, nullptr), 0u);
}

TEST_F(BrowserCommands, TheMenuPopupByPageKind) {
    PopupMenu folder(nullptr);
    BuildMenuPopup(browser, &folder);
    // A folder page showing one folder: Create New Folder first.
    EXPECT_EQ(Ids(folder.GetRoot()), (std::vector<UINT>{1598, 1105, 1127, 0, 0, 1291}));
    // The menu is built from the page being shown, so the same call after going to the home page
    // gives other entries.
    ASSERT_EQ(browser->Navigate(kPageHome, nullptr, FALSE, nullptr), 1);
    PopupMenu home(nullptr);
    BuildMenuPopup(browser, &home);
    EXPECT_EQ(Ids(home.GetRoot()), (std::vector<UINT>{1250, 1291, 1128}));
}

TEST_F(BrowserCommands, ChoosingTheSameSortAgainTurnsItsDirection) {
    Command(1220);
    // The mask 0x700 covers the sort field and its direction. 0x100 and 0x200 are fields and 0x400
    // is the reversed direction, so choosing 1221 twice gives 0x200 and then 0x600.
    EXPECT_EQ(browser->GetSettings().browser.ShowFlags & 0x700, 0x100u);
    Command(1221);
    EXPECT_EQ(browser->GetSettings().browser.ShowFlags & 0x700, 0x200u);
    // The list has to be sorted the same way as the stored setting says, so both are checked.
    EXPECT_EQ(Items()->GetSortMode() & 0x700, 0x200u);
    Command(1221);
    EXPECT_EQ(browser->GetSettings().browser.ShowFlags & 0x700, 0x600u);
    Command(1221);
    EXPECT_EQ(browser->GetSettings().browser.ShowFlags & 0x700, 0x200u);
    // View modes: stored for folder pages in ListBrowseMode.
    Command(1398);
    EXPECT_EQ(List()->GetViewModeIndex(), 0);
    EXPECT_EQ(browser->GetSettings().browser.ListBrowseMode, 0u);
}

TEST_F(BrowserCommands, SingleItemCommandsNeedOneItem) {
    Mark(u"red.jpg");
    Mark(u"blue.jpg");
    // These commands work on one picture. With two selected they return 0, ask nothing and leave
    // the marks alone.
    for (UINT id : {4350u, 1122u, 1283u, 1116u, 1117u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(ExecuteImageCommand(browser, id, Selection({u"red.jpg", u"blue.jpg"})), 0);
        EXPECT_TRUE(Marked(u"red.jpg"));
    }
    EXPECT_TRUE(g_messages.empty());
    // Unknown ids and an empty selection do nothing.
    EXPECT_EQ(ExecuteImageCommand(browser, 4711, Selection({u"red.jpg"})), 0);
    DynArray none;
    EXPECT_EQ(ExecuteImageCommand(browser, 4325, &none), 0);
    // Without a caller's selection and nothing selected: nothing.
    List()->SelectRange(-1, -1, 0);
    EXPECT_EQ(ExecuteImageCommand(browser, 1280, nullptr), 0);
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(BrowserCommands, ResetItemAsksAndClearsTheMarks) {
    Mark(u"red.jpg");
    g_answer = IDNO;
    // The result is 1 although the answer was No: it says that the command was handled, not that
    // anything changed.
    EXPECT_EQ(ExecuteImageCommand(browser, 1280, Selection({u"red.jpg"})), 1);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_TRUE(Marked(u"red.jpg"));   // declined: nothing changed
    g_answer = IDYES;
    // Set directly in the record so that the reset has something to undo. -3 is the value that
    // stands for automatic rotation.
    Item(u"red.jpg")->m_record.facts.rotation = 90;
    EXPECT_EQ(ExecuteImageCommand(browser, 1280, Selection({u"red.jpg"})), 1);
    EXPECT_FALSE(Marked(u"red.jpg"));
    EXPECT_EQ(Item(u"red.jpg")->m_record.facts.rotation, -3);   // automatic again
    // Delete Favorite outside the Favorites page does nothing.
    Mark(u"green.jpg");
    // Counted before the command, because the entry must stay in the list and keep its mark.
    const int count = Items()->GetCount();
    ExecuteImageCommand(browser, 1410, Selection({u"green.jpg"}));
    EXPECT_EQ(Items()->GetCount(), count);
    EXPECT_TRUE(Marked(u"green.jpg"));
}

TEST_F(BrowserCommands, ASlideshowNeedsTwoRows) {
    // The subfolder is empty, so the slideshow command can only beep; neither a viewer nor a
    // slideshow may be created.
    ASSERT_EQ(browser->Navigate(kPageFolder, u"\\Pics\\Sub", TRUE, nullptr), 1);
    const unsigned beeps = platform::BeepCount();
    Command(1127);
    EXPECT_EQ(platform::BeepCount(), beeps + 1);
    EXPECT_EQ(browser->GetImageViewer(), nullptr);
    EXPECT_EQ(browser->GetSlideShow(), nullptr);
}

TEST_F(BrowserCommands, ChangeNotificationsOfOthersReachTheList) {
    const int red = Row(u"red.jpg");
    ASSERT_GE(red, 0);
    // A rename to the same name changes nothing; another name renames in memory.
    FILECHANGEINFO same = Change(1, u"\\Pics\\red.jpg", u"\\Pics\\red.jpg");
    browser->OnFileChange(&same);
    EXPECT_EQ(std::u16string(Items()->GetItem(red)->m_name), u"red.jpg");
    // Nothing is renamed on disk. The entry keeps its row and gets the new name from the
    // notification alone.
    FILECHANGEINFO renamed = Change(1, u"\\Pics\\red.jpg", u"\\Pics\\crimson.jpg");
    browser->OnFileChange(&renamed);
    EXPECT_EQ(std::u16string(Items()->GetItem(red)->m_name), u"crimson.jpg");

    // While the program changes files itself, notifications are ignored.
    const int count = Items()->GetCount();
    FILECHANGEINFO gone = Change(4, u"\\Pics\\green.jpg");
    // A nonzero value tells the page that the program is changing files itself. It is global, so
    // it is set back at once; the same notification is used again below, where it must take
    // effect.
    g_ownChangePending = 1;
    browser->OnFileChange(&gone);
    g_ownChangePending = 0;
    EXPECT_EQ(Items()->GetCount(), count);
    // Under "\Windows", at the root or of other files: ignored too.
    FILECHANGEINFO windows = Change(4, u"\\Windows\\green.jpg");
    FILECHANGEINFO root = Change(4, u"\\green.jpg");
    FILECHANGEINFO text = Change(4, u"\\Pics\\notes.txt");
    for (FILECHANGEINFO* info : {&windows, &root, &text}) EXPECT_FALSE(IsRelevantFileChange(info));
    EXPECT_TRUE(IsRelevantFileChange(&gone));
    // A delete by another program removes the entry.
    browser->OnFileChange(&gone);
    EXPECT_EQ(Items()->GetCount(), count - 1);
    EXPECT_LT(Row(u"green.jpg"), 0);
    // The list control keeps its own count, which has to follow the items or it would show a row
    // with no entry behind it.
    EXPECT_EQ(List()->GetItemCount(), count - 1);
}

TEST_F(BrowserCommands, AFileChangedByAnotherProgramIsReloaded) {
    const int blue = Row(u"blue.jpg");
    ASSERT_GE(blue, 0);
    // Reads the colour in the middle of the thumbnail as it is now, so that it can be compared
    // before and after the reload. It gives black if there is no bitmap.
    auto centre = [&] {
        // A locked thumbnail has to be released again, which happens below after the pixel has
        // been read.
        ImageSurface* thumbnail = Items()->LockThumbnail(blue);
        EXPECT_NE(thumbnail, nullptr);
        COLORREF c = 0;
        if (thumbnail && thumbnail->HasBitmap()) {
            BitmapDescriptor* b = thumbnail->GetBitmap();
            // The height can be negative depending on the order of the rows, so its absolute value
            // is used.
            const int x = thumbnail->GetWidth() / 2, y = std::abs(thumbnail->GetHeight()) / 2;
            // Starting from the offset of the top row, the stride leads to the wanted row
            // whichever way the bitmap is stored.
            const BYTE* p = b->pixels + b->topRowOffset + y * b->stride + x * b->bytesPerPixel;
            if (b->bytesPerPixel == 2) {
                const WORD v = p[0] | (p[1] << 8);
                // Unpacks 5 bits of red, 6 of green and 5 of blue. Full red, 0xF800, gives 31 << 3
                // = 248 and not 255, which is one reason why the checks below use limits instead
                // of exact colours.
                c = RGB((v >> 11) << 3, ((v >> 5) & 63) << 2, (v & 31) << 3);
            } else {
                // The bytes are stored in the order blue, green, red.
                c = RGB(p[2], p[1], p[0]);
            }
        }
        if (thumbnail) Items()->GetItem(blue)->UnlockSurface(thumbnail);
        return c;
    };
    EXPECT_GT(GetBValue(centre()), 0xA0);
    MakeJpeg(u"\\Pics\\blue.jpg", 48, 64, 0xE0E020);   // now yellow
    FILECHANGEINFO update = Change(0x2000, u"\\Pics\\blue.jpg");
    browser->OnFileChange(&update);
    // The notification starts a reload that finishes later, so reading the pixel at once could
    // still find the old picture.
    ASSERT_TRUE(AllThumbnailsLoaded());
    const COLORREF now = centre();
    // Yellow has much red and little blue, while the old picture was the reverse, so the two
    // limits together tell them apart.
    EXPECT_GT(GetRValue(now), 0xA0);
    EXPECT_LT(GetBValue(now), 0x60);
}

TEST_F(BrowserCommands, ClosingTheViewerOfACommandLinePictureEndsTheProgram) {
    browser->SetCommandLineFlag(1);
    // The command line flag and bit 0x8 are both set here. With the bit cleared, the second half
    // returns to the list instead.
    browser->GetSettings().browser.Flags |= 0x8;
    Command(19004);
    MSG m;
    bool closed = false;
    // Empties the queue and dispatches nothing. WM_CLOSE is noticed but does not reach the window,
    // so the page is still there for the second half.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        if (m.message == WM_CLOSE) closed = true;
    EXPECT_TRUE(closed);
    // Without the flag the list comes back.
    browser->GetSettings().browser.Flags &= ~0x8u;
    Command(19004);
    // The flag is used up as well, so the next picture that is closed is treated like any other.
    EXPECT_EQ(browser->GetCommandLineFlag(), 0);
    EXPECT_EQ(host->GetActiveElement(), browser);
}

namespace {

// Steps inside a popup's modal loop, from a thread timer of the GUI thread:
// the screen is saved, then the keys that choose the first row are queued.
struct MenuScript {
    // Held in a static because the timer callback has no parameter for it; the test sets it before
    // starting the timer.
    static HWND& Window() {
        static HWND window = nullptr;
        return window;
    }
    static std::string& Png() {
        static std::string png;
        return png;
    }
    static void Tick(HWND, UINT, UINT_PTR id, DWORD) {
        // A timer without a window repeats until it is killed. Ending it first makes this run
        // once, so the keys are not queued twice.
        KillTimer(nullptr, id);
        // Draws what is still waiting to be painted, so that the popup is in the saved picture.
        UpdateWindow(Window());
        platform::SaveScreenPng(Png().c_str());
        // Posted and not sent, so the popup's own loop handles the keys in order after this
        // callback has returned.
        PostMessageW(Window(), WM_KEYUP, VK_DOWN, 0);
        PostMessageW(Window(), WM_KEYUP, VK_RETURN, 0);
    }
};

}  // namespace

TEST_F(BrowserCommands, TheSelectPopupMarksEveryEntry) {
    MenuScript::Window() = window;
    MenuScript::Png() = root + "/select-popup.png";
    Command(1112);
    // Has to be started before the next command, which does not return until the popup is closed.
    SetTimer(nullptr, 0, 200, &MenuScript::Tick);
    Command(7005);   // tracks the popup until the script chose "Select All"
    for (int i = 0; i < Items()->GetCount(); ++i) EXPECT_TRUE(Items()->GetItem(i)->m_flags & 8) << i;
    platform::testing::PngImage screen;
    // The picture was saved while the popup was open; by now it has closed and the screen itself
    // would no longer show it.
    ASSERT_TRUE(platform::testing::ReadPng(MenuScript::Png(), &screen));
    // The menu of the default skin in the middle of the screen.
    const uint32_t c = screen.ColorAt(120, 160);   // #F4F5F7 in the 16-bit screen
    // The limit leaves room for the rounding of the 16-bit screen, where red 0xF4 can become 0xF0.
    EXPECT_GE(GetRValue(c), 0xEC);
    EXPECT_GE(GetGValue(c), 0xEC);
    EXPECT_GE(GetBValue(c), 0xEC);
    // Keeps a copy for looking at when the variable names a folder; otherwise the picture stays in
    // the test's own directory.
    if (const char* keep = std::getenv("VIEWER_TEST_SCREENS"))
        std::filesystem::copy_file(MenuScript::Png(), std::string(keep) + "/select-popup.png",
                                   std::filesystem::copy_options::overwrite_existing);
}
