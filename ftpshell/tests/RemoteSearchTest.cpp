// The remote search: patterns, the date, age and size tests, the criteria in
// the registry, and walks of a vsftpd tree.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/ResourceStrings.h"
#include "ftpshell/explorer/FileShellHost.h"
#include "ftpshell/explorer/FtpFolder.h"
#include "ftpshell/explorer/FtpItems.h"
#include "ftpshell/explorer/FtpRootHandler.h"
#include "ftpshell/explorer/FtpSession.h"
#include "ftpshell/explorer/FtpSessionList.h"
#include "ftpshell/explorer/RemoteSearch.h"
#include "ftpshell/explorer/SearchCriteria.h"
#include "ftpshell/testing/FtpTestServer.h"
#include "ftpshell/testing/RecordingHost.h"
#include "ftpshell/testing/TestDevice.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/wstring.h"
#include "shell/ShellItemList.h"

using ftptesting::FtpTestServer;

namespace {

namespace fs = std::filesystem;

FILETIME Ticks(ULONGLONG v) { return platform::MakeFileTime(v); }

TEST(RemoteSearchPatterns, WildcardsMatchWithoutCase) {
    struct Case {
        std::u16string name, pattern;
        bool matches;
    };
    // Repeated text needs a matcher that returns to its last star: in mississippi the first "si"
    // is followed by s, not p, so the star of *sip*i has to take more until "sip" fits at position
    // 6, counted from 0.
    const std::vector<Case> cases = {
        {u"a.txt", u"*.TXT", true},     {u"notes.txt", u"*txt*", true},  {u"TXT", u"*txt*", true},
        {u"x.tx", u"*.txt", false},     {u"ab", u"a?", true},            {u"a", u"a?", false},
        {u"abc", u"a*b*c", true},       {u"abcbc", u"*bc", true},        {u"abcbd", u"*bc", false},
        {u"a.b.c", u"*.c", true},       {u"", u"*", true},               {u"abc", u"**c", true},
        {u"abc", u"?b?", true},         {u"abcd", u"?b?", false},        {u"mississippi", u"*sip*i", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RemoteSearch::MatchPattern(c.name.c_str(), c.pattern.c_str()), c.matches)
            << std::string(c.name.begin(), c.name.end()) << " / " << std::string(c.pattern.begin(), c.pattern.end());
    }
}

// Runs the text through BuildPatterns and unpacks the result: the patterns lie one after another,
// each closed by its own terminator, and an empty string ends the list. At most 259 characters of
// the text go in, since lstrcpynW counts the terminator in its 260.
std::vector<std::u16string> PatternList(const std::u16string& text) {
    SearchCriteria criteria;
    lstrcpynW(criteria.patterns, text.c_str(), 260);
    RemoteSearch search(&criteria, nullptr, nullptr);
    search.BuildPatterns();
    std::vector<std::u16string> list;
    const WCHAR* p = search.Patterns();
    size_t used = 0;
    for (; *p; p += wcslen(p) + 1) {
        list.push_back(p);
        used += wcslen(p) + 1;
    }
    EXPECT_LT(used, static_cast<size_t>(kPatternListChars));
    return list;
}

TEST(RemoteSearchPatterns, ListsAreBuiltFromTheSearchText) {
    using List = std::vector<std::u16string>;
    EXPECT_EQ(PatternList(u"txt"), List{u"*txt*"});
    EXPECT_EQ(PatternList(u"*.*;*.exe"), List{});        // the first matches everything
    EXPECT_EQ(PatternList(u"*"), List{});
    // Parts come out in lower case, the empty part between the two semicolons gives no pattern,
    // and a part without a wildcard is wrapped in stars: A becomes *a*, while B? just becomes b?.
    EXPECT_EQ(PatternList(u"A;;B?;*.Zip"), (List{u"*a*", u"b?", u"*.zip"}));
    // Here *.* comes second, so it stays as an ordinary pattern instead of emptying the list.
    EXPECT_EQ(PatternList(u"*.exe;*.*"), (List{u"*.exe", u"*.*"}));
    // Too long for the list: cut with room for the terminators, the rest dropped.
    const std::u16string part(100, u'q');
    // The text has 3 * 100 + 2 = 302 characters, of which PatternList passes on 259, so the third
    // part arrives with 259 - 202 = 57.
    const List cut = PatternList(part + u";" + part + u";" + part);
    ASSERT_EQ(cut.size(), 3u);
    EXPECT_EQ(cut[0], u"*" + part + u"*");
    EXPECT_EQ(cut[1], u"*" + part + u"*");
    // Each whole pattern takes 100 letters, two stars and a terminator, 103 characters; the third
    // gets what two of them leave, less its own terminator and the one that ends the list.
    EXPECT_EQ(cut[2].size(), static_cast<size_t>(kPatternListChars - 2 * 103 - 2));
}

TEST(RemoteSearchTests, SizeDateAndAgeTests) {
    SearchCriteria criteria;
    RemoteSearch search(&criteria, nullptr, nullptr);
    const FILETIME any = Ticks(133000000000000000ull);
    criteria.sizeTest = 1;
    criteria.size = 5;
    criteria.sizeUnit = kSizeKilobytes;
    struct Case {
        int operand;
        ULONGLONG size;
        bool passes;
    };
    // The limit is 5 * 1024 = 5120 bytes. Equal compares whole kilobytes, so 5120 to 6143 count as
    // 5 while 5119 is 4 and 6144 is 6; greater looks at the bytes, which is why 5121 already
    // passes.
    for (const Case& c : {Case{kSizeEqual, 5119, false}, Case{kSizeEqual, 5120, true}, Case{kSizeEqual, 6143, true},
                          Case{kSizeEqual, 6144, false}, Case{kSizeLess, 5119, true}, Case{kSizeLess, 5120, false},
                          Case{kSizeGreater, 5121, true}, Case{kSizeGreater, 5120, false}}) {
        criteria.sizeOperand = c.operand;
        EXPECT_EQ(search.PassesTests(any, c.size, true), c.passes) << c.operand << " " << c.size;
        EXPECT_TRUE(search.PassesTests(any, c.size, false));     // folders have no size test
    }
    criteria.sizeTest = 0;
    criteria.dateFrom = Ticks(100);
    criteria.dateTo = Ticks(200);
    EXPECT_TRUE(search.PassesTests(Ticks(100), 0, true));
    EXPECT_TRUE(search.PassesTests(Ticks(200), 0, true));
    EXPECT_FALSE(search.PassesTests(Ticks(201), 0, true));
    criteria.dateTo = Ticks(0);     // one end alone is no range
    EXPECT_TRUE(search.PassesTests(Ticks(201), 0, true));

    // Not older than 2 days: from local midnight two days ago.
    ftptesting::TestDevice device;
    criteria.age = 2;
    criteria.ageUnit = kAgeDays;
    SYSTEMTIME now;
    GetLocalTime(&now);
    // Ages in days count from the start of the local day, so the time of day is cleared before the
    // conversion to UTC. Two days are then 2 * 86400 seconds of 10,000,000 ticks each,
    // 1,728,000,000,000 ticks.
    now.wHour = now.wMinute = now.wSecond = now.wMilliseconds = 0;
    FILETIME local, utc;
    SystemTimeToFileTime(&now, &local);
    LocalFileTimeToFileTime(&local, &utc);
    EXPECT_EQ(platform::FileTimeValue(search.AgeLimit()), platform::FileTimeValue(utc) - 2 * 86400 * 10000000ull);
    // Hours count back from the current moment, not from midnight. The clock readings being
    // compared are taken at slightly different times, so the check allows 120 seconds around the 3
    // hours.
    criteria.ageUnit = kAgeHours;
    criteria.age = 3;
    FILETIME nowFile;
    GetSystemTimeAsFileTime(&nowFile);
    const ULONGLONG limit = platform::FileTimeValue(search.AgeLimit());
    EXPECT_NEAR(static_cast<double>(platform::FileTimeValue(nowFile) - limit), 3 * 3600 * 1e7, 120 * 1e7);
}

// The second argument of LoadSaveCriteria chooses the direction, 1 to store and 0 to load; a load
// that finds nothing returns 0 and leaves the defaults in place.
TEST(RemoteSearchCriteria, StoredValuesComeBackAndMissingOnesKeepDefaults) {
    ftptesting::TestDevice device;
    SearchCriteria fresh;
    EXPECT_EQ(LoadSaveCriteria(&fresh, 0), 0);      // nothing stored yet
    EXPECT_EQ(fresh.ageUnit, kAgeDays);
    EXPECT_EQ(std::u16string(fresh.patterns), u"*.*");
    SearchCriteria saved;
    saved.age = 9;
    saved.ageUnit = kAgeWeeks;
    saved.size = 12;
    saved.sizeOperand = kSizeLess;
    saved.sizeUnit = kSizeMegabytes;
    // Both dates need more than 32 bits and share the low half 0x23456789, so losing the high half
    // of a FILETIME in storage would show in the checks.
    saved.dateFrom = Ticks(0x123456789ull);
    saved.dateTo = Ticks(0x223456789ull);
    // Switched on here so that the 0 after loading proves the switch is not restored, although the
    // age and its unit are.
    saved.notOlderThan = 1;
    wcscpy(saved.patterns, u"*.jpg;*.gif");
    wcscpy(saved.startFolder, u"/pub/x");
    ASSERT_EQ(LoadSaveCriteria(&saved, 1), 1);
    SearchCriteria loaded;
    ASSERT_EQ(LoadSaveCriteria(&loaded, 0), 1);
    EXPECT_EQ(loaded.age, 9u);
    EXPECT_EQ(loaded.ageUnit, kAgeWeeks);
    EXPECT_EQ(loaded.size, 12u);
    EXPECT_EQ(loaded.sizeOperand, kSizeLess);
    EXPECT_EQ(loaded.sizeUnit, kSizeMegabytes);
    EXPECT_EQ(platform::FileTimeValue(loaded.dateFrom), 0x123456789ull);
    EXPECT_EQ(platform::FileTimeValue(loaded.dateTo), 0x223456789ull);
    EXPECT_EQ(loaded.notOlderThan, 0u);     // the tests start switched off
    EXPECT_EQ(std::u16string(loaded.patterns), u"*.jpg;*.gif");
    EXPECT_EQ(std::u16string(loaded.startFolder), u"/pub/x");
}

// Gathers the paths a search reports and can stop that search from within its own callback. The
// search takes the collector in its constructor, so the collector gets the address of a pointer
// that the test fills in afterwards.
class Collector : public SearchResults {
public:
    explicit Collector(RemoteSearch** search = nullptr, size_t stopAfter = 0) : m_search(search), m_stopAfter(stopAfter) {}
    void Found(ShellItem* item) override {
        found.insert(item->path);
        EXPECT_TRUE(item->typeFlags & kFtpTypeAbsolute);
        if (m_stopAfter && found.size() >= m_stopAfter && m_search && *m_search) (*m_search)->Stop();
    }
    std::set<std::u16string> found;

private:
    RemoteSearch** m_search;
    size_t m_stopAfter;
};

// Serves a small tree with vsftpd, stores a session for it in the registry and walks it from the
// session's root item. The item is made from the session, so it is created after it and freed
// before it. GoogleTest runs TearDown after a skip or a failed assertion in SetUp too, when m_item
// can still be null.
class RemoteSearchWalk : public ::testing::Test {
protected:
    void SetUp() override {
        if (!FtpTestServer::Available(FtpTestServer::Kind::Vsftpd)) GTEST_SKIP() << "vsftpd not installed";
        LoadLanguageModule(GetModuleHandleW(nullptr), u"Explorer", LANGUAGE_MODULE_NONE);
        ASSERT_TRUE(TheFileShellHost().Bind());
        m_server = std::make_unique<FtpTestServer>(FtpTestServer::Options{});
        ASSERT_TRUE(m_server->Started()) << m_server->Error();
        const std::string files = m_server->Files();
        // Sizes, ages and names serve the tests: report.TXT is the only file of 5 whole kilobytes
        // (5200 / 1024), old.txt the only one past a week, and txtfolder matches txt while the
        // file in it does not.
        Put(files + "/docs/a.txt", 5, 0);
        Put(files + "/docs/report.TXT", 5200, 0);
        Put(files + "/docs/sub/notes.txt", 100, 0);
        Put(files + "/docs/sub/old.txt", 100, 30);
        Put(files + "/photos/p.jpg", 10, 0);
        Put(files + "/txtfolder/inside.bin", 1, 0);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kFtpLocationsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        FtpSession saved(u"Local");
        wcscpy(saved.host, u"127.0.0.1");
        // The session's root is this folder, so pub/docs/a.txt on the server is found as
        // \Local\docs\a.txt and a start folder of / means pub itself.
        wcscpy(saved.remoteFolder, u"/pub");
        saved.port = m_server->Port();
        saved.security = kSessionSecurityNone;
        ASSERT_EQ(saved.Store(key, 1, nullptr), 1);
        RegCloseKey(key);
        BOOL created = 0;
        m_session = GetOrCreateSession(u"Local", &created);
        ASSERT_TRUE(m_session);
        // Store with 1 wrote the settings above; with 0 it reads them into the session, so a key
        // opened for reading is enough.
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kFtpLocationsKey, 0, KEY_READ, &key), ERROR_SUCCESS);
        ASSERT_EQ(m_session->Store(key, 0, nullptr), 1);
        RegCloseKey(key);
        m_item = CreateFtpItem(u"Local", m_session, nullptr);
        ASSERT_TRUE(m_item);
    }
    void TearDown() override {
        FreeFtpItem(m_item);
        FreeAllSessions();
        TheFileShellHost().Unbind();
        ResetLanguageForTests();
        // Whatever was taken through the host's allocator must be back by now, so a test that
        // makes items has to free them itself.
        EXPECT_EQ(m_host.allocator.live, 0);
    }
    // A file of the size, changed daysAgo days before now; folders open to the server.
    static void Put(const std::string& path, size_t size, int daysAgo) {
        // Climbs from the file's folder to the one just below pub. The first pass already creates
        // the whole chain; the later ones open each parent, as a closed docs would hide docs/sub.
        // has_filename ends the climb if no pub is met.
        for (fs::path p = fs::path(path).parent_path(); p.filename() != "pub" && p.has_filename(); p = p.parent_path()) {
            fs::create_directories(p);
            fs::permissions(p, fs::perms::all);
        }
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        // The temporary stream above is closed at the end of its statement, so no late write can
        // reset this time. The extra hour puts a file of 0 days 1 hour in the past; 30 days become
        // 721 hours.
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * daysAgo + 1));
    }
    std::set<std::u16string> Find(SearchCriteria& criteria) {
        Collector results;
        RemoteSearch search(&criteria, nullptr, &results);
        // The set drops repeated paths but the count does not, so the two differ if an item is
        // reported twice.
        const int count = search.Run(m_item);
        EXPECT_EQ(count, static_cast<int>(results.found.size()));
        return results.found;
    }

    ftptesting::TestDevice m_device;
    ftptesting::RecordingHost m_host;
    std::unique_ptr<FtpTestServer> m_server;
    FtpSession* m_session = nullptr;
    ShellItem* m_item = nullptr;
};

