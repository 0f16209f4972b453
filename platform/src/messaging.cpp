/*
 * Offers the device's message accounts through MAPI-style objects and saves composed messages as
 * MIME files in an account's Outbox folder. The account names come from the registry and are read
 * afresh for each lookup. A session hands out a table of stores, and an entry id from its rows
 * opens the matching store; the id carries the account name itself, so no handle table is kept.
 * Logging on needs an earlier MAPIInitialize, while MailComposeMessage works without a session.
 * Rows go back through FreeProws and property blocks through MAPIFreeBuffer, since both are plain
 * heap memory.
 */
#include "platform/messaging.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/registry.h"
#include "platform/wstring.h"
#include "base64.h"

namespace {

// Initialize calls not yet matched by an uninitialize; MAPILogonEx refuses while this is 0.
std::atomic<int> g_initialized{0};

// Counted in UTF-16 units. It limits entry ids as well: the longest accepted is 4 + 2 * 63 = 130
// bytes.
constexpr size_t kMaxAccountName = 63;
constexpr DWORD kErrorFileTooLarge = 223;        // ERROR_FILE_TOO_LARGE
constexpr DWORD kMaxAttachmentBytes = 256u << 20;   // what one message may carry in memory

// Account names are compared without regard to case, both in lookups and when duplicates are
// dropped from the setting.
bool SameName(const std::u16string& a, const WCHAR* b) { return _wcsicmp(a.c_str(), b) == 0; }

// The account of the device spelled as the setting spells it; false when none.
bool FindAccount(const WCHAR* name, std::u16string* found) {
    if (!name) return false;
    for (const std::u16string& account : platform::MessageAccounts())
        if (SameName(account, name)) {
            *found = account;
            return true;
        }
    return false;
}

// ---- The message stores as MAPI objects

class RefCounted {
public:
    // Drop deletes through this base class, so the destructor must be virtual for the derived
    // object's members to be destroyed.
    virtual ~RefCounted() = default;
    ULONG Add() { return static_cast<ULONG>(++m_count); }
    ULONG Drop() {
        // The decremented value is kept in a local because the counter must not be read again: the
        // object may be gone by then.
        const LONG left = --m_count;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

private:
    // Starts at 1, so a new object already belongs to whoever receives it and one Release destroys
    // it.
    std::atomic<LONG> m_count{1};
};

// An entry id: four flag bytes, then the account name in UTF-16 (little-endian).
std::vector<BYTE> MakeEntryId(const std::u16string& name) {
    // The flag bytes stay zero. "SMS" gives 4 + 2 * 3 = 10 bytes: 00 00 00 00 53 00 4D 00 53 00.
    std::vector<BYTE> id(4 + 2 * name.size(), 0);
    for (size_t i = 0; i < name.size(); ++i) {
        id[4 + 2 * i] = static_cast<BYTE>(name[i] & 0xFF);
        id[5 + 2 * i] = static_cast<BYTE>(name[i] >> 8);
    }
    return id;
}

// The reverse of MakeEntryId. The test for size < 6 must come first: it demands at least one
// character and keeps the unsigned size - 4 from wrapping. The flag bytes are skipped unchecked,
// and the name may still belong to no account, which OpenMsgStore finds out.
bool ReadEntryId(ULONG size, const ENTRYID* id, std::u16string* name) {
    if (!id || size < 6 || (size - 4) % 2 || size - 4 > 2 * kMaxAccountName) return false;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(id) + 4;
    name->clear();
    for (ULONG i = 0; i < size - 4; i += 2) name->push_back(static_cast<WCHAR>(bytes[i] | (bytes[i + 1] << 8)));
    return true;
}

// One account opened as a store. It holds nothing but the account name, and its properties are
// built from that on request.
class Store final : public IMsgStore, RefCounted {
public:
    explicit Store(std::u16string name) : m_name(std::move(name)) {}
    HRESULT QueryInterface(REFIID, void** object) override {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return Add(); }
    ULONG Release() override { return Drop(); }

