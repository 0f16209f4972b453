// Menu templates and LoadMenuW, GetMenuItemInfoW, the shell's menu bar (its
// buttons post commands, can be disabled and removed, and sit at the bottom
// of the turned screen) and the full-screen sizes of SHInitDialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/display.h"
#include "platform/menubar.h"
#include "platform/messages.h"
#include "platform/modules.h"
#include "platform/orientation.h"
#include "platform/resources.h"
#include "platform/shellui.h"
#include "platform/tests/DeviceFixture.h"
#include "platform/windows.h"
#include "platform/windowstyles.h"

namespace {

using platform::MenuItemTemplate;

// An entry without children. A popup is made by filling items instead, as Bar does.
MenuItemTemplate Leaf(WORD id, const char16_t* text, UINT flags = 0) {
    MenuItemTemplate m;
    m.id = id;
    m.text = text;
    m.flags = flags;
    return m;
}

// "Done" and a "Menu" with two items, the second greyed and a separator between.
std::vector<MenuItemTemplate> Bar() {
    MenuItemTemplate menu;
    menu.text = u"Menu";
    menu.items = {Leaf(40, u"Open"), Leaf(0, u"", MF_SEPARATOR), Leaf(41, u"Delete", MF_GRAYED)};
    return {Leaf(702, u"Done"), menu};
}

// Encoded once and kept for the life of the process, because the resource table in RegisterBar
// holds a plain pointer into these bytes.
const std::vector<BYTE>& BarBytes() {
    static const std::vector<BYTE> bytes = platform::EncodeMenuTemplate(Bar());
    return bytes;
}

// SetUp calls this for each test, but the initialiser of the static runs once, so the resource is
// registered a single time.
void RegisterBar() {
    static const platform::DataResource table[] = {
        {RT_MENU, MAKEINTRESOURCEW(699), BarBytes().data(), static_cast<DWORD>(BarBytes().size())}};
    static const bool once = (platform::RegisterDataResources(table, table, 1), true);
    (void)once;
}

// The command id and lParam of each WM_COMMAND the owner received, in order. It is a global
// because a window procedure has no access to the fixture; SetUp clears it.
std::vector<std::pair<WORD, LPARAM>> g_commands;

LRESULT OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) g_commands.push_back({LOWORD(wParam), lParam});
    return DefWindowProcW(window, message, wParam, lParam);
}

// Gives each test a 240 by 320 screen and an owner window that starts at 26 and is 268 high. It
// ends at 294, which is where the 26 pixel menu bar begins.
class MenuBar : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        platform::SetScreenSize(240, 320);
        RegisterBar();
        g_commands.clear();
        WNDCLASSW wc{};
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = u"MenuBarTestOwner";
        ASSERT_TRUE(RegisterClassW(&wc));
        owner = CreateWindowExW(0, u"MenuBarTestOwner", u"", WS_VISIBLE, 0, 26, 240, 268, nullptr, nullptr, nullptr,
                                nullptr);
    }
    void TearDown() override {
        DestroyWindow(owner);
        UnregisterClassW(u"MenuBarTestOwner", nullptr);
        platform::SetScreenSize(480, 640);
        DeviceTest::TearDown();
    }
    // Posted commands reach OwnerProc only when they are dispatched, so a test must pump before it
    // looks at g_commands.
    void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    // Pumps after the release, so the command of a tap has been recorded by the time this returns.
    void Tap(int x, int y) {
        platform::InjectPointer(platform::PointerAction::Down, x, y);
        platform::InjectPointer(platform::PointerAction::Up, x, y);
        Pump();
    }
    HWND owner = nullptr;
};

