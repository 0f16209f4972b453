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

}  // namespace