    // Puts the value array and the data it points to in one heap block, so a single MAPIFreeBuffer
    // on the array releases everything. Values come back in the order of the tags asked for.
    HRESULT GetProps(SPropTagArray* tags, ULONG, ULONG* count, SPropValue** props) override {
        if (!tags || !count || !props || tags->cValues == 0 || tags->cValues > 64) return E_INVALIDARG;
        const std::vector<BYTE> entryId = MakeEntryId(m_name);
        const size_t head = sizeof(SPropValue) * tags->cValues;
        const size_t text = 2 * (m_name.size() + 1);
        // Sized for the worst case, as if each tag needed both the name and the entry id. For
        // "SMS" that is 8 + 10 = 18 extra bytes per tag, so repeated tags fit too.
        BYTE* block = static_cast<BYTE*>(std::calloc(1, head + tags->cValues * (text + entryId.size())));
        if (!block) return MAPI_E_NOT_ENOUGH_MEMORY;
        SPropValue* values = reinterpret_cast<SPropValue*>(block);
        // Moves past each piece copied. Both kinds of piece have an even length, which keeps the
        // UTF-16 text aligned.
        BYTE* extra = block + head;
        HRESULT result = S_OK;
        for (ULONG i = 0; i < tags->cValues; ++i) {
            const ULONG tag = tags->aulPropTag[i];
            if (tag == PR_DISPLAY_NAME_W) {
                values[i].ulPropTag = tag;
                values[i].Value.lpszW = reinterpret_cast<WCHAR*>(extra);
                std::memcpy(extra, m_name.c_str(), text);
                extra += text;
            } else if (tag == PR_ENTRYID) {
                values[i].ulPropTag = tag;
                values[i].Value.bin.cb = static_cast<ULONG>(entryId.size());
                values[i].Value.bin.lpb = extra;
                std::memcpy(extra, entryId.data(), entryId.size());
                extra += entryId.size();
            } else {
                // An unknown property does not fail the call. Its slot keeps the property id in
                // the upper half and gets the error type in the lower, so 0x12340003 becomes
                // 0x1234000A, and the result turns into a warning.
                values[i].ulPropTag = (tag & 0xFFFF0000u) | PT_ERROR;
                values[i].Value.l = MAPI_E_NOT_FOUND;
                result = MAPI_W_ERRORS_RETURNED;
            }
        }
        *count = tags->cValues;
        *props = values;
        return result;
    }

private:
    std::u16string m_name;
};

// A forward cursor over the accounts as they were when the table was made; later changes to the
// setting do not show in it.
class StoresTable final : public IMAPITable, RefCounted {
public:
    StoresTable() : m_names(platform::MessageAccounts()) {}
    HRESULT QueryInterface(REFIID, void** object) override {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return Add(); }
    ULONG Release() override { return Drop(); }

    HRESULT QueryRows(LONG rowCount, ULONG, SRowSet** rows) override {
        if (!rows || rowCount < 0) return E_INVALIDARG;
        *rows = nullptr;
        // With three accounts, repeated calls for two rows return 2, then 1, then 0 rows. The end
        // is an empty set with S_OK, not an error, and that set must be freed as well.
        size_t n = m_names.size() - m_next;
        if (static_cast<size_t>(rowCount) < n) n = static_cast<size_t>(rowCount);
        // SRowSet already has room for one row, so only n - 1 more are added; the test for zero
        // keeps that subtraction from wrapping.
        SRowSet* set = static_cast<SRowSet*>(std::calloc(1, sizeof(SRowSet) + (n ? n - 1 : 0) * sizeof(SRow)));
        if (!set) return MAPI_E_NOT_ENOUGH_MEMORY;
        for (size_t r = 0; r < n; ++r) {
            const std::u16string& name = m_names[m_next + r];
            const std::vector<BYTE> entryId = MakeEntryId(name);
            const size_t text = 2 * (name.size() + 1);
            // Each row has its own block with two values, the entry id and then the name, which is
            // why FreeProws frees row by row.
            BYTE* block = static_cast<BYTE*>(std::calloc(1, 2 * sizeof(SPropValue) + entryId.size() + text));
            if (!block) {
                // Rows before r are filled, so the count is set to r for FreeProws to release just
                // those. The cursor has not moved, and a later call can fetch the same rows.
                set->cRows = static_cast<ULONG>(r);
                FreeProws(set);
                return MAPI_E_NOT_ENOUGH_MEMORY;
            }
            SPropValue* props = reinterpret_cast<SPropValue*>(block);
            BYTE* extra = block + 2 * sizeof(SPropValue);
            props[0].ulPropTag = PR_ENTRYID;
            props[0].Value.bin.cb = static_cast<ULONG>(entryId.size());
            props[0].Value.bin.lpb = extra;
            std::memcpy(extra, entryId.data(), entryId.size());
            props[1].ulPropTag = PR_DISPLAY_NAME_W;
            props[1].Value.lpszW = reinterpret_cast<WCHAR*>(extra + entryId.size());
            std::memcpy(extra + entryId.size(), name.c_str(), text);
            set->aRow[r].cValues = 2;
            set->aRow[r].lpProps = props;
        }
        set->cRows = static_cast<ULONG>(n);
        m_next += n;
        *rows = set;
        return S_OK;
    }

private:
    std::vector<std::u16string> m_names;
    size_t m_next = 0;
};

// Has no state of its own; tables and stores made from it do not refer back to it and may outlive
// it.
class Session final : public IMAPISession, RefCounted {
public:
    HRESULT QueryInterface(REFIID, void** object) override {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return Add(); }
    ULONG Release() override { return Drop(); }