TEST(MenuTemplates, RoundTripAndRefusals) {
    std::vector<MenuItemTemplate> back;
    ASSERT_TRUE(platform::ParseMenuTemplate(BarBytes().data(), BarBytes().size(), &back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].text, u"Done");
    EXPECT_EQ(back[0].id, 702);
    ASSERT_EQ(back[1].items.size(), 3u);
    EXPECT_EQ(back[1].items[2].flags & MF_GRAYED, static_cast<UINT>(MF_GRAYED));

    // Four damaged copies of the good template: the end cut off, a wrong byte near the start, a
    // changed byte 6, and popups nested too deep.
    std::vector<BYTE> cut(BarBytes().begin(), BarBytes().end() - 2);
    std::vector<BYTE> magic = BarBytes();
    magic[1] = 'X';
    std::vector<BYTE> claims = BarBytes();
    claims[6] = static_cast<BYTE>(claims[6] + 4);
    // A popup flag on every level: deeper than menus go.
    std::vector<BYTE> deep(BarBytes().begin(), BarBytes().begin() + 10);
    for (int i = 0; i < 12; ++i) deep.insert(deep.end(), {1, 0, MF_POPUP, 0, 0, 0, 0, 0});
    deep.insert(deep.end(), {0, 0});
    // Byte 6 is set to the real length, 10 + 12 * 8 + 2 = 108, so that the template is refused for
    // its depth and not for a length that does not fit.
    deep[6] = static_cast<BYTE>(deep.size());
    for (const auto& bad : {cut, magic, claims, deep}) {
        std::vector<MenuItemTemplate> out;
        EXPECT_FALSE(platform::ParseMenuTemplate(bad.data(), bad.size(), &out));
        // A refused template must leave no partly read items behind.
        EXPECT_TRUE(out.empty());
    }
}

TEST_F(MenuBar, LoadedMenusAnswerGetMenuItemInfo) {
    HMENU menu = LoadMenuW(nullptr, MAKEINTRESOURCEW(699));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(LoadMenuW(nullptr, MAKEINTRESOURCEW(698)), nullptr);
    MENUITEMINFOW mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_TYPE | MIIM_STATE;
    WCHAR text[32];
    mii.dwTypeData = text;
    mii.cch = 32;
    // TRUE looks the item up by position and FALSE by command id.
    ASSERT_TRUE(GetMenuItemInfoW(menu, 0, TRUE, &mii));
    EXPECT_EQ(mii.wID, 702u);
    EXPECT_EQ(mii.hSubMenu, nullptr);
    EXPECT_EQ(std::u16string(text), u"Done");
    // GetMenuItemInfoW writes the length of the text back into cch, so the room in the buffer has
    // to be set again before each call.
    mii.cch = 32;
    ASSERT_TRUE(GetMenuItemInfoW(menu, 1, TRUE, &mii));
    ASSERT_NE(mii.hSubMenu, nullptr);
    HMENU sub = mii.hSubMenu;
    mii.cch = 32;
    ASSERT_TRUE(GetMenuItemInfoW(sub, 41, FALSE, &mii));   // by command
    EXPECT_EQ(mii.fState & MFS_GRAYED, static_cast<UINT>(MFS_GRAYED));
    mii.cch = 32;
    ASSERT_TRUE(GetMenuItemInfoW(sub, 1, TRUE, &mii));
    EXPECT_EQ(mii.fType & MFT_SEPARATOR, static_cast<UINT>(MFT_SEPARATOR));
    // The submenu has three items at positions 0 to 2, so position 3 does not exist.
    EXPECT_FALSE(GetMenuItemInfoW(sub, 3, TRUE, &mii));
    DestroyMenu(menu);
}

