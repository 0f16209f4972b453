/*
 * Moves one FTP location between the registry, memory and the driver. Store fills the public
 * fields from a subkey or writes them there, and Connect turns those fields into the bytes and
 * flags the driver's client takes. The file operations first pass their backslash path through
 * ToRemotePath, whose result lives in the single buffer m_path, so each conversion overwrites the
 * one before. OpenFile hands out a stream that owns the transfer, and CloseFile takes that
 * transfer back before it releases the stream.
 */
#include "ftpshell/explorer/FtpSession.h"

#include <cstring>
#include <new>

#include "base/CredentialCipher.h"
#include "ftpshell/explorer/FtpStream.h"
#include "ftpshell/explorer/PasswordCrypto.h"
#include "platform/memory.h"
#include "platform/wstring.h"

namespace {

// Characters read of each stored text (the fields keep room beyond them).
constexpr DWORD kHostReadChars = 126;
// Each limit is below its field's size, so the terminator fits: a 62-character user name ends at
// index 62 of 64.
constexpr DWORD kUserReadChars = 62;
constexpr DWORD kFolderReadChars = 258;

// A REG_SZ value cut to limit characters and terminated; false when it is
// missing or of another type (the field then keeps what it held).
bool ReadText(HKEY key, const WCHAR* name, WCHAR* field, DWORD limit) {
    // The first query only asks for type and size, so that a missing or non-text value is turned
    // down before the field is touched.
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) return false;
    WCHAR text[1024];
    WCHAR* buffer = text;
    WCHAR* heap = nullptr;
    // Values above 2048 bytes go to the heap; even a text that will be cut is read whole, because
    // the registry call fails on a buffer that is too small.
    if (size > sizeof text) {
        heap = new (std::nothrow) WCHAR[size / sizeof(WCHAR) + 1];
        if (!heap) return false;
        buffer = heap;
    }
    DWORD got = size;
    // The type is tested again because another process can change the value between the two
    // queries.
    const bool ok = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &got) == ERROR_SUCCESS &&
                    type == REG_SZ;
    if (ok) {
        const DWORD units = got / sizeof(WCHAR);
        DWORD n = 0;
        // Registry text need not end in a terminator, so the loop also stops at the number of
        // units received.
        while (n < units && n < limit && buffer[n]) {
            field[n] = buffer[n];
            ++n;
        }
        field[n] = 0;
    }
    delete[] heap;
    return ok;
}

bool ReadDword(HKEY key, const WCHAR* name, DWORD* value) {
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    // The value is written only on success, so a caller's default survives a missing or mistyped
    // setting.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof data)
        return false;
    *value = data;
    return true;
}

bool WriteText(HKEY key, const WCHAR* name, const WCHAR* text) {
    // The size counts the terminator, as REG_SZ data should: "abc" is stored as 8 bytes.
    const DWORD bytes = static_cast<DWORD>((wcslen(text) + 1) * sizeof(WCHAR));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes) == ERROR_SUCCESS;
}

bool WriteDword(HKEY key, const WCHAR* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
}

// The text in the ANSI code page into bytes (with the terminator); false when
// it does not fit or holds a character the code page lacks.
bool ToLoginBytes(const WCHAR* text, char* out, int size) {
    out[0] = 0;
    // An empty text counts as convertible, which lets a location without a password be saved and
    // connected.
    if (!text[0]) return true;
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, out, size, nullptr, &usedDefault);
    // A replaced character would send a different login, so it counts as failure, just like a text
    // too long for the buffer.
    if (n <= 0 || usedDefault) {
        out[0] = 0;
        return false;
    }
    return true;
}

}  // namespace

FtpSession::FtpSession(const WCHAR* name) { SetName(name); }

// A null name becomes the empty one, and Store refuses to load or save a session with an empty
// name.
void FtpSession::SetName(const WCHAR* name) { lstrcpynW(m_name, name ? name : u"", kSessionNameChars); }

bool FtpSession::CanSendPassword() const {
    char bytes[kSessionLoginBytes];
    const bool ok = ToLoginBytes(password, bytes, sizeof bytes);
    // The converted copy served only as a test and is wiped at once.
    SecureZeroMemory(bytes, sizeof bytes);
    return ok;
}

