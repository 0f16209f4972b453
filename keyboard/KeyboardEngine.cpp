/*
 * Maps key names to command ids and keeps a KeyEntry for each id of the key table, filled from CSV
 * language files. LoadLanguage reads a file through ReadLanguageFile into a CsvTable; ApplyRow
 * then finds the id for the name in each row through LookUpName and writes code and texts to that
 * entry. Language texts are copied into m_strings, while symbol texts point into m_symbols, which
 * therefore has to stay loaded. Callback falls back to the static callback object, so it does not
 * return null.
 */
#include "keyboard/KeyboardEngine.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "keyboard/CsvRow.h"
#include "keyboard/FallbackCallback.h"
#include "keyboard/KeyboardRegistry.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/threads.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

constexpr UINT kKbdReloadMessage = 0xC092;
// Language files are a few kilobytes; anything far larger is not one.
constexpr DWORD kMaxLanguageFileSize = 4u * 1024 * 1024;

KeyboardEngine* g_current = nullptr;

bool StartsWith(const char* text, const char* prefix, const char** rest) {
    const size_t n = std::strlen(prefix);
    if (std::strncmp(text, prefix, n) != 0) return false;
    *rest = text + n;
    return true;
}

// The number a text starts with, as the C library reads one (0 without digits).
int LeadingNumber(const char* text) {
    long value = 0;
    while (*text >= '0' && *text <= '9') {
        value = value * 10 + (*text++ - '0');
        // The cap keeps a long run of digits from overflowing. The callers accept at most 24, 31
        // or 42, so 100000 is turned away as out of range.
        if (value > 100000) return 100000;
    }
    return static_cast<int>(value);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct NamedId {
    const char* name;
    UINT id;
};

// After "Key" or "Func", in the order they are tried.
constexpr NamedId kKeyNames[] = {
    {"Shift", kCmdShift}, {"Ctrl", kCmdCtrl}, {"Alt", kCmdAlt}, {"CapsLock", kCmdCapsLock},
    {"Left", kCmdLeft}, {"Right", kCmdRight}, {"Up", kCmdUp}, {"Down", kCmdDown},
    {"Return", kCmdReturn}, {"Space", kCmdSpace}, {"Back", kCmdBack}, {"Del", kCmdDel},
    {"Tab", kCmdTab}, {"Comma", kCmdComma}, {"Dot", kCmdDot}, {"SymbolSet", kCmdSymbolSet},
    {"Copy", kCmdCopy}, {"Cut", kCmdCut}, {"Paste", kCmdPaste}, {"SelectAll", kCmdSelectAll},
    {"Undo", kCmdUndo}, {"Redo", kCmdRedo},
    {"Escape", kCmdEscape}, {"Insert", kCmdInsert}, {"PageUp", kCmdPageUp}, {"PageDown", kCmdPageDown},
    {"Home", kCmdHome}, {"Start", kCmdStart}, {"ContextMenu", kCmdContextMenu}, {"EndData", kCmdEndData},
    {"SpeakerPhone", kCmdSpeakerPhone}, {"TFlip", kCmdTFlip}, {"Lock", kCmdLock}, {"VoiceDial", kCmdVoiceDial},
};

// After "Calc".
constexpr NamedId kCalcNames[] = {
    {"Display", kCmdCalcDisplay}, {"Write", kCmdCalcWrite}, {"C", kCmdCalcC}, {"CE", kCmdCalcCE},
    {"MS", kCmdCalcMS}, {"MC", kCmdCalcMC}, {"Back", kCmdCalcBack}, {"MPlus", kCmdCalcMPlus},
    {"MR", kCmdCalcMR}, {"Minus", kCmdCalcMinus}, {"Divide", kCmdCalcDivide}, {"Plus", kCmdCalcPlus},
    {"Multiply", kCmdCalcMultiply}, {"Equal", kCmdCalcEqual}, {"Sign", kCmdCalcSign},
    {"Decimal", kCmdCalcDecimal}, {"Percentage", kCmdCalcPercentage}, {"Sqrt", kCmdCalcSqrt},
    {"Inversion", kCmdCalcInversion},
};

// 0 can mean no match because the ids in both tables start far above it.
template <size_t N>
UINT FindName(const NamedId (&table)[N], const char* name) {
    for (const NamedId& entry : table)
        if (std::strcmp(entry.name, name) == 0) return entry.id;
    return 0;
}

UINT KeyNameId(const char* name) {
    if (*name == '_') ++name;
    if (IsDigit(name[0]) && name[1] == 0) return kCmdDigit0 + (name[0] - '0');
    if (name[0] == 'F' && IsDigit(name[1])) {
        const int n = LeadingNumber(name + 1);
        // F1 is 12040 + 1 = 12041 and F24 is 12064; F0 and F25 give 0.
        return n >= 1 && n <= 24 ? kCmdTab + n : 0;
    }
    return FindName(kKeyNames, name);
}

UINT CalcNameId(const char* name) {
    if (*name == '_') ++name;
    // The character code is added as it is: '0' is 48, and 12188 + 48 = 12236, which is
    // kCmdCalcDigit0.
    if (IsDigit(name[0]) && name[1] == 0) return 12188 + static_cast<UINT>(name[0]);
    return FindName(kCalcNames, name);
}

bool HasPathSeparator(const WCHAR* name) {
    for (; *name; ++name)
        if (*name == u'\\' || *name == u'/' || *name == u':') return true;
    return false;
}

}  // namespace

