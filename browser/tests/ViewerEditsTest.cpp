// The viewer's edits on a skinned host: drawing with the pen in drawing
// mode, the tool buttons following the layer, and the pending edit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/ShowMessage.h"
#include "browser/DrawingLine.h"
#include "browser/testing/ViewerDevice.h"
#include "platform/files.h"
#include "platform/testing/PngImage.h"
#include "gui/ButtonElement.h"
#include "gui/InputEvent.h"
#include "platform/messages.h"

namespace {

std::vector<int> g_answers;   // what the message boxes answer, in turn
int g_asked = 0;

int Answer(const WCHAR*, const WCHAR*, UINT) {
    ++g_asked;
    if (g_answers.empty()) return IDOK;
    const int a = g_answers.front();
    g_answers.erase(g_answers.begin());
    return a;
}

class ViewerEdits : public ViewerDevice {
protected:
    void Open() {
        item = AddPicture(0, 240, 320, 0xFF0000);
        source.current = 0;
        OpenViewer();
        // The source shows a copy of its own, as the browser's would after the
        // item's picture is freed by a save in place.
        shown = new ImageSurface;
        m_surfaces.push_back(shown);
        ASSERT_EQ(item->m_image->CreateScaledRotated(shown, 1.0, 0, nullptr, nullptr, 32, nullptr, nullptr), 0u);
        source.pictures[0].record.bitmap = *shown->GetBitmap();
        viewer->GoToItem(item, 1);
        Settle();
    }
    ImageSurface* shown = nullptr;
    void Command(WORD id, WORD code = 0, LPARAM lParam = 0) { viewer->OnCommand(MAKEWPARAM(id, code), lParam); }
    // A pen stroke on the image control: the press goes through the
    // control's input, the rest through the editor's tracking loop.
    void Stroke(POINT from, std::initializer_list<POINT> moves) {
        POINT last = from;
        for (POINT p : moves) {
            PostMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x, p.y));
            last = p;
        }
        PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(last.x, last.y));
        InputEvent press{};
        press.code = INPUT_PRESS;
        press.x = press.currentX = press.previousX = from.x;
        press.y = press.currentY = press.previousY = from.y;
        EXPECT_EQ(viewer->GetControl()->OnInput(&press), 0u);
    }
    bool Checked(UINT id) {
        auto* b = dynamic_cast<ButtonElement*>(viewer->FindById(id));
        return b && b->IsChecked();
    }
    std::string File() const { return root + "/My Documents/pic0.png"; }
    static std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void TearDown() override {
        SetShowMessageHandler(nullptr);
        platform::ClearVolumeSizes();
        ViewerDevice::TearDown();
    }
    ImageItem* item = nullptr;
};

TEST_F(ViewerEdits, InDrawingModeThePenDrawsOnThePicture) {
    Open();
    Command(16005);   // edit menu
    Command(16019);   // drawing
    ASSERT_EQ(viewer->GetMode(), 7);
    DrawingObjects& layer = viewer->GetControl()->GetDrawingLayer();
    EXPECT_TRUE(layer.drawingActive);
    EXPECT_EQ(layer.tool, 2);
    EXPECT_TRUE(Checked(4503));
    EXPECT_FALSE(viewer->IsModified());

    Stroke(POINT{40, 100}, {{41, 100}, {120, 100}, {200, 100}});
    ASSERT_EQ(layer.GetCount(), 1);
    EXPECT_EQ(layer.GetAt(0)->kind, kDrawingLine);
    EXPECT_TRUE(viewer->IsModified());
    Settle();
    platform::testing::PngImage screen = SaveScreen("viewer-drawing.png");
    EXPECT_LT(screen.ColorAt(120, 100) & 0xFF, 0x40u);   // the black pen over the red picture
    EXPECT_GT(screen.ColorAt(120, 140) & 0xFF, 0xC0u);

    Command(4504);
    EXPECT_EQ(layer.tool, 4);
    EXPECT_TRUE(Checked(4504));
    EXPECT_FALSE(Checked(4503));
    Command(16014);   // back to the edit menu: the tools close, the drawing stays
    EXPECT_EQ(viewer->GetMode(), 4);
    EXPECT_FALSE(layer.drawingActive);
    EXPECT_EQ(layer.GetCount(), 1);
}



