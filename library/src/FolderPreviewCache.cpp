/*
 * Keeps a folder's composed preview in a file: a 68-byte header, then a large and a small PNG
 * picture. WriteCache composes both sizes, writes a provisional header, saves the pictures and
 * writes the header again once their offsets are known. ReadCache finds the same path and decodes
 * the size asked for. Both update the record's state bits: kStateCompose means the stored picture
 * does not serve, kStateStale that the file is over an hour old.
 */
#include "library/FolderPreviewCache.h"

#include <cstring>

#include "base/LittleEndian.h"
#include "base/NameHash.h"
#include "base/Stream.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImageSurface.h"
#include "library/FolderPreviewComposer.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/wstring.h"

namespace {

constexpr BYTE kMagic[4] = {'Z', 'F', '0', '2'};
// Header layout in little-endian words: magic at 0, header size at 4, three 12-byte entries (name
// hash, time low, time high) from 8, picture count at 44, folder count at 48, and at these two
// positions the file offset of each picture.
constexpr DWORD kOffsetLarge = 60;
constexpr DWORD kOffsetSmall = 64;
constexpr UINT64 kOneHour = 36000000000ull;   // in 100 ns units

UINT64 Ticks(const FILETIME& t) { return (static_cast<UINT64>(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

// The magic stays zero here; WriteHeader puts it in, so a buffer that skipped that step fails
// ValidHeader.
void InitHeader(BYTE* header)
{
    std::memset(header, 0, kPreviewHeaderBytes);
    WriteLe32(header + 4, kPreviewHeaderBytes);
}

bool ValidHeader(const BYTE* header)
{
    return std::memcmp(header, kMagic, 4) == 0 && ReadLe32(header + 4) == kPreviewHeaderBytes;
}

// Reads exactly n bytes (a buffered stream may hand out less per call).
bool ReadAll(Stream* stream, BYTE* into, DWORD n)
{
    DWORD got = 0;
    while (got < n) {
        DWORD r = stream->Read(into + got, n - got);
        if (r == 0) return false;
        got += r;
    }
    return true;
}

bool HasHandle(Stream* stream)
{
    UINT_PTR h = stream ? stream->GetHandle() : 0;
    return h != 0 && h != static_cast<UINT_PTR>(-1);
}

}  // namespace

// Callers must use the returned pointer, not buffer: a cacheFile starting with a backslash is
// returned as it stands and buffer stays unset. Otherwise the parts are joined, so the folder
// \Pics without a cacheFile gives \Pics\Folder.pn_.
const WCHAR* FolderPreview::GetCachePath(WCHAR* buffer, const FolderPreview* record)
{
    const WCHAR* cacheName = record->cacheFile;
    if (cacheName && cacheName[0] == u'\\') return cacheName;
    const WCHAR* folder = record->name ? record->name : u"";
    const WCHAR* file = cacheName ? cacheName : u"Folder.pn_";
    size_t folderLength = wcslen(folder);
    bool separator = folderLength > 0 && folder[folderLength - 1] != u'\\';
    if (folderLength + (separator ? 1 : 0) + wcslen(file) >= MAX_PATH) {
        buffer[0] = 0;   // too long for a path: no file is named
        return buffer;
    }
    wcscpy(buffer, folder);
    if (separator) wcscat(buffer, u"\\");
    wcscat(buffer, file);
    return buffer;
}

// Fills in the caller's header and writes it at the start, leaving the stream just behind it,
// where WriteCache begins the first picture. The offsets at 60 and 64 are written as the caller
// left them. The record's entryCount is cut to what was stored.
BOOL FolderPreview::WriteHeader(Stream* stream, FolderPreview* record, BYTE* header)
{
    if (!HasHandle(stream)) return FALSE;
    stream->Seek(0, 0);
    std::memcpy(header, kMagic, 4);
    int count = record->entryCount < 0 ? 0 : (record->entryCount > 3 ? 3 : record->entryCount);
    for (int i = 0; i < count; ++i) {
        const Entry& e = record->entries[i];
        // A zero time is the end mark for the reader, so the list stops here: times set, zero, set
        // store one entry.
        if (e.time.dwLowDateTime == 0 && e.time.dwHighDateTime == 0) {
            count = i;
            break;
        }
        WriteLe32(header + 8 + 12 * i, e.name ? HashNameNoCase(e.name) : 0);
        WriteLe32(header + 12 + 12 * i, e.time.dwLowDateTime);
        WriteLe32(header + 16 + 12 * i, e.time.dwHighDateTime);
    }
    record->entryCount = count;
    WriteLe32(header + 44, static_cast<UINT32>(record->pictureCount));
    WriteLe32(header + 48, static_cast<UINT32>(record->folderCount));
    // The size word is ours (68); a caller's other value never makes us write past the buffer.
    WriteLe32(header + 4, kPreviewHeaderBytes);
    return stream->Write(header, kPreviewHeaderBytes) != 0;
}

BOOL FolderPreview::RewriteHeader(Stream* stream, FolderPreview* record)
{
    BYTE header[kPreviewHeaderBytes];
    InitHeader(header);
    // Only the counts changed: the previews stored behind the header stay
    // valid, so their offsets are kept and the next read need not recompose.
    if (HasHandle(stream)) {
        BYTE old[kPreviewHeaderBytes];
        DWORD size = stream->GetSize();
        stream->Seek(0, 0);
        if (size != 0xFFFFFFFFu && ReadAll(stream, old, kPreviewHeaderBytes) && ValidHeader(old)) {
            DWORD large = ReadLe32(old + kOffsetLarge), small = ReadLe32(old + kOffsetSmall);
            // Offsets left at zero point into the header, which makes the next read of a header
            // with entries ask for composing.
            if (large >= kPreviewHeaderBytes && large < size && small >= kPreviewHeaderBytes && small < size) {
                WriteLe32(header + kOffsetLarge, large);
                WriteLe32(header + kOffsetSmall, small);
            }
        }
    }
    return WriteHeader(stream, record, header);
}

// Sets all three file times to now; the last write time is what ReadCache measures the age from.
BOOL StampFileTime(Stream* stream)
{
    if (!HasHandle(stream)) return FALSE;
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return SetFileTime(reinterpret_cast<HANDLE>(stream->GetHandle()), &now, &now, &now);
}

// TRUE with no picture loaded means a valid header without entries. FALSE with *headerValid set
// means the counts and times were taken over but the picture has to be composed. A bad header
// leaves the record untouched.
BOOL ReadPreviewCacheStream(FolderPreview* record, Stream* stream, DWORD fileSize, ImageSurface* surface,
                            const ImageLoadOptions* loadOptions, BOOL large, BOOL* headerValid)
{
    BYTE header[kPreviewHeaderBytes];
    if (headerValid) *headerValid = FALSE;
    stream->Seek(0, 0);
    if (!ReadAll(stream, header, kPreviewHeaderBytes) || !ValidHeader(header)) return FALSE;
    if (headerValid) *headerValid = TRUE;
    record->state = 0;
    record->entryCount = 0;
    record->pictureCount = static_cast<int>(ReadLe32(header + 44));
    record->folderCount = static_cast<int>(ReadLe32(header + 48));
    for (int i = 0; i < 3; ++i) {
        DWORD low = ReadLe32(header + 12 + 12 * i), high = ReadLe32(header + 16 + 12 * i);
        if (low == 0 && high == 0) break;
        record->entries[i].time = FILETIME{low, high};
        record->entryCount = i + 1;
    }
    if (record->entryCount == 0) return TRUE;

    DWORD offset = ReadLe32(header + (large ? kOffsetLarge : kOffsetSmall));
    // A preview must start behind the header and inside the file.
    if (fileSize <= 1000 || fileSize == 0xFFFFFFFFu || offset < kPreviewHeaderBytes || offset >= fileSize) {
        record->state |= FolderPreview::kStateCompose;
        return FALSE;
    }
    ImageLoadOptions options;
    ImageLoadOptions::Init(&options);
    options.flags = 0x8000;
    options.allocator = loadOptions ? loadOptions->allocator : nullptr;
    stream->Seek(static_cast<LONG>(offset), 0);
    if (surface->LoadFromStream(stream, u"png", &options, TRUE) != 0 || !surface->HasBitmap()) {
        record->state |= FolderPreview::kStateCompose;
        return FALSE;
    }
    // A picture of another depth is still handed out, but marked for composing anew.
    if (surface->GetBitsPerPixel() != 32) record->state |= FolderPreview::kStateCompose;
    surface->SetFlags(surface->GetFlags() | kComposedPreview);
    return TRUE;
}

BOOL FolderPreview::ReadCache(FolderPreview* record, ImageSurface* surface, const ImageLoadOptions* loadOptions,
                              BOOL large)
{
    WCHAR buffer[MAX_PATH];
    const WCHAR* path = GetCachePath(buffer, record);
    WIN32_FILE_ATTRIBUTE_DATA facts{};
    if (!path[0] || !GetFileAttributesExW(path, GetFileExInfoStandard, &facts)) return FALSE;
    Stream* stream = nullptr;
    if (OpenStreamBuffered(&stream, path, 32768, 0, FALSE, loadOptions ? loadOptions->allocator : nullptr) != 0 ||
        !stream)
        return FALSE;
    // A file of 4 GB or more becomes the value that ReadPreviewCacheStream refuses as a size.
    DWORD size = facts.nFileSizeHigh ? 0xFFFFFFFFu : facts.nFileSizeLow;
    BOOL headerRead = FALSE;
    BOOL result = ReadPreviewCacheStream(record, stream, size, surface, loadOptions, large, &headerRead);
    ReleaseStream(stream);
    if (!headerRead) return FALSE;
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // Comparing first keeps the unsigned subtraction from wrapping when the file's time lies in
    // the future. A stale file still yields its picture.
    if (Ticks(now) > Ticks(facts.ftLastWriteTime) && Ticks(now) - Ticks(facts.ftLastWriteTime) > kOneHour)
        record->state |= kStateStale;
    return result;
}

DWORD FolderPreview::WriteCache(ImageLoadOptions* loadOptions, FolderPreview* record, PreviewPictureSource* source,
                                ImageSurface* outSurface, BOOL large)
{
    WCHAR buffer[MAX_PATH];
    const WCHAR* path = GetCachePath(buffer, record);
    if (record->entryCount <= 0) {
        // No entries means no preview: an existing file is removed and outSurface is left alone.
        if (path[0] && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) DeleteFileW(path);
        return 0;
    }
    int b = GetSystemMetrics(SM_CXBORDER);
    if (b < 1) b = 1;
    ImageSurface largeSurface, smallSurface;
    // Composing comes before opening, so a failure here leaves the old file as it was. A border of
    // 2 gives 160 x 94 and 120 x 94 pixels.
    DWORD status = ComposeFolderPreview(loadOptions, source, record->entryCount, &largeSurface, SIZE{80 * b, 47 * b},
                                        &smallSurface, SIZE{60 * b, 47 * b});
    if (status != 0) return status;
    Stream* stream = nullptr;
    if (!path[0] || OpenStream(&stream, path, FALSE, 0) != 0 || !HasHandle(stream)) {
        ReleaseStream(stream);
        return kPreviewCacheCannotOpen;
    }
    BYTE header[kPreviewHeaderBytes];
    InitHeader(header);
    WriteHeader(stream, record, header);
    // The offset is known only now, so the header on disk has zero offsets until the second write
    // below.
    WriteLe32(header + kOffsetLarge, stream->Tell());
    largeSurface.Save(stream, u"png", nullptr, 95);
    WriteLe32(header + kOffsetSmall, stream->Tell());
    smallSurface.Save(stream, u"png", nullptr, 95);
    // An older, longer file must not keep its tail behind the new previews.
    SetEndOfFile(reinterpret_cast<HANDLE>(stream->GetHandle()));
    stream->Seek(0, 0);
    stream->Write(header, kPreviewHeaderBytes);
    record->state &= ~(kStateCompose | kStateStale);
    StampFileTime(stream);
    ReleaseStream(stream);
    // Hidden files are passed over by folder scans that run without kScanHiddenFiles.
    SetFileAttributesW(path, FILE_ATTRIBUTE_HIDDEN);
    outSurface->MoveFrom(large ? &largeSurface : &smallSurface);
    return 0;
}
