// The text dialog of drawings and its font page: OK writes text, colour and
// style into the object (an empty text leaves none), Cancel nothing, other
// kinds are refused; the font page lists the installed faces, shows the
// block's values and writes only what the user chose.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/ResourceStrings.h"
#include "browser/AppFrame.h"
#include "browser/DrawTextDlg.h"
#include "browser/DrawingRect.h"
#include "browser/FontStyleDlg.h"
#include "browser/testing/FrameDialogDevice.h"
#include "gui/ButtonElement.h"
#include "gui/EditElement.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/testing/ModalScript.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/testing/ClockPusher.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

// Checks the text dialog and the font page by opening them directly on the host, and the modal
// path through RunDrawTextDlg() with scripted commands. The text dialog edits its own text, colour
// and style and hands them to the DrawingText on OK. The font page works on the style it is given:
// choices go into slots, and Fill() carries them into the style and renews the rows. The fixture's
// helpers find rows by primaryId, and Close() has to end one dialog before the next opens on the
// same host.
class DrawTextDlgTest : public FrameDialogDevice {
protected:
    void Close() { CloseOpened(); }
    static std::u16string Secondary(ListPage* page, UINT id) {
        for (int i = 0; i < page->GetItemCount(); ++i) {
            ListItem* item = page->GetItem(i);
            if (item->primaryId == id) return item->secondaryText ? item->secondaryText : u"";
        }
        return u"<none>";
    }
    // Returns the page's own row, not a copy, or null when no row has the id; the caller checks
    // before using it.
    static ListItem* Item(ListPage* page, UINT id) {
        for (int i = 0; i < page->GetItemCount(); ++i)
            if (page->GetItem(i)->primaryId == id) return page->GetItem(i);
        return nullptr;
    }

};

// The blocks share one object and build on each other: Cancel has to leave "old" in place, OK then
// replaces it, and the last block clears what OK wrote.
TEST_F(DrawTextDlgTest, OkWritesTextColourAndStyleAndCancelNothing) {
    DrawingText text;
    text.color = 0x0000FF;
    ASSERT_TRUE(text.SetText(u"old"));
    {
        DrawTextDlg dialog(&text);
        ASSERT_NE(dialog.GetLayoutNode(), nullptr);
        ASSERT_TRUE(dialog.Open(host, DrawTextDlg::BindingTable(), 1));
        ASSERT_NE(dialog.GetColorButton(), nullptr);
        ASSERT_NE(dialog.GetTextEdit(), nullptr);
        EXPECT_EQ(dialog.GetColorButton()->GetColour(), 0x0000FFu);
        EXPECT_EQ(std::u16string(dialog.GetTextEdit()->GetText()), u"old");
        EXPECT_TRUE(dialog.GetTextEdit()->GetStyle() & EDIT_MULTILINE);
        dialog.GetTextEdit()->SetText(u"two\r\nlines", 0);
        dialog.SetButtonColor(0x00FF00);
        // This is the dialog's working style; the object's own still has its height of 16 after
        // Cancel.
        dialog.GetStyle()->fontHeight = 24;
        dialog.OnCommand(IDCANCEL, 0);
        // The host records the end code even though no modal loop is running to return it.
        EXPECT_EQ(host->GetModalEndCode(), static_cast<UINT>(IDCANCEL));
        Close();
    }
    EXPECT_EQ(std::u16string(text.GetText()), u"old");
    EXPECT_EQ(text.color, 0x0000FFu);
    EXPECT_EQ(text.textStyle.fontHeight, 16);
    {
        DrawTextDlg dialog(&text);
        ASSERT_TRUE(dialog.Open(host, DrawTextDlg::BindingTable(), 1));
        dialog.GetTextEdit()->SetText(u"two\r\nlines", 0);
        dialog.SetButtonColor(0x00FF00);
        dialog.GetStyle()->fontHeight = 24;
        dialog.OnCommand(IDOK, 0);
        EXPECT_EQ(host->GetModalEndCode(), static_cast<UINT>(IDOK));
        Close();
    }
    EXPECT_EQ(std::u16string(text.GetText()), u"two\r\nlines");
    EXPECT_EQ(text.color, 0x00FF00u);
    EXPECT_EQ(text.textStyle.fontHeight, 24);
    {
        DrawTextDlg dialog(&text);   // a cleared text leaves the object without one
        ASSERT_TRUE(dialog.Open(host, DrawTextDlg::BindingTable(), 1));
        dialog.GetTextEdit()->SetText(u"", 0);
        dialog.OnCommand(IDOK, 0);
        Close();
    }
    // Null, not an empty string, is how the object says that it has no text.
    EXPECT_EQ(text.GetText(), nullptr);

    // A colourless object starts with a white swatch.
    DrawingText none;
    // All 32 bits set stands for no colour; the button shows just the lower 24, which are white.
    none.color = 0xFFFFFFFF;
    DrawTextDlg dialog(&none);
    ASSERT_TRUE(dialog.Open(host, DrawTextDlg::BindingTable(), 1));
    EXPECT_EQ(dialog.GetColorButton()->GetColour(), 0xFFFFFFu);
    Close();
}

