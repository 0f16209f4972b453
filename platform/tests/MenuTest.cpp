// Platform menus: building and querying them, and TrackPopupMenuEx run with
// pen and key input that a thread timer queues while the menu's own loop
// runs: a chosen command, a submenu, a greyed item that cannot be chosen,
// dismissal by a tap outside and by Escape, and the posted command.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/display.h"
#include "platform/keys.h"
#include "platform/menus.h"
#include "platform/messages.h"
#include "platform/tests/DeviceFixture.h"
#include "platform/windows.h"
#include "platform/windowstyles.h"

namespace {

std::function<void()> g_during;   // runs once while the menu is up
UINT g_posted = 0;

void Tick(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    if (g_during) g_during();
}

LRESULT OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) g_posted = LOWORD(wParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

class MenuTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        platform::SetScreenSize(240, 320);
        g_posted = 0;
        WNDCLASSW wc{};
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = u"MenuTestOwner";
        ASSERT_TRUE(RegisterClassW(&wc));
        owner = CreateWindowExW(0, u"MenuTestOwner", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
        menu = CreatePopupMenu();
        sub = CreatePopupMenu();
        AppendMenuW(sub, MF_STRING, 21, u"Inner");
        AppendMenuW(menu, MF_STRING, 11, u"First");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING | MF_GRAYED, 12, u"Greyed");
        AppendMenuW(menu, MF_STRING | MF_CHECKED, 13, u"Checked");
        AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"More");
    }
    void TearDown() override {
        g_during = nullptr;
        if (IsMenu(menu)) DestroyMenu(menu);
        DestroyWindow(owner);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {}
        UnregisterClassW(u"MenuTestOwner", nullptr);
        platform::SetScreenSize(480, 640);
        DeviceTest::TearDown();
    }
    // Runs the menu at (20, 30) with `during` queued from inside its loop.
    UINT Track(std::function<void()> during, UINT flags = TPM_RETURNCMD) {
        g_during = std::move(during);
        SetTimer(nullptr, 0, 1, Tick);
        return static_cast<UINT>(TrackPopupMenuEx(menu, flags, 20, 30, owner, nullptr));
    }
    POINT Centre(HMENU m, UINT position) {
        RECT r{};
        EXPECT_TRUE(GetMenuItemRect(owner, m, position, &r));
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    static void TapAt(POINT p) {
        platform::InjectPointer(platform::PointerAction::Down, p.x, p.y);
        platform::InjectPointer(platform::PointerAction::Up, p.x, p.y);
    }
    HWND owner = nullptr;
    HMENU menu = nullptr;
    HMENU sub = nullptr;
};

TEST_F(MenuTest, ItemsAnswerTheirIdsStatesAndTexts) {
    EXPECT_EQ(GetMenuItemCount(menu), 5);
    EXPECT_EQ(GetMenuItemID(menu, 0), 11u);
    EXPECT_EQ(GetMenuItemID(menu, 1), 0u);                    // separator
    EXPECT_EQ(GetMenuItemID(menu, 4), static_cast<UINT>(-1));  // submenu
    EXPECT_EQ(GetMenuItemID(menu, 9), static_cast<UINT>(-1));
    EXPECT_EQ(GetMenuState(menu, 12, MF_BYCOMMAND), static_cast<UINT>(MF_GRAYED));
    EXPECT_EQ(GetMenuState(menu, 3, MF_BYPOSITION), static_cast<UINT>(MF_CHECKED));
    EXPECT_EQ(GetMenuState(menu, 4, MF_BYPOSITION), static_cast<UINT>(MF_POPUP | (1 << 8)));
    EXPECT_EQ(GetMenuState(menu, 21, MF_BYCOMMAND), 0u);      // found in the submenu
    EXPECT_EQ(GetMenuState(menu, 99, MF_BYCOMMAND), static_cast<UINT>(-1));
    EXPECT_EQ(GetSubMenu(menu, 4), sub);
    EXPECT_EQ(EnableMenuItem(menu, 12, MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(CheckMenuItem(menu, 13, MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
    WCHAR text[16];
    EXPECT_EQ(GetMenuStringW(menu, 4, text, 16, MF_BYPOSITION), 4);
    EXPECT_EQ(std::u16string(text), u"More");
    InsertMenuW(menu, 0, MF_BYPOSITION | MF_STRING, 10, u"Zero");
    EXPECT_EQ(GetMenuItemID(menu, 0), 10u);
    EXPECT_TRUE(DeleteMenu(menu, 10, MF_BYCOMMAND));
    EXPECT_FALSE(GetMenuItemRect(owner, menu, 0, nullptr));
    // Destroying the menu destroys the submenu it holds.
    DestroyMenu(menu);
    EXPECT_FALSE(IsMenu(sub));
}

TEST_F(MenuTest, ATapChoosesAnItemAndGreyedItemsAndSeparatorsDoNot) {
    EXPECT_EQ(Track([&] { TapAt(Centre(menu, 0)); }), 11u);
    // A tap on the greyed row and on the separator leaves the menu up; Escape ends it.
    EXPECT_EQ(Track([&] {
                  TapAt(Centre(menu, 2));
                  TapAt(Centre(menu, 1));
                  platform::InjectKey(VK_ESCAPE, true);
              }),
              0u);
    // Items lie below and right of the point.
    RECT r{};
    ASSERT_TRUE(GetMenuItemRect(owner, menu, 0, &r));
    EXPECT_GE(r.left, 20);
    EXPECT_GE(r.top, 30);
}

TEST_F(MenuTest, ASubmenuOpensBesideItsRowAndItsItemsCanBeChosen) {
    const UINT chosen = Track([&] {
        TapAt(Centre(menu, 4));
        // The submenu's rows exist once it opened: queue the next tap from a second tick.
        g_during = [&] { TapAt(Centre(sub, 0)); };
        SetTimer(nullptr, 0, 1, Tick);
    });
    EXPECT_EQ(chosen, 21u);
    RECT row{}, inner{};
    ASSERT_TRUE(GetMenuItemRect(owner, menu, 4, &row));
    ASSERT_TRUE(GetMenuItemRect(owner, sub, 0, &inner));
    EXPECT_GE(inner.left, row.right - 1);
}

TEST_F(MenuTest, KeysMoveAndChooseATapOutsideDismissesAndWithoutReturnCmdTheCommandIsPosted) {
    // Down goes to the first row, then past the separator and the greyed row.
    EXPECT_EQ(Track([] {
                  platform::InjectKey(VK_DOWN, true);
                  platform::InjectKey(VK_DOWN, true);
                  platform::InjectKey(VK_RETURN, true);
              }),
              13u);
    EXPECT_EQ(Track([] { TapAt(POINT{230, 310}); }), 0u);
    EXPECT_EQ(Track([&] { TapAt(Centre(menu, 3)); }, 0), static_cast<UINT>(TRUE));
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    EXPECT_EQ(g_posted, 13u);
}

}  // namespace
