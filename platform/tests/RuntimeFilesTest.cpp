#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/runtime.h"
#include "platform/runtimefiles.h"
#include "platform/testing/DeviceFixture.h"

namespace {

class RuntimeFilesTest : public DeviceTest {
protected:
    std::string Path(const std::string& name) const { return platform::DeviceRuntimeDirectory() + "/" + name; }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(platform::DeviceRuntimeDirectory(), ec);
        DeviceTest::TearDown();
    }
};

TEST_F(RuntimeFilesTest, WrittenOwnerOnlyAndTakenOnce) {
    ASSERT_TRUE(platform::WriteRuntimeFile("hand-over", "\\My Documents\\x.jpg"));
    struct stat st{};
    ASSERT_EQ(::lstat(Path("hand-over").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string bytes;
    ASSERT_TRUE(platform::TakeRuntimeFile("hand-over", &bytes, 100));
    EXPECT_EQ(bytes, "\\My Documents\\x.jpg");
    EXPECT_FALSE(platform::TakeRuntimeFile("hand-over", &bytes, 100));
    // Writing again replaces a file left behind.
    ASSERT_TRUE(platform::WriteRuntimeFile("hand-over", "one"));
    ASSERT_TRUE(platform::WriteRuntimeFile("hand-over", "two"));
    ASSERT_TRUE(platform::TakeRuntimeFile("hand-over", &bytes, 100));
    EXPECT_EQ(bytes, "two");
}

TEST_F(RuntimeFilesTest, FilesOthersCouldHaveWrittenAreRefusedAndRemoved) {
    std::string bytes;
    // Readable or writable by others.
    for (mode_t mode : {0644, 0620, 0602}) {
        { std::ofstream(Path("loose")) << "\\Windows\\x"; }
        ASSERT_EQ(::chmod(Path("loose").c_str(), mode), 0);
        EXPECT_FALSE(platform::TakeRuntimeFile("loose", &bytes, 100)) << std::oct << mode;
        EXPECT_FALSE(std::filesystem::exists(Path("loose")));
    }
    // A link to a file elsewhere is not followed.
    { std::ofstream(L("target")) << "secret"; }
    ::chmod(L("target").c_str(), 0600);
    std::filesystem::create_symlink(L("target"), Path("link"));
    EXPECT_FALSE(platform::TakeRuntimeFile("link", &bytes, 100));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(Path("link"))));
    EXPECT_TRUE(std::filesystem::exists(L("target")));
    // Too long, and names that are not plain file names.
    ASSERT_TRUE(platform::WriteRuntimeFile("long", std::string(200, 'x')));
    EXPECT_FALSE(platform::TakeRuntimeFile("long", &bytes, 100));
    EXPECT_FALSE(platform::WriteRuntimeFile("../escape", "x"));
    EXPECT_FALSE(platform::WriteRuntimeFile("", "x"));
}

// The directory is taken again while it stands, and made anew once it went.
TEST_F(RuntimeFilesTest, TheDirectoryIsMadeAgainAfterItWasRemoved) {
    const std::string dir = platform::DeviceRuntimeDirectory();
    ASSERT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_EQ(platform::DeviceRuntimeDirectory(), dir);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(platform::DeviceRuntimeDirectory(), dir);
    struct stat st{};
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(platform::WriteRuntimeFile("after", "x"));
}

// The runtime directory lies below /tmp, where any user may have made the
// folder first: only a directory of this user's own is taken, and made private.
TEST(PrivateDirectory, OnlyThisUsersOwnDirectoryIsTakenAndItIsClosedToOthers) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/suite-private-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string scratch = pattern;
    const auto mode = [](const std::string& path) {
        struct stat st{};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 07777u;
    };

    const std::string fresh = scratch + "/fresh";
    EXPECT_TRUE(platform::MakePrivateDirectory(fresh));
    EXPECT_EQ(mode(fresh), 0700u);
    EXPECT_TRUE(platform::MakePrivateDirectory(fresh));   // taken again as it is

    const std::string open = scratch + "/open";
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    EXPECT_TRUE(platform::MakePrivateDirectory(open));
    EXPECT_EQ(mode(open), 0700u);

    const std::string link = scratch + "/link";
    fs::create_directory_symlink(fresh, link);
    EXPECT_FALSE(platform::MakePrivateDirectory(link));
    const std::string file = scratch + "/file";
    std::ofstream(file) << "x";
    EXPECT_FALSE(platform::MakePrivateDirectory(file));
    EXPECT_FALSE(platform::MakePrivateDirectory(scratch + "/missing/below"));

    if (::getuid() == 0) {   // only root can give a directory away
        const std::string theirs = scratch + "/theirs";
        ASSERT_EQ(::mkdir(theirs.c_str(), 0777), 0);
        ASSERT_EQ(::chown(theirs.c_str(), 12345, 12345), 0);
        ASSERT_EQ(::chmod(theirs.c_str(), 0777), 0);
        EXPECT_FALSE(platform::MakePrivateDirectory(theirs));
        EXPECT_EQ(mode(theirs), 0777u);   // and left as it was
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
}

}  // namespace