TEST_F(DrawTextDlgTest, RunAnswersTrueOnlyForOkOnATextObject) {
    DrawingRect rect(0, 0, 1);
    // The cast gets a rectangle past the compiler, so it can only be refused by a check of the
    // object's kind at run time.
    EXPECT_FALSE(RunDrawTextDlg(nullptr, reinterpret_cast<DrawingText*>(&rect)));
    EXPECT_FALSE(RunDrawTextDlg(nullptr, nullptr));
    DrawingText text;
    for (UINT command : {static_cast<UINT>(IDCANCEL), static_cast<UINT>(IDOK)}) {
        // The object has no text at all, and OK still answers true: the answer depends on the
        // command, not on what was typed.
        EXPECT_EQ(WithCommand(command, [&] { return RunDrawTextDlg(nullptr, &text); }), command == IDOK);
    }
}

TEST_F(DrawTextDlgTest, TheFontPageShowsTheBlockAndWritesOnlyWhatIsChosen) {
    DrawingTextStyle style;
    style.fontHeight = 15;   // not one of the listed sizes
    style.angle = 180;
    style.style = kTextBold | kTextUnderline | kTextClearType;
    FontStyleDlg dialog(&style);
    ASSERT_NE(dialog.GetLayoutNode(), nullptr);
    ASSERT_TRUE(dialog.Open(host, ListDialog::BindingTable(), 1));
    FontStylePage* page = dialog.GetPage();
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(page->GetFontNames().empty()) << "fontconfig found no scalable face";
    // Installed faces differ between machines, so the expected name is taken from the list and not
    // written out here.
    const std::u16string first = page->GetFontNames()[0];
    // Comparing neighbours is enough to prove the order. Case is ignored, and names that are equal
    // apart from case may stand side by side.
    for (size_t i = 1; i < page->GetFontNames().size(); ++i)
        EXPECT_LE(_wcsicmp(page->GetFontNames()[i - 1].c_str(), page->GetFontNames()[i].c_str()), 0);

    EXPECT_EQ(Secondary(page, 1555), u"Bold, Underline");
    EXPECT_EQ(Secondary(page, 1556), u"15px");
    EXPECT_EQ(Secondary(page, 1553), u"Tahoma");
    // Opening the page (and returning to it) changed nothing.
    page->Fill();
    // A height of 15 matches no listed size, and filling the page must not move it to a
    // neighbouring one.
    EXPECT_EQ(style.fontHeight, 15);
    EXPECT_EQ(style.angle, 180);
    EXPECT_EQ(std::u16string(style.faceName), u"Tahoma");
    EXPECT_EQ(style.style, kTextBold | kTextUnderline | kTextClearType);

    // Choices: the face, a size, the orientation and a style bit.
    ListItem* faces = Item(page, 1553);
    ASSERT_NE(faces, nullptr);
    ASSERT_TRUE(faces->flags & ITEM_SUBPAGE);
    *page->GetChoiceSlot(1553) = 0;
    *page->GetChoiceSlot(1556) = 0;
    *page->GetChoiceSlot(1564) = 1;
    *page->GetStyleFlags() &= ~kTextUnderline;
    // Until this call the choices sit in their slots; here they reach the style, and the rows get
    // their new texts.
    page->Fill();
    // The style keeps at most 31 characters of a face name, so a name of 40 is compared by its
    // first 31.
    EXPECT_EQ(std::u16string(style.faceName), first.substr(0, 31));
    EXPECT_EQ(style.fontHeight, 6);
    EXPECT_EQ(style.angle, 90);
    EXPECT_EQ(style.style, kTextBold | kTextClearType);   // ClearType carried over
    EXPECT_EQ(Secondary(page, 1555), u"Bold");
    EXPECT_EQ(Secondary(page, 1556), u"6px");
    Close();
}

