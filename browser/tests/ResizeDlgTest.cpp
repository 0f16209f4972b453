// The resize dialog: the preset proposed for a picture (its crop, turned),
// the summary as the user types a percentage or one side, the written
// options of each mode, Cancel leaving them, and sizes that are refused.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/ResourceStrings.h"
#include "base/ShowMessage.h"
#include "browser/AppFrame.h"
#include "browser/ResizeDlg.h"
#include "browser/testing/FrameDialogDevice.h"
#include "gui/ButtonElement.h"
#include "gui/EditElement.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/TextElement.h"
#include "gui/testing/ModalScript.h"
#include "imaging/ImageExportOptions.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/testing/ClockPusher.h"
#include "platform/windows.h"

namespace {

// Drives the resize dialog over an options struct that is both its input and its result: size,
// crop and rotation go in, and the OK command writes mode, scale or custom size back. The dialog
// keeps working on the caller's struct, so each test holds the options in a local that outlives
// the dialog. Edits can be filled in two ways: Type also sends the change notification, which
// updates the summary and the other side, while a bare SetText changes only that one field. An
// opened dialog is closed before its local goes out of scope.
class ResizeDlgTest : public FrameDialogDevice {
protected:
    // Fields not set here keep their defaults, and the refusal test relies on that: it expects
    // kResizeKeep and a scale of 1.0 afterwards.
    static ImageExportOptions Picture(int w, int h, int rotation = 0) {
        ImageExportOptions o;
        o.sourceWidth = w;
        o.sourceHeight = h;
        o.rotation = rotation;
        return o;
    }
    void Open(ResizeDlg* dialog) {
        ASSERT_NE(dialog->GetLayoutNode(), nullptr);
        ASSERT_TRUE(dialog->Open(host, ResizeDlg::BindingTable(), 1));
    }
    void Close() { CloseOpened(); }
    // Types into an edit as the platform field does: the text, then EN_CHANGE.
    static void Type(ResizeDlg* dialog, UINT id, const char16_t* text) {
        EditElement* edit = dialog->GetEdit(id);
        ASSERT_NE(edit, nullptr);
        edit->SetText(text, 0);
        // The control id goes into the low word and the notification code into the high word, as
        // in a WM_COMMAND from a real edit field.
        dialog->OnCommand(MAKEWPARAM(id, 768), 0);
    }
    static std::u16string Text(EditElement* edit) { return edit && edit->GetText() ? edit->GetText() : u""; }

};

TEST_F(ResizeDlgTest, TheProposedPresetIsTheLargestThePictureFills) {
    struct Case {
        ImageExportOptions options;
        int row;
        SIZE output;
    };
    ImageExportOptions cropped = Picture(4000, 3000);
    cropped.crop = {0, 0, 900, 500};   // the crop decides, not the source
    // The rotation affects only the preset: 1000 x 500 gives row 3 upright and row 2 at 90
    // degrees, while the output stays 1000 x 500. In the cropped case 900 x 500 is compared, which
    // gives row 3, but the output is still the whole 4000 x 3000 source.
    const Case cases[] = {
        {Picture(640, 480), 1, {640, 480}},
        {Picture(640, 480, 90), 1, {640, 480}},   // 640 against the preset's height
        {Picture(1000, 500, 90), 2, {1000, 500}},  // 480 x 800 turned is 800 x 480
        {Picture(1000, 500), 3, {1000, 500}},
        {Picture(100, 100), 3, {100, 100}},        // none fits: 3 stays
        {Picture(2000, 1000), 5, {2000, 1000}},
        {cropped, 3, {4000, 3000}},
        {Picture(0, 0), 3, {800, 480}},            // no known size
    };
    for (const Case& c : cases) {
        // The dialog takes a pointer to options it may change, so each case works on a copy of the
        // constant table.
        ImageExportOptions options = c.options;
        // Never opened: the preset and the output size are already settled by the constructor.
        ResizeDlg dialog(&options);
        EXPECT_EQ(dialog.GetPresetIndex(), c.row) << c.options.sourceWidth << " " << c.options.rotation;
        EXPECT_EQ(dialog.GetOutputSize().cx, c.output.cx);
        EXPECT_EQ(dialog.GetOutputSize().cy, c.output.cy);
    }
}

TEST_F(ResizeDlgTest, TheSummaryFollowsWhatIsTyped) {
    ImageExportOptions options = Picture(1600, 1200);
    ResizeDlg dialog(&options);
    Open(&dialog);
    ASSERT_NE(dialog.GetSummary(), nullptr);
    EXPECT_EQ(dialog.GetMode(), 0);
    EXPECT_EQ(Text(dialog.GetEdit(RESIZE_PERCENTAGE_EDIT)), u"100");
    EXPECT_EQ(std::u16string(dialog.GetSummary()->GetText()), u"Resize Image");
    EXPECT_FALSE(dialog.GetCutButton()->IsVisible());   // nothing to cut by percentage
    Type(&dialog, RESIZE_PERCENTAGE_EDIT, u"50");
    // Half of 1600 x 1200 is 800 x 600. At the initial 100 percent the summary is the bare title.
    EXPECT_EQ(std::u16string(dialog.GetSummary()->GetText()), u"Resize Image: 800x600 (50%)");

    dialog.OnCommand(RESIZE_MODE_PIXELS, 0);
    EXPECT_TRUE(dialog.GetPane(1)->IsVisible());
    EXPECT_FALSE(dialog.GetPane(0)->IsVisible());
    EXPECT_TRUE(dialog.GetCutButton()->IsVisible());
    // The pixel fields start from the percentage typed before: 50 percent of 1600 x 1200.
    EXPECT_EQ(Text(dialog.GetEdit(RESIZE_WIDTH_EDIT)), u"800");
    EXPECT_EQ(Text(dialog.GetEdit(RESIZE_HEIGHT_EDIT)), u"600");
    // One side typed without cutting: the other keeps the proportions.
    Type(&dialog, RESIZE_HEIGHT_EDIT, u"240");
    // 240 of 1200 is 20 percent, and 20 percent of 1600 is 320. Typing the width of 400 below
    // works the other way: 400 of 1600 is a quarter, so the height becomes 300.
    EXPECT_EQ(Text(dialog.GetEdit(RESIZE_WIDTH_EDIT)), u"320");
    EXPECT_EQ(std::u16string(dialog.GetSummary()->GetText()), u"Resize Image: 320x240 (20%)");
    Type(&dialog, RESIZE_WIDTH_EDIT, u"400");
    EXPECT_EQ(Text(dialog.GetEdit(RESIZE_HEIGHT_EDIT)), u"300");
    Close();
}

TEST_F(ResizeDlgTest, ResizeWritesEachModeAndCancelNothing) {
    {
        ImageExportOptions options = Picture(640, 480);
        ResizeDlg dialog(&options);
        Open(&dialog);
        dialog.OnCommand(RESIZE_MODE_BEST_FIT, 0);   // the preset button was never used
        dialog.OnCommand(RESIZE_OK, 0);
        EXPECT_EQ(host->GetModalEndCode(), static_cast<UINT>(IDOK));
        // Best fit has no mode of its own in the options here; it is written as a custom size.
        EXPECT_EQ(options.resizeMode, ImageExportOptions::kResizeCustom);
        EXPECT_EQ(options.customWidth, 240);
        EXPECT_EQ(options.customHeight, 320);
        Close();
    }
    {
        ImageExportOptions options = Picture(1600, 1200);
        ResizeDlg dialog(&options);
        Open(&dialog);
        Type(&dialog, RESIZE_PERCENTAGE_EDIT, u"25");
        dialog.OnCommand(RESIZE_OK, 0);
        EXPECT_EQ(options.resizeMode, ImageExportOptions::kResizePercent);
        // The percentage is stored as a factor: 25 / 100 = 0.25.
        EXPECT_DOUBLE_EQ(options.scale, 0.25);
        Close();
    }
    {
        ImageExportOptions options = Picture(1600, 1200);
        ResizeDlg dialog(&options);
        Open(&dialog);
        dialog.OnCommand(RESIZE_MODE_PIXELS, 0);
        dialog.GetCutButton()->SetChecked(1);
        // Checking the button changes only its state; the command is what tells the dialog, as a
        // tap would.
        dialog.OnCommand(RESIZE_CUT, 0);
        EXPECT_TRUE(ResizeDlg::GetCutChoice());
        Type(&dialog, RESIZE_WIDTH_EDIT, u"500");
        // Set without a change notification, so the width stays 500 and OK has to read both fields
        // itself. The square size does not have the 4:3 shape of the source, which is why cutting
        // is switched on first.
        dialog.GetEdit(RESIZE_HEIGHT_EDIT)->SetText(u"500", 0);
        dialog.OnCommand(RESIZE_OK, 0);
        EXPECT_EQ(options.resizeMode, ImageExportOptions::kResizeCustom);
        EXPECT_EQ(options.customWidth, 500);
        EXPECT_EQ(options.customHeight, 500);
        EXPECT_TRUE(options.flags & ImageExportOptions::kCutOverhang);
        Close();
    }
    // Each dialog starts the cut choice from its options.
    ImageExportOptions next = Picture(1600, 1200);
    {
        // The cut choice is static and was left on by the block above, so a false here shows that
        // constructing a dialog resets it.
        ResizeDlg dialog(&next);
        EXPECT_FALSE(ResizeDlg::GetCutChoice());
    }
    ImageExportOptions options = Picture(1600, 1200);
    const ImageExportOptions before = ImageExportOptions().CopyFrom(options);
    // RunResizeDlg creates its dialog itself, so the test has no pointer to it and the cancel
    // command is supplied through WithCommand.
    EXPECT_FALSE(WithCommand(IDCANCEL, [&] { return RunResizeDlg(nullptr, &options); }));
    EXPECT_EQ(options.resizeMode, before.resizeMode);
    EXPECT_EQ(options.scale, before.scale);
    EXPECT_EQ(options.customWidth, before.customWidth);
}

TEST_F(ResizeDlgTest, ZeroEmptyAndHugeSizesAreRefusedWithAMessage) {
    struct Case {
        int mode;
        const char16_t* first;
        const char16_t* second;
    };
    // Mode 0 uses only the first text, as the percentage; mode 1 uses both, as width and height.
    // The twenty-digit number does not fit even a 64-bit integer, and 1001 shows that the
    // percentage has an upper limit too.
    const Case cases[] = {
        {0, u"0", nullptr},
        {0, u"", nullptr},
        {0, u"99999999999999999999", nullptr},
        {0, u"1001", nullptr},
        {1, u"", u"480"},
        {1, u"640", u"0"},
        {1, u"20000", u"480"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the count of one below belongs to this case alone.
        Messages().clear();
        ImageExportOptions options = Picture(1600, 1200);
        ResizeDlg dialog(&options);
        Open(&dialog);
        dialog.SetMode(c.mode);
        if (c.mode == 0) {
            Type(&dialog, RESIZE_PERCENTAGE_EDIT, c.first);
        } else {
            // Typing would recompute the other side: 640 would turn the height into 480 and the
            // tested "0" or empty text could be lost. Plain SetText keeps the pair as listed.
            dialog.GetEdit(RESIZE_WIDTH_EDIT)->SetText(c.first, 0);
            dialog.GetEdit(RESIZE_HEIGHT_EDIT)->SetText(c.second, 0);
        }
        dialog.OnCommand(RESIZE_OK, 0);
        EXPECT_EQ(Messages().size(), 1u) << c.mode;
        EXPECT_EQ(host->GetModalEndCode(), 0u);   // the dialog stays
        EXPECT_EQ(options.resizeMode, ImageExportOptions::kResizeKeep);
        EXPECT_EQ(options.scale, 1.0);
        Close();
    }
}

}  // namespace