    HRESULT GetMsgStoresTable(ULONG, IMAPITable** table) override {
        if (!table) return E_INVALIDARG;
        *table = new (std::nothrow) StoresTable();
        return *table ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
    }
    HRESULT OpenMsgStore(ULONG_PTR, ULONG entryIdSize, ENTRYID* entryId, const IID*, ULONG,
                         IMsgStore** store) override {
        if (!store) return E_INVALIDARG;
        *store = nullptr;
        std::u16string name, account;
        if (!ReadEntryId(entryIdSize, entryId, &name)) return E_INVALIDARG;
        // The name is looked up again in the current setting, so an id kept from an earlier table
        // fails once its account is removed. The store takes the spelling of the setting, not that
        // of the id.
        if (!FindAccount(name.c_str(), &account)) return MAPI_E_NOT_FOUND;
        *store = new (std::nothrow) Store(account);
        return *store ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
    }
};

// ---- Writing a message

// UTF-8 text as quoted-printable: line breaks (CR LF or a lone LF) stay
// breaks, everything else that is not plain ASCII is escaped.
void AppendQuotedPrintable(std::string* out, const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    // Characters on the current output line. Stopping at 75 leaves room for the "=" of a soft
    // break within the 76 that quoted-printable allows.
    size_t column = 0;
    auto escape = [&](unsigned char c) {
        // The three characters of an escape must stay on one line, so the break is made before it
        // if they do not all fit.
        if (column + 3 > 75) {
            out->append("=\r\n");
            column = 0;
        }
        out->push_back('=');
        out->push_back(hex[c >> 4]);
        out->push_back(hex[c & 15]);
        column += 3;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A CR without a following LF does not count as a break and is escaped further down as
        // =0D.
        if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            if (c == '\r') ++i;
            // A blank before a line break would be lost by readers: escape it.
            if (!out->empty() && column > 0 && (out->back() == ' ' || out->back() == '\t')) {
                const unsigned char blank = static_cast<unsigned char>(out->back());
                out->pop_back();
                // The blank gives back its column before the longer escape is counted: for "a "
                // the column goes from 2 to 1 and then to 4, with "a=20" written.
                --column;
                escape(blank);
            }
            out->append("\r\n");
            column = 0;
            continue;
        }
        // The equals sign is escaped because it introduces escapes. Bytes of a UTF-8 sequence are
        // escaped one by one, so an e with acute accent becomes =C3=A9.
        if (c == '=' || c < 32 || c > 126) {
            if (c == '\t') {
                // a tab is fine inside a line
            } else {
                escape(c);
                continue;
            }
        }
        if (column + 1 > 75) {
            out->append("=\r\n");
            column = 0;
        }
        out->push_back(static_cast<char>(c));
        ++column;
    }
    // The same rule for a blank at the very end of the text, where no line break follows to
    // trigger it.
    if (column && (out->back() == ' ' || out->back() == '\t')) {
        const unsigned char blank = static_cast<unsigned char>(out->back());
        out->pop_back();
        escape(blank);
    }
    out->append("\r\n");
}

// Quotes and backslashes count as not plain because callers put the result between quotes without
// escaping. Control characters do too, so a line break in a subject is encoded instead of ending
// the header. Empty text is plain.
bool IsPlainAtom(const std::string& s) {
    for (unsigned char c : s)
        if (c < 32 || c > 126 || c == '"' || c == '\\') return false;
    return true;
}

// A header text: as it stands when plain, else as one RFC 2047 encoded word per
// stretch of 45 bytes (whole UTF-8 sequences).
std::string HeaderText(const std::u16string& text) {
    const std::string utf8 = platform::ToUtf8(text);
    if (IsPlainAtom(utf8)) return utf8;
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        // 45 bytes become 60 base64 characters, 72 with the markers, within the 75 allowed for an
        // encoded word. The end then moves back over continuation bytes: if a three-byte character
        // starts at byte 44, the stretch stops at 44 and the next one begins with that character.
        size_t end = i + 45 < utf8.size() ? i + 45 : utf8.size();
        while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
        // A further word goes on a folded line; readers drop the white space between adjacent
        // encoded words, so the text joins up again.
        if (!out.empty()) out.append("\r\n ");
        out.append("=?utf-8?B?");
        std::string word;
        platform::base64::Append(&word, reinterpret_cast<const uint8_t*>(utf8.data() + i), end - i);
        out += word;
        out.append("?=");
        i = end;
    }
    return out;
}

