// The shell's change notifications as a window receives them.
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "DeviceFixture.h"
#include "platform/shellnotify.h"
#include "platform/wstring.h"

namespace {

LRESULT CALLBACK PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

struct Seen {
    LONG event;
    std::u16string path;
    std::u16string second;
    ULONG size;
};

class ShellNotify : public DeviceTest {
protected:
    // Each test gets its own window of this class as the target for registrations. The base setup
    // runs first and the base teardown last, so the window lives entirely within the fixture's
    // device.
    void SetUp() override
    {
        DeviceTest::SetUp();
        WNDCLASSW wc{};
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = u"NotifyTarget";
        RegisterClassW(&wc);
        window = CreateWindowExW(0, u"NotifyTarget", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        // Registration ends first, then Collect(0, 0) takes and frees the records already queued,
        // while the window they were posted to still exists.
        SHChangeNotifyDeregister(window);
        Collect(0, 0);
        DestroyWindow(window);
        UnregisterClassW(u"NotifyTarget", nullptr);
        DeviceTest::TearDown();
    }
    // Takes the notifications that arrive within the wait (real time: they come from the kernel).
    std::vector<Seen> Collect(size_t wanted, int milliseconds = 5000)
    {
        std::vector<Seen> out;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            MSG m;
            // The filter names this one message at both ends of the range, so other messages of
            // the window stay in the queue.
            while (PeekMessageW(&m, window, WM_FILECHANGEINFO, WM_FILECHANGEINFO, PM_REMOVE)) {
                auto* n = reinterpret_cast<FILECHANGENOTIFY*>(m.lParam);
                // With SHCNF_PATH the two items point to path text. Both are copied into strings
                // here because the record is freed a few lines below; a missing second item
                // becomes an empty string.
                Seen s{n->fci.wEventId, reinterpret_cast<const WCHAR*>(n->fci.dwItem1),
                       n->fci.dwItem2 ? reinterpret_cast<const WCHAR*>(n->fci.dwItem2) : u"", n->fci.nFileSize};
                EXPECT_EQ(n->fci.cbSize, sizeof(FILECHANGEINFO));
                EXPECT_EQ(n->fci.uFlags, static_cast<ULONG>(SHCNF_PATH));
                SHChangeNotifyFree(n);
                out.push_back(s);
            }
            // The count is checked only after the queue has been emptied, so more records than
            // wanted can come back. With wanted 0 the count never ends the loop: Collect(0, 300)
            // runs its full wait, which is how a test shows that nothing arrives.
            if ((wanted && out.size() >= wanted) || std::chrono::steady_clock::now() > end) return out;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Collects until a notification of the event arrives (earlier ones of the
    // same file, such as the writes of a creation, may still come first);
    // answers it, or an empty record after the wait.
    Seen CollectUntil(LONG event)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
        while (std::chrono::steady_clock::now() < end) {
            // Short slices of 100 ms keep the overall five-second limit. Records of other events
            // are dropped, and so are those that follow the match in the same batch.
            for (const Seen& s : Collect(1, 100))
                if (s.event == event) return s;
        }
        // Event 0 equals neither of the events the tests look for, so a timeout shows up as a
        // failed comparison in the caller.
        return Seen{0, u"", u"", 0};
    }
    HWND window = nullptr;
};

// A record posted to a window that is destroyed before it takes it is freed
// with the window (the sanitizer build reports it as a leak otherwise).
TEST_F(ShellNotify, RecordsLeftForADestroyedWindowGoWithIt)
{
    std::filesystem::create_directories(L("My Documents"));
    HWND other = CreateWindowExW(0, u"NotifyTarget", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    SHCHANGENOTIFYENTRY entry{0x22017, const_cast<WCHAR*>(u"\\My Documents"), TRUE};
    ASSERT_TRUE(SHChangeNotifyRegister(other, &entry));
    std::ofstream(L("My Documents/left.txt")) << "x";
    MSG m;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool queued = false;
    // PM_NOREMOVE only looks: the record has to be still queued when its window is destroyed, or
    // the test would not reach the case it is about.
    while (!(queued = PeekMessageW(&m, other, WM_FILECHANGEINFO, WM_FILECHANGEINFO, PM_NOREMOVE)) &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(queued);
    SHChangeNotifyDeregister(other);
    DestroyWindow(other);
    // A null window means any window of this thread, so this finds the message wherever it might
    // have been left.
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_FILECHANGEINFO, WM_FILECHANGEINFO, PM_NOREMOVE));
}

TEST_F(ShellNotify, TheRegisteredFolderPostsItsChangesToTheWindow)
{
    EXPECT_EQ(WM_FILECHANGEINFO, 33025);
    std::filesystem::create_directories(L("My Documents/sub"));
    // TRUE in the last field takes in subfolders; the file used here lies in sub, one level below
    // the registered folder.
    SHCHANGENOTIFYENTRY entry{0x22017, const_cast<WCHAR*>(u"\\My Documents"), TRUE};
    ASSERT_TRUE(SHChangeNotifyRegister(window, &entry));
    Put("My Documents/sub/a.jpg", "12345");
    const Seen created = CollectUntil(SHCNE_CREATE);
    EXPECT_EQ(created.event, SHCNE_CREATE);
    EXPECT_EQ(created.path, u"\\My Documents\\sub\\a.jpg");

    // A rename arrives as one event with the old path first and the new path second. The size 5 is
    // that of the five bytes written above.
    ASSERT_TRUE(MoveFileW(u"\\My Documents\\sub\\a.jpg", u"\\My Documents\\sub\\b.jpg"));
    const Seen renamed = CollectUntil(SHCNE_RENAMEITEM);
    EXPECT_EQ(renamed.event, SHCNE_RENAMEITEM);
    EXPECT_EQ(renamed.path, u"\\My Documents\\sub\\a.jpg");
    EXPECT_EQ(renamed.second, u"\\My Documents\\sub\\b.jpg");
    EXPECT_EQ(renamed.size, 5u);
}

TEST_F(ShellNotify, MaskRecursionAndDeregistrationLimitWhatArrives)
{
    SHCHANGENOTIFYENTRY entry{SHCNE_DELETE, const_cast<WCHAR*>(u"\\My Documents"), FALSE};
    // Both files exist before the registration, so their creation cannot be among the
    // notifications.
    Put("My Documents/deep/x.jpg", "1");
    Put("My Documents/y.jpg", "1");
    ASSERT_TRUE(SHChangeNotifyRegister(window, &entry));
    // The two changes that must be ignored come before the one that must arrive. Collect(1)
    // returns with the first batch it sees, so a wrongly posted record would be expected in front
    // of y.jpg.
    ASSERT_TRUE(DeleteFileW(u"\\My Documents\\deep\\x.jpg"));   // below the folder: not recursive
    Put("My Documents/z.jpg", "1");                             // created: not in the mask
    ASSERT_TRUE(DeleteFileW(u"\\My Documents\\y.jpg"));
    auto got = Collect(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].event, SHCNE_DELETE);
    EXPECT_EQ(got[0].path, u"\\My Documents\\y.jpg");

    EXPECT_TRUE(SHChangeNotifyDeregister(window));
    // The first call removed the registration, so the second has nothing to remove and says so.
    EXPECT_FALSE(SHChangeNotifyDeregister(window));
    ASSERT_TRUE(DeleteFileW(u"\\My Documents\\z.jpg"));
    EXPECT_TRUE(Collect(0, 300).empty());

    SHCHANGENOTIFYENTRY missing{SHCNE_DELETE, const_cast<WCHAR*>(u"\\No Such Folder"), FALSE};
    EXPECT_FALSE(SHChangeNotifyRegister(window, &missing));
}

}  // namespace