TEST_F(MenuBar, ButtonsPostCommandsUntilDisabledOrDeletedAndTheBarFollowsTheScreen) {
    SHMENUBARINFO mbi{};
    mbi.cbSize = sizeof mbi;
    mbi.hwndParent = owner;
    mbi.nToolBarId = 699;
    ASSERT_TRUE(SHCreateMenuBar(&mbi));
    HWND bar = mbi.hwndMB;
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(FindWindowW(u"menu_worker", nullptr), bar);
    RECT r;
    GetWindowRect(bar, &r);
    EXPECT_EQ(r.bottom, 320);
    EXPECT_EQ(r.top, 320 - 26);
    EXPECT_EQ(r.right - r.left, 240);
    EXPECT_EQ(SendMessageW(bar, TB_BUTTONCOUNT, 0, 0), 2);

    Tap(40, 310);   // Done, the left half
    ASSERT_EQ(g_commands.size(), 1u);
    EXPECT_EQ(g_commands[0].first, 702);
    // Once disabled, the same tap must add no command, so the count below stays at 1.
    EXPECT_TRUE(SendMessageW(bar, TB_ENABLEBUTTON, 702, FALSE));
    EXPECT_FALSE(SendMessageW(bar, TB_ISBUTTONENABLED, 702, 0));
    Tap(40, 310);
    EXPECT_EQ(g_commands.size(), 1u);
    EXPECT_NE(SendMessageW(bar, SHCMBM_GETSUBMENU, 0, 0), 0);   // "Menu" has the popup (id 0)
    // Takes an index, not a command id: 0 removes "Done" and leaves one button, and 5 lies past
    // the end and fails.
    EXPECT_TRUE(SendMessageW(bar, TB_DELETEBUTTON, 0, 0));
    EXPECT_EQ(SendMessageW(bar, TB_BUTTONCOUNT, 0, 0), 1);
    EXPECT_FALSE(SendMessageW(bar, TB_DELETEBUTTON, 5, 0));

    // Turned to landscape, the bar lies along the new bottom edge.
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_DISPLAYORIENTATION;
    mode.dmDisplayOrientation = DMDO_90;
    ASSERT_EQ(ChangeDisplaySettingsEx(nullptr, &mode, nullptr, 0, nullptr), DISP_CHANGE_SUCCESSFUL);
    // Lets the windows handle the messages of the turn before the bar is measured. The screen is
    // now 320 wide and 240 high.
    Pump();
    GetWindowRect(bar, &r);
    EXPECT_EQ(r.bottom, 240);
    EXPECT_EQ(r.right - r.left, 320);
    // Turns the screen back so that the rest of the test works upright again.
    mode.dmDisplayOrientation = DMDO_0;
    ChangeDisplaySettingsEx(nullptr, &mode, nullptr, 0, nullptr);
    Pump();
    DestroyWindow(bar);

    // A missing resource makes no bar; the empty bar needs none.
    mbi.nToolBarId = 698;
    mbi.hwndMB = nullptr;
    EXPECT_FALSE(SHCreateMenuBar(&mbi));
    // The id still names the missing resource 698, but with this flag the bar is made anyway,
    // without buttons.
    mbi.dwFlags = SHCMBF_EMPTYBAR;
    ASSERT_TRUE(SHCreateMenuBar(&mbi));
    EXPECT_EQ(SendMessageW(mbi.hwndMB, TB_BUTTONCOUNT, 0, 0), 0);
    DestroyWindow(mbi.hwndMB);
}

TEST_F(MenuBar, InitDialogSizesToTheScreenItIsAskedFor) {
    struct Case {
        DWORD flags;
        int bottom;
    } cases[] = {
        {SHIDIF_SIZEDLGFULLSCREEN, 320 - 26},
        {SHIDIF_FULLSCREENNOMENUBAR, 320},
        {SHIDIF_SIZEDLG, 320 - 26},
    };
    for (const Case& c : cases) {
        // The top stays at 26 in each case. The bottom is 294 where room is kept for the menu bar
        // and 320 where the flag says there is none.
        SHINITDLGINFO info{SHIDIM_FLAGS, owner, c.flags | SHIDIF_DONEBUTTON};
        ASSERT_TRUE(SHInitDialog(&info));
        RECT r;
        GetWindowRect(owner, &r);
        EXPECT_EQ(r.top, 26) << c.flags;
        EXPECT_EQ(r.bottom, c.bottom) << c.flags;
        EXPECT_TRUE(platform::DoneButtonShown(owner));
    }
    // Above the raised input panel.
    SipShowIM(SIPF_ON);
    // The flags no longer ask for a Done button, so the one shown by the loop above must be gone
    // afterwards.
    SHINITDLGINFO info{SHIDIM_FLAGS, owner, SHIDIF_SIZEDLG};
    ASSERT_TRUE(SHInitDialog(&info));
    SIPINFO si{};
    si.cbSize = sizeof si;
    SipGetInfo(&si);
    RECT r;
    GetWindowRect(owner, &r);
    EXPECT_EQ(r.bottom, si.rcSipRect.top);
    EXPECT_FALSE(platform::DoneButtonShown(owner));
    // Lowers the panel again, since a raised one would shorten dialogs that are sized later.
    SipShowIM(SIPF_OFF);
    Pump();
}

}  // namespace