// The filename parameter: quoted when plain, else in the RFC 2231 form.
std::string FileNameParameter(const char* parameter, const std::u16string& name) {
    const std::string utf8 = platform::ToUtf8(name);
    // A plain name gives name="photo.jpg"; one that starts with an accented e gives
    // name*=utf-8''%C3%A9.txt.
    if (IsPlainAtom(utf8)) return std::string(parameter) + "=\"" + utf8 + "\"";
    static const char hex[] = "0123456789ABCDEF";
    std::string out = std::string(parameter) + "*=utf-8''";
    for (unsigned char c : utf8) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
            c == '_') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// Goes by what follows the last dot, without regard to case. A name with no dot, an empty
// extension or an unlisted one gets the general binary type.
const char* MediaType(const std::u16string& name) {
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos) return "application/octet-stream";
    const WCHAR* ext = name.c_str() + dot + 1;
    struct Entry {
        const WCHAR* ext;
        const char* type;
    };
    static const Entry types[] = {
        {u"jpg", "image/jpeg"}, {u"jpeg", "image/jpeg"}, {u"png", "image/png"}, {u"gif", "image/gif"},
        {u"bmp", "image/bmp"},  {u"tif", "image/tiff"},  {u"tiff", "image/tiff"}, {u"wav", "audio/wav"},
        {u"txt", "text/plain"},
    };
    for (const Entry& e : types)
        if (_wcsicmp(ext, e.ext) == 0) return e.type;
    return "application/octet-stream";
}

// A recipient list "a; b" as a header value "a, b".
std::string Recipients(const WCHAR* list) {
    // The list must not be null; MailComposeMessage checks that before each call.
    std::u16string text(list);
    for (WCHAR& c : text)
        if (c == u';') c = u',';
    return HeaderText(text);
}

// Returns 0 or a Win32 error code. The vector is resized to the file, so one buffer can serve
// several files in turn.
DWORD ReadWholeFile(const WCHAR* path, std::vector<BYTE>* bytes) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    // A nonzero high part means 4 GB or more. A failed size query returns 0xFFFFFFFF, which is
    // over the limit and so ends here too.
    if (high || size > kMaxAttachmentBytes) {
        CloseHandle(file);
        return kErrorFileTooLarge;
    }
    bytes->resize(size);
    DWORD done = 0;
    while (done < size) {
        DWORD got = 0;
        if (!ReadFile(file, bytes->data() + done, size - done, &got, nullptr)) {
            // Taken before CloseHandle, which could change the last error. A code of 0 is replaced
            // because the caller would read it as success.
            const DWORD error = GetLastError();
            CloseHandle(file);
            return error ? error : ERROR_READ_FAULT;
        }
        // The file got shorter after its size was taken; what was read counts as the whole, and
        // the resize below drops the rest.
        if (got == 0) break;
        done += got;
    }
    CloseHandle(file);
    bytes->resize(done);
    return 0;
}

// Returns 0 or a Win32 error code. It creates the file and fails if the path is taken; after a
// failed write the partial file is deleted.
DWORD WriteWholeFile(const WCHAR* path, const std::string& text) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    size_t done = 0;
    DWORD error = 0;
    while (done < text.size()) {
        // Writes pieces of at most 1 MB: a text of 2.5 MB takes at least three calls.
        const DWORD want = text.size() - done > 0x100000 ? 0x100000u : static_cast<DWORD>(text.size() - done);
        DWORD wrote = 0;
        // A write that succeeds with no bytes counts as a failure, as the loop would otherwise
        // never end.
        if (!WriteFile(file, text.data() + done, want, &wrote, nullptr) || wrote == 0) {
            error = GetLastError();
            if (!error) error = ERROR_WRITE_FAULT;
            break;
        }
        done += wrote;
    }
    // The handle is closed in either case. A failing close counts as a write error, but does not
    // replace an earlier one.
    if (!CloseHandle(file) && !error) error = ERROR_WRITE_FAULT;
    if (error) DeleteFileW(path);
    return error;
}