TEST_F(RemoteSearchWalk, PatternsAgeSizeAndStartFolderChooseTheResults) {
    using Set = std::set<std::u16string>;
    SearchCriteria criteria;
    wcscpy(criteria.startFolder, u"/");
    wcscpy(criteria.patterns, u"*.txt");
    EXPECT_EQ(Find(criteria), (Set{u"\\Local\\docs\\a.txt", u"\\Local\\docs\\report.TXT",
                                   u"\\Local\\docs\\sub\\notes.txt", u"\\Local\\docs\\sub\\old.txt"}));
    // A plain word matches anywhere in a name, folders too.
    wcscpy(criteria.patterns, u"txt");
    EXPECT_TRUE(Find(criteria).count(u"\\Local\\txtfolder"));
    // Not older than a week: the old file (and every folder, by its own date) stays out unless new.
    wcscpy(criteria.patterns, u"*.txt");
    criteria.notOlderThan = 1;
    criteria.age = 7;
    criteria.ageUnit = kAgeDays;
    EXPECT_EQ(Find(criteria), (Set{u"\\Local\\docs\\a.txt", u"\\Local\\docs\\report.TXT",
                                   u"\\Local\\docs\\sub\\notes.txt"}));
    criteria.notOlderThan = 0;
    // Size equal to 5 kBytes; folders never match a size test.
    wcscpy(criteria.patterns, u"*.*");
    criteria.sizeTest = 1;
    // The unit stays at its default, kilobytes: a.txt has exactly 5 bytes and is not found, while
    // the 5200 bytes of report.TXT make 5 whole kilobytes.
    criteria.size = 5;
    EXPECT_EQ(Find(criteria), (Set{u"\\Local\\docs\\report.TXT"}));
    criteria.sizeTest = 0;
    // From a subfolder.
    wcscpy(criteria.startFolder, u"/docs/sub");
    EXPECT_EQ(Find(criteria), (Set{u"\\Local\\docs\\sub\\notes.txt", u"\\Local\\docs\\sub\\old.txt"}));
}

