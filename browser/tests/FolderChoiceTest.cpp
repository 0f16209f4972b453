// The browser's folder choice through the shell's folder chooser, in the
// program's frame: "Browse" with "View Subfolders" switched on in the
// chooser's menu opens a recursive browse page, and "Copy to Folder" copies
// into the folder tapped in the tree.
#include <gtest/gtest.h>

#include "browser/ImageCommandDispatcher.h"
#include "browser/testing/SelectionDevice.h"
#include "gui/PopupMenu.h"
#include "platform/display.h"
#include "platform/testing/TreeViewItems.h"
#include "platform/treeview.h"
#include "shell/SelectFolder.h"

namespace {

using namespace selection_testing;
using platform::PointerAction;

class FolderChoice : public SelectionDevice {
protected:
    HWND Tree() { return GetDlgItem(frame->GetHandle(), SELECTFOLDER_TREE_ID); }
    HTREEITEM Next(UINT code, HTREEITEM item = nullptr) {
        return platform::testing::TreeViewNext(Tree(), code, item);
    }
    std::u16string Text(HTREEITEM item) { return platform::testing::TreeViewText(Tree(), item); }
    // The device root's child of that name (the root is expanded when nothing is preselected).
    HTREEITEM RootChild(const std::u16string& name) {
        for (HTREEITEM c = Next(TVGN_CHILD, Next(TVGN_ROOT)); c; c = Next(TVGN_NEXT, c))
            if (Text(c) == name) return c;
        return nullptr;
    }
    void TapNode(HTREEITEM node) {
        RECT r{};
        *reinterpret_cast<HTREEITEM*>(&r) = node;
        ASSERT_TRUE(SendMessageW(Tree(), TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r)));
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(Tree(), &p);
        platform::InjectPointer(PointerAction::Down, p.x, p.y);
        platform::InjectPointer(PointerAction::Up, p.x, p.y);
    }
};

TEST_F(FolderChoice, BrowseWithViewSubfoldersOpensARecursivePage) {
    bool menuShown = false;
    {
        ScriptedSteps script(
            3,
            [&](int step) {
                switch (step) {
                case 0:
                    if (!Tree() || !IsWindowVisible(Tree())) return false;
                    PostMessageW(frame->GetHandle(), WM_COMMAND, SELECTFOLDER_MENU, 0);
                    return true;
                case 1:
                    if (!dynamic_cast<PopupMenu*>(frame->GetActiveElement())) return false;
                    menuShown = true;
                    PostMessageW(frame->GetHandle(), WM_KEYUP, VK_DOWN, 0);
                    PostMessageW(frame->GetHandle(), WM_KEYUP, VK_RETURN, 0);
                    return true;
                default:
                    // Back in the chooser: a tap on a folder takes it.
                    if (dynamic_cast<PopupMenu*>(frame->GetActiveElement()) || !IsWindowVisible(Tree()) ||
                        !RootChild(u"Pics"))
                        return false;
                    TapNode(RootChild(u"Pics"));
                    return true;
                }
            },
            300);
        Browser().OnCommand(1411, 0);   // "Browse"
    }
    EXPECT_TRUE(menuShown);
    EXPECT_EQ(Browser().GetPageKind(), kPageBrowseRecursive);
    Pump();
    // The pictures of the folder and of its subfolder.
    EXPECT_NE(Row(u"a.jpg"), -1);
    EXPECT_NE(Row(u"inner.jpg"), -1);
}

TEST_F(FolderChoice, CopyToFolderCopiesIntoTheTappedFolder) {
    Open(kPageFolder, u"\\Pics");
    {
        ScriptedSteps script(
            1,
            [&](int) {
                if (!Tree() || !IsWindowVisible(Tree()) || !RootChild(u"Out")) return false;
                TapNode(RootChild(u"Out"));
                return true;
            },
            300);
        ExecuteImageCommand(&Browser(), 1119, Selection({u"a.jpg"}));
    }
    EXPECT_TRUE(Get("Out/a.jpg") == Get("Pics/a.jpg"));
    EXPECT_EQ(Items()->GetCount(), 4);
}

}  // namespace
