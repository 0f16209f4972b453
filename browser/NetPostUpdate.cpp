/*
 * Looks for a newer library, offers it and swaps it in. CheckNetPostUpdate applies the daily rule
 * and opens UpdateDialog, whose OnCreate posts the command that starts Run. Run compares versions
 * and asks the user, Download fetches the files as ".$$$" copies, VerifyDownloadedLibrary tests
 * the library, and ReloadNetPostModule puts the copies in place. Run holds up the dialog's message
 * loop, so messages are pumped between steps, and a cancel is a flag or a callback result looked
 * at there.
 */
#include "browser/NetPostUpdate.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/MessagePump.h"
#include "base/ProgressDialog.h"
#include "base/RegKey.h"
#include "base/ResourceStrings.h"
#include "base/ShellServices.h"
#include "base/ShowMessage.h"
#include "base/UpdateClient.h"
#include "base/WaitCursor.h"
#include "browser/NetPostBinding.h"
#include "gui/BindingEntry.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/TextElement.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "platform/windows.h"
#include "platform/wstring.h"

static_assert(kDigestBytes == platform::kSha256Bytes);

namespace {

constexpr UINT kLabel = 2073, kPanel = 2048, kButton = 2070;
constexpr UINT ID_TITLE = 7000, ID_PANE = 7001, ID_RUN = 7002, ID_PROGRESS = 1203, ID_INFO = 1208, ID_ABORT = 3,
               ID_END = 8;
constexpr UINT IDS_GET_UPDATE = 1450, IDS_MODULE = 1631, IDS_OFFER = 1632, IDS_DOWNLOAD_ERROR = 1633,
               IDS_FILE_UPLOAD = 1634, IDS_CHECKING = 1635, IDS_NOT_VERIFIED = 1694, IDS_ABORT = 15004;
// The one nonzero result that ends Download without an error box.
constexpr DWORD kCancelled = 12000;
constexpr DWORD kDayMs = 86400000;
// FILETIME counts steps of 100 ns: 24 x 3600 x 10,000,000 = 864,000,000,000 a day.
constexpr UINT64 kDayFileTime = 864000000000ull;
constexpr WCHAR kProgramKey[] = u"Software\\ZUVEX\\Zuvex Marovel";
constexpr WCHAR kLastCheckValue[] = u"WebServLastCheck";
constexpr WCHAR kCheckName[] = u"NetPostCheck";   // the trial copy: "\Temp\NetPostCheck.so"

BindingEntry g_table[] = {
    {kLabel, "Title", ID_TITLE, IDS_GET_UPDATE, 0, nullptr},
    {kPanel, "UpdatePane", ID_PANE, 0, 0, nullptr},
    {kLabel, "Progress", ID_PROGRESS, 0, 0, nullptr},
    {kLabel, "Info", ID_INFO, 0, 0, nullptr},
    {kButton, "Abort", ID_ABORT, IDS_ABORT, 0, nullptr},
    {0, nullptr, 0, 0, 0, nullptr},
};

bool g_checkedInRun = false;
DWORD g_lastCheckTick = 0;

WCHAR* Text(UINT id, WCHAR* buffer, int capacity) { return LoadResString(id, buffer, capacity, nullptr); }

void Message(UINT id, UINT style) {
    WCHAR text[512], caption[64];
    ShowMessage(Text(id, text, 512), Text(IDS_FILE_UPLOAD, caption, 64), style);
}

UINT64 Now() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return (static_cast<UINT64>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

std::u16string Downloaded(const WCHAR* target) { return std::u16string(target) + u".$$$"; }

// The whole file, at most limit bytes; false when it cannot be read or is longer.
bool ReadWhole(const WCHAR* path, size_t limit, std::vector<unsigned char>* out) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    out->clear();
    unsigned char buffer[32768];
    bool ok = true;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        // Tested before appending, so out never grows past the limit: with 256, a file of 256
        // bytes passes and one of 300 fails.
        if (out->size() + got > limit) {
            ok = false;
            break;
        }
        out->insert(out->end(), buffer, buffer + got);
    }
    CloseHandle(file);
    return ok;
}

}  // namespace