// Creates the path level by level, as CreateDirectoryW makes just the last part. For
// \Messaging\SMS\Outbox it tries \Messaging, \Messaging\SMS and then the full path; the search
// starts at 1 to pass over the leading backslash.
bool MakeFolders(const std::u16string& devicePath) {
    for (size_t at = devicePath.find(u'\\', 1);; at = devicePath.find(u'\\', at + 1)) {
        const std::u16string part = devicePath.substr(0, at);
        if (GetFileAttributesW(part.c_str()) == INVALID_FILE_ATTRIBUTES && !CreateDirectoryW(part.c_str(), nullptr))
            return false;
        if (at == std::u16string::npos) return true;
    }
}

// Numbers the messages of this process from 1, for the MIME boundary and the temporary file name.
std::atomic<unsigned> g_messageCounter{0};

}  // namespace

HRESULT MAPIInitialize(void*) {
    ++g_initialized;
    return S_OK;
}

void MAPIUninitialize() {
    int now = g_initialized.load();
    // Stops at 0, so a surplus call cannot push the count below zero and make a later
    // MAPIInitialize ineffective. A failed exchange reloads the value and tests it again.
    while (now > 0 && !g_initialized.compare_exchange_weak(now, now - 1)) {
    }
}

HRESULT MAPILogonEx(ULONG_PTR, WCHAR*, WCHAR*, ULONG, IMAPISession** session) {
    if (!session) return E_INVALIDARG;
    *session = nullptr;
    if (g_initialized.load() <= 0) return MAPI_E_NOT_INITIALIZED;
    *session = new (std::nothrow) Session();
    return *session ? S_OK : MAPI_E_LOGON_FAILED;
}

ULONG MAPIFreeBuffer(void* buffer) {
    // Matches the calloc in GetProps; null is accepted.
    std::free(buffer);
    return 0;
}

// Also used by QueryRows on a partly filled set, so cRows must not exceed the rows that have been
// set up.
void FreeProws(SRowSet* rows) {
    if (!rows) return;
    for (ULONG i = 0; i < rows->cRows; ++i) std::free(rows->aRow[i].lpProps);
    std::free(rows);
}

