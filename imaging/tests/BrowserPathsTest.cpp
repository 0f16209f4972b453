// The picture and album folders, default album names and the output-size and
// rectangle helpers the saver and the browser share.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "imaging/BrowserPaths.h"
#include "imaging/ImageExportOptions.h"
#include "imaging/ViewerServices.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/wstring.h"

namespace {

// RECT has no equality operator, so the edges are compared one by one. Nothing is sorted first, so
// an inverted rectangle equals only one inverted in the same way.
bool Same(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(ComputeOutputSize, CoversTheTargetBoxAndCutsOrTurnsTheKeptPart)
{
    // The scale is the larger of the two side ratios, so the result covers the box. For preset 4
    // the box is 240 x 320, and 1600 x 1200 gives max(240/1600, 320/1200) = 0.2667, hence 427 x
    // 320. Cutting keeps 240 / 0.2667 = 900 source columns, centred from 350 to 1250.
    struct Case {
        const char* what;
        DWORD resize;
        INT32 customW, customH;
        // In these cases 0x40 cuts the kept part to the box, and 0x800 stops a preset from
        // enlarging but leaves a percentage alone.
        DWORD flags;
        double scale;
        INT32 rotation;
        RECT crop;
        SIZE source;
        // Compared exactly, so preset ratios are written as a double that went through float, the
        // way the function delivers them.
        double wantScale;
        // In source pixels before any turn. It stays empty when nothing is cropped or cut, and an
        // inverted crop comes back as it was given.
        RECT wantCrop;
        // The kept part after scaling and turning. At 90 degrees the axes trade places, so the
        // crop {100, 50, 900, 650} becomes {50, 100, 650, 900}. The inverted crop only has its
        // edges scaled, 800 to 213 and 400 to 107, and stays inverted.
        RECT wantRect;
    } cases[] = {
        {"preset 4", 4, 0, 0, 0, 1.0, 0, {}, {1600, 1200}, double(float(320.0 / 1200)), {}, {0, 0, 427, 320}},
        {"preset 4 cut", 4, 0, 0, 0x40, 1.0, 0, {}, {1600, 1200}, double(float(320.0 / 1200)), {350, 0, 1250, 1200},
         {93, 0, 333, 320}},
        {"preset 3 capped", 3, 0, 0, 0x800, 1.0, 0, {}, {100, 100}, 1.0, {}, {0, 0, 100, 100}},
        {"preset 3 enlarges", 3, 0, 0, 0, 1.0, 0, {}, {100, 100}, double(float(1.6)), {}, {0, 0, 160, 160}},
        {"custom width only", 1, 800, 0, 0, 1.0, 0, {}, {1600, 1200}, 0.5, {}, {0, 0, 800, 600}},
        {"percent keeps its scale", 2, 0, 0, 0x800, 2.5, 0, {}, {100, 80}, 2.5, {}, {0, 0, 250, 200}},
        {"turned", 0, 0, 0, 0, 1.0, 90, {}, {1600, 1200}, 1.0, {}, {0, 0, 1200, 1600}},
        {"turned crop", 0, 0, 0, 0, 1.0, 90, {100, 50, 900, 650}, {1600, 1200}, 1.0, {100, 50, 900, 650},
         {50, 100, 650, 900}},
        {"crop is the basis", 4, 0, 0, 0, 1.0, 0, {0, 0, 800, 600}, {1600, 1200}, double(float(320.0 / 600)),
         {0, 0, 800, 600}, {0, 0, 427, 320}},
        {"mode 9 is none", 9, 0, 0, 0, 1.0, 0, {}, {1600, 1200}, 1.0, {}, {0, 0, 1600, 1200}},
        // A box with one side 0 cuts nothing away.
        {"cut with one side", 1, 800, 0, 0x40, 1.0, 0, {}, {1600, 1200}, 0.5, {}, {0, 0, 800, 600}},
        // Zero, negative and unreadable percentages and inverted crops never
        // give an empty or negative scale.
        {"zero percent", 2, 0, 0, 0, 0.0, 0, {}, {100, 80}, 1.0, {}, {0, 0, 100, 80}},
        {"negative percent", 2, 0, 0, 0, -0.5, 0, {}, {100, 80}, 1.0, {}, {0, 0, 100, 80}},
        {"unreadable percent", 2, 0, 0, 0, std::nan(""), 0, {}, {100, 80}, 1.0, {}, {0, 0, 100, 80}},
        {"inverted crop", 4, 0, 0, 0x40, 1.0, 0, {800, 600, 400, 300}, {1600, 1200}, double(float(320.0 / 1200)),
         {800, 600, 400, 300}, {213, 160, 107, 80}},
    };
    for (const Case& c : cases) {
        ImageExportOptions o;
        o.resizeMode = c.resize;
        o.customWidth = c.customW;
        o.customHeight = c.customH;
        o.flags = c.flags;
        o.scale = c.scale;
        o.rotation = c.rotation;
        o.crop = c.crop;
        // None of the cases expects these -1 values, so an output that was left unwritten fails
        // its comparison.
        double scale = -1;
        int rotation = -1;
        RECT crop{-1, -1, -1, -1}, rect{-1, -1, -1, -1};
        ASSERT_TRUE(ComputeOutputSize(&o, &c.source, &scale, &rotation, &crop, &rect)) << c.what;
        EXPECT_EQ(scale, c.wantScale) << c.what;
        EXPECT_EQ(rotation, c.rotation) << c.what;
        EXPECT_TRUE(Same(crop, c.wantCrop)) << c.what << " crop " << crop.left << "," << crop.top << ","
                                                   << crop.right << "," << crop.bottom;
        EXPECT_TRUE(Same(rect, c.wantRect)) << c.what << " rect " << rect.left << "," << rect.top << ","
                                                   << rect.right << "," << rect.bottom;
    }
}

TEST(ComputeOutputSize, RunsInPlaceAndRefusesAnEmptySource)
{
    ImageExportOptions o;
    o.resizeMode = 4;
    o.flags = 0x40;
    o.sourceWidth = 1600;
    o.sourceHeight = 1200;
    const SIZE source{o.sourceWidth, o.sourceHeight};
    // The outputs point into the options being read, so the function must not rely on an input
    // after storing a result over it. The rectangle is optional and left out here.
    ASSERT_TRUE(ComputeOutputSize(&o, &source, &o.scale, &o.rotation, &o.crop, nullptr));
    EXPECT_EQ(o.scale, double(float(320.0 / 1200)));
    EXPECT_EQ(o.crop.left, 350);
    EXPECT_EQ(o.crop.right, 1250);

    // One side that is zero or negative is enough for a refusal, and the 7s show that no output is
    // touched in that case. The options are the ones that worked above, so only the source size is
    // at fault.
    for (SIZE empty : {SIZE{0, 480}, SIZE{640, -1}}) {
        double scale = 7;
        int rotation = 7;
        RECT crop{7, 7, 7, 7}, rect{7, 7, 7, 7};
        EXPECT_FALSE(ComputeOutputSize(&o, &empty, &scale, &rotation, &crop, &rect));
        EXPECT_EQ(scale, 7);
        EXPECT_EQ(rotation, 7);
        EXPECT_EQ(crop.left, 7);
        EXPECT_EQ(rect.right, 7);
    }
}

TEST(ScaleRect, RoundsHalvesAwayFromZero)
{
    RECT r{-3, 3, 5, -5};
    // The halves are -1.5, 1.5, 2.5 and -2.5, and each moves away from zero. The edges are scaled
    // independently and are not put in order.
    ScaleRect(&r, 0.5);
    EXPECT_EQ(r.left, -2);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.right, 3);
    EXPECT_EQ(r.bottom, -3);
    RECT s{10, 20, 30, 41};
    ScaleRect(&s, 0.1);
    EXPECT_EQ(s.left, 1);
    EXPECT_EQ(s.bottom, 4);
}

TEST(ScaleRect, HugeScalesSaturateInsteadOfOverflowing)
{
    RECT r{-2, 0, 3, 1};
    // The products are far outside a LONG, so they stop at its limits according to sign, while 0
    // stays 0.
    ScaleRect(&r, 1.6e34);
    // Written as a subtraction because 2147483648 does not fit an int, so its negative cannot be
    // spelled as a plain int constant.
    EXPECT_EQ(r.left, -2147483647 - 1);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 2147483647);
    EXPECT_EQ(r.bottom, 2147483647);
}