KeyboardEngine* KeyboardEngine::Create(HWND window) {
    KeyboardEngine* engine = new (std::nothrow) KeyboardEngine(window);
    if (engine) g_current = engine;
    return engine;
}

KeyboardEngine* KeyboardEngine::GetCurrent() { return g_current; }

KeyboardEngine::KeyboardEngine(HWND window) : m_window(window) {}

KeyboardEngine::~KeyboardEngine() {
    // A later Create may have put another engine here, and that one must stay current.
    if (g_current == this) g_current = nullptr;
    std::free(m_fileBuffer);
}

HRESULT KeyboardEngine::QueryInterface(REFIID, void** object) {
    if (object) *object = nullptr;
    return E_NOINTERFACE;
}

ULONG KeyboardEngine::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refCount)); }

ULONG KeyboardEngine::Release() {
    const LONG count = InterlockedDecrement(&m_refCount);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
}

void KeyboardEngine::SetCallback(IIMCallback* callback) { m_callback = callback; }

IIMCallback* KeyboardEngine::Callback() const { return m_callback ? m_callback : GetFallbackCallback(); }

void KeyboardEngine::RequestReload() {
    if (m_window) PostMessageW(m_window, kKbdReloadMessage, 0, 0);
}

void KeyboardEngine::SetActiveWindow(HWND window) {
    // Without a keyboard area yet there is nobody to refuse the window.
    if (window != m_focusWindow) m_focusWindow = window;
}

HWND KeyboardEngine::GetFocusEditWindow() const {
    if (!m_focusWindow || !IsWindow(m_focusWindow)) return nullptr;
    WCHAR name[64] = {};
    if (GetClassNameW(m_focusWindow, name, 64) <= 0) return nullptr;
    // Case is ignored, and the last test compares only eight characters, so RichEdit20W matches
    // too.
    if (!_wcsicmp(name, u"Edit") || !_wcsicmp(name, u"richink") || !_wcsicmp(name, u"CapEdit") ||
        !_wcsnicmp(name, u"RichEdit", 8))
        return m_focusWindow;
    return nullptr;
}

KeyEntry* KeyboardEngine::GetEntry(UINT id) {
    // Layout and symbol keys lie inside the table; calculator ids start at 12236, past its end,
    // and get null.
    if (id < kFirstKeyCommand || id > kLastKeyCommand) return nullptr;
    return &m_keys[id - kFirstKeyCommand];
}