TEST_F(DrawTextDlgTest, AFaceDifferingOnlyInCaseIsFoundInTheList) {
    DrawingTextStyle probe;
    FontStyleDlg lister(&probe);
    ASSERT_TRUE(lister.Open(host, ListDialog::BindingTable(), 1));
    ASSERT_FALSE(lister.GetPage()->GetFontNames().empty());
    // A copy, because the name is still needed after the dialog that listed it is closed.
    std::u16string name = lister.GetPage()->GetFontNames().back();
    Close();
    // A longer name would be cut by the copy below and could no longer match its entry in the
    // list.
    ASSERT_LT(name.size(), 32u);
    std::u16string lower = name;
    // Lowers A to Z only; other letters stay as they are, which still leaves a name differing in
    // case alone.
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    DrawingTextStyle style;
    // wcsncpy fills the rest of the count with zeros, so nothing of the default face name stays
    // behind a shorter one.
    wcsncpy(style.faceName, lower.c_str(), 31);
    FontStyleDlg dialog(&style);
    ASSERT_TRUE(dialog.Open(host, ListDialog::BindingTable(), 1));
    // The name came from the end of the list, so with 12 faces the index must be 11.
    EXPECT_EQ(dialog.GetPage()->GetFaceIndex(), static_cast<int>(dialog.GetPage()->GetFontNames().size()) - 1);
    EXPECT_EQ(std::u16string(style.faceName), lower);   // kept until the user chooses
    Close();
}

TEST_F(DrawTextDlgTest, TheFontPageOpensFromTheDialogAndLeavesTheStyleAsItWas) {
    DrawingText text;
    // With a height that is not among the listed sizes, a page that wrote back a selection without
    // being asked would show up here.
    text.textStyle.fontHeight = 15;
    text.textStyle.angle = 270;
    ASSERT_TRUE(text.SetText(u"keep"));
    // Style opens the font page over the dialog; Back closes it; OK ends the dialog.
    const UINT commands[] = {DRAWTEXT_STYLE, LISTDIALOG_BACK, IDOK};
    bool pageShown = false;
    {
        // Step 0 opens the font page, step 1 finds it active and goes back, step 2 confirms the
        // dialog. The script has to exist before the modal call, which does not return until these
        // commands have run.
        ModalScript script(frame->GetHandle(), L("nested.png"), [&](int step, const platform::testing::PngImage&) {
            // Looked at before the command is posted, because that command closes the page.
            if (step == 1) pageShown = dynamic_cast<FontStyleDlg*>(host->GetActiveElement()) != nullptr;
            // Posted, not sent, so the callback returns before the modal loop handles the command.
            // The limit keeps later steps from reading past the three commands.
            if (step < 3) PostMessageW(frame->GetHandle(), WM_COMMAND, commands[step], 0);
        });
        EXPECT_TRUE(RunDrawTextDlg(nullptr, &text));
        // Three steps mean that OK was posted as the last command and the dialog did not end
        // early.
        EXPECT_GE(script.Steps(), 3);
    }
    EXPECT_TRUE(pageShown);
    EXPECT_EQ(text.textStyle.fontHeight, 15);
    EXPECT_EQ(text.textStyle.angle, 270);
    EXPECT_EQ(std::u16string(text.GetText()), u"keep");
}

}  // namespace
