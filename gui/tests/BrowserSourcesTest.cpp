// The picture and index sources as the image view and the fast-scroll preview
// see them, through the test doubles that their tests use.
#include <gtest/gtest.h>

#include "gui/testing/BrowserSourceDoubles.h"

namespace {

TEST(PictureSourceDouble, AnswersByKeyAroundTheCurrentPictureAndCountsLentRecords) {
    PictureSourceDouble source;
    // The map keys 4 and 5 are absolute, while the interface takes offsets from current = 4.
    // Offset 0 is key 4, offset 1 is key 5, and offset -1 is key 3, which has no entry.
    source.pictures[4].info.width = 640;
    source.pictures[5].info.width = 800;
    source.current = 4;
    PictureSource& s = source;

    EXPECT_TRUE(s.IsPicture(0));
    EXPECT_TRUE(s.IsPicture(1));
    EXPECT_FALSE(s.IsPicture(-1));
    PictureInfo info;
    info.focusX = 12;
    ASSERT_TRUE(s.GetPictureInfo(1, &info));
    EXPECT_EQ(info.width, 800);
    EXPECT_EQ(info.focusX, 12);   // the source leaves the focus point alone
    // A failed lookup still writes to the structure: width goes from 800 to 1, so a caller cannot
    // count on finding the earlier values there.
    EXPECT_FALSE(s.GetPictureInfo(-1, &info));
    EXPECT_EQ(info.width, 1);
    EXPECT_EQ(info.zoom, 1.0);

    PictureRecord* record = s.GetPicture(0, -1.0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(source.lent, 1);
    s.ReleasePicture(0, record);
    EXPECT_EQ(source.lent, 0);
    // Selecting moves current and returns the new key, 4 + 1 = 5. Offset 1 then means key 6, which
    // is absent.
    EXPECT_EQ(s.SelectPicture(1, 0), 5);
    EXPECT_FALSE(s.IsPicture(1));
}

TEST(ListIndexSourceDouble, GivesNamesExtensionsAndDates) {
    ListIndexSourceDouble source;
    source.items = {{u"Folder", {}, true}, {u"b.JPG", {7, 0}, false}, {u"noext", {}, false}};
    ListIndexSource& s = source;
    EXPECT_EQ(s.GetItemCount(), 3);
    EXPECT_TRUE(s.IsContainer(0, 1));
    EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(s.GetKey(1, ListIndexSource::kNames))), u"b.JPG");
    EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(s.GetKey(1, ListIndexSource::kExtensions))), u"JPG");
    // A name without a dot gives an empty string, whereas the kind 0 below gives null.
    EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(s.GetKey(2, ListIndexSource::kExtensions))), u"");
    EXPECT_EQ(static_cast<const FILETIME*>(s.GetKey(1, ListIndexSource::kDates))->dwLowDateTime, 7u);
    EXPECT_EQ(s.GetKey(1, 0), nullptr);
}

}  // namespace
