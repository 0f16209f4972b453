/*
 * Checks searches by pattern over a device tree kept on Linux. FindAll runs a whole search and
 * returns the names, which the tests compare as ordered lists, so the order of the results counts
 * as well as the matches.
 */
#include <vector>

#include "DeviceFixture.h"

namespace {

using Find = DeviceTest;

// Returns the names in the order the search gives them. If the first call finds nothing, its error
// goes to the caller; otherwise the loop must end with ERROR_NO_MORE_FILES and error becomes 0.
std::vector<std::string> FindAll(const char16_t* pattern, DWORD* error = nullptr) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW fd;
    HANDLE s = FindFirstFileW(pattern, &fd);
    if (s == INVALID_HANDLE_VALUE) {
        if (error) *error = GetLastError();
        return names;
    }
    do names.push_back(platform::ToUtf8(fd.cFileName));
    while (FindNextFileW(s, &fd));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(s));
    if (error) *error = 0;
    return names;
}

TEST_F(Find, WildcardsMatchRegardlessOfCase) {
    for (const char* n : {"a.JPG", "b.jpg", "c.jpeg", "README", "ab.txt", "x.jpg.bak"}) Put("Pics/" + std::string(n), n);
    std::filesystem::create_directories(L("Pics/Sub"));
    using V = std::vector<std::string>;
    // The lists are sorted regardless of case, README before Sub. "*.*" and "readme.*" also match
    // README, which has no dot, while "a?.*" skips a.JPG because "?" needs a character before the
    // dot.
    const struct {
        const char16_t* pattern;
        V names;
    } cases[] = {
        {u"\\pics\\*.jpg", V{"a.JPG", "b.jpg"}},
        {u"\\PICS\\*", V{"a.JPG", "ab.txt", "b.jpg", "c.jpeg", "README", "Sub", "x.jpg.bak"}},
        {u"\\Pics\\*.*", V{"a.JPG", "ab.txt", "b.jpg", "c.jpeg", "README", "Sub", "x.jpg.bak"}},
        {u"\\Pics\\?.jp*", V{"a.JPG", "b.jpg", "c.jpeg", "x.jpg.bak"}},
        {u"\\Pics\\a?.*", V{"ab.txt"}},
        {u"\\Pics\\readme.*", V{"README"}},
        {u"\\Pics\\*jpg*", V{"a.JPG", "b.jpg", "x.jpg.bak"}},
        {u"\\Pics\\B.JPG", V{"b.jpg"}},
        {u"\\Pics\\sub", V{"Sub"}},
    };
    for (const auto& c : cases) EXPECT_EQ(FindAll(c.pattern), c.names) << platform::ToUtf8(c.pattern);

    DWORD error = 0;
    EXPECT_TRUE(FindAll(u"\\Pics\\*.gif", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(FindAll(u"\\Nowhere\\*", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(Find, RecordsCarryAttributesAndSizes) {
    Put("F/data.bin", std::string(300, 'd'));
    std::filesystem::create_directories(L("F/Folder"));
    ASSERT_TRUE(SetFileAttributesW(u"\\F\\data.bin", FILE_ATTRIBUTE_HIDDEN));
    // The name takes 260 times 2 bytes, 520, which leaves 40 for the fields before it.
    static_assert(sizeof(WIN32_FIND_DATAW) == 560);
    WIN32_FIND_DATAW fd;
    HANDLE s = FindFirstFileW(u"\\F\\*", &fd);
    ASSERT_NE(s, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(fd.cFileName), u"data.bin");
    EXPECT_EQ(fd.dwFileAttributes, FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(fd.nFileSizeLow, 300u);
    ASSERT_TRUE(FindNextFileW(s, &fd));
    EXPECT_EQ(std::u16string(fd.cFileName), u"Folder");
    EXPECT_EQ(fd.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    // Only two entries come back, so "." and ".." are not reported.
    EXPECT_FALSE(FindNextFileW(s, &fd));
    EXPECT_TRUE(FindClose(s));
    EXPECT_FALSE(FindClose(s));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Find, TheRootListsTheStandardFoldersOnly) {
    // This file exists in the root on Linux but must stay out of the listing.
    Put(".registry", "x");
    EXPECT_EQ(FindAll(u"\\*"), (std::vector<std::string>{"Application Data", "My Documents", "Program Files", "Temp",
                                                          "Windows"}));
}

}  // namespace
