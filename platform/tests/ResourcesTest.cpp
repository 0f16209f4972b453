/*
 * Checks the resource calls of the Windows API as the platform library answers them: strings,
 * system message texts and binary data. Strings come either from the program itself, asked for
 * with a null instance, or from a language module that is encoded, parsed and attached to a
 * handle. Malformed modules are built by hand or by patching a valid one, and parsing must refuse
 * them. The binary data comes from a static table below, registered before the tests run.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/modules.h"
#include "platform/resources.h"
#include "platform/wstring.h"

namespace {

// The capacity must not exceed the 512 characters of the buffer. The returned count must equal the
// length up to the terminating zero, so a character beyond the 16-bit range counts as two.
std::u16string Load(HINSTANCE instance, UINT id, int capacity = 256) {
    WCHAR buffer[512];
    // With this mark in place, a call that writes nothing cannot pass for one that stored an empty
    // string.
    buffer[0] = u'?';
    const int n = LoadStringW(instance, id, buffer, capacity);
    EXPECT_EQ(n, static_cast<int>(wcslen(buffer)));
    return buffer;
}

TEST(Resources, CompiledStringsOfTheProgram) {
    EXPECT_EQ(Load(nullptr, 100), u"Plain text");
    EXPECT_EQ(Load(nullptr, 101), u"Line one\nLine two with \"quotes\" and a \\ backslash");
    EXPECT_EQ(Load(nullptr, 102), u"Umlauts \u00e4\u00f6\u00fc, a tab\tand a continuation; beyond the plane: \U0001F600");
    EXPECT_EQ(Load(nullptr, 104), u"Hex id 104");
    // A missing string and an empty one both answer 0 with an empty buffer.
    EXPECT_EQ(Load(nullptr, 103), u"");
    EXPECT_EQ(Load(nullptr, 999), u"");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST(Resources, BufferLimitsAndReadOnlyPointer) {
    // The capacity includes the terminating zero: 6 leaves room for the five characters of
    // "Plain", and 1 for the zero alone.
    EXPECT_EQ(Load(nullptr, 100, 6), u"Plain");
    EXPECT_EQ(Load(nullptr, 100, 1), u"");
    const WCHAR* text = nullptr;
    // A capacity of 0 makes the call store a pointer to the text instead of copying it. No
    // terminating zero is promised there, so the returned 10 has to serve as the length.
    EXPECT_EQ(LoadStringW(nullptr, 100, reinterpret_cast<LPWSTR>(&text), 0), 10);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text, 10), u"Plain text");
}

TEST(Resources, LanguageModuleRoundTripAndAttach) {
    // The ids are out of order and 100 occurs twice. The later text wins and the empty one still
    // counts, which leaves three entries: 100, 200 and 300.
    std::vector<std::pair<UINT, std::u16string>> strings = {
        {300, u"Dritter"}, {100, u"Klartext"}, {200, u""}, {100, u"Klartext neu"}};
    const std::vector<BYTE> bytes = platform::EncodeLanguageModule(0x0407, strings);
    auto module = platform::LanguageModule::Parse(bytes.data(), bytes.size());
    ASSERT_TRUE(module);
    EXPECT_EQ(module->Language(), 0x0407);
    EXPECT_EQ(module->Count(), 3u);
    UINT length = 99;
    ASSERT_NE(module->Find(100, &length), nullptr);
    // Arguments may be evaluated in any order, so length could be read before this call fills it.
    // The lookup above has already set it to 12.
    EXPECT_EQ(std::u16string(module->Find(100, &length), length), u"Klartext neu");
    EXPECT_EQ(module->Find(150, &length), nullptr);

    HMODULE handle = reinterpret_cast<HMODULE>(0x5150);
    platform::AttachModuleStrings(handle, module);
    EXPECT_EQ(Load(handle, 300), u"Dritter");
    // Exactly one lookup: a string the module lacks is not taken from the program.
    EXPECT_EQ(Load(handle, 101), u"");
    platform::DetachModuleStrings(handle);
}

TEST(Resources, HostileModuleBytesAreRefused) {
    const std::vector<BYTE> good = platform::EncodeLanguageModule(0x0407, {{1, u"abc"}, {2, u"de"}});
    ASSERT_TRUE(platform::LanguageModule::Parse(good.data(), good.size()));
    EXPECT_FALSE(platform::LanguageModule::Parse(nullptr, 0));
    for (size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_FALSE(platform::LanguageModule::Parse(good.data(), cut)) << cut;

    // Overwrites four bytes, low byte first, in a fresh copy, so each case differs from the valid
    // module in one field. The count stands at 12; the entries start at 16 and take 12 bytes each:
    // id, text offset, text length.
    auto patched = [&](size_t at, uint32_t value) {
        std::vector<BYTE> b = good;
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(value >> (8 * i));
        return platform::LanguageModule::Parse(b.data(), b.size());
    };
    EXPECT_FALSE(patched(0, 0x4C494146));            // magic
    EXPECT_FALSE(patched(12, 0x40000000));           // count far beyond the file
    EXPECT_FALSE(patched(16 + 4, 0xFFFFFFF0));       // text offset beyond the file
    // Lengths count two-byte characters. Doubled, this one is 0xFFFFFFFE bytes, which wraps in 32
    // bits as soon as an offset of 2 or more is added.
    EXPECT_FALSE(patched(16 + 8, 0x7FFFFFFF));       // text length beyond the file
    // The second id becomes 1 like the first, so equal ids are refused as well.
    EXPECT_FALSE(patched(16 + 12, 1));               // ids not ascending
}

// Many entries naming one long text would make the loader copy it once per
// entry: 16,000 entries over a 100,000-character text ask for 3.2 GB.
TEST(Resources, ModuleEntriesSharingOneTextAreRefused) {
    const uint32_t count = 16000, length = 100000;
    std::vector<BYTE> b = {'S', 'U', 'I', 'T', 'E', 'M', 'U', 'I', 1, 0, 0x07, 0x04};
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i))); };
    put32(count);
    // The text follows the table at 16 + 12 * 16000 = 192016. Ids ascend and every offset and
    // length lies inside the data, so the sharing is the only ground for refusal.
    const uint32_t text = 16 + 12 * count;
    for (uint32_t id = 1; id <= count; ++id) { put32(id); put32(text); put32(length); }
    b.resize(b.size() + 2 * length, 'a');
    EXPECT_FALSE(platform::LanguageModule::Parse(b.data(), b.size()));
    // Two entries each with their own text, as the writer makes them, still load.
    const std::vector<BYTE> good = platform::EncodeLanguageModule(0x0407, {{1, std::u16string(5000, u'x')}, {2, u"y"}});
    auto module = platform::LanguageModule::Parse(good.data(), good.size());
    ASSERT_TRUE(module);
    UINT n = 0;
    ASSERT_NE(module->Find(1, &n), nullptr);
    EXPECT_EQ(n, 5000u);
}

TEST(Resources, SystemMessageTexts) {
    WCHAR buffer[256];
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    struct { DWORD code; const char16_t* text; } cases[] = {
        {2, u"The system cannot find the file specified."},
        {3, u"The system cannot find the path specified."},
        {5, u"Access is denied."},
        {112, u"There is not enough space on the disk."},
    };
    for (auto& c : cases) {
        EXPECT_EQ(FormatMessageW(flags, nullptr, c.code, 0, buffer, 256, nullptr), wcslen(c.text));
        EXPECT_EQ(std::u16string(buffer), c.text);
    }
    EXPECT_EQ(FormatMessageW(flags, nullptr, 0x7777, 0, buffer, 256, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
    // Unlike LoadStringW, which cuts the text to fit, a buffer that is too small makes this call
    // fail.
    EXPECT_EQ(FormatMessageW(flags, nullptr, 2, 0, buffer, 5, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

const unsigned char kPicture[] = {1, 2, 3, 4, 5};
const char kNamed[] = "named";
// Each row gives type, name, data and size; type and name may each be a text or an id. The 5
// leaves out the terminating zero of kNamed.
const platform::DataResource kData[] = {
    {u"PNG", MAKEINTRESOURCEW(7), kPicture, sizeof kPicture},
    {u"PNG", MAKEINTRESOURCEW(8), kPicture, 0},
    {MAKEINTRESOURCEW(10), u"Notes", kNamed, 5},
};
const platform::DataResourceRegistration kDataRegistration(kData, 3);

TEST(Resources, CompiledDataByIdOrNameAndType) {
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(7), u"png");   // type texts ignore case
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(SizeofResource(nullptr, found), sizeof kPicture);
    HGLOBAL loaded = LoadResource(nullptr, found);
    ASSERT_NE(loaded, nullptr);
    // The locked pointer is the registered array itself, not a copy.
    EXPECT_EQ(LockResource(loaded), static_cast<const void*>(kPicture));
    HRSRC empty = FindResourceW(nullptr, MAKEINTRESOURCEW(8), u"PNG");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SizeofResource(nullptr, empty), 0u);

    HRSRC named = FindResourceW(nullptr, u"NOTES", MAKEINTRESOURCEW(10));
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(LockResource(LoadResource(nullptr, named))), 5), "named");

    // The error tells the two misses apart: here the type exists without that id, while below the
    // type itself is unknown.
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(9), u"PNG"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(7), u"GIF"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(7), MAKEINTRESOURCEW(10)), nullptr);   // an id is no text
    EXPECT_EQ(FindResourceW(nullptr, nullptr, u"PNG"), nullptr);
    EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
}

}  // namespace
