/*
 * Tests the registry calls against the text file .registry in the device's root directory. Most
 * tests change keys through the API, call ReloadRegistry to make the store start again from that
 * file, and then read back through the API or search the file's text. Others fork a second
 * process, block the temporary file or write a damaged file, to show how changes in memory and on
 * disk are brought together. Changes wait in memory until RegFlushKey, the background flush or the
 * close of the last open key, so a test that looks at the file first has to bring about one of
 * these.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "DeviceFixture.h"
#include "platform/registry.h"
#include "platform/registryflush.h"

namespace {

// Each test gets a device root from DeviceTest and a store reloaded at both ends, so keys held in
// memory do not pass from one test to the next.
class Registry : public DeviceTest {
protected:
    // The base class goes first: the reload is meant for the device root it prepares.
    void SetUp() override {
        DeviceTest::SetUp();
        platform::ReloadRegistry();
    }
    // The reverse order of SetUp: the store is reloaded before the base class takes its device
    // down.
    void TearDown() override {
        platform::ReloadRegistry();
        DeviceTest::TearDown();
    }
    // A failure is recorded with EXPECT, because ASSERT cannot be used in a function that returns
    // a value. The test then goes on with whatever handle the call left, so a failed creation
    // shows up in later calls as well.
    HKEY Create(HKEY root, const char16_t* path, DWORD* disposition = nullptr) {
        HKEY k = nullptr;
        EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &k, disposition), ERROR_SUCCESS);
        return k;
    }
    // The size is in bytes and includes the terminator: u"x" is stored as (1 + 1) * 2 = 4 bytes.
    static LONG SetString(HKEY k, const char16_t* name, const std::u16string& text) {
        return RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * 2));
    }
};

TEST_F(Registry, AValueSurvivesARestartOfTheStore) {
    HKEY k = Create(HKEY_LOCAL_MACHINE, u"Software\\Zuvex\\Marovel");
    ASSERT_EQ(SetString(k, u"Skin", u"Default.zpk"), ERROR_SUCCESS);
    DWORD lang = 0x409;
    ASSERT_EQ(RegSetValueExW(k, u"LangID", 0, REG_DWORD, reinterpret_cast<BYTE*>(&lang), 4), ERROR_SUCCESS);
    RegCloseKey(k);

    platform::ReloadRegistry();   // as a new program would find it

    // The path is spelled in another case than at creation. The lookup has to match it, while the
    // file keeps the spelling of the creation, as the search for the key line below shows.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\zuvex\\MAROVEL", 0, KEY_READ, &k), ERROR_SUCCESS);
    WCHAR text[32];
    DWORD type = 0, size = sizeof text;
    ASSERT_EQ(RegQueryValueExW(k, u"skin", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // "Default.zpk" is 11 units; with the terminator that makes 12 * 2 = 24 bytes.
    EXPECT_EQ(size, 24u);
    EXPECT_EQ(std::u16string(text), u"Default.zpk");
    DWORD got = 0;
    size = 4;
    ASSERT_EQ(RegQueryValueExW(k, u"LangID", nullptr, &type, reinterpret_cast<BYTE*>(&got), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(got, 0x409u);
    RegCloseKey(k);

    // The file is readable text.
    const std::string file = Get(".registry");
    EXPECT_NE(file.find("[HKEY_LOCAL_MACHINE\\Software\\Zuvex\\Marovel]"), std::string::npos) << file;
    EXPECT_NE(file.find("\"Skin\"=sz:\"Default.zpk\""), std::string::npos) << file;
    EXPECT_NE(file.find("\"LangID\"=dword:00000409"), std::string::npos) << file;
}

TEST_F(Registry, AFreshDeviceHoldsItsPowerAndDisplaySettings) {
    // Returns 12345 when the key cannot be opened or the value is absent, as the variable then
    // keeps its starting number. A zero would not do as the mark, since Mode is really 0.
    auto read = [](HKEY root, const char16_t* path, const char16_t* name) {
        HKEY k = nullptr;
        DWORD v = 12345, size = sizeof v;
        if (RegOpenKeyExW(root, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return v;
        RegQueryValueExW(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
        RegCloseKey(k);
        return v;
    };
    const char16_t* timeouts = u"SYSTEM\\CurrentControlSet\\Control\\Power\\Timeouts";
    EXPECT_EQ(read(HKEY_LOCAL_MACHINE, timeouts, u"BattSuspendTimeout"), 180u);
    EXPECT_EQ(read(HKEY_LOCAL_MACHINE, timeouts, u"ACSystemIdle"), 300u);
    EXPECT_EQ(read(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", u"BatteryTimeout"), 30u);
    EXPECT_EQ(read(HKEY_CURRENT_USER, u"ControlPanel\\ScreenSaver", u"Mode"), 0u);
    EXPECT_FALSE(Exists(".registry"));   // reading writes nothing

    // The first change keeps them, and a changed one stays changed.
    HKEY k = Create(HKEY_CURRENT_USER, u"ControlPanel\\Backlight");
    // This change makes the store write its first file. The settings nobody touched must go into
    // effect again after the reload, so 180 is checked beside the new 120.
    const DWORD longer = 120;
    ASSERT_EQ(RegSetValueExW(k, u"BatteryTimeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&longer), 4),
              ERROR_SUCCESS);
    RegCloseKey(k);
    platform::ReloadRegistry();
    EXPECT_EQ(read(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", u"BatteryTimeout"), 120u);
    EXPECT_EQ(read(HKEY_LOCAL_MACHINE, timeouts, u"BattSuspendTimeout"), 180u);
    HKEY t = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, timeouts, 0, KEY_ALL_ACCESS, &t), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(t, u"ACSuspend"), ERROR_SUCCESS);
    RegCloseKey(t);
    // Without this reload the check would show only that the value left memory. With it, the
    // built-in setting must not come back in place of the deleted one.
    platform::ReloadRegistry();
    EXPECT_EQ(read(HKEY_LOCAL_MACHINE, timeouts, u"ACSuspend"), 12345u);   // a deleted one stays deleted
}

TEST_F(Registry, NamesIgnoreCaseButKeepTrailingBlanks) {
    DWORD disposition = 0;
    HKEY a = Create(HKEY_LOCAL_MACHINE, u"Software\\ZUVEX", &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    HKEY b = Create(HKEY_LOCAL_MACHINE, u"Software\\Zuvex", &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    ASSERT_EQ(SetString(a, u"Name", u"plain"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(b, u"NAME ", u"blank"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(b, u"name", u"again"), ERROR_SUCCESS);   // the same value as "Name"

    // subKeys starts at 7 so that the expected 0 proves the call wrote it.
    DWORD values = 0, subKeys = 7;
    ASSERT_EQ(RegQueryInfoKeyW(a, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    // Three writes make two values: "name" replaces the data of "Name", while "NAME " with its
    // blank is a value of its own.
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(subKeys, 0u);
    // The handles a and b stay open across the reload and must still lead to their key afterwards.
    platform::ReloadRegistry();
    WCHAR name[16], data[16];
    DWORD nameLength = 16, size = sizeof data, type = 0;
    // Index 1 is the value created second, so the order has to survive the file. nameLength goes
    // in as the room in the buffer, 16 units, and comes back as the length without the terminator:
    // 5 for "NAME ".
    ASSERT_EQ(RegEnumValueW(a, 1, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"NAME ");
    EXPECT_EQ(nameLength, 5u);
    EXPECT_EQ(std::u16string(data), u"blank");
    // Both lengths were overwritten by the call before and must be set to the buffer sizes again.
    nameLength = 16;
    size = sizeof data;
    ASSERT_EQ(RegEnumValueW(a, 0, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
              ERROR_SUCCESS);
    // Overwriting through "name" changed the data but kept the first spelling and the first place
    // in the order.
    EXPECT_EQ(std::u16string(name), u"Name");
    EXPECT_EQ(std::u16string(data), u"again");
    nameLength = 16;
    EXPECT_EQ(RegEnumValueW(a, 2, name, &nameLength, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(a);
    RegCloseKey(b);
}

TEST_F(Registry, ValuesKeepTheirExactBytes) {
    HKEY k = Create(HKEY_CURRENT_USER, u"Types");
    const BYTE odd[] = {'A', 0, 'B'};                            // a string without its terminator, odd length
    // The literal adds a terminator of its own, which serves as the list's end: 3 + 1 + 3 + 1 + 1
    // = 9 units.
    const char16_t multi[] = u"one\0two\0";                      // two strings and the list's end
    // An empty string normally ends such a list, so a reader that stops there would lose the "b".
    // All 6 units, 12 bytes, have to come back.
    const char16_t badMulti[] = u"a\0\0b\0";                     // an empty string inside
    // Backslash, quotes and line break all need escaping in the text file; the search near the end
    // of the test shows the escaped form.
    const char16_t expand[] = u"%Temp%\\x \"q\"\n";
    const BYTE binary[] = {0, 1, 0xfe, 0xff};
    const BYTE twoBytes[] = {1, 2};
    // Sizes are bytes, and may disagree with what the type suggests: a REG_DWORD of 2 bytes is
    // kept as 2 bytes. u"default" with its terminator is 8 units, hence 16.
    struct {
        const char16_t* name;
        DWORD type;
        const BYTE* data;
        DWORD size;
    } cases[] = {
        {u"odd", REG_SZ, odd, 3},
        {u"multi", REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof multi},   // 9 units = 18 bytes
        {u"badmulti", REG_MULTI_SZ, reinterpret_cast<const BYTE*>(badMulti), sizeof badMulti},
        {u"expand", REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expand), sizeof expand},
        {u"binary", REG_BINARY, binary, 4},
        {u"empty", REG_BINARY, nullptr, 0},
        {u"shortdword", REG_DWORD, twoBytes, 2},
        {u"", REG_SZ, reinterpret_cast<const BYTE*>(u"default"), 16},
    };
    // All values are written before the single reload, so each comparison below is with data that
    // went through the file.
    for (const auto& c : cases) ASSERT_EQ(RegSetValueExW(k, c.name, 0, c.type, c.data, c.size), ERROR_SUCCESS);
    platform::ReloadRegistry();
    for (const auto& c : cases) {
        BYTE buf[64];
        DWORD type = 0, size = 0;
        SCOPED_TRACE(platform::ToUtf8(c.name));
        // Size query without a buffer.
        ASSERT_EQ(RegQueryValueExW(k, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(type, c.type);
        size = sizeof buf;
        ASSERT_EQ(RegQueryValueExW(k, c.name, nullptr, nullptr, buf, &size), ERROR_SUCCESS);
        ASSERT_EQ(size, c.size);
        // The "empty" case has a null data pointer, which memcmp must not be given even for a
        // length of zero.
        if (c.size) { EXPECT_EQ(std::memcmp(buf, c.data, c.size), 0); }
    }
    // Too small a buffer: ERROR_MORE_DATA, the needed size, nothing written.
    BYTE buf[8];
    // The pattern makes a partial copy visible. With 4 bytes offered for an 18-byte value, all 8
    // bytes must keep 0xAA while size becomes 18.
    std::memset(buf, 0xAA, sizeof buf);
    DWORD size = 4;
    EXPECT_EQ(RegQueryValueExW(k, u"multi", nullptr, nullptr, buf, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, static_cast<DWORD>(sizeof multi));
    for (BYTE b : buf) EXPECT_EQ(b, 0xAA);
    size = 4;
    EXPECT_EQ(RegQueryValueExW(k, u"missing", nullptr, nullptr, buf, &size), ERROR_FILE_NOT_FOUND);
    // The value was created as "binary", so deletion ignores case too; the second call finds
    // nothing left.
    EXPECT_EQ(RegDeleteValueW(k, u"BINARY"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(k, u"binary"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(k);

    const std::string file = Get(".registry");
    EXPECT_NE(file.find("\"multi\"=multi_sz:\"one\",\"two\""), std::string::npos) << file;
    EXPECT_NE(file.find("\"expand\"=expand_sz:\"%Temp%\\\\x \\\"q\\\"\\n\""), std::string::npos) << file;
    // Three bytes are no whole number of UTF-16 units, so this string is written as hex bytes,
    // with the type number 1 (REG_SZ) in brackets to restore its type.
    EXPECT_NE(file.find("\"odd\"=hex(1):41,00,42"), std::string::npos) << file;
}

TEST_F(Registry, KeysOpenCreateEnumerateAndDeleteAsTrees) {
    // The key does not exist either, so this also fixes the order of the checks: the missing
    // result pointer is reported before the lookup.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Nothing", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Nothing", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
    // One call creates every missing level of the path, here Tree, A and Deep; the enumeration of
    // Tree below relies on it.
    HKEY tree = Create(HKEY_LOCAL_MACHINE, u"Software\\Tree\\A\\Deep");
    HKEY b = Create(HKEY_LOCAL_MACHINE, u"Software\\Tree\\B");
    ASSERT_EQ(SetString(tree, u"v", u"x"), ERROR_SUCCESS);

    HKEY parent = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\tree", 0, KEY_READ, &parent), ERROR_SUCCESS);
    WCHAR name[8];
    DWORD length = 8;
    ASSERT_EQ(RegEnumKeyExW(parent, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"A");
    EXPECT_EQ(length, 1u);
    length = 8;
    ASSERT_EQ(RegEnumKeyExW(parent, 1, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"B");
    length = 8;
    EXPECT_EQ(RegEnumKeyExW(parent, 2, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    // One unit has room for the terminator alone; "A" needs two.
    length = 1;
    EXPECT_EQ(RegEnumKeyExW(parent, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

    // An empty subkey opens the key itself.
    HKEY same = nullptr;
    ASSERT_EQ(RegOpenKeyExW(parent, u"", 0, KEY_READ, &same), ERROR_SUCCESS);
    RegCloseKey(same);

    // Deleting a key removes everything below it; handles into it report that.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\TREE\\a"), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tree\\A\\Deep", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
    // The handle outlives its key: it was opened on Deep, which went away with A. Calls through it
    // fail with ERROR_KEY_DELETED, not ERROR_INVALID_HANDLE, until it is closed.
    EXPECT_EQ(SetString(tree, u"v", u"y"), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteKeyW(parent, u"A"), ERROR_FILE_NOT_FOUND);
    DWORD subKeys = 0;
    ASSERT_EQ(RegQueryInfoKeyW(parent, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // A is gone and B is left.
    EXPECT_EQ(subKeys, 1u);
    EXPECT_EQ(RegFlushKey(parent), ERROR_SUCCESS);
    // A handle to a deleted key still has to be closed, and just once: the second close finds no
    // such handle.
    EXPECT_EQ(RegCloseKey(tree), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(tree), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(b), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(parent), ERROR_SUCCESS);
    // A predefined root may be passed to RegCloseKey and reports success.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(Registry, ChangesFromAnotherProcessAreSeen) {
    HKEY k = Create(HKEY_LOCAL_MACHINE, u"Shared");
    ASSERT_EQ(SetString(k, u"Owner", u"parent"), ERROR_SUCCESS);
    ASSERT_EQ(RegFlushKey(k), ERROR_SUCCESS);   // handed over: in the file before the other program starts
    // fork copies the parent's memory, its registry store included, which is why the child begins
    // with a reload.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other program: its own fresh view of the same file.
        platform::ReloadRegistry();
        HKEY c = nullptr;
        LONG r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Shared", 0, nullptr, 0, KEY_WRITE, nullptr, &c, nullptr);
        const std::u16string text = u"child";
        // The steps hang on r, so the exit code is 0 if they all succeeded. The child uses no test
        // macros, as a failure recorded in its own memory would not reach the parent. The 12 bytes
        // are five letters and the terminator.
        if (r == ERROR_SUCCESS)
            r = RegSetValueExW(c, u"Owner", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), 12);
        if (r == ERROR_SUCCESS) r = RegFlushKey(c);   // _exit skips the flush at exit
        ::_exit(r == ERROR_SUCCESS ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    WCHAR text[16];
    DWORD size = sizeof text;
    // k was opened before the child ran and is not reopened; the query itself has to notice the
    // newer file.
    ASSERT_EQ(RegQueryValueExW(k, u"Owner", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(text), u"child");
    RegCloseKey(k);

    // An edit of the file by hand is read too.
    std::string file = Get(".registry");
    file += "[HKEY_CURRENT_USER\\Edited]\n\"n\"=dword:0000002a\n";
    Put(".registry.new", file);
    // Renaming puts the finished file in place in one step, so the store cannot meet a
    // half-written one.
    std::filesystem::rename(L(".registry.new"), L(".registry"));
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Edited", 0, KEY_READ, &k), ERROR_SUCCESS);
    DWORD n = 0;
    size = 4;
    ASSERT_EQ(RegQueryValueExW(k, u"N", nullptr, nullptr, reinterpret_cast<BYTE*>(&n), &size), ERROR_SUCCESS);
    // 0x2a is 42; the value was written as "n" and is asked for as "N".
    EXPECT_EQ(n, 42u);
    RegCloseKey(k);
}

// The file is written by the background flush, by RegFlushKey and by the last
// close; each wait here is on the flush itself.
TEST_F(Registry, ChangesReachTheFileByFlushCloseAndTheBackgroundFlush) {
    HKEY keep = Create(HKEY_LOCAL_MACHINE, u"Software\\Keep");   // so that closing k is no last close
    HKEY k = Create(HKEY_LOCAL_MACHINE, u"Software\\Flush");
    ASSERT_EQ(RegFlushKey(k), ERROR_SUCCESS);

    // Read before the change, so that a background flush finishing before the wait begins is still
    // counted.
    const uint64_t before = platform::RegistryFlushCount();
    ASSERT_EQ(SetString(k, u"Background", u"yes"), ERROR_SUCCESS);
    ASSERT_TRUE(platform::WaitForRegistryFlush(before));
    EXPECT_EQ(platform::PendingRegistryChanges(), 0u);
    EXPECT_NE(Get(".registry").find("\"Background\"=sz:\"yes\""), std::string::npos);

    // Here RegFlushKey does the writing itself, so the file can be searched as soon as it returns,
    // without a wait.
    ASSERT_EQ(SetString(k, u"Flushed", u"now"), ERROR_SUCCESS);
    ASSERT_EQ(RegFlushKey(k), ERROR_SUCCESS);
    EXPECT_EQ(platform::PendingRegistryChanges(), 0u);
    EXPECT_NE(Get(".registry").find("\"Flushed\"=sz:\"now\""), std::string::npos);

    ASSERT_EQ(SetString(k, u"Closed", u"last"), ERROR_SUCCESS);
    RegCloseKey(k);
    RegCloseKey(keep);   // the last open key: the change is in the file when it returns
    EXPECT_NE(Get(".registry").find("\"Closed\"=sz:\"last\""), std::string::npos);
    // A made-up handle is refused, although flushing concerns the whole file.
    EXPECT_EQ(RegFlushKey(reinterpret_cast<HKEY>(0x7)), ERROR_INVALID_HANDLE);
}

// Another program's flush is seen at this program's next call, and this
// program's changes not yet written are kept on top of it and written with it.
TEST_F(Registry, PendingChangesAreMadeAnewOnAnotherProgramsFile) {
    HKEY k = Create(HKEY_LOCAL_MACHINE, u"Shared");
    ASSERT_EQ(SetString(k, u"Theirs", u"old"), ERROR_SUCCESS);
    ASSERT_EQ(RegFlushKey(k), ERROR_SUCCESS);
    // Set after the flush and not flushed, so at the fork this change exists in the parent's
    // memory alone.
    ASSERT_EQ(SetString(k, u"Mine", u"pending"), ERROR_SUCCESS);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Drops the copy of the parent's pending change that came with the fork; otherwise the
        // check for "Mine" below would find it.
        platform::ReloadRegistry();
        HKEY c = nullptr;
        LONG r = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Shared", 0, KEY_WRITE, &c);
        WCHAR text[16];
        DWORD size = sizeof text;
        // The parent's pending change is not in the file yet.
        if (r == ERROR_SUCCESS && RegQueryValueExW(c, u"Mine", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) !=
                                      ERROR_FILE_NOT_FOUND)
            r = ERROR_INVALID_DATA;
        if (r == ERROR_SUCCESS) r = SetString(c, u"Theirs", u"new");
        if (r == ERROR_SUCCESS) r = RegFlushKey(c);
        ::_exit(r == ERROR_SUCCESS ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // "(none)" tells a missing value from an empty one when a comparison fails.
    auto read = [&](const char16_t* name) {
        WCHAR text[16] = {};
        DWORD size = sizeof text;
        return RegQueryValueExW(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS
                   ? std::u16string(text)
                   : std::u16string(u"(none)");
    };
    // The parent still had "old" in memory. This query takes up the child's file, and the next one
    // shows that doing so did not discard the pending "Mine".
    EXPECT_EQ(read(u"Theirs"), u"new");
    EXPECT_EQ(read(u"Mine"), u"pending");
    ASSERT_EQ(RegFlushKey(k), ERROR_SUCCESS);
    // Both values must be in the file: writing out the parent's earlier picture would have put
    // "old" back over the child's "new".
    const std::string file = Get(".registry");
    EXPECT_NE(file.find("\"Theirs\"=sz:\"new\""), std::string::npos) << file;
    EXPECT_NE(file.find("\"Mine\"=sz:\"pending\""), std::string::npos) << file;
    RegCloseKey(k);
}

// A flush that cannot write keeps the changes in memory and pending; the
// next flush writes them.
TEST_F(Registry, AFailedFlushKeepsTheChangesForTheNextOne) {
    HKEY k = Create(HKEY_LOCAL_MACHINE, u"Software\\Blocked");
    ASSERT_EQ(RegFlushKey(k), ERROR_SUCCESS);
    // A flush writes to this name first, with the process id at its end. A directory standing
    // there stops it, and the entry inside keeps that directory from being removed as an empty
    // one. If the naming changes, this test no longer blocks anything.
    const std::string blocker = L(".registry.tmp-" + std::to_string(::getpid()));
    std::filesystem::create_directories(blocker + "/x");   // the temporary file cannot be made
    ASSERT_EQ(SetString(k, u"v", u"kept"), ERROR_SUCCESS);
    EXPECT_EQ(RegFlushKey(k), ERROR_REGISTRY_IO_FAILED);
    // The one SetString is still counted after the failure, which is what lets the second flush
    // write it without another change.
    EXPECT_EQ(platform::PendingRegistryChanges(), 1u);
    EXPECT_EQ(Get(".registry").find("kept"), std::string::npos);
    std::filesystem::remove_all(blocker);
    EXPECT_EQ(RegFlushKey(k), ERROR_SUCCESS);
    EXPECT_NE(Get(".registry").find("\"v\"=sz:\"kept\""), std::string::npos);
    RegCloseKey(k);
}

TEST_F(Registry, ADamagedFileIsReportedAndKeptAside) {
    HKEY k = Create(HKEY_LOCAL_MACHINE, u"Software\\Zuvex");
    ASSERT_EQ(SetString(k, u"Skin", u"x"), ERROR_SUCCESS);
    // This closes the last open key, so the file is written by the time it is read below.
    RegCloseKey(k);
    std::string good = Get(".registry");
    // The added line opens a quote that never closes, so it cannot be read as a name and a value.
    Put(".registry", good + "\"broken=value\n");
    platform::ReloadRegistry();

    // The capture starts after the reload and before the open, because the file is read, and the
    // message printed, at the first call that needs it.
    testing::internal::CaptureStderr();
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Zuvex", 0, KEY_READ, &k), ERROR_REGISTRY_CORRUPT);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("damaged"), std::string::npos) << message;
    EXPECT_NE(message.find("line"), std::string::npos) << message;

    // The damaged file is kept under another name, not wiped.
    bool kept = false;
    // The name is matched by its beginning, as the test does not know what follows "damaged-". The
    // content must equal the damaged text byte for byte.
    for (const auto& e : std::filesystem::directory_iterator(m_root)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(".registry.damaged-", 0) == 0) {
            kept = true;
            EXPECT_EQ(Get(name), good + "\"broken=value\n");
        }
    }
    EXPECT_TRUE(kept);
    EXPECT_FALSE(Exists(".registry"));
    // Work goes on with an empty registry.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Zuvex", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
    k = Create(HKEY_LOCAL_MACHINE, u"Software\\Zuvex");
    // Again the last open key, so this close creates the new file.
    RegCloseKey(k);
    EXPECT_TRUE(Exists(".registry"));
}

// Depth is limited to 512 levels as on the original system; a key line only
// for keys that hold values or end a branch keeps the file linear in size.
TEST_F(Registry, KeyDepthIsLimitedAndDeepTreesWriteOneLinePerBranch) {
    std::u16string deep;
    // Gives 512 names of one letter with 511 separators, a path of 1023 characters.
    for (int i = 0; i < 512; ++i) deep += i ? u"\\k" : u"k";
    HKEY k = Create(HKEY_CURRENT_USER, deep.c_str());
    ASSERT_EQ(SetString(k, u"v", u"x"), ERROR_SUCCESS);
    HKEY deeper = nullptr;
    // Depth counts from the root and not from the handle: a single name below level 512 is refused
    // just like the full path of 513 levels further down.
    EXPECT_EQ(RegCreateKeyExW(k, u"one-more", 0, nullptr, 0, KEY_WRITE, nullptr, &deeper, nullptr),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(k);
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (deep + u"\\x").c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &deeper, nullptr),
              ERROR_INVALID_PARAMETER);
    const std::string text = Get(".registry");
    // One line for the branch takes little over 1000 characters. A line for each level would need
    // 1 + 3 + 5 and so on up to 1023, which is 512 * 512 = 262144 characters for the paths alone.
    EXPECT_LT(text.size(), 4000u);    // the 512 levels on one line, not one line per level
    platform::ReloadRegistry();
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, deep.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
    WCHAR value[8];
    DWORD size = sizeof value;
    EXPECT_EQ(RegQueryValueExW(k, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size), ERROR_SUCCESS);
    RegCloseKey(k);
    // Empty branches and siblings keep their order through the file.
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"A\\B\\C"));
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"A\\D"));
    platform::ReloadRegistry();
    // B holds no values and has a key below it, so it gets no line of its own and must be rebuilt
    // from the line for A\B\C, still ahead of D.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"A", 0, KEY_READ, &k), ERROR_SUCCESS);
    WCHAR name[8];
    DWORD length = 8;
    ASSERT_EQ(RegEnumKeyExW(k, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"B");
    length = 8;
    ASSERT_EQ(RegEnumKeyExW(k, 1, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"D");
    RegCloseKey(k);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"A\\B\\C", 0, KEY_READ, &k), ERROR_SUCCESS);
    RegCloseKey(k);
}

// A file whose one key line nests 8000 levels (16 KB) is damaged, not a
// stack overflow or a file of tens of megabytes.
TEST_F(Registry, AFileWithTooDeepOrLongKeysIsDamaged) {
    // Two key lines that each break one limit: 8000 levels with short names, then a single name of
    // 256 characters.
    for (const std::string& line : {[] {
                                        std::string l = "[HKEY_CURRENT_USER";
                                        for (int i = 0; i < 8000; ++i) l += "\\a";
                                        return l + "]";
                                    }(),
                                    "[HKEY_CURRENT_USER\\" + std::string(256, 'n') + "]"}) {
        Put(".registry", "SUITE REGISTRY 1\n" + line + "\n");
        platform::ReloadRegistry();
        HKEY k = nullptr;
        testing::internal::CaptureStderr();
        // Neither file has a key "a" directly under the root by itself to blame: the whole file is
        // refused, whichever key is asked for.
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"a", 0, KEY_READ, &k), ERROR_REGISTRY_CORRUPT);
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_NE(message.find("line 2"), std::string::npos) << message;
        // Clears away the file set aside in this round before the next one begins.
        for (const auto& e : std::filesystem::directory_iterator(m_root))
            if (e.path().filename().string().rfind(".registry.damaged-", 0) == 0) std::filesystem::remove(e.path());
    }
    // 255 characters are allowed.
    Put(".registry", "SUITE REGISTRY 1\n[HKEY_CURRENT_USER\\" + std::string(255, 'n') + "]\n");
    // The same single-level key with one character less than the refused 256, so the two cases
    // together pin the limit.
    platform::ReloadRegistry();
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, platform::FromUtf8(std::string(255, 'n')).c_str(), 0, KEY_READ, &k),
              ERROR_SUCCESS);
    RegCloseKey(k);
}

}  // namespace
