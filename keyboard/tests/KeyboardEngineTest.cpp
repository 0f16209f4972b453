/*
 * Checks the engine apart from key events: how element names become command ids, how long an
 * engine lives, and how language files fill its table of key entries. The name tests need no
 * files. The language tests write small CSV files, load them and read the entries back; loading
 * lays "_Default" down first and the named language over it, with the symbol sets coming from
 * "_Symbols". State stays in the engine between loads, so each test starts with its own. The last
 * fixture runs the same path over the installed files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "keyboard/KeyboardEngine.h"
#include "keyboard/testing/KeyboardFixture.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

// Engines are released by their owner, as the keyboard window does.
struct EngineHolder {
    KeyboardEngine* engine = KeyboardEngine::Create(nullptr);
    ~EngineHolder() { engine->Release(); }
    KeyboardEngine* operator->() const { return engine; }
};

// A null text gets a marker of its own, so a missing text can be told from an empty one and no
// string is built from null.
std::u16string Text(const WCHAR* text) { return text ? std::u16string(text) : u"<null>"; }

TEST(KeyboardEngineNames, CommandIdsOfElementNames) {
    EngineHolder engine;
    // Numbered names count up from the first of their range: "a" is 12066, so "Z" is 12066 + 25 =
    // 12091, and "FX_42" is 12170 + 41 = 12211. The neighbours just outside a range, such as
    // "FX_0", "FX_43" and "Symbol_32", must give 0 and not the id of another key. The underscore
    // after Key, Func and Calc is optional.
    struct Case {
        const char* name;
        UINT id;
    } cases[] = {
        {"a", 12066}, {"Z", 12091}, {"0", 12092}, {"9", 12101}, {"ab", 0}, {"", 0}, {"#", 0},
        {"FX_1", 12170}, {"FX_42", 12211}, {"FX_0", 0}, {"FX_43", 0}, {"FX_100", 0}, {"FX_", 0},
        {"Symbol_1", 12104}, {"Symbol_31", 12134}, {"Symbol_0", 0}, {"Symbol_32", 0},
        {"KeyF1", 12041}, {"FuncF24", 12064}, {"KeyF25", 0}, {"KeyF0", 0}, {"Key_5", 12097}, {"Key5", 12097},
        {"KeyShift", 12031}, {"Func_CapsLock", 12034}, {"KeyReturn", 12039}, {"KeyDel", 12038},
        {"KeySymbolSet", 12234}, {"KeySelectAll", 12027}, {"KeyRedo", 12029}, {"KeyEscape", 12000},
        {"KeyVoiceDial", 12015}, {"KeyComma", 12102}, {"KeyDot", 12103}, {"KeyNothing", 0}, {"Key", 0},
        {"Calc_0", 12236}, {"Calc9", 12245}, {"CalcC", 12248}, {"CalcCE", 12249}, {"Calc_Inversion", 12264},
        {"CalcPercent", 0}, {"Button", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(engine->CommandFromName(c.name), c.id) << c.name;
}

TEST(KeyboardEngineNames, LayoutIdsCountUpWithinTheirRange) {
    EngineHolder engine;
    // The id depends on the order of asking, not on the name: each layout name takes the next free
    // id, until ResetLayoutIds starts again at 12213.
    EXPECT_EQ(engine->CommandFromName("Layout_Text"), 12213u);
    EXPECT_EQ(engine->CommandFromName("Layout_Num"), 12214u);
    EXPECT_EQ(engine->CommandFromName("Layout_FX"), 12215u);
    engine->ResetLayoutIds();
    EXPECT_EQ(engine->CommandFromName("Layout_Text"), 12213u);
    EXPECT_EQ(engine->CommandFromName("Layout_Num"), 12214u);
    EXPECT_EQ(engine->CommandFromName("Layout_FX"), 12215u);
    // The ids end before the symbol-set key: the 22nd layout gets none.
    for (UINT id = 12216; id <= 12233; ++id) EXPECT_EQ(engine->CommandFromName("Layout_More"), id);
    // 3 + 18 ids are now taken, 12213 to 12233. Asking twice shows that a refused name does not
    // push the counter on into 12234, the symbol-set key.
    EXPECT_EQ(engine->CommandFromName("Layout_TooMany"), 0u);
    EXPECT_EQ(engine->CommandFromName("Layout_TooMany"), 0u);
}

TEST(KeyboardEngineNames, CurrentEngineAndEntries) {
    KeyboardEngine* engine = KeyboardEngine::Create(nullptr);
    EXPECT_EQ(KeyboardEngine::GetCurrent(), engine);
    EXPECT_EQ(engine->GetEntry(11999), nullptr);
    // Entries exist for 12000 to 12234. Ids above that, such as those of the Calc names, are
    // commands without a key entry.
    EXPECT_EQ(engine->GetEntry(12235), nullptr);
    ASSERT_NE(engine->GetEntry(12234), nullptr);
    EXPECT_EQ(engine->GetEntry(12000)->code, 0u);
    // A non-null start value shows that the failed query clears the pointer.
    void* other = &engine;
    EXPECT_EQ(engine->QueryInterface(IID_IUnknown, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    // Create hands over one reference, so this makes two. The second Release drops the last one
    // and also clears the current engine.
    engine->AddRef();
    EXPECT_EQ(engine->Release(), 1u);
    EXPECT_EQ(engine->Release(), 0u);
    EXPECT_EQ(KeyboardEngine::GetCurrent(), nullptr);
}

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

TEST(KeyboardEngineWindow, ReloadRequestIsPostedToTheKeyboardWindow) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = u"KeyboardOwner";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND window = CreateWindowExW(0, u"KeyboardOwner", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                  nullptr);
    ASSERT_NE(window, nullptr);
    KeyboardEngine* engine = KeyboardEngine::Create(window);
    engine->RequestReload();
    MSG msg;
    bool reload = false;
    // The request is posted and not sent, so it shows up in this queue without the window
    // procedure being called.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.hwnd == window && msg.message == 0xC092) reload = true;
    EXPECT_TRUE(reload);
    engine->Release();
    DestroyWindow(window);
    UnregisterClassW(u"KeyboardOwner", nullptr);
}

using KeyboardLanguageTest = KeyboardTest;

// The line with the semicolon is skipped before the heading and caption rows are counted. Return
// has 10 here, so the 13 of the language below is seen to replace it.
const char16_t kDefault[] =
    u"; keys of every language\r\n"
    u"Name,Code\r\n"
    u"Default\r\n"
    u"KeyReturn,10,Enter\r\n"
    u"KeySpace,32,Space\r\n"
    u"KeyTab,9\r\n"
    u"a,A,a,@,A,\u00E0\u00E1,\u00C0\u00C1\r\n"
    u"b,B,b\r\n"
    u"0,0,0\r\n"
    u"Layout_Text,5,ignored\r\n";

TEST_F(KeyboardLanguageTest, DefaultThenLanguageOverwriteFieldByField) {
    WriteWideLanguage(u"_Default", kDefault);
    // Each row tries another kind of gap: a row that ends after the code, an empty cell in the
    // middle, an empty code and no code column at all.
    WriteWideLanguage(u"Lang",
                      u"Name,Code\nMy Language\n"
                      u"KeyReturn,13\n"
                      u"a,A,q,,Q\n"
                      u"KeySpace,,\n"
                      u"KeyTab\n");
    EngineHolder engine;
    EXPECT_TRUE(engine->LoadLanguage(u"Lang"));
    const KeyEntry* ret = engine->GetEntry(kCmdReturn);
    EXPECT_EQ(ret->code, 13u);                      // the number, and the texts stay
    EXPECT_EQ(Text(ret->normal), u"Enter");
    const KeyEntry* a = engine->GetEntry(kCmdLetterA);
    EXPECT_EQ(a->code, static_cast<UINT>('A'));
    EXPECT_EQ(Text(a->normal), u"q");
    EXPECT_EQ(Text(a->alternate), u"@");            // an empty cell keeps the text
    EXPECT_EQ(Text(a->shifted), u"Q");
    EXPECT_EQ(Text(a->alternatives), u"\u00E0\u00E1");
    EXPECT_EQ(Text(a->shiftedAlternatives), u"\u00C0\u00C1");
    EXPECT_EQ(engine->GetEntry(kCmdSpace)->code, 0u);   // an empty code switches the key off
    EXPECT_EQ(Text(engine->GetEntry(kCmdSpace)->normal), u"Space");
    EXPECT_EQ(engine->GetEntry(kCmdTab)->code, 9u);     // no code column: as it was
    // The code cell can hold a number or a character: 9 in the Tab row is taken as a number, 0 in
    // the row of the digit as the character, code 48.
    EXPECT_EQ(engine->GetEntry(kCmdDigit0)->code, 48u); // "0" is the character 0
    EXPECT_EQ(Text(engine->GetEntry(kCmdLetterA + 1)->normal), u"b");
    // A layout row is no key and does not use up a layout id.
    EXPECT_EQ(engine->GetEntry(kCmdLayoutFirst)->code, 0u);
    EXPECT_EQ(engine->CommandFromName("Layout_Text"), 12213u);
}

TEST_F(KeyboardLanguageTest, EightBitFilesUseTheDeviceCodePage) {
    WriteByteLanguage(u"_Default", "Name,Code\nDefault\nKeySpace,32,Space\n");
    // \xE4 is a-umlaut in Windows-1252; \x80 the euro sign.
    WriteByteLanguage(u"Deutsch", "Name,Code\nDeutsch\na,A,\xE4,\x80\n");
    EngineHolder engine;
    EXPECT_TRUE(engine->LoadLanguage(u"Deutsch"));
    EXPECT_EQ(Text(engine->GetEntry(kCmdLetterA)->normal), u"\u00E4");
    EXPECT_EQ(Text(engine->GetEntry(kCmdLetterA)->alternate), u"\u20AC");
    EXPECT_EQ(Text(engine->GetEntry(kCmdSpace)->normal), u"Space");
}

TEST_F(KeyboardLanguageTest, MissingAndRefusedLanguagesLeaveTheTable) {
    WriteWideLanguage(u"_Default", kDefault);
    EngineHolder engine;
    // False speaks of the named language only; "_Default" has been applied by then.
    EXPECT_FALSE(engine->LoadLanguage(u"Missing"));
    EXPECT_EQ(Text(engine->GetEntry(kCmdLetterA)->normal), u"a");   // the defaults are there

    // A name from the settings reaches no file outside the Languages folder.
    WriteWideLanguage(u"_Default", u"Name,Code\nDefault\n");
    ASSERT_TRUE(CreateDirectoryW(u"\\Kbd\\Languages\\Sub", nullptr));
    WriteWideLanguage(u"Sub\\Evil", u"Name,Code\nEvil\na,A,x\n");
    WriteHostFile(u"\\Evil.csv", "Name,Code\nEvil\na,A,x\n");
    // Real files wait in Sub and at the root, so a name followed as a path could find one and put
    // x on the key. The new "_Default" has no keys, so the a checked below is the one left by the
    // first load.
    for (const WCHAR* name : {u"Sub\\Evil", u"Sub/Evil", u"\\Evil", u"..\\..\\Evil"}) {
        EXPECT_FALSE(engine->LoadLanguage(name)) << platform::ToUtf8(name);
        EXPECT_EQ(Text(engine->GetEntry(kCmdLetterA)->normal), u"a") << platform::ToUtf8(name);
    }
}

TEST_F(KeyboardLanguageTest, SymbolSetsCycleOverTheColumns) {
    // This row must lose: the symbol set replaces the code 65 and drops the text y.
    WriteWideLanguage(u"_Default", u"Name,Code\nDefault\nSymbol_2,65,x,y\n");
    WriteWideLanguage(u"_Symbols",
                      u"Symbol,One,Two,Three\nSymbols\n"
                      u"1,!,1,\u20AC\n"
                      u"2,?,2,\u00A3\n"
                      u"32,#,#,#\n"
                      u"x,#,#,#\n");
    EngineHolder engine;
    EXPECT_TRUE(engine->LoadLanguage(nullptr));
    EXPECT_EQ(engine->GetSymbolSet(), 0);
    // Selecting a set rewrites the entries in place, so these pointers stay good and show the new
    // texts.
    const KeyEntry* first = engine->GetEntry(kCmdSymbol1);
    const KeyEntry* second = engine->GetEntry(kCmdSymbol1 + 1);
    EXPECT_EQ(first->code, 190u);
    EXPECT_EQ(Text(first->normal), u"!");
    EXPECT_EQ(second->code, 190u);
    // Three columns give sets 0 to 2. From set 2 the next index, 3, wraps to 0, so the texts run
    // 1, euro, ! and 1 again.
    const std::u16string expected[] = {u"1", u"\u20AC", u"!", u"1"};
    const int sets[] = {1, 2, 0, 1};
    for (int i = 0; i < 4; ++i) {
        engine->SelectSymbolSet(engine->GetSymbolSet() + 1);
        EXPECT_EQ(engine->GetSymbolSet(), sets[i]);
        EXPECT_EQ(Text(first->normal), expected[i]);
    }
    EXPECT_EQ(Text(engine->GetEntry(kCmdSymbol1 + 1)->alternate), u"<null>");
    // Showing the panel goes back to the first set.
    engine->OnShow(TRUE);
    EXPECT_EQ(engine->GetSymbolSet(), 0);
    EXPECT_EQ(Text(first->normal), u"!");

    // The symbol table is read once for the engine's life.
    WriteWideLanguage(u"_Symbols", u"Symbol,One\nSymbols\n1,X\n");
    engine->LoadLanguage(nullptr);
    // The count of 4 includes the rows 32 and x, although neither names a symbol key. The new
    // file, with its one row, would give 1.
    EXPECT_EQ(engine->GetSymbolTable().GetRowCount(), 4);
}

TEST_F(KeyboardLanguageTest, SymbolTableWithOneColumnSelectsNothing) {
    WriteWideLanguage(u"_Default", u"Name\nDefault\nSymbol_1\n");
    WriteWideLanguage(u"_Symbols", u"Symbol\nSymbols\n1\n2\n");
    EngineHolder engine;
    engine->LoadLanguage(nullptr);
    EXPECT_EQ(engine->GetSymbolTable().GetRowCount(), 2);
    // With just the name column there is no set to wrap the index into, so the call must leave the
    // set at 0 and the key without a code.
    engine->SelectSymbolSet(1);
    EXPECT_EQ(engine->GetSymbolSet(), 0);
    EXPECT_EQ(engine->GetEntry(kCmdSymbol1)->code, 0u);
}

// The language files the build installs with the keyboard.
class SuiteLanguagesTest : public KeyboardTest {
protected:
    void SetUp() override {
        KeyboardTest::SetUp();
        for (const auto& file : std::filesystem::directory_iterator(SUITE_KEYBOARD_LANGUAGES))
            std::filesystem::copy_file(file.path(), Host(u"\\Kbd\\Languages") + "/" + file.path().filename().string());
    }
    // Reads the file without the engine and parses the raw bytes, to get at the caption row with
    // the language's own name, such as Deutsch. The text is copied before the table goes away.
    std::u16string Caption(const std::u16string& name) {
        std::ifstream in(Host(LanguagePath(name).c_str()), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CsvTable table;
        EXPECT_TRUE(table.Parse(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())));
        return Text(table.GetCaption().GetCell(0));
    }
};

TEST_F(SuiteLanguagesTest, EveryLanguageLoadsAndTypesItsLayout) {
    struct Case {
        const char16_t* name;
        const char16_t* caption;
        const char* key;        // a key of the skin
        const char16_t* text;   // what it types in this language
        const char16_t* firstAlternative;   // of the key "a"
    } cases[] = {
        {u"English", u"English", "y", u"y", u"\u00E0"},
        {u"German", u"Deutsch", "y", u"z", u"\u00E4"},
        {u"French", u"Fran\u00E7ais", "q", u"a", u"<none>"},
        {u"Spanish", u"Espa\u00F1ol", "n", u"n", u"\u00E1"},
        {u"Italian", u"Italiano", "e", u"e", u"\u00E0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.name));
        // A fresh engine for each language: loading overwrites field by field, so a text left by
        // the language before could hide a missing one.
        EngineHolder engine;
        ASSERT_TRUE(engine->LoadLanguage(c.name));
        EXPECT_EQ(Caption(c.name), c.caption);
        const KeyEntry* key = engine->GetEntry(engine->CommandFromName(c.key));
        EXPECT_EQ(Text(key->normal), c.text);
        // The code is the capital of the typed letter, not of the skin's key: German y types z,
        // 122 - 97 + 65 = 90.
        EXPECT_EQ(key->code, static_cast<UINT>(c.text[0] - u'a' + u'A'));
        const KeyEntry* a = engine->GetEntry(kCmdLetterA);
        EXPECT_EQ(a->alternatives ? std::u16string(1, a->alternatives[0]) : u"<none>", c.firstAlternative);
        // Every letter types something; the shared keys come from "_Default".
        for (UINT id = kCmdLetterA; id < kCmdLetterA + 26; ++id) {
            ASSERT_NE(engine->GetEntry(id)->normal, nullptr) << id;
            EXPECT_NE(engine->GetEntry(id)->code, 0u) << id;
        }
        EXPECT_EQ(engine->GetEntry(kCmdReturn)->code, 13u);
        EXPECT_EQ(engine->GetEntry(kCmdF1 + 23)->code, 135u);
        EXPECT_EQ(Text(engine->GetEntry(kCmdComma)->normal), u",");
        EXPECT_EQ(Text(engine->GetEntry(kCmdDigit0 + 1)->shifted), u"!");
        // "_Symbols": 31 symbols in three sets.
        EXPECT_EQ(engine->GetSymbolTable().GetRowCount(), 31);
        EXPECT_EQ(Text(engine->GetEntry(kCmdSymbol1 + 3)->normal), u",");
        EXPECT_EQ(Text(engine->GetEntry(kCmdSymbol1 + 7)->normal), u"\"");
        engine->SelectSymbolSet(2);
        EXPECT_EQ(Text(engine->GetEntry(kCmdSymbol1)->normal), u"\u20AC");
        // Offset 30 is the last symbol key, Symbol_31, here in the third set.
        EXPECT_EQ(Text(engine->GetEntry(kCmdSymbol1 + 30)->normal), u"\u00AF");
    }
    EXPECT_EQ(Caption(u"_Default"), u"Default");
}

}  // namespace
