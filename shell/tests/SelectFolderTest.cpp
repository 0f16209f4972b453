// The folder chooser on a headless host with the default skin as built: the
// preselected folder opened and bold, a tap that the owner accepts or
// rejects, the Select button, roots with and without the network folder and
// a loaded FTP module, the option menu's buttons, and what the request holds
// afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/ResourceStrings.h"
#include "gui/ButtonElement.h"
#include "gui/Dialog.h"
#include "gui/TextElement.h"
#include "gui/testing/HostTestDevice.h"
#include "gui/testing/ModalScript.h"
#include "platform/modules.h"
#include "platform/testing/TreeViewItems.h"
#include "platform/treeview.h"
#include "platform/wstring.h"
#include "shell/FolderTreeCtrl.h"
#include "shell/SelectFolder.h"
#include "shell/ShellStartup.h"

namespace {

using platform::PointerAction;

// Builds the elements of the loaded skin from their numeric type in the layout. A type without a
// case yields null, so a test that needs a further kind of element has to add its case here.
class DialogFactory : public ElementFactory {
public:
    Element* CreateElement(UINT type, UINT stringId, LayoutNode* node) override {
        WCHAR text[256] = {};
        // Zeroed first, because string id 0 loads nothing and the text must then be empty.
        if (stringId) LoadResString(stringId, text, 256, nullptr);
        switch (type) {
        case 2048:
        case 2076:
        case 2078: return new Element(nullptr, type, node);
        // Shown() looks buttons up by this same type number, so the two have to stay in step.
        case 2070: return ButtonElement::ButtonElementForNode(nullptr, 0, text, ButtonElement::kNoColour, 0, node);
        case 2073: return new TextElement(node, nullptr, type, text);
        default: return nullptr;
        }
    }
};

// One WM_NOTIFY as the owner window received it. The file name is copied into a string because the
// tests read it after SelectFolder has returned.
struct OwnerNote {
    UINT code;
    std::u16string file;
    UINT_PTR id;
};
// Globals, since a window procedure has no access to the fixture; SetUp resets both, so no note or
// answer carries over into the next test.
std::vector<OwnerNote> g_ownerNotes;
LRESULT g_fileOkAnswer = 0;

// Records each notification and answers CDN_FILEOK with g_fileOkAnswer: 0 lets the dialog take the
// choice and close, 1 refuses it and keeps the dialog open. Other notifications are answered with
// 0.
LRESULT OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY) {
        auto* note = reinterpret_cast<OFNOTIFYW*>(lParam);
        // A note may come without a file name; it is stored as an empty string, as a string cannot
        // be built from null.
        g_ownerNotes.push_back({note->hdr.code, note->pszFile ? note->pszFile : u"", note->hdr.idFrom});
        EXPECT_EQ(wParam, SELECTFOLDER_NOTIFY_ID);
        return note->hdr.code == CDN_FILEOK ? g_fileOkAnswer : 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class SelectFolderTest : public HostTestDevice {
protected:
    void SetUp() override {
        HostTestDevice::SetUp();
        g_ownerNotes.clear();
        g_fileOkAnswer = 0;
        // The old skin is dropped and the pointer cleared before the copy, which throws on
        // failure; TearDown still runs then and must not meet a deleted skin.
        delete skin;
        skin = nullptr;
        std::filesystem::copy_file(std::string(SUITE_BINARY_DIR) + "/skins/Default.zpk", Skins() + "/Default.zpk",
                                   std::filesystem::copy_options::overwrite_existing);
        skin = new Skin;
        ASSERT_TRUE(skin->Load(u"Default", &m_factory));
        LoadLanguageModule(reinterpret_cast<HINSTANCE>(0x400000), nullptr, LANGUAGE_MODULE_NONE);
        InitShellHandlers(nullptr, nullptr, nullptr);
        // The folders that the tests look for in the tree: "2025" below the start folder and
        // "Temp" directly below the device root.
        for (const char* f : {"My Documents/Pictures/2024", "My Documents/Pictures/2025", "Temp"})
            std::filesystem::create_directories(root + "/" + f);
        MakeHost();
        LayoutNode* node = FindSkinLayout(skin, "MainWnd");
        ASSERT_NE(node, nullptr);
        // The main window's page is the active element before the chooser opens, so a test can
        // check that it is active again afterwards.
        page = new Dialog(nullptr, 0, node);
        ASSERT_TRUE(page->AttachToHost(host, nullptr, node, nullptr, 1));
        WNDCLASSW wc{};
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = u"ChooserOwner";
        ASSERT_TRUE(RegisterClassW(&wc));
        owner = CreateWindowExW(0, u"ChooserOwner", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        // The request points at the fixture's own buffer: a test writes the start folder into it
        // before the call and reads the chosen folder from it afterwards.
        request.lStructSize = sizeof(request);
        request.hwndOwner = owner;
        request.lpstrFile = file;
        request.nMaxFile = MAX_PATH;
    }
    void TearDown() override {
        // The window goes before its class, because a class that still has windows cannot be
        // unregistered. The tree items are counted last, when everything that could hold one has
        // been shut down.
        if (ftp) FreeLibrary(ftp);
        DestroyWindow(owner);
        UnregisterClassW(u"ChooserOwner", nullptr);
        HostTestDevice::TearDown();
        UnregisterClassW(WC_TREEVIEWW, nullptr);
        ShutdownShell(TRUE);
        ResetLanguageForTests();
        EXPECT_EQ(platform::LiveTreeItemCount(), 0u);
    }

    HWND Tree() const { return GetDlgItem(window, SELECTFOLDER_TREE_ID); }
    // The root and the caret need no starting item; for a child or a next sibling, item is the
    // node to start from.
    HTREEITEM Next(UINT code, HTREEITEM item = nullptr) const {
        return platform::testing::TreeViewNext(Tree(), code, item);
    }
    std::u16string Text(HTREEITEM item) const { return platform::testing::TreeViewText(Tree(), item); }
    std::vector<std::u16string> Roots() const {
        std::vector<std::u16string> out;
        for (HTREEITEM r = Next(TVGN_ROOT); r; r = Next(TVGN_NEXT, r)) out.push_back(Text(r));
        return out;
    }
    // Searches the direct children only and compares the whole text, case included; null when no
    // child has that name.
    HTREEITEM Child(HTREEITEM under, const std::u16string& name) const {
        for (HTREEITEM c = Next(TVGN_CHILD, under); c; c = Next(TVGN_NEXT, c))
            if (Text(c) == name) return c;
        return nullptr;
    }
    // The mask 0xFFFF asks for all the low state bits, and the callers pick out the ones they
    // test.
    UINT State(HTREEITEM item) const {
        return static_cast<UINT>(SendMessageW(Tree(), TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), 0xFFFF));
    }
    // A tap on the node's label, in screen coordinates.
    void TapNode(HTREEITEM node) {
        // TVM_GETITEMRECT reads the item's handle from the start of the same rectangle that it
        // then fills, so the handle is written over r before the message is sent. TRUE asks for
        // the rectangle of the text alone, which makes the middle of it a point on the label.
        RECT r{};
        *reinterpret_cast<HTREEITEM*>(&r) = node;
        ASSERT_TRUE(SendMessageW(Tree(), TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r)));
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        // The rectangle is relative to the tree, while the pointer is injected in screen
        // coordinates.
        ClientToScreen(Tree(), &p);
        platform::InjectPointer(PointerAction::Down, p.x, p.y);
        platform::InjectPointer(PointerAction::Up, p.x, p.y);
    }
    // Looks in the host's active element, which is the chooser while a script step runs. A missing
    // button counts as not shown, just like a hidden one.
    bool Shown(const char* button) const {
        Element* dialog = host->GetActiveElement();
        Element* e = dialog ? dialog->FindByName(button, 2070, 1) : nullptr;
        return e && e->IsVisible();
    }
    size_t Count(UINT code) const {
        size_t n = 0;
        for (const OwnerNote& note : g_ownerNotes) n += note.code == code;
        return n;
    }

    DialogFactory m_factory;
    HWND owner = nullptr;
    // Once a case has loaded the module it stays loaded until TearDown, so the cases that follow
    // run with it present.
    HMODULE ftp = nullptr;
    WCHAR file[MAX_PATH] = {};
    OPENFILENAMEW request{};
};

