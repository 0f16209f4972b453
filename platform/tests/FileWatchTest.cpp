/*
 * Checks the folder watch by changing files and folders and comparing the events it reports with
 * the ones expected. In most steps a callback stores the events in a Recorder under its lock, and
 * WaitFor hands them to the test and empties the list. A step must therefore collect all its
 * events before the next change is made, or they would be counted with those of the next step.
 */
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "DeviceFixture.h"
#include "platform/filewatch.h"

namespace {

// Collects the changes a watch reports; waits (briefly, on real time, since
// the events come from the kernel) for the ones a test expects.
struct Recorder {
    std::mutex lock;
    std::condition_variable cv;
    std::vector<platform::FileChange> changes;

    // The callback keeps a pointer to this Recorder, so the Recorder must outlive the watch it is
    // given to.
    platform::FileChangeCallback Callback() {
        return [this](const platform::FileChange& c) {
            std::lock_guard<std::mutex> guard(lock);
            changes.push_back(c);
            cv.notify_all();
        };
    }
    std::vector<platform::FileChange> WaitFor(size_t count) {
        std::unique_lock<std::mutex> guard(lock);
        // The condition is tested before sleeping, so events that came earlier count. After five
        // seconds the wait ends anyway and whatever is there is returned; the size check in the
        // test then fails and prints the list.
        cv.wait_for(guard, std::chrono::seconds(5), [&] { return changes.size() >= count; });
        auto out = changes;
        changes.clear();
        return out;
    }
};

// Gives each change as its event code in hex and its path, with an arrow to the second path if
// there is one: a creation reads "2 \Temp\top.txt; ".
std::string Describe(const std::vector<platform::FileChange>& changes) {
    std::string out;
    for (const auto& c : changes) {
        char code[16];
        std::snprintf(code, sizeof code, "%x ", static_cast<unsigned>(c.event));
        out += code + platform::ToUtf8(c.path);
        if (!c.secondPath.empty()) out += " -> " + platform::ToUtf8(c.secondPath);
        out += "; ";
    }
    return out;
}

using FileWatch = DeviceTest;

TEST_F(FileWatch, ReportsTheShellsEventsWithDevicePaths) {
    Recorder rec;
    // The folder is named in lower case here, yet the paths reported below are expected with the
    // spelling \My Documents.
    const int id = platform::WatchFolder(u"\\my documents", true, SHCNE_ALLEVENTS, rec.Callback());
    ASSERT_GT(id, 0);

    HANDLE h = CreateFileW(u"\\My Documents\\a.jpg", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    DWORD n = 0;
    WriteFile(h, "x", 1, &n, nullptr);
    CloseHandle(h);
    auto got = rec.WaitFor(2);
    ASSERT_EQ(got.size(), 2u) << Describe(got);
    EXPECT_EQ(got[0].event, static_cast<DWORD>(SHCNE_CREATE));
    EXPECT_EQ(got[0].path, u"\\My Documents\\a.jpg");
    EXPECT_EQ(got[1].event, static_cast<DWORD>(SHCNE_UPDATEITEM));

    ASSERT_TRUE(MoveFileW(u"\\My Documents\\a.jpg", u"\\My Documents\\b.jpg"));
    got = rec.WaitFor(1);
    ASSERT_EQ(got.size(), 1u) << Describe(got);
    EXPECT_EQ(got[0].event, static_cast<DWORD>(SHCNE_RENAMEITEM));
    EXPECT_EQ(got[0].path, u"\\My Documents\\a.jpg");
    EXPECT_EQ(got[0].secondPath, u"\\My Documents\\b.jpg");

    // Folders, and files inside new folders (the watch covers the subtree).
    ASSERT_TRUE(CreateDirectoryW(u"\\My Documents\\Album", nullptr));
    got = rec.WaitFor(1);
    ASSERT_EQ(got.size(), 1u) << Describe(got);
    EXPECT_EQ(got[0].event, static_cast<DWORD>(SHCNE_MKDIR));
    EXPECT_EQ(got[0].attributes, FILE_ATTRIBUTE_DIRECTORY);
    ASSERT_TRUE(MoveFileW(u"\\My Documents\\b.jpg", u"\\My Documents\\Album\\b.jpg"));
    got = rec.WaitFor(1);
    ASSERT_EQ(got.size(), 1u) << Describe(got);
    EXPECT_EQ(got[0].event, static_cast<DWORD>(SHCNE_RENAMEITEM));
    EXPECT_EQ(got[0].secondPath, u"\\My Documents\\Album\\b.jpg");

    // Moved out of the watched folder: a deletion.
    ASSERT_TRUE(MoveFileW(u"\\My Documents\\Album\\b.jpg", u"\\Temp\\b.jpg"));
    got = rec.WaitFor(1);
    ASSERT_EQ(got.size(), 1u) << Describe(got);
    EXPECT_EQ(got[0].event, static_cast<DWORD>(SHCNE_DELETE));
    EXPECT_EQ(got[0].path, u"\\My Documents\\Album\\b.jpg");

    ASSERT_TRUE(RemoveDirectoryW(u"\\My Documents\\Album"));
    got = rec.WaitFor(1);
    ASSERT_EQ(got.size(), 1u) << Describe(got);
    EXPECT_EQ(got[0].event, static_cast<DWORD>(SHCNE_RMDIR));
    EXPECT_EQ(got[0].path, u"\\My Documents\\Album");

    platform::UnwatchFolder(id);
    CreateDirectoryW(u"\\My Documents\\After", nullptr);
    EXPECT_TRUE(rec.changes.empty());
}

TEST_F(FileWatch, TheMaskAndTheFolderLimitWhatIsReported) {
    Recorder rec;
    // The browser's mask: renames, creations, deletions, folder removal, item updates.
    const int id = platform::WatchFolder(u"\\Temp", false, 0x22017, rec.Callback());
    // 0x22017 lacks the bits 0x8 (SHCNE_MKDIR) and 0x800 (SHCNE_ATTRIBUTES), so making and hiding
    // Sub below must report nothing.
    ASSERT_GT(id, 0);
    ASSERT_TRUE(CreateDirectoryW(u"\\Temp\\Sub", nullptr));        // SHCNE_MKDIR: not asked for
    Put("Temp/Sub/deep.txt", "x");                                 // below the folder: not watched
    Put("My Documents/elsewhere.txt", "x");                        // outside
    ASSERT_TRUE(SetFileAttributesW(u"\\Temp\\Sub", FILE_ATTRIBUTE_HIDDEN));   // not asked for
    // The one change that should be reported comes last, so an event let through from the lines
    // above would stand in front of it and break the checks.
    Put("Temp/top.txt", "x");
    auto got = rec.WaitFor(2);
    ASSERT_EQ(got.size(), 2u) << Describe(got);
    EXPECT_EQ(got[0].event, static_cast<DWORD>(SHCNE_CREATE));
    EXPECT_EQ(got[0].path, u"\\Temp\\top.txt");
    EXPECT_EQ(got[1].event, static_cast<DWORD>(SHCNE_UPDATEITEM));
    platform::UnwatchFolder(id);

    EXPECT_EQ(platform::WatchFolder(u"\\Nowhere", false, SHCNE_ALLEVENTS, rec.Callback()), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FileWatch, AWatchCanEndFromItsOwnCallback) {
    std::mutex lock;
    std::condition_variable cv;
    int calls = 0;
    int id = 0;
    id = platform::WatchFolder(u"\\Temp", false, SHCNE_ALLEVENTS, [&](const platform::FileChange&) {
        std::lock_guard<std::mutex> guard(lock);
        ++calls;
        // This runs inside the callback, so it must not wait for that callback to finish. id is
        // already set, because the files are made only after WatchFolder has returned.
        platform::UnwatchFolder(id);
        cv.notify_all();
    });
    ASSERT_GT(id, 0);
    // Two new files would bring more than one event; the count stays at 1 because the first one
    // ends the watch.
    Put("Temp/one", "1");
    Put("Temp/two", "2");
    std::unique_lock<std::mutex> guard(lock);
    cv.wait_for(guard, std::chrono::seconds(5), [&] { return calls > 0; });
    EXPECT_EQ(calls, 1);
}

}  // namespace