// Builds the whole message in memory first, reading the attachments as it goes, and touches the
// Outbox only after that. A missing account, a bad list or an unreadable attachment therefore
// leaves nothing on disk.
HRESULT MailComposeMessage(MAILCOMPOSEFIELDS* fields) {
    if (!fields || fields->cbSize != sizeof(MAILCOMPOSEFIELDS)) return E_INVALIDARG;
    std::u16string account;
    if (!FindAccount(fields->pszAccount, &account)) return MAPI_E_NOT_FOUND;

    // The attachments: exactly cAttachments paths in the list.
    std::vector<std::u16string> paths;
    if (fields->cAttachments) {
        if (!fields->pszAttachments) return E_INVALIDARG;
        // The paths stand one after another, each ended by a zero, with an empty string at the
        // end. Too few for cAttachments is an error; entries beyond that count are not looked at.
        const WCHAR* p = fields->pszAttachments;
        while (*p && paths.size() < fields->cAttachments) {
            paths.emplace_back(p);
            p += paths.back().size() + 1;
        }
        if (paths.size() != fields->cAttachments) return E_INVALIDARG;
    }

    SYSTEMTIME now{};
    // Taken once in UTC, so the Date header and the file name agree.
    GetSystemTime(&now);
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char date[64];
    // The remainders keep both indexes inside their tables. Months count from 1: January gives 12
    // % 12 = 0, December 23 % 12 = 11.
    std::snprintf(date, sizeof date, "%s, %02u %s %04u %02u:%02u:%02u +0000", days[now.wDayOfWeek % 7], now.wDay,
                  months[(now.wMonth + 11) % 12], now.wYear, now.wHour, now.wMinute, now.wSecond);
    const unsigned serial = ++g_messageCounter;
    char boundary[64];
    // "=_" cannot occur in the encoded parts: in quoted-printable an equals sign is followed by
    // hex digits or a line break, and in base64 it is just padding at the end. No search of the
    // content for the boundary is needed.
    std::snprintf(boundary, sizeof boundary, "=_message_%08X_%04X", static_cast<unsigned>(GetTickCount()), serial);

    std::string message;
    message += std::string("Date: ") + date + "\r\n";
    message += "From: \"" + HeaderText(account) + "\" <outbox@device.invalid>\r\n";
    message += "To: " + (fields->pszTo && fields->pszTo[0] ? Recipients(fields->pszTo) : std::string("undisclosed-recipients:;")) + "\r\n";
    if (fields->pszCc && fields->pszCc[0]) message += "Cc: " + Recipients(fields->pszCc) + "\r\n";
    if (fields->pszBcc && fields->pszBcc[0]) message += "Bcc: " + Recipients(fields->pszBcc) + "\r\n";
    message += "Subject: " + (fields->pszSubject ? HeaderText(fields->pszSubject) : std::string()) + "\r\n";
    message += "MIME-Version: 1.0\r\n";
    if (fields->pszMsgClass && fields->pszMsgClass[0])
        message += "X-Message-Class: " + HeaderText(fields->pszMsgClass) + "\r\n";
    // The empty line ends the headers. The sentence after it comes before the first boundary,
    // where MIME readers ignore it.
    message += std::string("Content-Type: multipart/mixed; boundary=\"") + boundary + "\"\r\n\r\n";
    message += "This is a message in MIME format.\r\n";

    // The line break ahead of the dashes belongs to the delimiter, which has to start on a line of
    // its own.
    message += std::string("\r\n--") + boundary + "\r\n";
    message += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
    AppendQuotedPrintable(&message, fields->pszBody ? platform::ToUtf8(fields->pszBody) : std::string());

    std::vector<BYTE> bytes;
    for (const std::u16string& path : paths) {
        if (const DWORD error = ReadWholeFile(path.c_str(), &bytes)) return HRESULT_FROM_WIN32(error);
        // Only the last part of the path goes into the message, not the folders of the device.
        const size_t slash = path.rfind(u'\\');
        const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
        message += std::string("\r\n--") + boundary + "\r\n";
        message += std::string("Content-Type: ") + MediaType(name) + "; " + FileNameParameter("name", name) + "\r\n";
        message += "Content-Disposition: attachment; " + FileNameParameter("filename", name) + "\r\n";
        message += "Content-Transfer-Encoding: base64\r\n\r\n";
        platform::base64::Append(&message, bytes.data(), bytes.size(), 76);
    }
    message += std::string("\r\n--") + boundary + "--\r\n";

    std::u16string outbox;
    if (!platform::MessageOutboxPath(account.c_str(), &outbox)) return MAPI_E_NOT_FOUND;
    // A last error of 0 would turn into S_OK, so a real failure code takes its place.
    if (!MakeFolders(outbox)) return HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_PATH_NOT_FOUND);
    WCHAR temporary[MAX_PATH];
    // In the same folder as the final file, so that the move is a plain rename.
    swprintf(temporary, MAX_PATH, u"%s\\~compose-%u.tmp", outbox.c_str(), serial);
    // The serial starts again with each process, so an earlier run may have left a file of this
    // name, which would make the CREATE_NEW in WriteWholeFile fail.
    DeleteFileW(temporary);
    if (const DWORD error = WriteWholeFile(temporary, message)) return HRESULT_FROM_WIN32(error);
    // The message takes its name only once it is whole.
    for (unsigned n = 1; n < 10000; ++n) {
        WCHAR target[MAX_PATH];
        swprintf(target, MAX_PATH, u"%s\\%04u%02u%02u-%02u%02u%02u-%u.eml", outbox.c_str(), now.wYear, now.wMonth,
                 now.wDay, now.wHour, now.wMinute, now.wSecond, n);
        if (GetFileAttributesW(target) != INVALID_FILE_ATTRIBUTES) continue;
        if (MoveFileW(temporary, target)) return S_OK;
        const DWORD error = GetLastError();
        // The name can be taken between the check and the move; that leads on to the next number,
        // while other errors end the call and remove the temporary file.
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
            DeleteFileW(temporary);
            return HRESULT_FROM_WIN32(error ? error : ERROR_WRITE_FAULT);
        }
    }
    DeleteFileW(temporary);
    return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
}