// Skips leading blanks, turns 64 digits into 32 bytes (9f gives 9 << 4 | 15 = 159) and accepts
// only blanks after them, so a 65th digit or a file name behind the digest fails. On false, digest
// may be partly written.
bool ParseListedDigest(const unsigned char* data, size_t size, unsigned char* digest) {
    const std::vector<unsigned char> text(data, data + size);
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    auto nibble = [](unsigned char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t k = 0; k < kDigestBytes; ++k, i += 2) {
        if (i + 1 >= text.size()) return false;
        const int high = nibble(text[i]), low = nibble(text[i + 1]);
        if (high < 0 || low < 0) return false;
        digest[k] = static_cast<unsigned char>(high << 4 | low);
    }
    for (; i < text.size(); ++i)
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n') return false;
    return true;
}

namespace {

// Loads the copy by its full path and binds the library's five exports.
bool LoadsWithExports(const WCHAR* path) {
    // Loading already runs the library's start-up code, so the caller must have matched the digest
    // first. The names must stay the same as those LoadNetPostModule binds, or a library could
    // pass here and fail there.
    HMODULE module = LoadLibraryW(path);
    if (!module) return false;
    bool all = true;
    for (const char* name :
         {"GetLibVersion", "InitLanguageModule", "EnumPhotoStores", "CreatePhotostoreInterface", "GetErrorString"})
        all = all && GetProcAddress(module, name) != nullptr;
    FreeLibrary(module);
    return all;
}

}  // namespace

void ResetUpdateCheckState() {
    g_checkedInRun = false;
    g_lastCheckTick = 0;
}

bool VerifyDownloadedLibrary(const WCHAR* libraryPath, const WCHAR* digestPath) {
    std::vector<unsigned char> listed;
    unsigned char expected[kDigestBytes];
    if (!ReadWhole(digestPath, 256, &listed) || !ParseListedDigest(listed.data(), listed.size(), expected))
        return false;
    // The copy that is checked is the copy that is tried.
    WCHAR folder[MAX_PATH] = {};
    if (!GetTempPathW(MAX_PATH, folder)) return false;
    CreateDirectoryW(folder, nullptr);
    // Written under the .so name but loaded below as .dll, the name for which the loader takes
    // this file.
    const std::u16string trial = std::u16string(folder) + kCheckName + u".so";
    const std::u16string library = Downloaded(libraryPath);
    if (!CopyFileW(library.c_str(), trial.c_str(), FALSE)) return false;
    std::vector<unsigned char> bytes;
    unsigned char actual[kDigestBytes];
    // The order of the tests matters: only a file read whole (at most 64 << 20 = 67,108,864 bytes)
    // is hashed, and only one that matched is loaded.
    bool ok = ReadWhole(trial.c_str(), 64u << 20, &bytes) && platform::Sha256(bytes.data(), bytes.size(), actual) &&
              std::memcmp(actual, expected, kDigestBytes) == 0;
    if (ok) ok = LoadsWithExports((std::u16string(folder) + kCheckName + u".dll").c_str());
    DeleteFileW(trial.c_str());
    return ok;
}

int UpdateProgress(DWORD done, LONG total, DWORD_PTR context, DWORD) {
    auto* progress = reinterpret_cast<ProgressDialog*>(context);
    if (!progress) return 0;
    // Pumping messages here keeps the windows responsive during the download. A cancel may come
    // from Update or from Pump, and either makes the callback return 1.
    BOOL cancelled = progress->Update(kProgressOverallBar, done, total > 0 ? static_cast<DWORD>(total) : 0);
    PumpMessages();
    if (progress->Pump()) cancelled = TRUE;
    return cancelled ? 1 : 0;
}

// ---- The dialog --------------------------------------------------------------------

UpdateDialog::UpdateDialog() : Dialog("UpdateDialog") {}

UpdateDialog::~UpdateDialog() = default;

BindingEntry* UpdateDialog::BindingTable() { return g_table; }

void UpdateDialog::OnCreate(Element* parent) {
    Dialog::OnCreate(parent);
    m_pane = FindById(ID_PANE);
    if (!m_pane) return;
    m_info = dynamic_cast<TextElement*>(m_pane->FindById(ID_INFO));
    m_progress = dynamic_cast<TextElement*>(m_pane->FindById(ID_PROGRESS));
    // Posted, not called: Run returns only when the check is over, so it has to wait until the
    // creation has finished and messages are handled.
    if (m_host) PostMessageW(m_host->GetHandle(), WM_COMMAND, ID_RUN, 0);
}