UINT KeyboardEngine::CommandFromName(const char* name) { return LookUpName(name, true); }

// Returns 0 for an unknown name. With takeLayoutId set, a Layout_ name uses up the next layout id,
// so asking twice for the same name gives two different ids. There are 21 of them, 12213 to 12233;
// after that the result is 0.
UINT KeyboardEngine::LookUpName(const char* name, bool takeLayoutId) {
    if (!name || !*name) return 0;
    if (name[1] == 0) {
        const char c = name[0];
        if (c >= 'a' && c <= 'z') return kCmdLetterA + (c - 'a');
        if (c >= 'A' && c <= 'Z') return kCmdLetterA + (c - 'A');
        if (IsDigit(c)) return kCmdDigit0 + (c - '0');
    }
    const char* rest = nullptr;
    if (StartsWith(name, "Layout_", &rest)) {
        // The layout ids end where the symbol-set key begins.
        if (!takeLayoutId || kCmdLayoutFirst + m_layoutCounter > kCmdLayoutLast) return 0;
        return kCmdLayoutFirst + m_layoutCounter++;
    }
    if (StartsWith(name, "FX_", &rest)) {
        const int n = LeadingNumber(rest);
        // FX_1 is 12170 and FX_42 is 12211.
        return n >= 1 && n <= kPhraseCount ? 12169 + n : 0;
    }
    if (StartsWith(name, "Key", &rest) || StartsWith(name, "Func", &rest)) return KeyNameId(rest);
    if (StartsWith(name, "Symbol_", &rest)) {
        const int n = LeadingNumber(rest);
        return n >= 1 && n <= 31 ? kCmdDot + n : 0;
    }
    if (StartsWith(name, "Calc", &rest)) return CalcNameId(rest);
    return 0;
}

// True means the file was read in full, even if Parse found no data row in it. A name with a
// leading backslash is taken as a path; any other becomes a .csv file in the Languages folder.
bool KeyboardEngine::ReadLanguageFile(const WCHAR* nameOrPath, CsvTable* table) {
    WCHAR path[MAX_PATH];
    if (nameOrPath[0] == u'\\') {
        if (wcslen(nameOrPath) >= MAX_PATH) return false;
        wcscpy(path, nameOrPath);
    } else {
        GetKeyboardInstallDir(path);
        const size_t length = wcslen(path) + wcslen(u"\\Languages\\") + wcslen(nameOrPath) + wcslen(u".csv");
        if (length >= MAX_PATH) return false;
        wcscat(path, u"\\Languages\\");
        wcscat(path, nameOrPath);
        wcscat(path, u".csv");
    }
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const DWORD size = GetFileSize(file, nullptr);
    bool ok = size != INVALID_FILE_SIZE && size <= kMaxLanguageFileSize;
    // The buffer is kept between files and only grows. Two extra bytes leave room for the zeros
    // written below, and the size cap keeps size + 2 from wrapping.
    if (ok && size + 2 > m_fileBufferSize) {
        BYTE* grown = static_cast<BYTE*>(std::realloc(m_fileBuffer, size + 2));
        if (grown) {
            m_fileBuffer = grown;
            m_fileBufferSize = size + 2;
        } else {
            ok = false;
        }
    }
    DWORD read = 0;
    if (ok) ok = ReadFile(file, m_fileBuffer, size, &read, nullptr) && read == size;
    CloseHandle(file);
    if (!ok) return false;
    m_fileBuffer[size] = 0;
    m_fileBuffer[size + 1] = 0;
    table->Parse(m_fileBuffer, size);
    return true;
}

