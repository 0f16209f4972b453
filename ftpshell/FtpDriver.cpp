/*
 * Carries out listings, lookups, opens and closes as calls on the one FtpClient the driver owns,
 * with 0 meaning success. A listing runs through OpenList, ReadEntry until it returns an error,
 * then CloseList; it lives in a single member, so a second OpenList reuses the same object.
 * OpenFile looks the path up through GetInfo unless the caller supplies the information, and hands
 * out a heap record that CloseFile deletes.
 */
#include "ftpshell/FtpDriver.h"

#include <new>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/wstring.h"

namespace {
bool IsDotName(const WCHAR* name) {
    return name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0));
}
}  // namespace

int FtpDriver::OpenList(const WCHAR* path, FtpListing** listing, bool foldersOnly) {
    *listing = nullptr;
    const int error = m_client.OpenListing(path, &m_listing, foldersOnly ? 1 : 0);
    if (!error) *listing = &m_listing;
    return error;
}

int FtpDriver::ReadEntry(FtpListing* listing, WCHAR* name, FtpEntry* entry) {
    FtpListingEntry read;
    for (;;) {
        const int error = m_client.ReadListingEntry(listing, &read);
        if (error) return error;
        if (IsDotName(read.name)) continue;
        // Bit 0 is the foldersOnly choice OpenList passed on; files are dropped here, entry by
        // entry.
        if ((listing->flags & 1) && !read.folder) continue;
        break;
    }
    lstrcpynW(name, read.name, MAX_PATH);
    entry->mask = kFtpEntryFields;
    entry->attributes = read.folder ? FILE_ATTRIBUTE_DIRECTORY : 0;
    entry->size = read.size;
    // Seconds since 1970 become 100-nanosecond ticks since 1601: time 0 gives 116444736000000000,
    // and each further second adds 10000000.
    entry->time = platform::MakeFileTime(static_cast<uint64_t>(read.time) * 10000000ULL + 116444736000000000ULL);
    return 0;
}

int FtpDriver::CloseList(FtpListing* listing) {
    const int error = m_client.CloseTransfer(listing->ended);
    // Runs even if ending the transfer failed, and only after the ended flag has been read.
    listing->Free();
    return error;
}

int FtpDriver::GetInfo(const WCHAR* path, const FtpTransfer* transfer, FtpInfo* info) {
    const DWORD requests = info->mask;
    info->mask = 0;
    info->attributes = 0;
    info->size = 0;
    if (transfer) {
        info->mask = kFtpInfoAttributes | kFtpInfoSize;
        info->attributes = transfer->Attributes();
        info->size = transfer->Size() == FtpTransfer::kUnknownSize ? 0 : transfer->Size();
        return 0;
    }
    int change = 0;
    if (!(requests & kFtpInfoNoFolderTest)) {
        // The folder test is an attempt to enter the path: success means a folder, and no size is
        // asked for.
        change = m_client.ChangeFolder(path, false);
        info->mask = kFtpInfoAttributes;
        if (!change) {
            info->attributes = FILE_ATTRIBUTE_DIRECTORY;
            return 0;
        }
        if (requests & kFtpInfoFolderTestOnly) return change;
    }
    if (requests & kFtpInfoNoSize) return 0;
    info->mask = kFtpInfoAttributes;
    const int error = m_client.GetSize(path, &info->size);
    if (!error) {
        info->mask |= kFtpInfoSize;
        return 0;
    }
    // A server that does not know SIZE still serves the file; its size stays unknown.
    const int code = m_client.LastReplyCode();
    // The mask then lacks kFtpInfoSize, which OpenFile turns into kUnknownSize.
    if (code == 500 || code == 502 || code == 504) return 0;
    return kFtpNoMoreEntries;
}

int FtpDriver::OpenFile(const WCHAR* path, DWORD mode, FtpInfo* info, FtpTransfer** transfer) {
    if (transfer) *transfer = nullptr;
    FtpInfo looked{};
    if (!(mode & kFtpOpenInfoGiven)) {
        const int error = GetInfo(path, nullptr, &looked);
        if (error) return error;
        if (info) *info = looked;
    } else if (info) {
        looked = *info;
    }
    if ((mode & kFtpOpenInfoGiven) && (looked.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // Creating a folder: split at the last "/" into parent and name.
        const size_t length = wcslen(path);
        size_t slash = length;
        while (slash > 0 && path[slash - 1] != u'/') --slash;
        // Refuses a path without a slash, one ending in a slash, and one too long for the parent
        // buffer.
        if (slash == 0 || slash == length || length >= MAX_PATH) return ERROR_INVALID_NAME;
        WCHAR parent[MAX_PATH];
        // The count includes the terminator: "/pub/new" has slash 5, giving "/pub" and "new". For
        // "/new" the minimum of 2 keeps the root "/".
        lstrcpynW(parent, path, static_cast<int>(slash > 1 ? slash : 2));
        return m_client.MakeFolder(parent, path + slash);
    }
    const uint64_t size = (looked.mask & kFtpInfoSize) ? looked.size : FtpTransfer::kUnknownSize;
    auto* record = new (std::nothrow)
        FtpTransfer(&m_client, size, looked.attributes, (mode & (kFtpOpenWrite | kFtpOpenFullIo)) != 0);
    if (!record) return ERROR_NOT_ENOUGH_MEMORY;
    // A folder found by the lookup gets a record but no data connection, hence the HasData test in
    // CloseFile.
    if (!(looked.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        const int error = m_client.OpenTransfer(path, !(mode & kFtpOpenWrite), record);
        if (error) {
            delete record;
            return error;
        }
    }
    if (transfer) *transfer = record;
    else CloseFile(record);
    return 0;
}

int FtpDriver::CloseFile(FtpTransfer* transfer) {
    if (!transfer) return 0;
    const int error = transfer->HasData() ? m_client.CloseTransfer(transfer->Done()) : 0;
    delete transfer;
    return error;
}