BOOL UpdateDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    // Only sets the flag. The command can arrive through PumpMessages while Run is still on the
    // stack, and Run ends the dialog itself after it has seen the flag.
    case ID_ABORT: m_cancel = 1; return 1;
    case ID_RUN: Run(); return 1;
    default: return Dialog::OnCommand(wParam, lParam);
    }
}

void UpdateDialog::SetTexts(const WCHAR* info, const WCHAR* progress) {
    if (info && m_info) m_info->SetText(info);
    if (progress && m_progress) m_progress->SetText(progress);
    // Redraws at once, since Run may go straight into the next blocking call.
    InvalidateTree();
    UpdateHost();
}

void UpdateDialog::Run() {
    const HCURSOR previous = GetCursor();
    NetPostBinding& b = GetNetPostBinding();
    {
        UpdateClient client(nullptr, INTERNET_DEFAULT_HTTP_PORT, 30000);
        m_cancel = 0;
        WCHAR text[256];
        SetTexts(Text(IDS_CHECKING, text, 256), u"0 %");
        BeginWaitCursor();
        const int serverVersion = client.GetVersion(kNetPostComponent, b.libVersion, nullptr);
        HideCursor();
        PumpMessages();
        // Needs a loaded library: without one libVersion can be 0, and any positive server version
        // would look newer.
        if (serverVersion > b.libVersion && !m_cancel && b.module) {
            WCHAR languageName[32] = {};
            int languageVersion = serverVersion;
            bool go = true;
            // A resource module other than the library means a separate language file, which has
            // to be updated together with the library. Language 0x0407 gives the name
            // NetPostMarovel.0407.
            if (b.resourceModule && b.resourceModule != b.module) {
                swprintf(languageName, 32, u"NetPostMarovel.%04X", static_cast<unsigned>(GetLanguageId()));
                SetTexts(nullptr, u"50 %");
                PumpMessages();
                if (m_cancel) go = false;
                if (go) {
                    BeginWaitCursor();
                    languageVersion = client.GetVersion(languageName, b.libVersion, nullptr);
                    HideCursor();
                }
            }
            // Offers only a matching pair: over an installed 100, library 102 with language file
            // 102 is offered, with language file 101 it is not. Without a separate language file
            // languageVersion still equals serverVersion and passes.
            if (go && languageVersion == serverVersion && !m_cancel) {
                SetTexts(nullptr, u"100 %");
                WCHAR question[512], caption[64];
                if (ShowMessage(Text(IDS_OFFER, question, 512), Text(IDS_FILE_UPLOAD, caption, 64),
                                MB_YESNO | MB_ICONQUESTION) == IDYES)
                    Download(client, languageName);
            }
        }
    }
    EndDialog(ID_END);
    SetCursor(previous);
}

