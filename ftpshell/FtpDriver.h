#pragma once
// The operations through which a session reaches its FTP client: listings,
// file transfers, information, deletion and closing.

#include <cstdint>

#include "ftpshell/FtpClient.h"
#include "ftpshell/FtpListing.h"
#include "ftpshell/FtpTransfer.h"
#include "platform/types.h"

// Valid fields of FtpInfo and, on the way in, requests.
constexpr DWORD kFtpInfoAttributes = 0x1;
constexpr DWORD kFtpInfoSize = 0x4;
constexpr DWORD kFtpInfoNoFolderTest = 0x40;
constexpr DWORD kFtpInfoFolderTestOnly = 0x80;
constexpr DWORD kFtpInfoNoSize = 0x100;

// Open modes
constexpr DWORD kFtpOpenInfoGiven = 0x1000;
constexpr DWORD kFtpOpenWrite = 0x2;
constexpr DWORD kFtpOpenFullIo = 0x8;

struct FtpInfo {
    DWORD mask;
    DWORD attributes;
    uint64_t size;
};

struct FtpEntry {
    DWORD mask;          // kFtpEntryFields
    DWORD attributes;    // FILE_ATTRIBUTE_DIRECTORY for a folder
    uint64_t size;
    FILETIME time;
};
constexpr DWORD kFtpEntryFields = 7;

class FtpDriver {
public:
    FtpClient& Client() { return m_client; }

    int OpenList(const WCHAR* path, FtpListing** listing, bool foldersOnly);
    int ReadEntry(FtpListing* listing, WCHAR* name, FtpEntry* entry);
    int CloseList(FtpListing* listing);
    int OpenFile(const WCHAR* path, DWORD mode, FtpInfo* info, FtpTransfer** transfer);
    int CloseFile(FtpTransfer* transfer);
    int GetInfo(const WCHAR* path, const FtpTransfer* transfer, FtpInfo* info);
    int Unsupported() { return kFtpNotPossible; }
    int Delete(const WCHAR* path) { return m_client.DeleteRemote(path); }
    int Close() {
        m_client.Close();
        return 0;
    }

private:
    FtpClient m_client;
    FtpListing m_listing;
    WCHAR m_path[MAX_PATH] = {};
};
