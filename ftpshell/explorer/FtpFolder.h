#pragma once
// The folder object of FTP items: lists the saved sessions below the root and
// the folders and files of a server (connecting the session on first use,
// with the device's Internet connection, a reconnect prompt and the error
// log), counts them for copies, and opens the streams of file transfers.

#include "ftpshell/FtpDriver.h"
#include "platform/types.h"
#include "shell/ShellFolder.h"

class FtpSession;
class PasswordCrypto;
struct FtpListing;

// Enumeration flags of the FTP folder beside the shell's.
constexpr DWORD kFtpEnumFiles = SHELL_ENUM_FILES;                 // files too, and ".." first on the first call
constexpr DWORD kFtpEnumFirstCall = SHELL_ENUM_PARENT_LINK;
constexpr DWORD kFtpEnumRecursiveTotals = SHELL_ENUM_RECURSIVE_TOTALS;
constexpr DWORD kFtpEnumAbsolute = SHELL_ENUM_FULL_PATHS;
constexpr DWORD kFtpEnumFilter = SHELL_ENUM_FILTER;

// Open modes of the folder's streams.
constexpr DWORD kFtpReadMode = 0x2001;
constexpr DWORD kFtpWriteMode = 0x1002;

class FtpFolder final : public ShellFolder {
public:
    static constexpr int kPathChars = 2048;

    explicit FtpFolder(HWND owner) : m_owner(owner) {}

    HRESULT EnumBegin(DWORD flags, UINT count, ShellItem** items, ShellItemList* pool, void* filter,
                      void* context) override;
    HRESULT EnumNext(ShellItem** out) override;
    HRESULT GetTotals(DWORD* fileCount, ULONGLONG* totalBytes) override;
    HRESULT EnumEnd() override;
    DWORD OpenRead(ShellItem* item, WIN32_FIND_DATAW* info, ShellStream** out) override;
    DWORD CreateWrite(ShellItem* folder, const WCHAR* name, WIN32_FIND_DATAW* info, ShellStream** out) override;
    DWORD CloseStream(ShellStream** stream) override;
    DWORD CommitWrite(ShellStream**, const WIN32_FIND_DATAW*) override { return 0; }
    DWORD CreateSubfolder(ShellItem* folder, const WCHAR* name) override;
    DWORD DeleteItem(ShellItem* item, const WCHAR* name) override;
    DWORD GetBufferSize() override { return 16384; }
    ULONG AddRef() override;
    ULONG Release() override;

    FtpSession* Session() const { return m_session; }

private:
    ~FtpFolder();

    // Takes the item's session (connecting it) on first use, then writes the
    // session-relative path of the item, and of name below it, into buffer.
    int MakeRemotePath(ShellItem* item, const WCHAR* name, WCHAR* buffer, int length);
    HRESULT OpenNextParent();
    FtpSession* NextSavedSession();
    // Connects the folder's session, asking for the Internet connection and
    // offering the error log as the user chooses.
    HRESULT ConnectSession(FtpSession* session);
    void ShowErrorLog(FtpSession* session);
    int Ask(UINT text, UINT caption, UINT type);
    void CloseListing();
    // Counts the files below the session-relative path, and with
    // kFtpEnumRecursiveTotals those of its subfolders.
    HRESULT CountFolder(FtpSession* session, const WCHAR* path, DWORD* count, ULONGLONG* size);
    // The same with an item of the pool for every entry below the folder item.
    HRESULT CountItems(FtpSession* session, ShellItem* folder, DWORD* count, ULONGLONG* size);

    LONG m_references = 0;
    HWND m_owner;
    UINT m_count = 0;
    ShellItem** m_items = nullptr;
    ShellItemList* m_pool = nullptr;
    ShellItem* m_parent = nullptr;
    UINT m_nextParent = 0;
    DWORD m_nextSession = 0;
    bool m_rootListing = false;
    PasswordCrypto* m_crypto = nullptr;
    DWORD m_flags = 0;
    ShellEnumFilter m_filter = nullptr;
    void* m_filterContext = nullptr;
    FtpSession* m_session = nullptr;
    FtpListing* m_listing = nullptr;
    WCHAR m_path[kPathChars] = {};
    int m_namePosition = 0;
};
