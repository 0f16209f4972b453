#pragma once
// One saved FTP location: its settings, its connection and its error log.
// Sessions are kept in the module's session list (FtpSessionList.h) and shared
// by every folder, command and search of the process; the protocol work is the
// driver's.

#include "ftpshell/FtpDriver.h"
#include "platform/registry.h"
#include "platform/types.h"

class FtpStream;
class PasswordCrypto;

// Where the saved sessions live, one subkey each, under HKEY_LOCAL_MACHINE.
constexpr WCHAR kFtpLocationsKey[] = u"Software\\Zuvex\\My FTP Locations";

constexpr int kSessionNameChars = 32;         // 31 characters and the terminator
constexpr int kSessionHostChars = 128;
constexpr int kSessionUserChars = 64;
constexpr int kSessionPasswordChars = 64;
constexpr int kSessionFolderChars = 260;
// Bytes of the user name and password as the server receives them.
constexpr int kSessionLoginBytes = 100;

// Code pages and security levels as stored.
constexpr int kSessionCodePageAuto = -1;
constexpr int kSessionCodePageAnsi = 0;
constexpr int kSessionCodePageOem = 1;
constexpr int kSessionCodePageUtf8 = 65001;
constexpr DWORD kSessionSecurityNone = 0;
constexpr DWORD kSessionSecurityIfOffered = 1;
constexpr DWORD kSessionSecurityRequired = 2;

class FtpSession {
public:
    explicit FtpSession(const WCHAR* name);
    ~FtpSession() = default;     // owners disconnect first
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    // Loads the session from, or saves it to, its subkey below the open
    // "My FTP Locations" key. 1 when the subkey could be opened (load) or
    // created (save), else 0. A save is refused (0, nothing written) when the
    // password cannot be sent in the code page of the login.
    BOOL Store(HKEY locations, BOOL save, PasswordCrypto* crypto);
    // Whether the password converts into the login's bytes.
    bool CanSendPassword() const;

    int Connect();
    int Disconnect();
    // "/" and the path with "/" for every backslash; no "/" is added before a
    // path that begins with a backslash. Answers the session's path buffer, or
    // null when the path does not fit it.
    const WCHAR* ToRemotePath(const WCHAR* path);

    int OpenList(const WCHAR* path, FtpListing** listing, bool foldersOnly);
    int ReadListEntry(FtpListing* listing, WCHAR* name, FtpEntry* entry);
    int CloseList(FtpListing* listing);
    int Delete(const WCHAR* path);
    // Opens the file at the backslash path for reading or (mode kFtpOpenWrite)
    // writing; with stream 0 (folder creation) nothing is kept open. Without
    // kFtpOpenInfoGiven the info, when given, gets the file's attributes and size.
    int OpenFile(const WCHAR* path, DWORD mode, FtpInfo* info, FtpStream** stream);
    // Ends the stream's transfer and releases the stream.
    int CloseFile(FtpStream* stream);
    // A stream on the connection log, from its start.
    int OpenErrorLog(FtpStream** stream);
    // Renames the last component of the backslash path (below the session's
    // start folder) into newName, in the same folder.
    int Rename(const WCHAR* oldPath, const WCHAR* newName);

    FtpDriver& Driver() { return m_driver; }
    BOOL IsConnected() const { return m_connected; }

    const WCHAR* Name() const { return m_name; }
    // Sets the name, cut to 31 characters.
    void SetName(const WCHAR* name);

    WCHAR host[kSessionHostChars] = {};
    WCHAR user[kSessionUserChars] = {};
    WCHAR password[kSessionPasswordChars] = {};     // plain in memory only
    WCHAR remoteFolder[kSessionFolderChars] = {};
    int codePage = kSessionCodePageAuto;
    DWORD security = kSessionSecurityIfOffered;
    DWORD anonymous = 0;
    DWORD passive = 1;
    DWORD port = 21;

private:
    BOOL m_connected = 0;
    FtpDriver m_driver;
    WCHAR m_name[kSessionNameChars] = {};
    WCHAR m_path[MAX_PATH] = {};
};
