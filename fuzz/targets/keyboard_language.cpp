// The keyboard engine's language loading: the input as the language file,
// the default keys and the symbol table at once, applied to a fresh key
// table; then every symbol set selected and every key entry visited.
#include <filesystem>
#include <fstream>
#include <string>

#include "base/RegKey.h"
#include "fuzz/support/Fuzz.h"
#include "keyboard/KeyboardEngine.h"
#include "keyboard/KeyboardRegistry.h"
#include "platform/files.h"
#include "platform/wstring.h"

namespace {

// Host path of the language folder, ending in a slash because Write appends the bare file name. It
// is empty until Prepare has run.
std::string g_languages;

// Runs its setup once per process and must come before the first Write. The registry gets the
// folder as the device names it, "\Kbd", while the files are written through the host path.
void Prepare() {
    static bool once = [] {
        const std::string root = fuzz::ScratchDirectory() + "/device";
        std::filesystem::create_directories(root + "/Kbd/Languages");
        platform::SetDeviceRoot(root);
        RegWriteString(HKEY_LOCAL_MACHINE, kKeyboardInstallKey, kKeyboardInstallDirValue, u"\\Kbd");
        g_languages = root + "/Kbd/Languages/";
        return true;
    }();
    (void)once;
}

void Write(const char* name, const uint8_t* data, size_t size) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // engine later reads a complete file. Truncation drops what a longer earlier input left.
    std::ofstream(g_languages + name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// A null text is allowed. Measuring the length also walks the whole text, so a lost terminator
// shows up as a read past its end.
void CheckText(const WCHAR* text) {
    if (text && wcslen(text) > (1u << 21)) __builtin_trap();
}

// Builds a little-endian file image behind its mark: U+00E0 becomes the bytes E0 00.
std::string Utf16(const std::u16string& text) {
    std::string bytes("\xFF\xFE");
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 18)) return -1;
    Prepare();
    Write("_Default.csv", data, size);
    Write("_Symbols.csv", data, size);
    Write("Lang.csv", data, size);
    // The engine is created after the three files are written and released at the end of the run,
    // so no key table is carried from one input to the next.
    KeyboardEngine* engine = KeyboardEngine::Create(nullptr);
    if (!engine) return 0;
    engine->LoadLanguage(u"Lang");
    // The range starts below zero and runs past the few sets a small table has. Whatever number is
    // asked for, the set reported afterwards must not be negative.
    for (int n = -3; n < 8; ++n) {
        engine->SelectSymbolSet(n);
        const int set = engine->GetSymbolSet();
        if (set < 0 || set > 1 << 20) __builtin_trap();
    }
    // Both ends are included, and every command must have an entry even if the input names none of
    // its keys; only the texts inside may be null.
    for (UINT id = kFirstKeyCommand; id <= kLastKeyCommand; ++id) {
        const KeyEntry* entry = engine->GetEntry(id);
        if (!entry) __builtin_trap();
        CheckText(entry->normal);
        CheckText(entry->alternate);
        CheckText(entry->shifted);
        CheckText(entry->alternatives);
        CheckText(entry->shiftedAlternatives);
    }
    engine->Release();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds)
{
    seeds.Add("language.csv", Utf16(u"; a language\r\nName,Code\r\nEnglish\r\n"
                                    u"a,A,a,@,A,\u00E0\u00E1,\u00C0\u00C1\r\nKeyReturn,13\r\nKeyComma,188,\",\"\r\n"
                                    u"Layout_Text,1,x\r\nFX_42,5,phrase\r\nSymbol_31,1,|\r\n"));
    seeds.Add("symbols.csv", std::string("Symbol,One,Two,Three\nSymbols\n1,!,1,\x80\n2,\"\\\"\",2,\xA3\n31,|,\xB0,\xAF\n"));
    // A symbol table with its key column alone, so there is no set to select.
    seeds.Add("one_column.csv", std::string("Symbol\nSymbols\n1\n2\n"));
}