BOOL FtpSession::Store(HKEY locations, BOOL save, PasswordCrypto* crypto) {
    if (!locations || !m_name[0]) return 0;
    HKEY key = nullptr;
    if (save) {
        // Tested before the key is created, so that a refused save leaves no empty subkey behind.
        if (!CanSendPassword()) return 0;
        DWORD disposition = 0;
        if (RegCreateKeyExW(locations, m_name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition) !=
            ERROR_SUCCESS)
            return 0;
        BYTE stored[kStoredPasswordBytes];
        // The result is negative on failure; the Password write is then skipped while the other
        // values are still written and decide the result.
        const int storedLength = EncryptPassword(crypto, password, stored, sizeof stored);
        // A password that could not be encrypted is not written at all.
        bool ok = WriteText(key, u"HostName", host) && WriteText(key, u"UserName", user) &&
                  (storedLength < 0 || RegSetValueExW(key, u"Password", 0, REG_BINARY, stored,
                                                      static_cast<DWORD>(storedLength)) == ERROR_SUCCESS) &&
                  WriteText(key, u"RemoteDir", remoteFolder) &&
                  WriteDword(key, u"CodePage", static_cast<DWORD>(codePage)) && WriteDword(key, u"SSL", security) &&
                  WriteDword(key, u"Anonymous", anonymous) && WriteDword(key, u"Passive", passive) &&
                  WriteDword(key, u"Port", port);
        SecureZeroMemory(stored, sizeof stored);
        RegCloseKey(key);
        return ok ? 1 : 0;
    }

    // Once the subkey opens, the load answers 1 whatever values it holds: a missing one leaves its
    // field as it was, except security, which goes back to its default.
    if (RegOpenKeyExW(locations, m_name, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    ReadText(key, u"HostName", host, kHostReadChars);
    ReadText(key, u"UserName", user, kUserReadChars);
    BYTE stored[kStoredPasswordBytes] = {};
    DWORD storedLength = sizeof stored;
    DWORD type = 0;
    const LONG passwordRead = RegQueryValueExW(key, u"Password", nullptr, &type, stored, &storedLength);
    ReadText(key, u"RemoteDir", remoteFolder, kFolderReadChars);
    DWORD value = 0;
    if (ReadDword(key, u"CodePage", &value)) codePage = static_cast<int>(value);
    if (!ReadDword(key, u"SSL", &security)) security = kSessionSecurityIfOffered;
    ReadDword(key, u"Anonymous", &anonymous);
    ReadDword(key, u"Passive", &passive);
    ReadDword(key, u"Port", &port);
    RegCloseKey(key);
    // Without a Password value the field is left alone. A failed decryption leaves it empty, and
    // the stored bytes, which DecryptPassword does not change, are then read as text.
    if (passwordRead == ERROR_SUCCESS && storedLength > 0 &&
        DecryptPassword(crypto, stored, storedLength, password) < 0) {
        // Not encrypted with this pass phrase: the bytes are taken as the
        // password's own text, cut to the field.
        const DWORD units = storedLength / sizeof(WCHAR);
        int n = 0;
        // The 160 stored bytes could hold 80 characters, so the field's limit of 63 is needed
        // besides the byte count.
        for (; static_cast<DWORD>(n) < units && n < kSessionPasswordChars - 1; ++n) {
            WCHAR c;
            // Copied bytewise because a BYTE array promises no alignment for WCHAR.
            std::memcpy(&c, stored + n * sizeof(WCHAR), sizeof c);
            if (!c) break;
            password[n] = c;
        }
        password[n] = 0;
    }
    SecureZeroMemory(stored, sizeof stored);
    return 1;
}

// The host goes out as UTF-8, the user name and password in the ANSI code page. A login that does
// not convert ends the call before the client is asked to connect. Answers 0 or the client's
// error.
int FtpSession::Connect() {
    // UTF-8 needs at most three bytes for one UTF-16 unit, so 127 units and the terminator take at
    // most 382 of the 384 bytes.
    char hostBytes[3 * kSessionHostChars];
    const int n = WideCharToMultiByte(CP_UTF8, 0, host, -1, hostBytes, sizeof hostBytes, nullptr, nullptr);
    if (n <= 0) hostBytes[0] = 0;
    char userBytes[kSessionLoginBytes];
    char passwordBytes[kSessionLoginBytes];
    if (!ToLoginBytes(user, userBytes, sizeof userBytes) || !ToLoginBytes(password, passwordBytes, sizeof passwordBytes))
        return ERROR_INVALID_PARAMETER;
    // Any stored level other than the two tested below connects without security.
    DWORD flags = kFtpSecurityNone;
    if (security == kSessionSecurityIfOffered) flags = kFtpSecurityOptional;
    else if (security == kSessionSecurityRequired) flags = kFtpSecurityRequired | kFtpProtectData;
    const int error = m_driver.Client().Connect(hostBytes, static_cast<uint16_t>(port & 0xFFFF), userBytes,
                                                passwordBytes, remoteFolder, flags, passive != 0, codePage);
    SecureZeroMemory(passwordBytes, sizeof passwordBytes);
    // Set on success only; a failed attempt does not clear an earlier 1, which is left to
    // Disconnect.
    if (!error) m_connected = 1;
    return error;
}

int FtpSession::Disconnect() {
    m_driver.Close();
    m_connected = 0;
    return 0;
}

const WCHAR* FtpSession::ToRemotePath(const WCHAR* path) {
    if (!path) path = u"";
    size_t out = 0;
    // "docs\a.txt" becomes "/docs/a.txt", and "\docs" becomes "/docs" without a second slash. A
    // null or empty path gives "/".
    if (path[0] != u'\\') m_path[out++] = u'/';
    for (size_t i = 0; path[i]; ++i) {
        // The last place is kept for the terminator, so the longest result has 259 characters, the
        // added slash included.
        if (out >= MAX_PATH - 1) {
            m_path[0] = 0;
            return nullptr;
        }
        m_path[out++] = path[i] == u'\\' ? u'/' : path[i];
    }
    m_path[out] = 0;
    return m_path;
}

int FtpSession::OpenList(const WCHAR* path, FtpListing** listing, bool foldersOnly) {
    *listing = nullptr;
    const WCHAR* remote = ToRemotePath(path);
    if (!remote) return ERROR_FILENAME_EXCED_RANGE;
    return m_driver.OpenList(remote, listing, foldersOnly);
}

int FtpSession::ReadListEntry(FtpListing* listing, WCHAR* name, FtpEntry* entry) {
    return m_driver.ReadEntry(listing, name, entry);
}

int FtpSession::CloseList(FtpListing* listing) { return listing ? m_driver.CloseList(listing) : 0; }

int FtpSession::Delete(const WCHAR* path) {
    const WCHAR* remote = ToRemotePath(path);
    if (!remote) return ERROR_FILENAME_EXCED_RANGE;
    return m_driver.Delete(remote);
}

// Splits the path at its last backslash: for "\docs\old.txt" cut is 6, the folder is "\docs" and
// the old name "old.txt". A path without a backslash is renamed in "/".
int FtpSession::Rename(const WCHAR* oldPath, const WCHAR* newName) {
    if (!oldPath || !newName || !newName[0]) return ERROR_INVALID_NAME;
    const size_t length = wcslen(oldPath);
    if (length >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    size_t cut = length;
    while (cut > 0 && oldPath[cut - 1] != u'\\') --cut;
    // Nothing follows the last backslash, or the path is empty, so there is no name to change.
    if (cut == length) return ERROR_INVALID_NAME;
    WCHAR folder[MAX_PATH];
    // lstrcpynW counts the terminator, so a count of cut drops the backslash itself; the 1 for a
    // path without one yields an empty folder.
    lstrcpynW(folder, oldPath, static_cast<int>(cut > 0 ? cut : 1));   // without the last backslash
    const WCHAR* remote = ToRemotePath(folder);
    if (!remote) return ERROR_FILENAME_EXCED_RANGE;
    WCHAR remoteFolderPath[MAX_PATH];
    lstrcpynW(remoteFolderPath, remote, MAX_PATH);
    return m_driver.Client().RenameRemote(remoteFolderPath, oldPath + cut, newName);
}

int FtpSession::OpenFile(const WCHAR* path, DWORD mode, FtpInfo* info, FtpStream** stream) {
    if (stream) *stream = nullptr;
    const WCHAR* remote = ToRemotePath(path);
    if (!remote) return ERROR_FILENAME_EXCED_RANGE;
    WCHAR target[MAX_PATH];
    // Copied out of m_path, which the next conversion would overwrite.
    lstrcpynW(target, remote, MAX_PATH);
    // The driver works on a local copy, so info may be null and the caller's info stays unchanged
    // when opening fails.
    FtpInfo looked{};
    if (info) looked = *info;
    FtpTransfer* transfer = nullptr;
    const int error = m_driver.OpenFile(target, mode, &looked, stream ? &transfer : nullptr);
    if (error) return error;
    if (info && !(mode & kFtpOpenInfoGiven)) {
        info->mask = kFtpInfoAttributes | kFtpInfoSize;
        info->attributes = looked.attributes;
        info->size = looked.size;
    }
    if (!stream) return 0;
    auto* made = new (std::nothrow) FtpStream(transfer, &m_driver);
    if (!made) {
        // No stream took ownership of the transfer, so it has to be closed here.
        m_driver.CloseFile(transfer);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *stream = made;
    return 0;
}

int FtpSession::CloseFile(FtpStream* stream) {
    if (!stream) return 0;
    // Taking the transfer out first keeps the stream's destructor from closing it a second time.
    // Release may not free the stream if others still hold references.
    const int error = m_driver.CloseFile(stream->TakeTransfer());
    stream->Release();
    return error;
}

int FtpSession::OpenErrorLog(FtpStream** stream) {
    if (!stream) return ERROR_INVALID_PARAMETER;
    const FtpLogBuffer& log = m_driver.Client().Log();
    *stream = new (std::nothrow) FtpStream(log.Data() ? log.Data() : "", log.Data() ? log.Length() : 0);
    return *stream ? 0 : ERROR_NOT_ENOUGH_MEMORY;
}
