/*
 * Checks that a file is replaced by way of a temporary beside it, so that the target keeps its old
 * content until the new one is complete. A test creates a TempFileWriter, writes to the path from
 * GetPath and calls Finish, whose argument says whether writing failed. Leaving the writer's scope
 * without Finish discards the temporary. Files are prepared and read back through the host's file
 * system under m_root, while the writer uses device paths for the same folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "imaging/TempFileWriter.h"
#include "platform/files.h"
#include "platform/testing/DeviceFixture.h"

namespace {

namespace fs = std::filesystem;

class TempWriter : public DeviceTest {
protected:
    void SetUp() override
    {
        // The base class goes first because m_root, used in the next line, comes from it.
        DeviceTest::SetUp();
        fs::create_directories(m_root + "/Pictures");
    }
    void Write(const std::string& name, const std::string& text)
    {
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the test goes on.
        std::ofstream(m_root + "/Pictures/" + name) << text;
    }
    std::string Read(const std::string& name)
    {
        std::ifstream in(m_root + "/Pictures/" + name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& name) { return fs::exists(m_root + "/Pictures/" + name); }
    void WriteDevice(const WCHAR* path, const std::string& text)
    {
        // Opened without sharing, so the handle has to be closed before the writer moves or
        // deletes the file.
        HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
    }
};

TEST_F(TempWriter, ReplacesAReadOnlyTargetOnlyOnSuccess)
{
    Write("a.jpg", "old");
    ASSERT_TRUE(SetFileAttributesW(u"\\Pictures\\a.jpg", FILE_ATTRIBUTE_READONLY));
    {
        TempFileWriter writer(u"\\Pictures\\a.jpg", TRUE);
        // TRUE gives the temporary the target's extension; the FALSE case at the end of the next
        // test yields a fixed name without it.
        EXPECT_EQ(std::u16string(writer.GetPath()), u"\\Pictures\\___Temp.jpg");
        WriteDevice(writer.GetPath(), "new");
        EXPECT_EQ(Read("a.jpg"), "old");
        EXPECT_TRUE(writer.Finish(FALSE));
    }
    EXPECT_EQ(Read("a.jpg"), "new");
    EXPECT_FALSE(Exists("___Temp.jpg"));
    // A successful replacement does not carry the read-only attribute over to the new file.
    EXPECT_EQ(GetFileAttributesW(u"\\Pictures\\a.jpg") & FILE_ATTRIBUTE_READONLY, 0u);
    {
        // A failed write: the target stays, the temporary goes.
        TempFileWriter writer(u"\\Pictures\\a.jpg", TRUE);
        WriteDevice(writer.GetPath(), "partial");
        // The answer is TRUE even though the write failed, so it does not tell whether the target
        // was replaced.
        EXPECT_TRUE(writer.Finish(TRUE));
    }
    EXPECT_EQ(Read("a.jpg"), "new");
    EXPECT_FALSE(Exists("___Temp.jpg"));
}

TEST_F(TempWriter, ANewTargetIsWrittenThroughTheTemporaryAndNeverStandsHalfWritten)
{
    {
        TempFileWriter writer(u"\\Pictures\\b.png", TRUE);
        EXPECT_EQ(std::u16string(writer.GetPath()), u"\\Pictures\\___Temp.png");
        WriteDevice(writer.GetPath(), "partial");
        EXPECT_FALSE(Exists("b.png"));
    }   // closed without success: discarded
    EXPECT_FALSE(Exists("b.png"));
    EXPECT_FALSE(Exists("___Temp.png"));
    {
        TempFileWriter writer(u"\\Pictures\\c.png", TRUE);
        WriteDevice(writer.GetPath(), "done");
        EXPECT_FALSE(Exists("c.png"));
        EXPECT_TRUE(writer.Finish(FALSE));
    }   // the later Close does not undo the success
    EXPECT_EQ(Read("c.png"), "done");
    EXPECT_FALSE(Exists("___Temp.png"));
    {
        // Nothing written: no file appears under the name.
        TempFileWriter writer(u"\\Pictures\\f.png", TRUE);
        // Success is reported to Finish, but with no temporary to move it answers FALSE.
        EXPECT_FALSE(writer.Finish(FALSE));
    }
    EXPECT_FALSE(Exists("f.png"));
    Write("d.bmp", "x");
    TempFileWriter plain(u"\\Pictures\\d.bmp", FALSE);
    EXPECT_EQ(std::u16string(plain.GetPath()), u"\\Pictures\\___Temp$$$");
}

TEST_F(TempWriter, AFailedReplacementKeepsTheTargetAndItsReadOnlyAttribute)
{
    Write("e.jpg", "old");
    ASSERT_TRUE(SetFileAttributesW(u"\\Pictures\\e.jpg", FILE_ATTRIBUTE_READONLY));
    TempFileWriter writer(u"\\Pictures\\e.jpg", TRUE);
    // Nothing was written to the temporary, so there is nothing to move.
    EXPECT_FALSE(writer.Finish(FALSE));
    EXPECT_EQ(Read("e.jpg"), "old");
    // Unlike after a successful replacement, the attribute must still be there once Finish has
    // failed.
    EXPECT_NE(GetFileAttributesW(u"\\Pictures\\e.jpg") & FILE_ATTRIBUTE_READONLY, 0u);
}

}  // namespace