namespace platform {

// The name becomes a folder under \Messaging, so dot names, separators and characters not allowed
// in file names are refused. The length is passed in, and no terminator is needed.
bool IsValidAccountName(const WCHAR* name, size_t length) {
    if (!name || length == 0 || length > kMaxAccountName) return false;
    if ((length == 1 && name[0] == u'.') || (length == 2 && name[0] == u'.' && name[1] == u'.')) return false;
    for (size_t i = 0; i < length; ++i) {
        const WCHAR c = name[i];
        if (c < 32 || c == 127 || c == u'\\' || c == u'/' || c == u':' || c == u'*' || c == u'?' || c == u'"' ||
            c == u'<' || c == u'>' || c == u'|')
            return false;
    }
    // Trailing dots and blanks would name another folder than the account.
    return name[length - 1] != u'.' && name[length - 1] != u' ';
}

// Reads a block of zero-terminated UTF-16 strings. "SMS", 0, "MMS", 0, 0 is nine units: names end
// at 3 and 7, and the zero at 8 equals start and ends the list. An odd last byte is ignored.
std::vector<std::u16string> ParseAccountNames(const BYTE* data, size_t bytes) {
    std::vector<std::u16string> names;
    if (!data) return names;
    const size_t count = bytes / 2;
    size_t start = 0;
    // Running one step past the data supplies a zero there, so a last name without a terminator is
    // still taken.
    for (size_t i = 0; i <= count; ++i) {
        WCHAR c = 0;
        if (i < count) c = static_cast<WCHAR>(data[2 * i] | (data[2 * i + 1] << 8));
        if (c != 0) continue;
        if (i == start) break;   // the empty string (or the end) ends the list
        std::u16string name;
        for (size_t k = start; k < i; ++k) name.push_back(static_cast<WCHAR>(data[2 * k] | (data[2 * k + 1] << 8)));
        bool duplicate = false;
        for (const std::u16string& known : names) duplicate = duplicate || SameName(known, name.c_str());
        // Invalid names are dropped without an error, and of names that differ just in case the
        // first spelling stays.
        if (IsValidAccountName(name.c_str(), name.size()) && !duplicate) names.push_back(name);
        start = i + 1;
    }
    return names;
}

// A missing key or value gives the three default accounts. A value that is present but empty, of
// another type, too large or unreadable gives no accounts instead.
std::vector<std::u16string> MessageAccounts() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, MESSAGING_ACCOUNTS_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {u"ActiveSync", u"SMS", u"MMS"};
    DWORD type = 0, size = 0;
    std::vector<BYTE> data;
    // The first query passes no buffer and fetches just type and size; the second then fills a
    // buffer of that size.
    const bool present = RegQueryValueExW(key, MESSAGING_ACCOUNTS_VALUE, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
    if (present && type == REG_MULTI_SZ && size > 0 && size <= 65536) {
        data.resize(size);
        if (RegQueryValueExW(key, MESSAGING_ACCOUNTS_VALUE, nullptr, &type, data.data(), &size) == ERROR_SUCCESS)
            data.resize(size);
        else
            data.clear();
    }
    RegCloseKey(key);
    if (!present) return {u"ActiveSync", u"SMS", u"MMS"};
    return ParseAccountNames(data.data(), data.size());
}

// Writes names unchecked; invalid ones are dropped on reading, and an empty one ends the list
// there. An empty vector stores a lone zero, which reads back as no accounts and not as the
// defaults.
bool SetMessageAccounts(const std::vector<std::u16string>& names) {
    std::u16string block;
    for (const std::u16string& name : names) {
        block += name;
        block.push_back(0);
    }
    block.push_back(0);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, MESSAGING_ACCOUNTS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const bool ok = RegSetValueExW(key, MESSAGING_ACCOUNTS_VALUE, 0, REG_MULTI_SZ,
                                   reinterpret_cast<const BYTE*>(block.data()),
                                   static_cast<DWORD>(block.size() * 2)) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

bool MessageOutboxPath(const WCHAR* account, std::u16string* devicePath) {
    // On false devicePath is left as it was.
    if (!account || !IsValidAccountName(account, wcslen(account))) return false;
    *devicePath = u"\\Messaging\\";
    *devicePath += account;
    *devicePath += u"\\Outbox";
    return true;
}

}  // namespace platform