TEST_F(RemoteSearchWalk, StopEndsTheWalk) {
    SearchCriteria criteria;
    wcscpy(criteria.startFolder, u"/");
    RemoteSearch* running = nullptr;
    Collector results(&running, 1);
    RemoteSearch search(&criteria, nullptr, &results);
    // Found reads this pointer during the walk; left null, the walk would run on and report the
    // whole tree, as the default pattern *.* matches everything.
    running = &search;
    EXPECT_EQ(search.Run(m_item), 1);
    EXPECT_TRUE(search.Stopped());
    EXPECT_FALSE(search.Searching());
}

TEST_F(RemoteSearchWalk, StartFolderComesFromTheTargetsPathInItsSession) {
    WCHAR start[260];
    ASSERT_TRUE(RemoteSearch::StartFolderOf(m_item, start, 260));
    EXPECT_EQ(std::u16string(start), u"/");
    const FtpEntry entry{kFtpEntryFields, FILE_ATTRIBUTE_DIRECTORY, 0, {}};
    ShellItem* docs = CreateChildItem(&entry, u"docs", m_item, nullptr);
    ShellItem* sub = CreateChildItem(&entry, u"sub", docs, nullptr);
    ASSERT_TRUE(RemoteSearch::StartFolderOf(sub, start, 260));
    EXPECT_EQ(std::u16string(start), u"/docs/sub");
    // An absolute item naming another session's path is not this session's.
    ShellItem* other = nullptr;
    ASSERT_EQ(FtpHandler()->MakePathItem(sub, &other), 0);
    SetFtpItemPath(other, u"\\Elsewhere\\docs");
    EXPECT_FALSE(RemoteSearch::StartFolderOf(other, start, 260));
    SetFtpItemPath(other, u"\\LOCAL\\docs");
    EXPECT_TRUE(RemoteSearch::StartFolderOf(other, start, 260));
    // The session name has to match as a whole path part, though without regard to case: Localhost
    // merely starts with Local.
    SetFtpItemPath(other, u"\\Localhost\\docs");
    EXPECT_FALSE(RemoteSearch::StartFolderOf(other, start, 260));
    for (ShellItem* item : {other, sub, docs}) FreeFtpItem(item);
}

}  // namespace