// Only the text after the last dot counts, in any letter case. A dot in a folder name does not
// make an extension, and a null path is simply not a JPEG.
TEST(BrowserPaths, KnowsJpegNamesByTheirLastExtension)
{
    struct Case {
        const WCHAR* path;
        bool jpeg;
    } cases[] = {
        {u"a.jpg", true},         {u"\\x\\B.JPEG", true}, {u"c.Jpe", true},  {u"d.jpg.png", false},
        {u"e.jpgx", false},       {u"jpg", false},        {u"f.", false},    {nullptr, false},
        {u"\\a.jpg\\name", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsJpegFileName(c.path), c.jpeg) << (c.path ? platform::ToUtf8(c.path) : "null");
}

TEST(BrowserPaths, NamesTheDefaultAlbumAfterTodaysLocalDate)
{
    // 2026-03-05 23:30 UTC is already the 6th two hours east.
    platform::UseManualClock(0, 1772753400000LL, 120);
    WCHAR name[MAX_PATH];
    EXPECT_EQ(std::u16string(MakeDefaultAlbumName(name, nullptr)), u"Album 20260306");
    // The clock is shared by the process, so the real one is put back for the tests that follow.
    platform::UseRealClock();
}

class BrowserFolders : public DeviceTest {};

TEST_F(BrowserFolders, PicturesLiveOnTheFirstCardElseInThePersonalFolderAndAreCreated)
{
    WCHAR path[MAX_PATH];
    // The last argument selects the folder, FALSE for pictures and TRUE for albums. The function
    // returns the caller's buffer, which is why the result can be compared directly.
    EXPECT_EQ(std::u16string(GetPicturesFolder(nullptr, path, FALSE)), u"\\My Documents\\My Pictures");
    EXPECT_TRUE(Exists("My Documents/My Pictures"));

    platform::SetSpecialFolderPath(CSIDL_PERSONAL, u"\\Personal");
    EXPECT_EQ(std::u16string(GetPicturesFolder(nullptr, path, TRUE)), u"\\Personal\\My Albums");
    EXPECT_TRUE(Exists("Personal/My Albums"));

    platform::SetStorageCards({u"Storage Card"});
    // The personal folder is still set to another place at this point, so the result shows that a
    // card takes precedence over it.
    EXPECT_EQ(std::u16string(GetPicturesFolder(nullptr, path, TRUE)), u"\\Storage Card\\My Documents\\My Albums");
    EXPECT_TRUE(Exists("Storage Card/My Documents/My Albums"));

    // A device without a personal folder still has "\My Documents".
    platform::SetStorageCards({});
    platform::SetSpecialFolderPath(CSIDL_PERSONAL, nullptr);
    EXPECT_EQ(std::u16string(GetPicturesFolder(nullptr, path, FALSE)), u"\\My Documents\\My Pictures");
}

TEST_F(BrowserFolders, TheImageCacheLiesBesideTheProgram)
{
    // The program's folder is made beforehand so that the cache folder has a parent to be created
    // in.
    std::filesystem::create_directories(L("Program Files/Marovel"));
    platform::SetProgramPath(u"\\Program Files\\Marovel\\marovel.exe");
    WCHAR path[MAX_PATH];
    // The cache path is the program's path with the file name replaced by the cache folder's name.
    EXPECT_EQ(std::u16string(GetImageCacheFolder(path)), u"\\Program Files\\Marovel\\ImgCache");
    EXPECT_TRUE(Exists("Program Files/Marovel/ImgCache"));
    platform::SetProgramPath(nullptr);
}

}  // namespace
