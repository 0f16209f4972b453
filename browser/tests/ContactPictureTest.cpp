// "Set to Contact": the fitting scale, the picture cropped, scaled into the
// box and written into the chosen contact's card (no temporary file left),
// and the answers for a cancelled crop, a cancelled choice and a contact
// that is gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "browser/ClipPictureDlg.h"
#include "browser/CommandEntries.h"
#include "browser/ContactPicture.h"
#include "browser/testing/FrameDialogDevice.h"
#include "imaging/ImageSurface.h"
#include "platform/files.h"
#include "platform/pimstore.h"

namespace {

const char kCard[] = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Baker\r\nTEL:123\r\nEND:VCARD\r\n";

class ContactPictureTest : public FrameDialogDevice {
protected:
    void TearDown() override {
        platform::SetContactChoice(platform::kChooseFromMenu);
        FrameDialogDevice::TearDown();
    }
    bool Run(int index, UINT command) {
        return WithCommand(command, [&] { return SetAsContactPicture(&frame->GetBrowser(), index) != 0; });
    }
    static std::string Card(CEOID id) {
        std::string card;
        EXPECT_TRUE(platform::ReadContact(id, &card));
        return card;
    }
    bool TemporaryFolderEmpty() const {
        namespace fs = std::filesystem;
        const std::string folder = L("Temp");
        return !fs::exists(folder) || fs::is_empty(folder);
    }
};

TEST_F(ContactPictureTest, FitScaleNeverEnlarges) {
    EXPECT_DOUBLE_EQ(FitScale(1600, 1200, 120, 160), 0.075);
    EXPECT_DOUBLE_EQ(FitScale(1200, 1600, 120, 160), 0.1);
    EXPECT_DOUBLE_EQ(FitScale(100, 100, 120, 160), 1.0);
    EXPECT_DOUBLE_EQ(FitScale(0, 100, 120, 160), 1.0);
}

TEST_F(ContactPictureTest, TheCroppedPictureBecomesTheContactsPhoto) {
    const CEOID ann = platform::AddContact(kCard);
    ASSERT_NE(ann, 0u);
    platform::SetContactChoice(ann);
    const int index = AddPicture("face.png", 640, 480);
    ASSERT_TRUE(Run(index, CLIP_CROP));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], u"Image was successfully saved into contact.");
    EXPECT_EQ(Icons()[0], static_cast<UINT>(MB_ICONINFORMATION));
    const std::string card = Card(ann);
    EXPECT_NE(card.find("TEL:123\r\n"), std::string::npos);
    std::string jpeg;
    ASSERT_TRUE(platform::VCardPhoto(card, &jpeg));
    ASSERT_GT(jpeg.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);
    // The photo fits the 120 x 160 box of a 240-pixel screen.
    Put("check.jpg", jpeg);
    ImageSurface photo;
    ASSERT_EQ(photo.LoadFromFile(u"\\check.jpg", nullptr), 0u);
    EXPECT_LE(photo.GetWidth(), 120);
    EXPECT_LE(std::abs(photo.GetHeight()), 160);
    EXPECT_GT(photo.GetWidth(), 60);
    photo.Release(TRUE);
    EXPECT_TRUE(TemporaryFolderEmpty());
    EXPECT_FALSE(std::filesystem::exists(L("ZMVTmp.jpg")));
}

TEST_F(ContactPictureTest, CancelsAndMissingContactsAreAnsweredAsThePartsSay) {
    const CEOID ann = platform::AddContact(kCard);
    const int index = AddPicture("face.png", 320, 240);
    // A cancelled crop: nothing said, nothing written.
    platform::SetContactChoice(ann);
    EXPECT_FALSE(Run(index, IDCANCEL));
    EXPECT_TRUE(Messages().empty());
    // A cancelled choice and a contact that is gone: the failure message.
    for (long long choice : {0LL, 4242LL}) {
        Messages().clear();
        platform::SetContactChoice(choice);
        EXPECT_FALSE(Run(index, CLIP_CROP));
        ASSERT_EQ(Messages().size(), 1u) << choice;
        EXPECT_EQ(Messages()[0], u"Unable to save the image into contact.");
        EXPECT_EQ(Icons()[0], static_cast<UINT>(MB_ICONHAND));
    }
    std::string photo;
    EXPECT_FALSE(platform::VCardPhoto(Card(ann), &photo));
    EXPECT_TRUE(TemporaryFolderEmpty());
    // An index past the items: false, nothing said.
    Messages().clear();
    EXPECT_FALSE(SetAsContactPicture(&frame->GetBrowser(), 5000));
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(WriteFileToStream(nullptr, u"\\none.jpg"));
}

}  // namespace
