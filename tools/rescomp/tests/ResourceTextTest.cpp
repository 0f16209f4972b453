// The dialog and menu text format: what a sound file gives, and the errors
// (with file and line) of the mistakes a person makes in one.
#include <gtest/gtest.h>

#include "platform/controls.h"
#include "platform/edit.h"
#include "platform/windowstyles.h"
#include "tools/rescomp/ResourceText.h"

namespace {

const char kSound[] = R"TEXT(# the encrypt dialog
dialog 3809 0 0 160 200 "Encrypt file(s)"
  font 9 "Tahoma"
  control 700 static 4 4 150 10 "Encrypt \"file\"\u00e9"
  control 3835 edit 4 60 100 12 "" WS_TABSTOP | ES_PASSWORD | 0x100
end
menu 699
  item 702 "Done"
  popup "Menu"
    item 40 "Open" MF_GRAYED
    separator
  end
end
)TEXT";

TEST(ResourceText, ASoundFileGivesItsDialogsAndMenus) {
    rescomp::ResourceSet set;
    std::string error;
    ASSERT_TRUE(rescomp::ParseResourceText(kSound, "a.dialogs", set, error)) << error;
    ASSERT_EQ(set.dialogs.size(), 1u);
    const platform::DialogTemplate& d = set.dialogs[0].second;
    EXPECT_EQ(set.dialogs[0].first, 3809u);
    EXPECT_EQ(d.title, u"Encrypt file(s)");
    EXPECT_EQ(d.pointSize, 9);
    // The four numbers after the dialog id are x, y, cx and cy, so cy is the 200.
    EXPECT_EQ(d.cy, 200);
    ASSERT_EQ(d.items.size(), 2u);
    EXPECT_EQ(d.items[0].text, u"Encrypt \"file\"\u00e9");
    EXPECT_EQ(d.items[1].className, u"edit");
    // The text names only WS_TABSTOP, ES_PASSWORD and a plain number; WS_CHILD and WS_VISIBLE are
    // added by the parser to a control's style.
    EXPECT_EQ(d.items[1].style, static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_PASSWORD | 0x100));
    ASSERT_EQ(set.menus.size(), 1u);
    // Two entries at the top level: the item and the popup. The popup's own item and separator are
    // nested in its items, so its "end" must not close the menu.
    ASSERT_EQ(set.menus[0].second.size(), 2u);
    EXPECT_EQ(set.menus[0].second[1].items[0].flags, static_cast<UINT>(MF_GRAYED));
    EXPECT_EQ(set.menus[0].second[1].items[1].flags, static_cast<UINT>(MF_SEPARATOR));
    const std::string source = rescomp::GenerateResourceSource(set, "a.dialogs");
    EXPECT_NE(source.find("RT_DIALOG, MAKEINTRESOURCEW(3809)"), std::string::npos);
    EXPECT_NE(source.find("RT_MENU, MAKEINTRESOURCEW(699)"), std::string::npos);
}

TEST(ResourceText, MistakesAreNamedWithTheirLine) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"dialog 1 0 0 10 10 \"T\"\n  control 5 static 0 0 1 1 \"\" WS_NOSUCH\nend\n", "b:2: unknown style WS_NOSUCH"},
        {"dialog 1 0 0 10 10 \"T\"\n", "b:1: a dialog without \"end\""},
        {"dialog 1 0 0 10 10 \"T\"\nend\ndialog 1 0 0 10 10 \"U\"\nend\n", "b:3: dialog 1 given twice"},
        {"dialog 1 0 0 10 10 \"T\"\n  control 5 static 0 0 1 1 \"\"\n  control 5 edit 0 0 1 1 \"\"\nend\n",
         "b:3: control 5 given twice"},
        {"menu 2\n  item 0 \"Zero\"\nend\n", "b:2: expected a number from 1 to 65535"},
        {"menu 2\n  item 3 \"Open\nend\n", "b:2: a text without its closing quote"},
        {"window 3\n", "b:1: expected \"dialog\" or \"menu\""},
        {"dialog 1 0 0 10 10 \"T\"\n  control 5 static 0 0 1 1 \"\" WS_TABSTOP |\nend\n",
         "b:2: a \"|\" without a style after it"},
    };
    // Messages are compared whole, so a change of wording in the parser must be made here too. A
    // missing "end" is reported at the line that opens the dialog, not at the end of the text.
    for (const Case& c : cases) {
        rescomp::ResourceSet set;
        std::string error;
        EXPECT_FALSE(rescomp::ParseResourceText(c.text, "b", set, error)) << c.text;
        EXPECT_EQ(error, c.message) << c.text;
        // In the "given twice" case the first dialog is complete and sound, yet the set must stay
        // empty: a failed parse adds nothing, not even what came before the mistake.
        EXPECT_TRUE(set.dialogs.empty() && set.menus.empty());
    }
}

}  // namespace