TEST_F(ViewerEdits, ColoursAreAnEditTheDisplayGammaIsNot) {
    Open();
    Command(16005);
    Command(16012);   // colours
    ASSERT_EQ(viewer->GetMode(), 6);
    ImageViewCtrl* control = viewer->GetControl();
    control->SetGammaBias(30);
    EXPECT_FALSE(viewer->IsModified());
    Command(16028, 1, 40);   // contrast: pen down, value 40
    const int contrast = control->GetColorAdjustTable().GetSettings().contrast;
    EXPECT_EQ(contrast, 40);
    EXPECT_TRUE(viewer->IsModified());
    Command(16018);   // reset
    EXPECT_FALSE(viewer->IsModified());
    Command(16017);   // negative
    const DWORD invert = control->GetColorAdjustTable().GetSettings().invert;   // a packed field: copied
    EXPECT_EQ(invert, 1u);
    ImageExportOptions out;
    ASSERT_TRUE(viewer->FillExportOptions(&out));
    const DWORD exported = out.colorSettings.invert;
    EXPECT_EQ(exported, 1u);
    EXPECT_TRUE(out.flags & ImageExportOptions::kFromItem);
    EXPECT_TRUE(item->m_pendingChanges & 4);
}

// "Save" writes the edited picture over its file through a temporary file:
// the file is replaced only once the new one is complete.
TEST_F(ViewerEdits, ASaveInPlaceReplacesTheFileOnlyWhenComplete) {
    Open();
    Command(16005);
    Command(16019);
    Stroke(POINT{40, 100}, {{41, 100}, {120, 100}, {200, 100}});
    Command(16014);
    Command(16012);
    Command(16017);   // negative: red becomes cyan
    const std::string before = Bytes(File());

    // A full disk: the save fails, the file and the edit stay.
    platform::SetVolumeSize(u"\\", 64ull << 20, 10);
    SetShowMessageHandler(Answer);
    EXPECT_FALSE(viewer->SaveEdits(0));
    EXPECT_EQ(Bytes(File()), before);
    EXPECT_TRUE(viewer->IsModified());
    platform::ClearVolumeSizes();

    ASSERT_TRUE(viewer->SaveEdits(0));
    EXPECT_FALSE(viewer->IsModified());
    for (const auto& entry : std::filesystem::directory_iterator(root + "/My Documents"))
        EXPECT_EQ(entry.path().filename().string().find("___Temp"), std::string::npos);
    ImageSurface saved;
    ASSERT_EQ(saved.LoadFromFile(u"\\My Documents\\pic0.png", nullptr), 0u);
    ASSERT_EQ(saved.GetWidth(), 240);
    auto at = [&](int x, int y) {
        const BitmapDescriptor* b = saved.GetBitmap();
        const BYTE* p = b->pixels + b->topRowOffset + y * b->stride + b->bytesPerPixel * x;
        return RGB(p[2], p[1], p[0]);
    };
    EXPECT_EQ(at(120, 200), RGB(0, 255, 255));   // negative of red
    EXPECT_NE(at(120, 100), RGB(0, 255, 255));   // the pen's line is in the file
}

TEST_F(ViewerEdits, ClosingAModifiedPictureAsksFirst) {
    Open();
    Command(16005);
    Command(16012);
    Command(16017);
    SetShowMessageHandler(Answer);
    g_answers = {IDCANCEL};
    g_asked = 0;
    Command(16011);
    EXPECT_EQ(g_asked, 1);
    EXPECT_EQ(viewer->GetMode(), 6);   // Cancel keeps the edit mode
    EXPECT_TRUE(viewer->IsModified());
    // Yes with a save that fails keeps it too.
    platform::SetVolumeSize(u"\\", 64ull << 20, 10);
    g_answers = {IDYES};
    Command(16011);
    EXPECT_EQ(viewer->GetMode(), 6);
    EXPECT_TRUE(viewer->IsModified());
    platform::ClearVolumeSizes();
    g_answers = {IDNO};
    Command(16011);
    EXPECT_EQ(viewer->GetMode(), 2);
    EXPECT_FALSE(viewer->IsModified());
}

TEST_F(ViewerEdits, ACropFrameStartsUprightAndBecomesTheEditsCrop) {
    Open();
    Command(16005);
    Command(1535);
    ASSERT_EQ(viewer->GetMode(), 8);
    const RECT frame = viewer->GetControl()->GetFrameRect();
    const LONG w = frame.right - frame.left, h = frame.bottom - frame.top;
    ASSERT_GT(w, 0);
    EXPECT_NEAR(static_cast<double>(w) / h, 0.75, 0.02);   // 3:4 on a portrait screen
    Command(16023);
    EXPECT_EQ(viewer->GetMode(), 4);
    EXPECT_TRUE(viewer->IsModified());
    ImageExportOptions out;
    ASSERT_TRUE(viewer->FillExportOptions(&out));
    EXPECT_GT(out.crop.right, out.crop.left);
    EXPECT_LE(out.crop.right, 240);
    EXPECT_LE(out.crop.bottom, 320);
    EXPECT_NEAR(static_cast<double>(out.crop.right - out.crop.left) / (out.crop.bottom - out.crop.top), 0.75, 0.03);
    EXPECT_TRUE(item->m_pendingChanges & 128);
}

}  // namespace
