/*
 * Exercises a Windows CE style file API whose device tree lives in a directory on Linux. The tests
 * work from both sides: Put, Get, Exists and L deal with the Linux files under their exact
 * spelling, while calls such as CreateFileW take device paths with backslashes, so a result made
 * on one side is checked on the other. The error code is read right after the failing call,
 * because a later call may replace it. Open handles hold shares that decide whether later opens,
 * moves and deletes succeed, so the order of closing matters throughout.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "DeviceFixture.h"
#include "platform/clock.h"

namespace {

using Files = DeviceTest;

// Linux tells "x.jpg" and "X.JPG" apart, so the path lookup itself has to match names regardless
// of case. The test covers finding, creating, choosing between two spellings, and mapping back to
// a device path.
TEST_F(Files, DevicePathsFindNamesRegardlessOfCase) {
    Put("My Documents/x.jpg", "picture");
    HANDLE h = CreateFileW(u"\\My Documents\\X.JPG", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadAll(h), "picture");
    CloseHandle(h);

    // Forward slashes, "." and ".." inside the root, a missing leading backslash.
    for (const char16_t* p : {u"/my documents/x.jpg", u"\\My Documents\\.\\..\\MY DOCUMENTS\\x.Jpg",
                              u"My Documents\\x.jpg"}) {
        // In the second path "." stays in My Documents, ".." goes back to the root, and "MY
        // DOCUMENTS" is then looked up again. The result must carry the spelling found on disk,
        // not the one that was asked for.
        std::string linux;
        ASSERT_TRUE(platform::DevicePathToLinux(p, &linux)) << platform::ToUtf8(p);
        EXPECT_EQ(linux, L("My Documents/x.jpg"));
    }

    // A new file in a folder found under another spelling lands in that folder.
    h = CreateFileW(u"\\MY DOCUMENTS\\New.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // Exists looks for the exact spelling, so this fails if the open had made a second folder
    // called "MY DOCUMENTS". The new file itself keeps the spelling given by the caller.
    EXPECT_TRUE(Exists("My Documents/New.txt"));

    // The exact spelling wins over another one.
    Put("Case/a.txt", "lower");
    // Both files can exist only because the Linux side is case sensitive; through the API alone
    // this state could not be built.
    Put("Case/A.TXT", "upper");
    // The folder matches only without regard to case, but the file name matches exactly. Taking
    // the first loose match instead could return "lower".
    h = CreateFileW(u"\\case\\A.TXT", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadAll(h), "upper");
    CloseHandle(h);

    // The way back drops the root, turns slashes into backslashes and keeps the case on disk. A
    // Linux path outside the root has no device name, so the call returns false.
    std::u16string device;
    ASSERT_TRUE(platform::LinuxPathToDevice(L("My Documents/x.jpg"), &device));
    EXPECT_EQ(device, u"\\My Documents\\x.jpg");
    EXPECT_FALSE(platform::LinuxPathToDevice("/etc/passwd", &device));
}

// A path is checked for length, for forbidden characters and for leaving the root, and each of
// these failures has its own error code.
TEST_F(Files, PathsAreLimitedAndStayInsideTheRoot) {
    // One backslash and 258 letters make 259 characters, which with the terminating null just fill
    // MAX_PATH (260). The path is therefore valid and merely not found, although common Linux file
    // systems refuse a single name above 255 bytes.
    std::u16string name259 = u"\\" + std::u16string(258, u'n');
    // One letter more gives 260 characters and leaves no room for the null, so the length itself
    // is the error.
    std::u16string name260 = u"\\" + std::u16string(259, u'n');
    EXPECT_EQ(GetFileAttributesW(name259.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesW(name260.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    // The limit holds for creating opens too, so CREATE_ALWAYS must report the length and not try
    // to make the file.
    EXPECT_EQ(CreateFileW(name260.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));

    std::filesystem::create_directories(m_root + "/../outside-" + std::filesystem::path(m_root).filename().string());
    // In the second path the first ".." only returns from Windows to the root; the next one would
    // climb above it, and that step makes the whole path fail. CREATE_ALWAYS is used because an
    // open that did get out would leave a file there.
    for (const char16_t* p : {u"\\..\\x", u"\\Windows\\..\\..\\etc\\passwd", u".."}) {
        EXPECT_EQ(CreateFileW(p, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE)
            << platform::ToUtf8(p);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    }
    std::filesystem::remove_all(m_root + "/../outside-" + std::filesystem::path(m_root).filename().string());
    // "<" is not allowed in a Windows file name, so the answer is an invalid name and not a file
    // that was not found.
    EXPECT_EQ(GetFileAttributesW(u"\\a<b"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    // The root has no name of its own but still counts as an existing plain folder.
    EXPECT_EQ(GetFileAttributesW(u"\\"), FILE_ATTRIBUTE_DIRECTORY);
}

// One link stands in the middle of a path and the other at its end, since a lookup that checks
// only the last part would still pass through the first.
TEST_F(Files, SymbolicLinksAreNeverFollowed) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char outside[] = "/tmp/suite-outside-XXXXXX";
    ASSERT_NE(::mkdtemp(outside), nullptr);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the links are used.
    std::ofstream(std::string(outside) + "/secret") << "secret";
    ASSERT_EQ(::symlink(outside, L("link").c_str()), 0);
    ASSERT_EQ(::symlink((std::string(outside) + "/secret").c_str(), L("My Documents/file").c_str()), 0);

    EXPECT_EQ(CreateFileW(u"\\link\\secret", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    // Following the link here would empty the file outside the root, as CREATE_ALWAYS truncates
    // what it opens.
    EXPECT_EQ(CreateFileW(u"\\My Documents\\file", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileW(u"\\My Documents\\file"));
    // The link is named "link" on disk, so the refusal must also hold when it is reached by
    // another spelling.
    EXPECT_FALSE(CreateDirectoryW(u"\\LINK\\new", nullptr));

    WIN32_FIND_DATAW fd;
    // The search leaves links out of its results. With the link as the only entry nothing matches,
    // and the first call already fails.
    HANDLE s = FindFirstFileW(u"\\My Documents\\*", &fd);
    EXPECT_EQ(s, INVALID_HANDLE_VALUE);  // the folder holds nothing but the link
    // This directory lies outside the root, so the test has to remove it itself.
    std::filesystem::remove_all(outside);
}

// One row for CreateFileW: the state before the call, and the handle, last error and file content
// expected after it.
struct DispositionCase {
    DWORD disposition;
    bool exists;
    bool opens;
    // Checked for successful opens as well: CREATE_ALWAYS and OPEN_ALWAYS return a valid handle
    // and still report ERROR_ALREADY_EXISTS when the file was there.
    DWORD error;
    // An empty string means that the file exists with no bytes in it, which is not the same as
    // null.
    const char* content;  // afterwards; null = no file
};

// Runs the five dispositions with and without an existing file. For CREATE_ALWAYS on a file
// holding "old", the open succeeds, the last error is ERROR_ALREADY_EXISTS and the file ends up
// empty; OPEN_ALWAYS gives the same error but keeps "old".
TEST_F(Files, DispositionsAnswerAsTheDeviceDoes) {
    const DispositionCase cases[] = {
        {CREATE_NEW, false, true, 0, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, true, 0, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {OPEN_EXISTING, true, true, 0, "old"},
        {OPEN_ALWAYS, false, true, 0, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {TRUNCATE_EXISTING, true, true, 0, ""},
    };
    for (const auto& c : cases) {
        // Clears what the previous row left behind; removing a file that does not exist is no
        // error here.
        std::filesystem::remove(L("f.txt"));
        if (c.exists) Put("f.txt", "old");
        // Plants a value that no row expects. Rows with error 0 thus prove that a successful open
        // resets the last error instead of leaving it untouched.
        SetLastError(12345);
        HANDLE h = CreateFileW(u"\\f.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition, 0, nullptr);
        SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << " exists " << c.exists);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        EXPECT_EQ(GetLastError(), c.error);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        if (c.content) EXPECT_EQ(Get("f.txt"), c.content);
        else EXPECT_FALSE(Exists("f.txt"));
    }
    // When the folder is missing the error is about the path, even for a disposition that may
    // create the file; CreateFileW does not make folders.
    EXPECT_EQ(CreateFileW(u"\\Missing\\f.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // A folder cannot be opened as a file, and the answer is access denied although the name
    // exists.
    EXPECT_EQ(CreateFileW(u"\\Windows", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// Two opens of the same file, the second tried while the first is still open. The check runs both
// ways: the first share mode must allow the second access, and the second share mode must allow
// the access the first already has.
struct ShareCase {
    DWORD access1, share1, access2, share2;
    // Whether the second open gets a handle.
    bool second;
};

// Goes through pairs of opens, then shows that a share belongs to the open file and not to one
// handle value. In the row {W, 0, R, SR | SW} the second open permits everything, yet fails
// because the first permits nothing.
TEST_F(Files, SharingBetweenOpenHandles) {
    Put("s.bin", "data");
    const DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
    const ShareCase cases[] = {
        {R, SR, R, SR, true},
        {R, SR, W, SR | SW, false},        // the first does not share writing
        {R, SR | SW, W, SR, true},
        {R, SR | SW, W, SW, false},        // the second would not share the first's reading
        {W, 0, R, SR | SW, false},
        {W, SR, R, SR, false},             // the first writes, the second does not share that
        {W, SR, R, SR | SW, true},
        {0, 0, R | W, 0, true},            // an open without access blocks nothing
        {R, 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        HANDLE a = CreateFileW(u"\\s.bin", c.access1, c.share1, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        // The other spelling is deliberate: both names must lead to the same share record, or no
        // conflict would be noticed.
        HANDLE b = CreateFileW(u"\\S.BIN", c.access2, c.share2, nullptr, OPEN_EXISTING, 0, nullptr);
        SCOPED_TRACE(testing::Message() << std::hex << c.access1 << "/" << c.share1 << " then " << c.access2
                                        << "/" << c.share2);
        EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.second);
        if (b == INVALID_HANDLE_VALUE) EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        else CloseHandle(b);
        // Ends the first share, so the next row starts with the file unopened.
        CloseHandle(a);
    }
    // Closing the last handle (also a duplicated one) ends the share.
    HANDLE a = CreateFileW(u"\\s.bin", W, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE dup = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), a, GetCurrentProcess(), &dup, 0, FALSE, 0));
    // The duplicate still refers to the same open file, so its share mode of 0 stays in force
    // after this close.
    CloseHandle(a);
    EXPECT_EQ(CreateFileW(u"\\s.bin", R, SR | SW, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    // Deleting and moving count as conflicting use while the file is open, and neither may change
    // anything: the file is opened again under its old name below.
    EXPECT_FALSE(DeleteFileW(u"\\s.bin"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileW(u"\\s.bin", u"\\t.bin"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(dup);
    HANDLE c = CreateFileW(u"\\s.bin", R, SR, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(c, INVALID_HANDLE_VALUE);
    CloseHandle(c);
    EXPECT_TRUE(DeleteFileW(u"\\s.bin"));
}

// Follows a single file position through reads, writes and seeks, so the expected numbers depend
// on the calls before them.
TEST_F(Files, ReadWriteSeekAndSize) {
    HANDLE h = CreateFileW(u"\\data.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
    EXPECT_EQ(n, 10u);
    // Starts at a value other than 0 to prove that the call really writes the high half of the
    // size.
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(h, &high), 10u);
    EXPECT_EQ(high, 0u);

    EXPECT_EQ(SetFilePointer(h, 3, nullptr, FILE_BEGIN), 3u);
    char buf[16] = {};
    // Reading four bytes from position 3 gives "3456" and moves the position to 7. The next seek
    // by -2 therefore lands on 5, and -1 from the end of ten bytes on 9.
    ASSERT_TRUE(ReadFile(h, buf, 4, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "3456");
    EXPECT_EQ(SetFilePointer(h, -2, nullptr, FILE_CURRENT), 5u);
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_END), 9u);
    // A seek before the start fails and leaves the position alone.
    EXPECT_EQ(SetFilePointer(h, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    // Moving by 0 from the current position is the way to ask where it is; it is still 9 after the
    // failed seek.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 9u);
    // Reading at the end succeeds with nothing.
    SetFilePointer(h, 0, nullptr, FILE_END);
    // The end of the file shows as success with a count of 0, so a reading loop has to test n and
    // not only the return value.
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(n, 0u);

    // 64-bit positions; SetEndOfFile cuts and extends at the position.
    LARGE_INTEGER to, pos;
    // This is 4 GiB plus 4: the high half is 1 and the low half 4. Code that kept only 32 bits
    // would report position 4.
    to.QuadPart = 0x100000004LL;
    ASSERT_TRUE(SetFilePointerEx(h, to, &pos, FILE_BEGIN));
    EXPECT_EQ(pos.QuadPart, 0x100000004LL);
    // The high half is both input and output. With 0 here and 4 as the low half, the position
    // comes back from above 4 GiB to 4; if the old high half survived, SetEndOfFile would stretch
    // the file instead of cutting it from ten bytes to four.
    LONG hi = 0;
    EXPECT_EQ(SetFilePointer(h, 4, &hi, FILE_BEGIN), 4u);
    EXPECT_EQ(hi, 0);
    ASSERT_TRUE(SetEndOfFile(h));
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 4);
    EXPECT_TRUE(FlushFileBuffers(h));
    CloseHandle(h);
    EXPECT_EQ(Get("data.bin"), "0123");

    h = CreateFileW(u"\\data.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // The handle was opened for reading only, so writing and cutting are refused by the access of
    // the handle, whatever the file itself permits.
    EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(SetEndOfFile(h));
    CloseHandle(h);
    // Nothing was opened since the close, so the old handle value cannot have been given to
    // another object.
    EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Read-only on a file maps to Linux permissions, other bits are stored beside it, and
// FILE_ATTRIBUTE_NORMAL is reported only when no other bit is set.
TEST_F(Files, AttributesMapToPermissionsAndStoredBits) {
    Put("plain.txt", "x");
    EXPECT_EQ(GetFileAttributesW(u"\\PLAIN.txt"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesW(u"\\Windows"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW(u"\\nothing"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A missing last part is a missing file, while a missing part before it is a missing path.
    EXPECT_EQ(GetFileAttributesW(u"\\nothing\\x"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    // Read-only is the write permission.
    ASSERT_TRUE(SetFileAttributesW(u"\\plain.txt", FILE_ATTRIBUTE_READONLY));
    struct stat st {};
    ::stat(L("plain.txt").c_str(), &st);
    // 0222 covers the write bits of owner, group and others, and all three have to be off.
    EXPECT_FALSE(st.st_mode & 0222);
    EXPECT_EQ(GetFileAttributesW(u"\\plain.txt"), FILE_ATTRIBUTE_READONLY);
    // Linux lets root write to a file without write permission, so the attribute has to be checked
    // by the API itself for this to fail under root too.
    EXPECT_EQ(CreateFileW(u"\\plain.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileW(u"\\plain.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    HANDLE h = CreateFileW(u"\\plain.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // Setting NORMAL takes read-only away again; without it the delete below would be refused like
    // the one above.
    ASSERT_TRUE(SetFileAttributesW(u"\\plain.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(u"\\plain.txt"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(DeleteFileW(u"\\plain.txt"));

    // Hidden, system and archive are kept with the file.
    h = CreateFileW(u"\\notes", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    CloseHandle(h);
    EXPECT_EQ(GetFileAttributesW(u"\\notes"), FILE_ATTRIBUTE_HIDDEN);
    // The call replaces the stored set and does not add to it: HIDDEN, given when the file was
    // created, is gone afterwards.
    ASSERT_TRUE(SetFileAttributesW(u"\\notes", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesW(u"\\notes"), FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);

    // A read-only folder still takes new entries, as on the device.
    ASSERT_TRUE(SetFileAttributesW(u"\\Temp", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    // The directory bit was not passed in; it comes from the entry itself and is added to the
    // answer.
    EXPECT_EQ(GetFileAttributesW(u"\\Temp"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    // A Linux directory without write permission would refuse new entries, so read-only on a
    // folder must not be carried out in the way it is for files.
    h = CreateFileW(u"\\Temp\\in", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);

    // Files in ROM cannot be written or deleted, and keep their ROM bits.
    Put("Windows/rom.dll", "rom");
    // The ROM bits are set by this platform call because SetFileAttributesW leaves them as they
    // are, which the lines below show.
    ASSERT_TRUE(platform::SetStoredAttributes(u"\\Windows\\rom.dll", FILE_ATTRIBUTE_INROM | FILE_ATTRIBUTE_ROMMODULE));
    EXPECT_EQ(CreateFileW(u"\\Windows\\rom.dll", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeleteFileW(u"\\Windows\\rom.dll"));
    // The call reports success, yet NORMAL does not clear the ROM bits.
    ASSERT_TRUE(SetFileAttributesW(u"\\Windows\\rom.dll", FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(u"\\Windows\\rom.dll"), FILE_ATTRIBUTE_INROM | FILE_ATTRIBUTE_ROMMODULE);

    WIN32_FILE_ATTRIBUTE_DATA data;
    Put("sized", std::string(1234, 'z'));
    ASSERT_TRUE(GetFileAttributesExW(u"\\SIZED", GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 1234u);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
}

// Sets two times through a handle, then reads them back through the handle and through a search,
// which has to work after the handle is closed.
TEST_F(Files, FileTimesRoundTrip) {
    HANDLE h = CreateFileW(u"\\t.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const FILETIME created = platform::MakeFileTime(platform::UnixMsToFileTime(1500000000000LL));
    // The odd 123 milliseconds would be lost if times were kept in whole seconds.
    const FILETIME written = platform::MakeFileTime(platform::UnixMsToFileTime(1600000000123LL));
    // Linux has no call to set the birth time of a file, so the creation time needs a place of its
    // own to survive.
    ASSERT_TRUE(SetFileTime(h, &created, nullptr, &written));
    FILETIME c, a, w;
    ASSERT_TRUE(GetFileTime(h, &c, &a, &w));
    EXPECT_EQ(platform::FileTimeValue(c), platform::FileTimeValue(created));
    EXPECT_EQ(platform::FileTimeValue(w), platform::FileTimeValue(written));
    CloseHandle(h);
    WIN32_FIND_DATAW fd;
    HANDLE s = FindFirstFileW(u"\\T.TXT", &fd);
    ASSERT_NE(s, INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::FileTimeValue(fd.ftLastWriteTime), platform::FileTimeValue(written));
    EXPECT_EQ(platform::FileTimeValue(fd.ftCreationTime), platform::FileTimeValue(created));
    FindClose(s);

    h = CreateFileW(u"\\t.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // Changing times needs write access, just like changing the content.
    EXPECT_FALSE(SetFileTime(h, nullptr, nullptr, &written));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(h);
}

TEST_F(Files, DeleteMoveAndCopy) {
    Put("a.txt", "AAA");
    Put("b.txt", "BBB");
    // B.TXT is b.txt on disk. A plain Linux rename would replace a file of the same name without
    // asking, so the target has to be looked up first, regardless of case.
    EXPECT_FALSE(MoveFileW(u"\\a.txt", u"\\B.TXT"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(MoveFileW(u"\\none", u"\\c.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(MoveFileW(u"\\a.txt", u"\\no\\c.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // A new spelling of the same name renames it.
    ASSERT_TRUE(MoveFileW(u"\\a.txt", u"\\A.TXT"));
    // The lookup of the target finds the source itself here, which must not count as a name
    // already taken.
    EXPECT_TRUE(Exists("A.TXT"));
    EXPECT_FALSE(Exists("a.txt"));
    ASSERT_TRUE(MoveFileW(u"\\a.txt", u"\\My Documents\\moved.txt"));
    EXPECT_EQ(Get("My Documents/moved.txt"), "AAA");
    // Folders move with their contents, but not into themselves.
    Put("Tree/sub/f", "f");
    ASSERT_TRUE(MoveFileW(u"\\tree", u"\\Windows\\Tree2"));
    EXPECT_EQ(Get("Windows/Tree2/sub/f"), "f");
    // The target lies below the source, so the move would cut the folder off from the tree.
    EXPECT_FALSE(MoveFileW(u"\\Windows\\Tree2", u"\\Windows\\Tree2\\sub\\x"));

    // TRUE means that an existing target is an error. Copying reports ERROR_FILE_EXISTS where
    // moving reports ERROR_ALREADY_EXISTS.
    EXPECT_FALSE(CopyFileW(u"\\b.txt", u"\\My Documents\\MOVED.txt", TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(Get("My Documents/moved.txt"), "AAA");
    // Overwriting goes into the existing file, which keeps its spelling "moved.txt" on disk.
    ASSERT_TRUE(CopyFileW(u"\\b.txt", u"\\My Documents\\MOVED.txt", FALSE));
    EXPECT_EQ(Get("My Documents/moved.txt"), "BBB");
    ASSERT_TRUE(SetFileAttributesW(u"\\b.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    // The copy takes over the attributes. Read-only must not get in the way of writing its
    // content, so "BBB" has to arrive as well.
    ASSERT_TRUE(CopyFileW(u"\\b.txt", u"\\c.txt", TRUE));
    EXPECT_EQ(Get("c.txt"), "BBB");
    EXPECT_EQ(GetFileAttributesW(u"\\c.txt"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_FALSE(CopyFileW(u"\\My Documents\\moved.txt", u"\\c.txt", FALSE));  // onto a read-only file
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(CopyFileW(u"\\none", u"\\d.txt", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    EXPECT_FALSE(DeleteFileW(u"\\Windows"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileW(u"\\none"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(DeleteFileW(u"\\My Documents\\Moved.TXT"));
    EXPECT_FALSE(Exists("My Documents/moved.txt"));
}

// Folder names follow the same rules as file names. Only the last part of a path is created, and
// only an empty folder can be removed.
TEST_F(Files, Folders) {
    EXPECT_TRUE(CreateDirectoryW(u"\\My Documents\\Album", nullptr));
    // Linux would gladly make a second folder in other letters, so the existing one has to be
    // found first.
    EXPECT_FALSE(CreateDirectoryW(u"\\my documents\\ALBUM", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(CreateDirectoryW(u"\\No\\Album", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    Put("My Documents/Album/x", "x");
    EXPECT_FALSE(RemoveDirectoryW(u"\\My Documents\\Album"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    EXPECT_FALSE(RemoveDirectoryW(u"\\My Documents\\Album\\x"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_TRUE(DeleteFileW(u"\\My Documents\\Album\\X"));
    EXPECT_TRUE(RemoveDirectoryW(u"\\My Documents\\album"));
    EXPECT_FALSE(Exists("My Documents/Album"));
    // The root can be listed and queried but not removed.
    EXPECT_FALSE(RemoveDirectoryW(u"\\"));
}

// A card is a folder in the root that behaves as a separate volume, with its own size and free
// space.
TEST_F(Files, StorageCardsAreVolumesOfTheirOwn) {
    platform::SetStorageCards({u"Storage Card"});
    // The temporary bit together with the directory bit is how Windows CE marks a storage card, so
    // queries and searches must both report it.
    EXPECT_EQ(GetFileAttributesW(u"\\storage card"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY);
    EXPECT_TRUE(std::filesystem::is_directory(L("Storage Card")));
    WIN32_FIND_DATAW fd;
    HANDLE s = FindFirstFileW(u"\\Storage*", &fd);
    ASSERT_NE(s, INVALID_HANDLE_VALUE);
    EXPECT_EQ(fd.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY);
    FindClose(s);

    Put("My Documents/p.jpg", "p");
    // Both folders lie in the same Linux tree, where a rename could work; the refusal comes from
    // the two paths being on different volumes. Copying is the way across.
    EXPECT_FALSE(MoveFileW(u"\\My Documents\\p.jpg", u"\\Storage Card\\p.jpg"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SAME_DEVICE));
    EXPECT_TRUE(CopyFileW(u"\\My Documents\\p.jpg", u"\\Storage Card\\p.jpg", TRUE));
    EXPECT_FALSE(RemoveDirectoryW(u"\\Storage Card"));

    // Any path on the card selects its volume, even one that does not exist. Of 1000 bytes 10 are
    // free from now on, and p.jpg, copied before, is not taken off that number.
    platform::SetVolumeSize(u"\\Storage Card\\anything", 1000, 10);
    ULARGE_INTEGER avail, total, free;
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\Storage Card\\", &avail, &total, &free));
    EXPECT_EQ(total.QuadPart, 1000u);
    EXPECT_EQ(free.QuadPart, 10u);
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\My Documents", &avail, &total, &free));
    EXPECT_GT(total.QuadPart, 1000u);

    // Writes that do not fit fail with the disk full; space comes back on delete.
    HANDLE h = CreateFileW(u"\\Storage Card\\big", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD n = 0;
    // The first 8 bytes leave 2 of the 10 free. The second write needs 8, so it fails as a whole,
    // with n at 0 and no 2 bytes written.
    EXPECT_TRUE(WriteFile(h, "12345678", 8, &n, nullptr));
    EXPECT_FALSE(WriteFile(h, "12345678", 8, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(n, 0u);
    CloseHandle(h);
    EXPECT_FALSE(CopyFileW(u"\\Storage Card\\big", u"\\Storage Card\\big2", TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    // The copy needs 8 bytes and 2 are free; a failed copy must not leave a partial target.
    EXPECT_FALSE(Exists("Storage Card/big2"));
    EXPECT_TRUE(DeleteFileW(u"\\Storage Card\\big"));
    // Deleting the file gives its 8 bytes back to the 2 left, which makes 10 again.
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\Storage Card", &avail, &total, &free));
    EXPECT_EQ(free.QuadPart, 10u);
}

// A fault names a set of operations, a path, the error to report and optionally how many attempts
// it hits. Without a count it stays until ClearFileFaults.
TEST_F(Files, InjectedFaultsRefuseOperations) {
    Put("My Documents/locked.jpg", "x");
    // The path is given in other letters than the file on disk and still has to match. The count
    // of 1 is used up by the first open.
    platform::InjectFileFault(platform::kFileOpenRead | platform::kFileOpenWrite, u"\\My Documents\\LOCKED.jpg",
                              ERROR_SHARING_VIOLATION, 1);
    EXPECT_EQ(CreateFileW(u"\\My Documents\\locked.jpg", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    HANDLE h = CreateFileW(u"\\My Documents\\locked.jpg", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);  // the fault was for one attempt
    CloseHandle(h);

    // A folder's fault covers everything below it, until cleared.
    platform::InjectFileFault(platform::kFileDelete | platform::kFileWrite, u"\\My Documents", ERROR_WRITE_PROTECT);
    EXPECT_FALSE(DeleteFileW(u"\\My Documents\\locked.jpg"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_PROTECT));
    EXPECT_FALSE(DeleteFileW(u"\\My Documents\\locked.jpg"));
    // This name begins with the text of the faulted folder but is not inside it, so the match has
    // to end at a path separator.
    Put("My Documentsx", "x");
    EXPECT_TRUE(DeleteFileW(u"\\My Documentsx"));
    // Creating a file for writing is not part of the fault, which covers only deletes and writes.
    // The open succeeds and the error appears with WriteFile.
    h = CreateFileW(u"\\My Documents\\new", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_PROTECT));
    CloseHandle(h);
    platform::ClearFileFaults();
    EXPECT_TRUE(DeleteFileW(u"\\My Documents\\locked.jpg"));

    // With null as the path the fault is not tied to one place in the tree.
    platform::InjectFileFault(platform::kFileAnyOperation, nullptr, ERROR_DISK_FULL);
    EXPECT_FALSE(CreateDirectoryW(u"\\x", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
}

// Compares known folder ids with their device paths, then changes one of them, and ends with the
// temporary path.
TEST_F(Files, SpecialFoldersAndTemporaryPath) {
    // WCHAR is a 16-bit character here, which is why the buffer can be turned into a
    // std::u16string directly.
    WCHAR path[MAX_PATH];
    const struct {
        int id;
        const char16_t* path;
    } cases[] = {
        {CSIDL_PERSONAL, u"\\My Documents"},       {CSIDL_PROGRAM_FILES, u"\\Program Files"},
        {CSIDL_WINDOWS, u"\\Windows"},             {CSIDL_APPDATA, u"\\Application Data"},
        {CSIDL_STARTUP, u"\\Windows\\StartUp"},    {CSIDL_PROGRAMS, u"\\Windows\\Start Menu\\Programs"},
        {CSIDL_STARTMENU, u"\\Windows\\Start Menu"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, path, c.id, FALSE)) << c.id;
        EXPECT_EQ(std::u16string(path), c.path);
        // These folders have to exist already, as the call above was told not to create them.
        EXPECT_EQ(GetFileAttributesW(path), FILE_ATTRIBUTE_DIRECTORY);
    }
    // My Pictures is only answered once it exists, or when asked to create it.
    EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, CSIDL_MYPICTURES, FALSE));
    ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, path, CSIDL_MYPICTURES, TRUE));
    EXPECT_EQ(std::u16string(path), u"\\My Documents\\My Pictures");
    EXPECT_TRUE(std::filesystem::is_directory(L("My Documents/My Pictures")));
    // There is no folder for this id, so asking for creation does not help.
    EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, CSIDL_NETWORK, TRUE));

    // Null takes the folder away, and the call then fails even with creation requested.
    platform::SetSpecialFolderPath(CSIDL_PERSONAL, nullptr);
    EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, CSIDL_PERSONAL, TRUE));
    platform::SetSpecialFolderPath(CSIDL_PERSONAL, u"\\Storage\\Docs");
    ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, path, CSIDL_PERSONAL, TRUE));
    // Neither Storage nor Docs was made by this test, so creation has to cover parent folders too,
    // unlike CreateDirectoryW.
    EXPECT_TRUE(std::filesystem::is_directory(L("Storage/Docs")));

    // On success the result is the length without the null: "\Temp\" has 6 characters. If the
    // buffer is too small, as with 3 below, it is the size needed including the null, 7.
    EXPECT_EQ(GetTempPathW(MAX_PATH, path), 6u);
    EXPECT_EQ(std::u16string(path), u"\\Temp\\");
    EXPECT_EQ(GetTempPathW(3, path), 7u);
}

}  // namespace

namespace {

// The names without the W reach the same calls.
TEST_F(Files, NamesWithoutTheWideSuffix) {
    // The calls form a chain: the file is created, copied, and the copy is moved and deleted, so a
    // name that reached the wrong call would break a later step.
    HANDLE h = CreateFile(u"\\plain.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_EQ(GetFileAttributes(u"\\PLAIN.TXT"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(CopyFile(u"\\plain.txt", u"\\copy.txt", TRUE));
    EXPECT_TRUE(MoveFile(u"\\copy.txt", u"\\moved.txt"));
    EXPECT_TRUE(DeleteFile(u"\\moved.txt"));
    EXPECT_TRUE(CreateDirectory(u"\\Dir", nullptr));
    EXPECT_TRUE(RemoveDirectory(u"\\Dir"));
}

}  // namespace