void KeyboardEngine::ApplyRow(const CsvRow& row) {
    const WCHAR* first = row.GetCell(0);
    if (!first) return;
    char name[64];
    int n = 0;
    for (; first[n] && n < 63; ++n) name[n] = first[n] < 0x80 ? static_cast<char>(first[n]) : '?';
    name[n] = 0;
    // A layout name in a language file is no key and takes no layout id.
    KeyEntry* entry = GetEntry(LookUpName(name, false));
    if (!entry) return;
    const int number = row.GetInt(1);
    // A positive number is the code itself, so 65 gives 65. Otherwise the first character supplies
    // it: a gives 97, and 0 gives 48 because GetInt returns 0 for it. A missing cell leaves the
    // code as it was.
    if (number > 0) entry->code = static_cast<UINT>(number);
    else if (const WCHAR* cell = row.GetCell(1)) entry->code = cell[0];
    const WCHAR** texts[5] = {&entry->normal, &entry->alternate, &entry->shifted, &entry->alternatives,
                              &entry->shiftedAlternatives};
    // Columns 2 to 6 map to texts[0] to texts[4]. An empty or missing cell keeps the text set
    // before, so a language file need only list what differs from the defaults.
    for (int column = 2; column <= 6; ++column) {
        const WCHAR* cell = row.GetCell(column);
        if (!cell || !*cell) continue;
        // The cell lives in the table's buffer, which is freed when the table is cleared, so the
        // entry needs its own copy.
        if (WCHAR* copy = m_strings.StrDup(cell)) *texts[column - 2] = copy;
    }
}

void KeyboardEngine::ApplyTable(const CsvTable& table) {
    for (int i = 0; i < table.GetRowCount(); ++i) ApplyRow(*table.GetRow(i));
}

// Applies _Default first and the named language over it. When a name is given, the result speaks
// for that file alone: FALSE can come back with the default texts already in place.
BOOL KeyboardEngine::LoadLanguage(const WCHAR* name) {
    BOOL loaded = FALSE;
    {
        CsvTable table;
        if (ReadLanguageFile(u"_Default", &table)) {
            ApplyTable(table);
            loaded = TRUE;
        }
        if (name && *name) {
            loaded = FALSE;
            // The name comes from the settings: it names a file in the
            // Languages folder and nothing elsewhere.
            if (!HasPathSeparator(name) && ReadLanguageFile(name, &table)) {
                ApplyTable(table);
                loaded = TRUE;
            }
        }
    }
    // Read only while the symbol table has no rows: entries hold pointers into it, and another
    // Parse would free their text.
    if (m_symbols.GetRowCount() == 0 && ReadLanguageFile(u"_Symbols", &m_symbols)) SelectSymbolSet(0);
    if (m_window) InvalidateRect(m_window, nullptr, FALSE);
    return loaded;
}

void KeyboardEngine::SelectSymbolSet(int n) {
    const CsvRow* first = m_symbols.GetRow(0);
    if (!first) return;
    // Column 0 is the symbol number; without a set column there is nothing to select.
    const int sets = first->GetCount() - 1;
    if (sets < 1) return;
    // n wraps around: four cells in the first row mean three sets, and n = 4 gives index 1, column
    // 2. A negative remainder gives a column below 1 and is turned away.
    const int index = n % sets;
    const int column = index + 1;
    if (column < 1 || !first->GetCell(column)) return;
    m_symbolSet = index;
    for (int i = 0; i < m_symbols.GetRowCount(); ++i) {
        const CsvRow* row = m_symbols.GetRow(i);
        const int number = row->GetInt(0);
        const WCHAR* text = row->GetCell(column);
        // GetInt yields -1 for a cell that is no number, so a row without a symbol number is
        // passed over.
        if (number < 1 || number > 31 || !text) continue;
        KeyEntry* entry = GetEntry(kCmdDot + number);
        *entry = KeyEntry{};
        entry->code = 190;
        entry->normal = text;
    }
}

void KeyboardEngine::OnShow(BOOL shown) {
    if (shown) {
        // A symbol set chosen earlier does not carry over: showing the keyboard goes back to the
        // first one.
        if (m_symbolSet != 0) SelectSymbolSet(0);
    } else {
        ReleaseModifiers();
    }
}
