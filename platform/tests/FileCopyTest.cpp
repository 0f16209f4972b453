// Moving data between two open files inside the system: the bytes arrive
// whole from the current positions, the end of the source stops it, and the
// checks of reading and writing hold (refused operations, volume space).
#include "DeviceFixture.h"
#include "platform/filecopy.h"
#include "platform/handles.h"

namespace {

class FileCopy : public DeviceTest {
protected:
    HANDLE Open(const WCHAR* path, bool write) {
        HANDLE h = CreateFileW(path, write ? GENERIC_WRITE : GENERIC_READ, 0, nullptr, write ? CREATE_ALWAYS : OPEN_EXISTING,
                               0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        return h;
    }
};

TEST_F(FileCopy, MovesFromThePositionsToTheEndOfTheSource) {
    std::string data;
    for (int i = 0; i < 200000; ++i) data += static_cast<char>('a' + i % 26);
    Put("from.bin", data);
    HANDLE in = Open(u"\\from.bin", false);
    HANDLE out = Open(u"\\to.bin", true);
    ASSERT_EQ(SetFilePointer(in, 10, nullptr, FILE_BEGIN), 10u);
    BOOL writeFailed = TRUE;
    EXPECT_EQ(platform::CopyFileData(in, out, 150000, &writeFailed), 150000u);
    EXPECT_FALSE(writeFailed);
    // Fewer at the end of the source, with no error; then nothing.
    EXPECT_EQ(platform::CopyFileData(in, out, 100000, &writeFailed), 200000u - 150010u);
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(platform::CopyFileData(in, out, 100, &writeFailed), 0u);
    EXPECT_EQ(GetLastError(), 0u);
    CloseHandle(in);
    CloseHandle(out);
    EXPECT_EQ(Get("to.bin"), data.substr(10));
}

TEST_F(FileCopy, RefusedOperationsAndAFullVolumeTellWhichSideFailed) {
    Put("from.bin", std::string(100000, 'x'));
    HANDLE in = Open(u"\\from.bin", false);
    HANDLE out = Open(u"\\to.bin", true);
    BOOL writeFailed = TRUE;
    platform::InjectFileFault(platform::kFileRead, u"\\from.bin", ERROR_LOCK_VIOLATION, 1);
    EXPECT_EQ(platform::CopyFileData(in, out, 1000, &writeFailed), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
    EXPECT_FALSE(writeFailed);
    platform::InjectFileFault(platform::kFileWrite, u"\\to.bin", ERROR_SHARING_VIOLATION, 1);
    EXPECT_EQ(platform::CopyFileData(in, out, 1000, &writeFailed), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(writeFailed);
    // Room for 60000 bytes: a larger block is refused whole and takes no space.
    platform::SetVolumeSize(u"\\", 1 << 20, 60000);
    EXPECT_EQ(platform::CopyFileData(in, out, 70000, &writeFailed), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_TRUE(writeFailed);
    EXPECT_EQ(platform::CopyFileData(in, out, 50000, &writeFailed), 50000u);
    ULARGE_INTEGER free{}, total{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\", &free, &total, nullptr));
    EXPECT_EQ(free.QuadPart, 10000u);
    // A handle that cannot write is the destination's fault.
    EXPECT_EQ(platform::CopyFileData(in, in, 10, &writeFailed), 0u);
    EXPECT_TRUE(writeFailed);
    CloseHandle(in);
    CloseHandle(out);
    EXPECT_EQ(Get("to.bin"), std::string(50000, 'x'));
}

}  // namespace
