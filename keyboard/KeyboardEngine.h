#pragma once
#include "base/MemPool.h"
#include "keyboard/CsvTable.h"
#include "keyboard/KeyCommand.h"
#include "keyboard/KeyEntry.h"
#include "platform/sip.h"
#include "platform/types.h"

class CsvRow;

// The keyboard's engine: maps skin element names to command ids, keeps the
// key table that the language files fill, and performs keys through the
// input panel's callback. One per keyboard window, reachable as the current
// engine while it lives; reference counted, deleted with its last Release.
class KeyboardEngine {
public:
    // Modifier state bits.
    static constexpr DWORD kShift = 1;
    static constexpr DWORD kCtrl = 2;
    static constexpr DWORD kAlt = 4;
    static constexpr DWORD kCapsLock = 8;
    // Press flags of a key command (its high word).
    static constexpr UINT kPressLong = 1;
    static constexpr UINT kPressRepeat = 2;
    static constexpr UINT kPressShifted = 4;

    // A new engine for the keyboard window (may be null), made the current
    // one. Null when memory ran out.
    static KeyboardEngine* Create(HWND window);
    static KeyboardEngine* GetCurrent();

    virtual HRESULT QueryInterface(REFIID iid, void** object);   // answers no interface
    virtual ULONG AddRef();
    virtual ULONG Release();
    // The panel's callback (not reference counted); null goes back to the
    // built-in one that types through the window system.
    virtual void SetCallback(IIMCallback* callback);
    // Asks the keyboard window to reload its settings.
    virtual void RequestReload();
    // Fills the key table from "_Default", then from the language file
    // `name` (none: "_Default" alone), and reads "_Symbols" once. A name
    // with a path separator in it is refused. True when the language asked
    // for (or "_Default" without one) was read.
    virtual BOOL LoadLanguage(const WCHAR* name);
    // The window that has the focus now, as the panel reports it.
    virtual void SetActiveWindow(HWND window);

    // The command id of a skin element name (ASCII), 0 for none. Each
    // "Layout_" name takes the next layout id.
    UINT CommandFromName(const char* name);
    // The layout ids start again (the skin was reloaded).
    void ResetLayoutIds() { m_layoutCounter = 0; }
    // The entry of a key command, null outside the key table.
    KeyEntry* GetEntry(UINT id);
    const CsvTable& GetSymbolTable() const { return m_symbols; }

    // Symbol sets: the columns of "_Symbols" after the symbol number.
    void SelectSymbolSet(int n);
    int GetSymbolSet() const { return m_symbolSet; }
    // The panel was shown (symbol set 0 again) or hidden (modifiers released).
    void OnShow(BOOL shown);
    // The focus window when it is an edit control, else null.
    HWND GetFocusEditWindow() const;
    HWND GetActiveWindowHandle() const { return m_focusWindow; }

    // Performs a key command with its press flags: 1 when the one-shot
    // shift was released or the command was Shift or CapsLock, else 0.
    int DoCommand(UINT id, UINT pressFlags);
    void PressVirtualKey(UINT code);
    void SendChar(UINT virtualKey, WCHAR character);
    // Types a text character by character, 10 ms apart; line ends as Return.
    void TypeString(const WCHAR* text);
    // Releases the one-shot shift, ctrl and alt: true when shift was set.
    bool ReleaseModifiers();
    // The long press of Shift: shift and caps lock toggle together.
    int ToggleCapsFromShift(UINT id);
    DWORD GetModifiers() const { return m_modifiers; }

protected:
    explicit KeyboardEngine(HWND window);
    virtual ~KeyboardEngine();

private:
    KeyboardEngine(const KeyboardEngine&) = delete;
    KeyboardEngine& operator=(const KeyboardEngine&) = delete;

    UINT LookUpName(const char* name, bool takeLayoutId);
    // Reads a language file (a name in the install folder's Languages, or
    // a device path starting with "\") into `table`.
    bool ReadLanguageFile(const WCHAR* nameOrPath, CsvTable* table);
    void ApplyRow(const CsvRow& row);
    void ApplyTable(const CsvTable& table);
    bool EffectiveShift() const { return ((m_modifiers ^ (m_modifiers >> 3)) & kShift) != 0; }
    void SendShiftState();
    IIMCallback* Callback() const;

    HWND m_window = nullptr;
    LONG m_refCount = 1;
    MemPool m_strings{4096};
    KeyEntry m_keys[kKeyCommandCount] = {};
    CsvTable m_symbols;
    int m_layoutCounter = 0;
    IIMCallback* m_callback = nullptr;
    DWORD m_modifiers = 0;
    HWND m_focusWindow = nullptr;
    int m_symbolSet = 0;
    BYTE* m_fileBuffer = nullptr;           // reused between the language files
    DWORD m_fileBufferSize = 0;
};