// The script has to exist before SelectFolder is called: the call returns only when the dialog
// closes, and the steps run inside it.
TEST_F(SelectFolderTest, TheStartFolderIsOpenAndBoldAndATapChoosesAFolder) {
    lstrcpynW(file, u"\\My Documents\\Pictures", MAX_PATH);
    // Neither 0 nor 1, so that any write to the option would show.
    int option = 5;
    // An ASSERT inside a step leaves only the lambda, not the test. This flag is set after the
    // step's checks, so it also proves that the step ran to its end.
    bool checked = false;
    ModalScript script(window, root + "/chooser.png", [&](int step, const platform::testing::PngImage& screen) {
        if (step == 0) {
            ASSERT_TRUE(IsWindowVisible(Tree()));
            EXPECT_EQ(Count(CDN_INITDONE), 1u);
            EXPECT_TRUE(request.Flags & SELECTFOLDER_NO_NETWORK);   // built, as the owner sees it
            HTREEITEM caret = Next(TVGN_CARET);
            ASSERT_NE(caret, nullptr);
            EXPECT_EQ(Text(caret), u"Pictures");
            // TVIS_SELECTED is in the mask but not in the expected value: the start folder is bold
            // and expanded, yet not marked as selected.
            EXPECT_EQ(State(caret) & (TVIS_BOLD | TVIS_SELECTED | TVIS_EXPANDED), static_cast<UINT>(TVIS_BOLD | TVIS_EXPANDED));
            EXPECT_NE(Child(caret, u"2025"), nullptr);
            EXPECT_EQ(GetFocus(), Tree());
            // Without the option flag: "SingleBack" only.
            EXPECT_TRUE(Shown("SingleBack"));
            EXPECT_FALSE(Shown("Back"));
            EXPECT_FALSE(Shown("Menu"));
            // The tree is on the saved screen: its white background under the hint line.
            RECT r{};
            GetWindowRect(Tree(), &r);
            // The mask drops the lowest bits of each colour channel, so a white that lost them in
            // a 16-bit screen still passes: 0xFFFFFF and 0xF8FCF8 both give 0xF8FCF8. The point
            // lies three pixels inside the corner, away from the rows.
            EXPECT_EQ(screen.ColorAt(r.right - 3, r.bottom - 3) & 0xF8FCF8, 0xF8FCF8u);
            checked = true;
            TapNode(Child(caret, u"2025"));
        }
    });
    EXPECT_TRUE(SelectFolder(&request, &option));
    EXPECT_TRUE(checked);
    const std::u16string chosen = u"\\My Documents\\Pictures\\2025";
    EXPECT_EQ(std::u16string(file), chosen);
    // The path has 27 characters, so file[27] ends it and file[28] must be zero as well: the
    // buffer ends with two nulls, like a list of one name.
    EXPECT_EQ(file[chosen.size() + 1], 0);
    // The offset of the last name in the path: 27 - 4 = 23, where "2025" begins.
    EXPECT_EQ(request.nFileOffset, chosen.size() - 4);
    EXPECT_EQ(request.nFileExtension, 0);
    EXPECT_EQ(request.nFilterIndex, 0u);
    ASSERT_EQ(Count(CDN_FILEOK), 1u);
    EXPECT_EQ(g_ownerNotes.back().file, chosen);
    EXPECT_EQ(g_ownerNotes.back().id, SELECTFOLDER_NOTIFY_ID);
    EXPECT_EQ(option, 5);   // no option to change without the flag
    EXPECT_EQ(request.Flags & SELECTFOLDER_NO_NETWORK, 0u);   // the caller's bit is back as it was
    EXPECT_EQ(host->GetActiveElement(), page);
}