bool UpdateDialog::Download(UpdateClient& client, const WCHAR* languageName) {
    NetPostBinding& b = GetNetPostBinding();
    ProgressDialog* progress = OpenProgressDialog(m_host ? m_host->GetHandle() : nullptr, 100, 0);
    if (!progress) return false;
    WCHAR text[256];
    progress->SetText(kProgressTitle, Text(IDS_GET_UPDATE, text, 256));
    progress->SetText(kProgressItemCaption, Text(IDS_MODULE, text, 256));
    UpdateHost();

    WCHAR libraryPath[MAX_PATH] = {}, languagePath[MAX_PATH] = {}, digestPath[MAX_PATH] = {};
    const bool haveLibrary = GetNetPostLibraryPath(libraryPath, MAX_PATH);
    const bool withLanguage = languageName && languageName[0];
    // Read now because ReloadNetPostModule clears the binding. An empty path skips the language
    // file below.
    if (withLanguage && !GetModuleFileNameW(reinterpret_cast<HMODULE>(b.resourceModule), languagePath, MAX_PATH))
        languagePath[0] = 0;
    GetTempPathW(MAX_PATH, digestPath);
    CreateDirectoryW(digestPath, nullptr);
    wcscat(digestPath, kNetPostDigestComponent);

    // r carries the outcome: each download runs only while it is 0, so the first failure or cancel
    // falls through to the clean-up. Without a library path it starts as an error, and nothing is
    // downloaded.
    DWORD r = haveLibrary ? 0 : ERROR_FILE_NOT_FOUND;
    bool languageStarted = false, libraryStarted = false;
    if (r == 0 && withLanguage && languagePath[0]) {
        progress->SetText(kProgressItemText, languagePath);
        languageStarted = true;
        r = client.Download(languageName, languagePath, FALSE, nullptr, 0, nullptr);
        // The language download has no callback, so Cancel is looked at once it is done.
        if (r == 0 && progress->Update(kProgressOverallBar, 1, 100)) r = kCancelled;
    }
    if (r == 0) {
        progress->SetText(kProgressItemText, libraryPath);
        libraryStarted = true;
        r = client.Download(kNetPostComponent, libraryPath, FALSE, UpdateProgress,
                            reinterpret_cast<DWORD_PTR>(progress), nullptr);
    }
    // The digest the service lists for the library, over the same verified connection.
    if (r == 0) r = client.Download(kNetPostDigestComponent, digestPath, TRUE, nullptr, 0, nullptr);
    bool replaced = false;
    if (r == 0) {
        if (VerifyDownloadedLibrary(libraryPath, digestPath)) {
            // Until here the old library is still loaded and in place. This call unloads it, moves
            // the copies over the old files and binds the new library, so pointers into the old
            // one end here.
            ReloadNetPostModule(nullptr, libraryPath, withLanguage && languagePath[0] ? languagePath : nullptr);
            replaced = true;
        } else {
            // Not the library the service lists, or one that does not load: the old one stays.
            DeleteDownloadTempFile(libraryPath);
            if (languageStarted) DeleteDownloadTempFile(languagePath);
            Message(IDS_NOT_VERIFIED, MB_ICONHAND);
        }
    } else {
        if (libraryStarted) DeleteDownloadTempFile(libraryPath);
        if (languageStarted) DeleteDownloadTempFile(languagePath);
        if (r != kCancelled) Message(IDS_DOWNLOAD_ERROR, MB_ICONHAND);
    }
    DeleteFileW(digestPath);
    delete progress;
    return replaced;
}

void RunUpdateDialog(Element* owner) {
    HostWindow* host = Framework().GetCurrentHostWindow();
    if (!owner && host) owner = host->GetActiveElement();
    if (!owner) return;
    UpdateDialog dialog;
    if (!dialog.GetLayoutNode()) return;
    dialog.DoModal(owner, UpdateDialog::BindingTable(), 1);
}

void CheckNetPostUpdate(Element* owner) {
    // This rule needs no registry, so further calls in the same run stay quiet even if the time
    // could not be stored there.
    if (g_checkedInRun && GetTickCount() - g_lastCheckTick <= kDayMs) return;
    const UINT64 now = Now();
    RegKey key(kProgramKey, HKEY_LOCAL_MACHINE);
    // Stays true when the key or value is missing, or the value has another type or a size other
    // than 8.
    bool due = true;
    if (key.Open(nullptr, 1)) {
        BYTE stored[16] = {};
        DWORD size = sizeof stored;
        if (key.QueryValue(kLastCheckValue, stored, &size) && key.GetLastType() == REG_BINARY && size == 8) {
            UINT64 last = 0;
            // The eight bytes are stored lowest first: 00 01 followed by six zeros reads as 256.
            // The loop that fills value below must keep the same order.
            for (int i = 7; i >= 0; --i) last = last << 8 | stored[i];
            due = now - last > kDayFileTime;   // a stored time in the future makes it due too
        }
    }
    if (!due) return;
    BYTE value[8];
    for (int i = 0; i < 8; ++i) value[i] = static_cast<BYTE>(now >> (8 * i));
    DWORD length = 8;
    key.SetBinary(kLastCheckValue, value, &length);
    // Recorded before the dialog runs, so a declined, cancelled or failed check counts as well and
    // is not repeated until the day is over.
    g_checkedInRun = true;
    g_lastCheckTick = GetTickCount();
    // Comes before the dialog because Run compares the server's version with libVersion, which is
    // known only once the library is loaded.
    LoadNetPostModule();
    RunUpdateDialog(owner);
}
