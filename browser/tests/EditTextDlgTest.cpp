// The one-line text dialogs on the default skin, in the program's frame: the
// prompt's buffer, the rename dialog's name rules and its run through the
// browser's Rename command, and the new-folder dialog.
#include <gtest/gtest.h>

#include "browser/EditTextDlg.h"
#include "browser/ImageCommandDispatcher.h"
#include "browser/NewFolderDlg.h"
#include "browser/RenameDlg.h"
#include "browser/testing/SelectionDevice.h"
#include "gui/EditElement.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"

namespace {

using namespace selection_testing;

class EditTextDialogs : public SelectionDevice {
protected:
    // The dialog the modal loop runs.
    EditTextDlg* Shown() { return dynamic_cast<EditTextDlg*>(frame->GetActiveElement()); }
    // Types text into the shown dialog's field and presses command (OK by default).
    void TypeAnd(const WCHAR* text, UINT command = IDOK) {
        EditTextDlg* dialog = Shown();
        ASSERT_NE(dialog, nullptr);
        ASSERT_NE(dialog->GetEdit(), nullptr);
        dialog->GetEdit()->SetText(text, 0);
        PostMessageW(frame->GetHandle(), WM_COMMAND, command, 0);
    }
    std::u16string Field() {
        EditTextDlg* dialog = Shown();
        return dialog ? dialog->GetTypedText() : u"(no dialog)";
    }
};

TEST_F(EditTextDialogs, ThePromptKeepsWhatFitsItsBufferAndNothingOnCancel) {
    WCHAR buffer[64] = u"Album 20261217";
    std::u16string shown;
    {
        ScriptedSteps script(1, [&](int) {
            shown = Field();
            TypeAnd(std::u16string(100, u'x').c_str());
        });
        EXPECT_TRUE(EditTextPrompt(frame->GetHandle(), buffer, 64, 1253, 1415));
    }
    EXPECT_EQ(shown, u"Album 20261217");
    EXPECT_EQ(std::u16string(buffer), std::u16string(63, u'x'));
    {
        ScriptedSteps script(1, [&](int) {
            TypeAnd(u"changed", IDCANCEL);
        });
        EXPECT_FALSE(EditTextPrompt(frame->GetHandle(), buffer, 64, 1253, 1415));
    }
    EXPECT_EQ(std::u16string(buffer), std::u16string(63, u'x'));
    EXPECT_EQ(frame->GetActiveElement(), &Browser());
}

TEST_F(EditTextDialogs, RenameKeepsTheExtensionAndRefusesNamesOutsideTheFolder) {
    Open(kPageFolder, u"\\Pics");
    ImageItem* a = Items()->GetItem(Row(u"a.jpg"));
    RenameDlg dialog(&Browser(), a, Row(u"a.jpg"));
    EXPECT_EQ(std::u16string(dialog.GetTypedText()), u"a");   // not opened: the start text
    EXPECT_EQ(std::u16string(dialog.GetExtension()), u".jpg");
    struct Case {
        const char16_t* typed;
        bool done;
        const char* file;   // where the picture is afterwards
        size_t messages;
    };
    const Case cases[] = {
        {u"Holiday", true, "Pics/Holiday.jpg", 0},
        {u"  Beach  ", true, "Pics/Beach.jpg", 0},
        {u"Trip.png", true, "Pics/Trip.png", 0},
        {u"TRIP.PNG", true, "Pics/Trip.png", 0},   // the same name in other case: nothing to do
        {u"a/b", false, "Pics/Trip.png", 1},
        {u"..", false, "Pics/Trip.png", 1},
        {u"x:y", false, "Pics/Trip.png", 1},
        {u"   ", false, "Pics/Trip.png", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.typed));
        g_messages.clear();
        EXPECT_EQ(dialog.ApplyName(c.typed), c.done);
        EXPECT_EQ(g_messages.size(), c.messages);
        EXPECT_TRUE(Exists(c.file));
        EXPECT_EQ(platform::ToUtf8(a->m_name), std::filesystem::path(c.file).filename().string());
    }
    // A folder's name has no extension, and none is added.
    std::filesystem::create_directories(L("Pics/My.Pics"));
    Open(kPageFolder, u"\\Pics");
    RenameDlg folder(&Browser(), Items()->GetItem(Row(u"My.Pics")), Row(u"My.Pics"));
    EXPECT_EQ(std::u16string(folder.GetTypedText()), u"My.Pics");
    EXPECT_TRUE(folder.ApplyName(u"Trips"));
    EXPECT_TRUE(Exists("Pics/Trips"));
    EXPECT_NE(Row(u"Trips"), -1);
}

TEST_F(EditTextDialogs, TheRenameCommandRunsTheDialogUntilANameIsTaken) {
    Open(kPageFolder, u"\\Pics");
    std::vector<std::u16string> fields;
    {
        ScriptedSteps script(2, [&](int step) {
            fields.push_back(Field());
            if (step == 0) TypeAnd(u"a|b");        // refused: the dialog stays
            else if (step == 1) TypeAnd(u"Holiday");
        });
        ExecuteImageCommand(&Browser(), 1122, Selection({u"b.jpg"}));
        EXPECT_EQ(script.Steps(), 2);
    }
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0], u"b");
    EXPECT_EQ(fields[1], u"a|b");
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], Text(4382));
    EXPECT_TRUE(Exists("Pics/Holiday.jpg"));
    EXPECT_FALSE(Exists("Pics/b.jpg"));
    EXPECT_NE(Row(u"Holiday.jpg"), -1);
    EXPECT_EQ(frame->GetActiveElement(), &Browser());
}

TEST_F(EditTextDialogs, NewFolderStartsWithAFreeNameAndMakesTheFolderOnThePage) {
    // The home page shows no folder: nothing to do.
    EXPECT_FALSE(RunNewFolderDlg(&Browser(), Items()));
    std::filesystem::create_directories(L("Pics/New Folder"));
    Open(kPageFolder, u"\\Pics");
    const int before = Items()->GetCount();
    std::vector<std::u16string> fields;
    {
        ScriptedSteps script(2, [&](int step) {
            fields.push_back(Field());
            if (step == 0) TypeAnd(u"..\\Out");   // only a name in this folder
            else if (step == 1) TypeAnd(u"  Trips ");
        });
        EXPECT_TRUE(RunNewFolderDlg(&Browser(), Items()));
    }
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0], u"New Folder (1)");
    EXPECT_EQ(g_messages.size(), 1u);
    EXPECT_TRUE(Exists("Pics/Trips"));
    EXPECT_FALSE(Exists("Out/Out"));
    EXPECT_EQ(Items()->GetCount(), before + 1);
    EXPECT_NE(Row(u"Trips"), -1);
    // A name that exists already ends the dialog as if it had been made.
    {
        ScriptedSteps script(1, [&](int) {
            TypeAnd(u"Sub");
        });
        EXPECT_TRUE(RunNewFolderDlg(&Browser(), Items()));
    }
    EXPECT_TRUE(Exists("Pics/Sub/inner.jpg"));
}

}  // namespace