// Each step checks what the input of the step before it caused and then sends the next input. The
// count of CDN_FILEOK therefore goes 0, 1, 2, 3: nothing for the button without a selection, then
// one each for the tap, the button and the second tap.
TEST_F(SelectFolderTest, AnOwnerThatRejectsKeepsTheDialogOpenUntilBack) {
    lstrcpynW(file, u"\\No Such Folder", MAX_PATH);
    request.Flags = SELECTFOLDER_OPTIONS;
    // The owner refuses every choice, so only "Back" can end the call.
    g_fileOkAnswer = 1;
    int option = 0;
    ModalScript script(window, root + "/chooser.png", [&](int step, const platform::testing::PngImage&) {
        switch (step) {
        case 0: {
            // No start folder: the device root open, nothing selected; the network root follows it.
            ASSERT_NE(Tree(), nullptr);
            EXPECT_EQ(Next(TVGN_CARET), nullptr);
            HTREEITEM device = Next(TVGN_ROOT);
            EXPECT_TRUE(State(device) & TVIS_EXPANDED);
            EXPECT_GE(Roots().size(), 1u);
            EXPECT_TRUE(Shown("Back"));
            EXPECT_TRUE(Shown("Menu"));
            EXPECT_FALSE(Shown("SingleBack"));
            // "Select" without a selection does nothing.
            PostMessageW(window, WM_COMMAND, SELECTFOLDER_SELECT, 0);
            break;
        }
        case 1:
            EXPECT_EQ(Count(CDN_FILEOK), 0u);
            TapNode(Child(Next(TVGN_ROOT), u"Temp"));
            break;
        case 2:
            // The tap was offered and refused: still open, the choice still selected.
            EXPECT_EQ(Count(CDN_FILEOK), 1u);
            EXPECT_EQ(Text(Next(TVGN_CARET)), u"Temp");
            PostMessageW(window, WM_COMMAND, SELECTFOLDER_SELECT, 0);
            break;
        case 3:
            EXPECT_EQ(Count(CDN_FILEOK), 2u);
            // A tap on the selected node asks again.
            TapNode(Next(TVGN_CARET));
            break;
        case 4:
            EXPECT_EQ(Count(CDN_FILEOK), 3u);
            EXPECT_TRUE(IsWindowVisible(Tree()));
            PostMessageW(window, WM_COMMAND, IDCANCEL, 0);   // "Back"
            break;
        default: break;
        }
    });
    EXPECT_FALSE(SelectFolder(&request, &option));
    // Steps 0 to 4 have all run; otherwise the checks inside them would have been passed over in
    // silence.
    EXPECT_GE(script.Steps(), 5);
    EXPECT_EQ(option, 0);
    // The refused folder is still the last one the owner was told of, although the call itself
    // reports no choice.
    EXPECT_EQ(g_ownerNotes.back().file, u"\\Temp");
}

