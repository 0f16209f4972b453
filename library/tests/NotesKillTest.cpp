// Notes written by a process that is killed at random moments: the ".znt"
// side file written over older notes, and the EXIF rewrite of a picture that
// carries the notes in its comment. After every kill the side file holds the
// old notes or the new ones, the picture is the old file or the rewritten
// one byte for byte, and anything else beside them is the writer's temporary.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "imaging/ImageLoadInterface.h"
#include "library/ImageItem.h"
#include "library/ImageNotes.h"
#include "library/testing/LibraryDevice.h"
#include "platform/testing/KillRuns.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::KillRuns;

class NotesKillTest : public LibraryDeviceTest {
protected:
    void SetUp() override
    {
        LibraryDeviceTest::SetUp();
        fs::create_directories(L("Pics"));
        MakeJpeg(u"\\Pics\\a.jpg", 1200, 900);
        m_picture = Get("Pics/a.jpg");
    }

    // Long notes, so that their writing takes a while; the seed tells them apart.
    static void Fill(ImageNotes& notes, char16_t seed)
    {
        std::u16string title = u"Title ";
        title += seed;
        std::u16string text;
        for (int i = 0; i < 6000; ++i) text += static_cast<char16_t>(u'a' + (i * 7 + seed) % 26);
        notes.SetString(title.c_str(), ImageNotes::kTitle);
        notes.SetString(text.c_str(), ImageNotes::kText);
        double position[2] = {10.0 + seed % 7, -3.5};
        notes.SetPosition(position);
    }

    static int SaveSideFile()
    {
        ImageNotes notes;
        Fill(notes, u'n');
        KillRuns::Ready();
        return notes.SaveFile(u"\\Pics\\a.znt") ? 0 : 1;
    }

    static int RewriteExif()
    {
        ImageMetadata* metadata = ReadImageMetadata(u"\\Pics\\a.jpg");
        if (!metadata) return 2;
        ImageNotes notes;
        Fill(notes, u'x');
        KillRuns::Ready();
        const bool written = notes.WriteToExif(metadata) && WriteImageMetadata(metadata, u"\\Pics\\a.jpg");
        metadata->Release();
        return written ? 0 : 1;
    }

    // The folder after a run: name holds old or whole (the first finished
    // run's bytes), every other file is the picture, or the writer's temporary.
    void Check(KillRuns& kills, const KillRuns::Run& run, const std::string& name, const std::string& old,
               std::string& whole)
    {
        bool temp = false;
        for (const auto& entry : fs::directory_iterator(L("Pics"))) {
            const std::string file = entry.path().filename().string();
            if (file == name) continue;
            if (file == "a.jpg") {
                EXPECT_EQ(Get("Pics/a.jpg"), m_picture);
            } else if (file == name + ".$$$") {
                temp = true;
            } else if (file != "a.znt") {
                ADD_FAILURE() << "a file the writer left: " << file;
            }
        }
        ASSERT_TRUE(Exists("Pics/" + name)) << "the file is gone";
        const std::string bytes = Get("Pics/" + name);
        if (!run.killed) {
            EXPECT_FALSE(temp) << "a finished write leaves no temporary";
            if (whole.empty()) whole = bytes;
            EXPECT_EQ(bytes, whole);
            kills.Saw("finished");
            return;
        }
        std::string state;
        if (bytes == old) {
            state = "old";
        } else {
            EXPECT_EQ(bytes.size(), whole.size()) << "the name holds neither the old nor the new file";
            EXPECT_TRUE(bytes == whole) << "the name holds neither the old nor the new file";
            state = "new";
        }
        kills.Saw(state + (temp ? ", temporary left" : ""));
    }

    std::string m_picture;
};

TEST_F(NotesKillTest, AKilledNotesWriterLeavesTheOldNotesOrTheNewOnesWhole)
{
    ImageNotes older;
    Fill(older, u'o');
    ASSERT_GT(older.SaveFile(u"\\Pics\\a.znt"), 0u);
    const std::string oldNotes = Get("Pics/a.znt");
    auto clear = [this] {
        for (const auto& entry : fs::directory_iterator(L("Pics")))
            if (entry.path().filename() != "a.jpg") fs::remove(entry.path());
    };

    KillRuns kills;
    kills.AimFromReady(true);
    std::string whole;
    {
        SCOPED_TRACE("side file");
        kills.Loop(
            100, [&] { clear(); Put("Pics/a.znt", oldNotes); }, [] { return SaveSideFile(); },
            [&](const KillRuns::Run& run) { Check(kills, run, "a.znt", oldNotes, whole); });
    }
    if (HasFailure()) return;
    whole.clear();
    {
        SCOPED_TRACE("EXIF rewrite");
        kills.Loop(
            100, [&] { clear(); Put("Pics/a.jpg", m_picture); }, [] { return RewriteExif(); },
            [&](const KillRuns::Run& run) { Check(kills, run, "a.jpg", m_picture, whole); });
    }
    std::cout << "notes and EXIF: " << kills.Report() << std::endl;
}

}  // namespace