// The order of the cases matters: the two without the module come first, because it is not
// unloaded between cases. The last case shows that a loaded module alone adds no root when the
// flag is missing.
TEST_F(SelectFolderTest, RootsFollowTheFlagsAndALoadedFtpModule) {
    struct Case {
        DWORD flags;
        bool loadFtp;
        bool ftpRoot;
    } cases[] = {
        {SELECTFOLDER_NO_NETWORK, false, false},
        {SELECTFOLDER_NO_NETWORK | SELECTFOLDER_FTP_ROOT, false, false},   // not loaded: not looked for
        {SELECTFOLDER_NO_NETWORK | SELECTFOLDER_FTP_ROOT, true, true},
        {SELECTFOLDER_NO_NETWORK, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        if (c.loadFtp && !ftp) {
            std::filesystem::copy_file(std::string(SUITE_BINARY_DIR) + "/shell/testmodule/ZFtpShell.so",
                                       root + "/Program Files/Test/ZFtpShell.so",
                                       std::filesystem::copy_options::overwrite_existing);
            ftp = LoadLibraryW(u"ZFtpShell.dll");
            ASSERT_NE(ftp, nullptr);
        }
        request.Flags = c.flags;
        // No start folder, whatever the case before left in the buffer.
        file[0] = 0;
        // Filled while the dialog is open, since the tree is gone once SelectFolder has returned.
        std::vector<std::u16string> roots;
        ModalScript script(window, root + "/chooser.png", [&](int, const platform::testing::PngImage&) {
            roots = Roots();
            PostMessageW(window, WM_COMMAND, SELECTFOLDER_BACK, 0);
        });
        EXPECT_FALSE(SelectFolder(&request, nullptr));
        // The network root is switched off in all cases, which leaves the device root and, where
        // expected, the FTP root after it.
        ASSERT_EQ(roots.size(), c.ftpRoot ? 2u : 1u);
        if (c.ftpRoot) {
            EXPECT_EQ(roots.back(), u"My FTP Locations");
        }
        EXPECT_EQ(request.Flags, c.flags);
    }
}

// What the hook saw. Globals again, as lpfnHook is a plain function pointer; the test clears them
// itself because SetUp does not.
std::vector<UINT> g_hooked;
LPARAM g_initParam = 0;
// Returns 0 for every message, which leaves the handling to the dialog, so the cancel command
// still closes it.
UINT_PTR Hook(HWND, UINT message, WPARAM, LPARAM lParam) {
    g_hooked.push_back(message);
    if (message == WM_INITDIALOG) g_initParam = lParam;
    return 0;
}

TEST_F(SelectFolderTest, AHookHearsTheStartWithTheRequestAndTheDialogsMessages) {
    g_hooked.clear();
    g_initParam = 0;
    request.Flags = SELECTFOLDER_HOOK | SELECTFOLDER_NO_NETWORK;
    request.lpfnHook = &Hook;
    ModalScript script(window, root + "/chooser.png", [&](int, const platform::testing::PngImage&) {
        PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_FALSE(SelectFolder(&request, nullptr));
    ASSERT_FALSE(g_hooked.empty());
    // WM_INITDIALOG must come before any other message, as a hook takes the request from its
    // lParam and may need it for the rest.
    EXPECT_EQ(g_hooked.front(), static_cast<UINT>(WM_INITDIALOG));
    EXPECT_EQ(g_initParam, reinterpret_cast<LPARAM>(&request));
    // The tree's colours are asked of the dialog, which the hook sees too.
    EXPECT_NE(std::find(g_hooked.begin(), g_hooked.end(), static_cast<UINT>(WM_CTLCOLOREDIT)), g_hooked.end());
}

TEST_F(SelectFolderTest, TheTreeTakesThePaletteOfTheSkin) {
    // The dark variant: the tree's background and text come from its palette.
    delete skin;
    skin = nullptr;
    std::filesystem::copy_file(std::string(SUITE_BINARY_DIR) + "/skins/Black.zpk", Skins() + "/Black.zpk",
                               std::filesystem::copy_options::overwrite_existing);
    // The host and page from SetUp belong to the default skin, so both are made again from the new
    // one before the chooser opens.
    DestroyHost();
    skin = new Skin;
    ASSERT_TRUE(skin->Load(u"Black", &m_factory));
    MakeHost();
    LayoutNode* node = FindSkinLayout(skin, "MainWnd");
    ASSERT_NE(node, nullptr);
    page = new Dialog(nullptr, 0, node);
    ASSERT_TRUE(page->AttachToHost(host, nullptr, node, nullptr, 1));
    request.Flags = SELECTFOLDER_NO_NETWORK;
    COLORREF back = 0;
    int light = 0;
    ModalScript script(window, root + "/chooser.png", [&](int, const platform::testing::PngImage& screen) {
        RECT r{};
        GetWindowRect(Tree(), &r);
        // The same point that is white with the default skin.
        back = screen.ColorAt(r.right - 3, r.bottom - 3);
        // The first row's text is light on the dark background.
        for (int y = r.top; y < r.top + 16; ++y)
            for (int x = r.left + 20; x < r.left + 120; ++x) light += GetRValue(screen.ColorAt(x, y)) > 180;
        PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_FALSE(SelectFolder(&request, nullptr));
    // The three channels together stay below 120, an average under 40 each: a grey of 0x20 gives
    // 96 and passes, one of 0x30 gives 144 and fails.
    EXPECT_LT(GetRValue(back) + GetGValue(back) + GetBValue(back), 3 * 40);
    // Out of 16 x 100 = 1600 pixels, more than ten have a red value above 180, enough to show that
    // light text was drawn.
    EXPECT_GT(light, 10);
}

}  // namespace
