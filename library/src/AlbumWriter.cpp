/*
 * Writes album files and updates the records inside them. A build runs in a fixed order: header
 * with music and covers, then the entries in list order, then the step that closes the streams and
 * finishes the temporary file. Block offsets are taken from the output position as the blocks are
 * written, so the header and newly made entry records go out twice, the second time with their
 * final values. When an existing album is rewritten, unchanged blocks come from the old file and
 * get new offsets. After such a rewrite the items' records are read back from the new file,
 * because the old offsets no longer hold.
 */
#include "library/AlbumWriter.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/DynArray.h"
#include "base/ImageError.h"
#include "base/LittleEndian.h"
#include "base/MemPool.h"
#include "base/MemoryStream.h"
#include "base/Power.h"
#include "base/ProgressTracker.h"
#include "base/Stream.h"
#include "imaging/BrowserPaths.h"
#include "library/BrowserServices.h"
#include "imaging/ImageExportOptions.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImageSaver.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingContext.h"
#include "imaging/ImagingStatus.h"
#include "imaging/TempFileWriter.h"
#include "library/AlbumEntryItem.h"
#include "library/AlbumItem.h"
#include "library/ImageItem.h"
#include "library/FolderPreviewComposer.h"
#include "library/ImageNotes.h"
#include "library/ItemSaving.h"
#include "library/LoaderThread.h"
#include "library/ItemCollection.h"
#include "library/src/Text.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/wstring.h"

// Set to 1 when an AlbumWriter is constructed and back to 0 when it is destroyed. It is a flag and
// not a count, so the code relies on one writer at a time.
volatile LONG g_ownFileWritesPending = 0;

namespace {

// Size of the writer's one buffer. It also limits an encoded cover, which WriteCover builds in
// that buffer before writing it.
constexpr DWORD kCopyBufferBytes = 65536;
constexpr UINT kCaptionCopy = 1191;
constexpr UINT kCaptionSave = 1360;
constexpr UINT kTitleCreating = 1604;
constexpr UINT kTitleUpdating = 1605;

// A short read counts as failure, so the buffer's content may be used only after true.
bool ReadAll(Stream* stream, void* buffer, DWORD count)
{
    return stream->Read(buffer, count) == count;
}

// Zero bytes succeed without a call to the stream, so callers need no test of their own for empty
// data.
bool WriteAll(Stream* stream, const void* buffer, DWORD count)
{
    return count == 0 || stream->Write(buffer, count) == count;
}

ImageItem* ItemAt(const DynArray* items, int i)
{
    ImageItem* item = nullptr;
    // The slot holds the pointer's bytes; copying them out makes no assumption about the slot's
    // type or alignment.
    std::memcpy(&item, items->GetSlot(i), sizeof item);
    return item;
}

// A stand-in name whose extension names the picture format the stream's
// first bytes show; "image.jpg" when they show none of them.
const WCHAR* NameForContent(Stream* stream)
{
    BYTE magic[8] = {};
    // Each test below looks at got first, so a stream shorter than a signature cannot match it.
    // The read moves the stream, and the caller has to seek back before decoding.
    const DWORD got = stream->Read(magic, sizeof magic);
    if (got >= 8 && std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0) return u"image.png";
    if (got >= 4 && std::memcmp(magic, "GIF8", 4) == 0) return u"image.gif";
    if (got >= 4 && (std::memcmp(magic, "II*\0", 4) == 0 || std::memcmp(magic, "MM\0*", 4) == 0)) return u"image.tif";
    if (got >= 2 && magic[0] == 'B' && magic[1] == 'M') return u"image.bmp";
    return u"image.jpg";
}

// "name.ext" -> "name.jpg"; a name without '.' stays as it is.
void EntryNameOf(const WCHAR* name, WCHAR* out, size_t capacity)
{
    out[0] = 0;
    if (!name) return;
    for (const WCHAR* p = name; *p; ++p)
        if (*p == u'\\') name = p + 1;
    // The last dot counts: in "a.b.png" it is at index 3, and the result is "a.b.jpg". A path is
    // cut down to its last part first, so dots in folder names play no role.
    size_t length = wcslen(name), dot = length;
    for (size_t i = 0; i < length; ++i)
        if (name[i] == u'.') dot = i;
    if (dot == length) {
        library_text::Copy(out, capacity, name);
        return;
    }
    // dot + 4 is the index of the terminator. With a capacity of 260 the dot may be at 255 at
    // most; a longer name leaves out empty instead of cut short.
    if (dot + 4 >= capacity) return;
    for (size_t i = 0; i <= dot; ++i) out[i] = name[i];
    out[dot + 1] = u'j';
    out[dot + 2] = u'p';
    out[dot + 3] = u'g';
    out[dot + 4] = 0;
}

// Builds one album in a temporary file. After construction the caller checks HasOutput, then calls
// WriteHeader, then WriteEntry or CopyEntry for the items in list order, and at last Finish. Each
// step appends where the one before it left the output, so the order cannot be changed. An object
// serves for one album, as Finish releases its streams.
class AlbumWriter {
public:
    AlbumWriter(const WCHAR* target, AlbumSettings* settings, ProgressTracker* progress, DWORD mode, AlbumItem* album,
                int itemCount);
    ~AlbumWriter();

    bool HasOutput() const { return m_out != nullptr; }
    bool IsAppend() const { return m_append; }
    // The item is an entry of the old album, so its record names blocks there.
    bool IsOldEntry(const ImageItem* item) const
    {
        // The record length and entry length show that the record was filled from a version 101
        // file. An entry of some other album fails the m_album test, because its offsets mean
        // nothing in the old file opened here.
        auto* entry = dynamic_cast<const AlbumEntryItem*>(item);
        return m_append && entry && entry->m_album == m_album && item->m_record.recordLength == kAlbumRecordBytes &&
               item->m_record.entryLength != 0;
    }
    DWORD WriteHeader(const DynArray* items, DWORD mode);
    DWORD WriteEntry(ImageItem* item);
    DWORD CopyEntry(const AlbumEntryRecord& record);
    DWORD Finish(DWORD status);

private:
    BYTE* Buffer();
    // Bytes copied, 0 for an empty pair, -1 when the old file held fewer
    // bytes than the pair names or a write fell short.
    long long CopyBlock(DWORD* offset, DWORD size);
    long long CopyData(Stream* source, DWORD count, ProgressTracker* progress);
    DWORD CopyFile(const WCHAR* path);
    DWORD WriteCover(ImageSurface* cover, DWORD* offset, DWORD* size);
    void ComposeCovers(const DynArray* items, ImageSurface* first, ImageSurface* second);
    DWORD WriteImageData(ImageItem* item, AlbumEntryRecord* record, const ImageExportOptions& options);

    TempFileWriter m_file;
    AlbumSettings* m_settings;
    // Points into the settings object, which therefore has to outlive the writer.
    ImageExportOptions* m_options;
    ProgressTracker* m_progress;
    Stream* m_old = nullptr;
    // Shared by CopyData and WriteCover, so its content does not last from one call to the next.
    BYTE* m_buffer = nullptr;
    AlbumHeader m_header{};
    // The header as read from the old file. WriteHeader takes the position and length of the old
    // header string from here while m_header already receives new values.
    AlbumHeader m_oldHeader{};
    Stream* m_out = nullptr;
    bool m_append = false;
    AlbumItem* m_album;
};

// Starts with an empty version 101 header. If the target exists, mode is nonzero and an album is
// given, the old file is opened too, and append mode begins once its header reads well and has
// version 101. Otherwise the album is written as a new one.
AlbumWriter::AlbumWriter(const WCHAR* target, AlbumSettings* settings, ProgressTracker* progress, DWORD mode,
                         AlbumItem* album, int itemCount)
    : m_file(target, TRUE), m_settings(settings), m_options(settings->GetOptions()), m_progress(progress), m_album(album)
{
    std::memcpy(m_header.magic, kAlbumMagic101, 8);
    m_header.headerSize = kAlbumHeaderBytes;
    m_header.firstEntryOffset = kAlbumHeaderBytes;
    m_header.slideShow = settings->slideShow;
    m_header.version = 101;
    // A constructor returns no status, so the caller finds out through HasOutput whether there is
    // an output stream.
    OpenStream(&m_out, m_file.GetPath(), FALSE, 0);
    g_ownFileWritesPending = 1;
    if (GetFileAttributesW(target) != INVALID_FILE_ATTRIBUTES && mode && album) {
        WCHAR path[MAX_PATH];
        if (album->GetProperty(ImageItem::kPropertyPath, path, 0)) m_old = OpenImageSource(path, TRUE, GetDefaultAllocator());
        if (m_old) {
            MemPool pool(4096);
            if (ReadAlbumHeader(m_old, &m_oldHeader, &pool) == 0 && m_oldHeader.version == 101) {
                // The whole old header is taken over, so that parts which are not rebuilt keep
                // their old offsets and sizes for CopyBlock to work from.
                m_header = m_oldHeader;
                m_append = true;
            }
            // The old header string lives in the pool just freed; it is
            // written again by copying its bytes from the old file.
            m_oldHeader.headerString = nullptr;
            m_header.headerString = nullptr;
            pool.FreeAll();
        }
    }
    if (m_progress) m_progress->Start(m_append ? kTitleUpdating : kTitleCreating, static_cast<UINT>(itemCount), 100, 0);
}

// Covers the case that the writer is dropped without Finish; after Finish both stream pointers are
// already null.
AlbumWriter::~AlbumWriter()
{
    std::free(m_buffer);
    ReleaseStream(m_out);
    ReleaseStream(m_old);
    g_ownFileWritesPending = 0;
}

// Allocated on first use and kept for later copies. It is null when memory runs out, and callers
// test for that.
BYTE* AlbumWriter::Buffer()
{
    if (!m_buffer) m_buffer = static_cast<BYTE*>(std::malloc(kCopyBufferBytes));
    return m_buffer;
}

// Copies exactly count bytes from the source's current position to the output's, or returns -1.
// With full reads, 150000 bytes go over as 65536, 65536 and 18928. The result is wider than a
// DWORD so that -1 cannot be mistaken for a byte count. A progress tracker, if given, can end the
// copy, which also gives -1.
long long AlbumWriter::CopyData(Stream* source, DWORD count, ProgressTracker* progress)
{
    BYTE* buffer = Buffer();
    if (!buffer) return -1;
    if (progress) progress->BeginItem(nullptr, 0, 0, FALSE);
    DWORD done = 0;
    while (done < count) {
        DWORD chunk = count - done < kCopyBufferBytes ? count - done : kCopyBufferBytes;
        DWORD got = source->Read(buffer, chunk);
        // A source that ends early (a truncated album, a file that shrank)
        // is a failure: the copy would otherwise leave the new file's
        // offsets pointing past what was written.
        if (got == 0 || got == static_cast<DWORD>(-1) || got > chunk) return -1;
        if (!WriteAll(m_out, buffer, got)) return -1;
        done += got;
        if (progress && !progress->SetItemProgress(done, count, TRUE)) return -1;
    }
    return done;
}

// Brings one block from the old file to the new one. On entry *offset is its place in the old
// file, on return its place in the new: 300 bytes at 5000, copied while the output stands at 1200,
// give *offset 1200 and leave the output at 1500. The offset is changed before the copy, so after
// -1 it no longer names the old block.
long long AlbumWriter::CopyBlock(DWORD* offset, DWORD size)
{
    if (!size) {
        *offset = 0;
        return 0;
    }
    DWORD from = *offset;
    *offset = m_out->Tell();
    if (!m_old || m_old->Seek(static_cast<LONG>(from), 0) != from) return -1;
    return CopyData(m_old, size, nullptr);
}

// Appends a whole file and returns its size. The result 0 stands for a failure and for an empty
// file alike, and callers treat both as an error.
DWORD AlbumWriter::CopyFile(const WCHAR* path)
{
    Stream* source = OpenImageSource(path, TRUE, GetDefaultAllocator());
    if (!source) return 0;
    DWORD size = source->GetSize();
    long long copied = size == 0xFFFFFFFFu ? -1 : CopyData(source, size, m_progress);
    source->Release();
    return copied > 0 ? static_cast<DWORD>(copied) : 0;
}

// Writes the cover if there is one and otherwise keeps the old album's. On entry offset and size
// name the old cover, on return the one in the new file; both are 0 when the new file has none.
DWORD AlbumWriter::WriteCover(ImageSurface* cover, DWORD* offset, DWORD* size)
{
    if (cover && cover->HasBitmap()) {
        // The cover is encoded in memory first, so an encoder failure leaves no half-written bytes
        // in the album.
        BYTE* buffer = Buffer();
        MemoryStream memory(buffer, buffer ? kCopyBufferBytes : 0);
        if (buffer && cover->Save(&memory, u"x.png", nullptr, 95) == 0) {
            DWORD bytes = memory.Tell();
            *offset = m_out->Tell();
            *size = bytes;
            return WriteAll(m_out, buffer, bytes) ? 0 : IMG_E_WRITE;
        }
        // A cover that could not be encoded is not made: the old one stays.
    }
    if (!m_append) {
        *offset = *size = 0;
        return 0;
    }
    // The old album's cover is copied; one that does not lie inside the old
    // file is left out (the album is shown with a composed preview instead),
    // so that the header never names bytes of the old file in the new one.
    const DWORD oldSize = m_old ? m_old->GetSize() : 0;
    // The sum is taken in 64 bits: offset 0xFFFFFF00 plus size 0x200 is 0x100000100, while in 32
    // bits it would be 0x100 and pass the test.
    if (*size && oldSize != 0xFFFFFFFFu && static_cast<unsigned long long>(*offset) + *size > oldSize) {
        *offset = *size = 0;
        return 0;
    }
    return CopyBlock(offset, *size) < 0 ? IMG_E_WRITE : 0;
}

namespace {

// The listed items' thumbnails for the cover composer.
class ListedPictures : public PreviewPictureSource {
public:
    ListedPictures(const DynArray* items, ImageLoadOptions* options) : m_items(items), m_options(options) {}
    DWORD LoadPicture(ImageSurface* surface, int index) override
    {
        // Emptied before the index is checked, so an error does not leave the picture of an
        // earlier call in the surface.
        surface->Release(TRUE);
        if (index < 0 || index >= m_items->GetCount()) return IMG_E_CANNOTCREATE;
        ImageItem* item = nullptr;
        std::memcpy(&item, m_items->GetSlot(index), sizeof item);
        return item ? item->LoadImage(surface, m_options) : IMG_E_CANNOTCREATE;
    }
    // The frame of the browser that shows the listed items.
    ImageSurface* GetImageFrame(RECT* inner) override
    {
        for (int i = 0; i < m_items->GetCount(); ++i) {
            ImageItem* item = nullptr;
            std::memcpy(&item, m_items->GetSlot(i), sizeof item);
            if (BrowserServices* browser = GetItemHost(item)) return browser->GetImageFrame(inner);
        }
        return nullptr;
    }

private:
    const DynArray* m_items;
    ImageLoadOptions* m_options;
};

}  // namespace

// Composes both covers in one pass. The result is not looked at, because WriteCover decides by
// whether a surface has a bitmap.
void AlbumWriter::ComposeCovers(const DynArray* items, ImageSurface* first, ImageSurface* second)
{
    int m = GetSystemMetrics(SM_CXBORDER);
    if (m < 1) m = 1;
    ImageLoadOptions options;
    ImageLoadOptions::Init(&options);
    // The bit 0x1000000 is the one AlbumItem::LoadImage takes as a request for its first entry
    // alone, so an album among the items gives a single picture and not a preview inside a
    // preview.
    options.flags = 0x1000048;
    // Width and height are negated and one short of the small cover: with m = 1 they are -59 and
    // -46 for a cover of 60x47.
    options.width = 1 - 60 * m;    // fit inside the small cover
    options.height = 1 - 47 * m;
    options.background = 0xFFFFFF;
    options.allocator = GetDefaultAllocator();
    ListedPictures source(items, &options);
    // A cover that could not be made is simply missing.
    ComposeFolderPreview(&options, &source, items->GetCount(), first, SIZE{80 * m, 47 * m}, second,
                         SIZE{60 * m, 47 * m});
}

// Writes the header, its string, the music and the covers, and leaves the output where the first
// entry goes. The first header write reserves the space, and the second fills in the offsets found
// on the way.
DWORD AlbumWriter::WriteHeader(const DynArray* items, DWORD mode)
{
    m_out->Seek(0, 0);
    DWORD status = WriteAlbumHeader(m_out, m_header);
    if (status) return status;
    if (!m_append || (mode & kBuildSlideShow)) {
        m_header.slideShow = m_settings->slideShow;
        m_header.audioFlags = m_settings->audio.flags;
    }
    // Music comes from the settings for a new album or when kBuildMusic asks for it. In other
    // rewrites the string and the music block are copied from the old file. The fields are zeroed
    // first, so a missing music file leaves an album without music and not an error.
    if (!m_append || (mode & kBuildMusic)) {
        m_header.musicOffset = m_header.musicSize = 0;
        m_header.headerStringLength = 0;
        m_header.headerStringOffset = 0;
        const WCHAR* music = m_settings->audio.musicPath;
        if ((m_header.audioFlags & SlideShowAudio::kPlayMusicFile) && music && *music &&
            GetFileAttributesW(music) != INVALID_FILE_ATTRIBUTES) {
            const WCHAR* name = music;
            for (const WCHAR* p = music; *p; ++p)
                if (*p == u'\\' || *p == u'/') name = p + 1;
            DWORD units = static_cast<DWORD>(wcslen(name)) + 1;
            // units includes the terminator. A name that is too long is left out of the header,
            // but the music itself is still stored.
            if (units < kMaxHeaderStringUnits) {
                // The offset field has 16 bits, so the string must stay right behind the header,
                // in front of the music and covers, which can be large.
                m_header.headerStringOffset = static_cast<WORD>(m_out->Tell());
                m_header.headerStringLength = static_cast<WORD>(units);
                BYTE bytes[kMaxHeaderStringUnits * 2];
                for (DWORD i = 0; i < units; ++i) {
                    // Characters are stored low byte first, whatever the machine's own order: "A"
                    // becomes 41 00.
                    bytes[2 * i] = static_cast<BYTE>(name[i]);
                    bytes[2 * i + 1] = static_cast<BYTE>(name[i] >> 8);
                }
                if (!WriteAll(m_out, bytes, units * 2)) return IMG_E_WRITE;
            }
            DWORD at = m_out->Tell();
            DWORD size = CopyFile(music);
            if (!size) return IMG_E_WRITE;
            m_header.musicOffset = at;
            m_header.musicSize = size;
        }
    } else {
        // The old string is copied as raw bytes, two for each unit, so 10 units are 20 bytes. A
        // length outside the limits drops the string and leaves the rest of the header in use.
        WORD units = m_oldHeader.headerStringLength;
        if (units >= 1 && units < kMaxHeaderStringUnits) {
            DWORD offset = m_oldHeader.headerStringOffset;
            m_header.headerStringOffset = static_cast<WORD>(m_out->Tell());
            if (CopyBlock(&offset, units * 2u) < 0) return IMG_E_WRITE;
        } else {
            m_header.headerStringLength = 0;
            m_header.headerStringOffset = 0;
        }
        if (CopyBlock(&m_header.musicOffset, m_header.musicSize) < 0) return IMG_E_WRITE;
    }
    // Covers: composed for a new album, for an old one that lacks either,
    // or when asked; else the old ones are copied.
    ImageSurface first, second;
    if (!m_append || !m_header.cover1Size || !m_header.cover2Size || (mode & (kBuildCovers | kBuildCoversToo)))
        ComposeCovers(items, &first, &second);
    // When ComposeCovers was skipped, both surfaces are empty and WriteCover copies the old
    // covers.
    if (WriteCover(&first, &m_header.cover1Offset, &m_header.cover1Size)) return IMG_E_WRITE;
    if (WriteCover(&second, &m_header.cover2Offset, &m_header.cover2Size)) return IMG_E_WRITE;
    if (!m_header.cover1Size) m_header.cover1Offset = 0;
    if (!m_header.cover2Size) m_header.cover2Offset = 0;
    m_header.entryCount = static_cast<WORD>(items->GetCount());
    // The parts before this point vary in length, so the start of the entries is known only now.
    // After the second header write the output must return here, or the first entry would
    // overwrite the string or the music.
    m_header.firstEntryOffset = m_out->Tell();
    m_out->Seek(0, 0);
    status = WriteAlbumHeader(m_out, m_header);
    if (status) return status;
    m_out->Seek(static_cast<LONG>(m_header.firstEntryOffset), 0);
    return 0;
}

// Decodes the item's picture, lets the saver apply the options and appends the result as JPEG. The
// record receives the dimensions and depth of the written picture, not of the source. A thumbnail
// is made from the same pixels and moved into the item for WriteEntry to store. Failing to make it
// is no error here, as WriteEntry looks for another.
DWORD AlbumWriter::WriteImageData(ImageItem* item, AlbumEntryRecord* record, const ImageExportOptions& options)
{
    Stream* source = item->OpenStream();
    if (!source) return IMG_E_CANNOTOPEN;
    ImageSurface full;
    ImageFileInfo info{};
    ImageLoadOptions load;
    ImageLoadOptions::Init(&load);
    load.record = &info;
    source->Seek(0, 0);
    WCHAR name[MAX_PATH] = u"image.jpg";
    if (item->m_name) library_text::Copy(name, MAX_PATH, item->m_name);
    // The decoder goes by the name's extension; a source named without one
    // (it keeps that name as entry name) is decoded by what its first bytes
    // say it is.
    if (!wcschr(name, u'.')) {
        library_text::Copy(name, MAX_PATH, NameForContent(source));
        // NameForContent has read the first bytes, and the decoder needs them as well.
        source->Seek(0, 0);
    }
    DWORD status = full.LoadFromStream(source, name, &load, TRUE);
    // Released before the status is tested, so that a failed decode does not leave it open.
    source->Release();
    if (status) return status;

    ImageSaver saver(1);
    ImageExportOptions wanted;
    wanted.CopyFrom(options);
    wanted.flags |= ImageExportOptions::kNoExifThumbnail;
    wanted.sourceWidth = full.GetWidth();
    // The height can be negative, while the output size is worked out from its magnitude: -480
    // counts as 480.
    wanted.sourceHeight = full.GetHeight() < 0 ? -full.GetHeight() : full.GetHeight();
    // The album's output size ("Best Fit 480x640" and the like) scales the picture.
    ResolveOutputSize(&wanted);
    if (!saver.SetOptions(&wanted)) return IMG_E_CANNOTOPEN;
    saver.SetProgressTracker(m_progress);
    status = saver.TakeCopyOf(&full);
    // The saver holds its own copy by now, so the decoded original is freed before the encoding
    // takes more memory.
    full.Release(TRUE);
    if (status) return status;
    if (m_progress && !m_progress->Continue(0)) return IMG_E_ABORTED;
    WCHAR sourcePath[MAX_PATH] = {};
    item->GetProperty(ImageItem::kPropertyPath, sourcePath, 0);
    status = saver.WriteImage(m_out, u"image.jpg", sourcePath[0] ? sourcePath : nullptr);
    if (status) return status;
    int height = saver.GetHeight() < 0 ? -saver.GetHeight() : saver.GetHeight();
    record->facts.width = saver.GetWidth();
    record->facts.height = height;
    record->facts.bitsPerPixel = static_cast<BYTE>(saver.GetBitsPerPixel());

    SIZE cell{160, 120};
    if (BrowserServices* browser = GetItemHost(item)) browser->GetThumbnailSize(&cell);
    double scale = saver.GetFitScale(cell, FALSE);
    // Thumbnails are shrunk but not enlarged: a 100x75 picture in a 160x120 cell would fit at 1.6
    // and stays at 1.0.
    if (scale > 1.0) scale = 1.0;
    ImageSurface thumbnail;
    if (saver.CreateScaledRotated(&thumbnail, scale, 0, nullptr, nullptr, 0x108, nullptr, nullptr) == 0 &&
        thumbnail.HasBitmap()) {
        // The surface belongs to the item, which is why it is locked while its old pixels are
        // replaced and unlocked afterwards.
        if (ImageSurface* own = item->LockThumbnail()) {
            own->Release(TRUE);
            own->MoveFrom(&thumbnail);
            item->UnlockSurface(own);
        }
    }
    return 0;
}

// Appends one entry: record, name, drawing, notes, voice note, picture, thumbnail. Blocks that
// have not changed are copied from the old file and the others are made new. The record goes out
// first to hold its place and is written over at the end, when the offsets and the entry length
// are known.
DWORD AlbumWriter::WriteEntry(ImageItem* item)
{
    ImageExportOptions options;
    options.CopyFrom(*m_options);
    // With kFromItem set, the given options are used as they are; otherwise the browser may
    // replace them with those of the item.
    if (!(options.flags & ImageExportOptions::kFromItem))
        if (BrowserServices* browser = GetItemHost(item)) browser->GetItemExportInfo(item, &options);
    // The old sizes decide below what is copied, while the new record is already changing, hence
    // the separate copy.
    const AlbumEntryRecord old = item->m_record;
    // In a new album every change bit is set, so each block is made new.
    DWORD pending = m_append ? item->m_pendingChanges : ~0u;
    bool hadOld = IsOldEntry(item);

    AlbumEntryRecord record = item->m_record;
    record.recordLength = kAlbumRecordBytes;
    record.entryOffset = m_out->Tell();
    record.runtime = nullptr;
    // In a rewrite, colour and rotation changes are noted in the record. They are then taken out
    // of the options, or a picture encoded below would carry them in its pixels as well and show
    // them twice. In a new album they stay in the options for the saver.
    if (m_append) {
        if (pending & kPendingColors) {
            PackColorSettings(&record.colors, options.colorSettings);
            options.colorSettings = ColorSettings{};
        }
        if (pending & kPendingRotation) {
            record.facts.rotation = static_cast<SHORT>(options.rotation & 0xFFFF);
            options.rotation = 0;
        }
    }
    if (WriteAlbumRecord(m_out, record)) return IMG_E_WRITE;

    WCHAR entryName[MAX_PATH];
    EntryNameOf(item->m_name, entryName, MAX_PATH);
    // The hash is that of the stored name, after its extension became "jpg", and not that of the
    // item's own name.
    record.facts.nameHash = AlbumNameHash(entryName);
    if (!WriteAlbumString(m_out, entryName)) return IMG_E_WRITE;

    // Drawing overlay.
    if (!hadOld || (pending & kPendingDrawing)) {
        // An item that was not in the old album has no blocks to copy there, so its old offsets
        // are dropped.
        record.drawingOffset = record.drawingSize = 0;
        if (options.drawing && options.drawing->data && options.drawing->size) {
            record.drawingOffset = m_out->Tell();
            record.drawingSize = options.drawing->size;
            if (!WriteAll(m_out, options.drawing->data, options.drawing->size)) return IMG_E_WRITE;
            // The drawing now has a block of its own; taking it out of the options keeps it from
            // being drawn into the picture too.
            options.drawing = nullptr;
        }
    } else if (CopyBlock(&record.drawingOffset, old.drawingSize) < 0) {
        return IMG_E_WRITE;
    }

    // Notes: the text form of the item's notes with its terminator, whole
    // (the form itself has no length limit); unchanged ones are copied.
    bool notesNew = !hadOld || (pending & kPendingNotes);
    if (notesNew) {
        record.notesOffset = record.notesSize = 0;
        ImageNotes* notes = nullptr;
        if (item->GetProperty(ImageItem::kPropertyNotes, &notes, 0) && notes && !notes->IsEmpty()) {
            std::vector<WCHAR> text(static_cast<size_t>(notes->FormatLength()) + 1);
            int n = notes->FormatText(text.data(), static_cast<int>(text.size()));
            if (n > 0) {
                record.notesOffset = m_out->Tell();
                // The count leaves out the terminator, which is stored with the text: 10
                // characters take 22 bytes.
                record.notesSize = static_cast<DWORD>(n + 1) * sizeof(WCHAR);
                if (!WriteAll(m_out, text.data(), record.notesSize)) return IMG_E_WRITE;
            }
        }
    } else if (CopyBlock(&record.notesOffset, old.notesSize) < 0) {
        return IMG_E_WRITE;
    }

    // Voice note.
    WCHAR voice[MAX_PATH];
    // A voice note file is taken in when the notes are rewritten and the old entry has no voice
    // block. A voice block that already exists is copied on and not replaced from such a file.
    if (notesNew && (!hadOld || old.voiceSize == 0) && item->GetVoiceNotePath(voice)) {
        record.voiceOffset = m_out->Tell();
        record.voiceSize = CopyFile(voice);
        if (!record.voiceSize) return IMG_E_WRITE;
    } else if (hadOld) {
        if (CopyBlock(&record.voiceOffset, old.voiceSize) < 0) return IMG_E_WRITE;
    } else {
        record.voiceOffset = record.voiceSize = 0;
    }

    // Picture and thumbnail.
    if (!hadOld || (pending & kPendingPicture) || old.pictureSize == 0) {
        // Asked before WriteImageData puts pixels into the item. If it had none, those made for
        // this entry are released again below, so a long album does not fill memory with
        // thumbnails.
        bool hadThumbnail = item->HasThumbnailPixels();
        record.pictureOffset = m_out->Tell();
        DWORD status = WriteImageData(item, &record, options);
        if (status) return status;
        record.pictureSize = m_out->Tell() - record.pictureOffset;
        record.facts.fileSize = record.pictureSize;
        // Second source for a thumbnail: when WriteImageData made none, the browser is asked to
        // make it. If there is still none, the entry fails, because an entry is not stored without
        // its thumbnail.
        if (!item->HasThumbnailPixels())
            if (BrowserServices* browser = GetItemHost(item)) browser->RefreshItemThumbnail(item, 0);
        ImageSurface* thumbnail = item->LockThumbnail();
        if (!thumbnail) return IMG_E_LOCKED;
        if (!thumbnail->HasBitmap()) {
            item->UnlockSurface(thumbnail);
            return IMG_E_OUTOFMEMORY;
        }
        record.thumbnailOffset = m_out->Tell();
        SIZE size{};
        thumbnail->GetSize(&size);
        // The record keeps each side in one byte, so a width of 320 is noted as 255; the stored
        // pixels are not cut by this.
        record.facts.thumbnailWidth = static_cast<BYTE>(size.cx > 255 ? 255 : size.cx);
        record.facts.thumbnailHeight = static_cast<BYTE>(size.cy > 255 ? 255 : size.cy);
        bool written = WriteEntryThumbnail(m_out, thumbnail);
        if (!hadThumbnail) thumbnail->Release(TRUE);
        item->UnlockSurface(thumbnail);
        item->FreeImage();
        // Tested only after the unlock, so a failed write does not leave the item's surface
        // locked.
        if (!written) return IMG_E_WRITE;
        record.thumbnailSize = m_out->Tell() - record.thumbnailOffset;
    } else {
        // The picture and its thumbnail are copied together, so the two still match in the new
        // file.
        if (CopyBlock(&record.pictureOffset, old.pictureSize) < 0) return IMG_E_WRITE;
        if (CopyBlock(&record.thumbnailOffset, old.thumbnailSize) < 0) return IMG_E_WRITE;
    }

    // An empty block has offset 0, so no stale position from the old file or from a failed attempt
    // stays in the record.
    if (!record.drawingSize) record.drawingOffset = 0;
    if (!record.notesSize) record.notesOffset = 0;
    if (!record.voiceSize) record.voiceOffset = 0;
    if (!record.pictureSize) record.pictureOffset = 0;
    if (!record.thumbnailSize) record.thumbnailOffset = 0;
    DWORD end = m_out->Tell();
    // An entry from 1000 to 51000 gets the length 50000. Readers use it to step to the next entry,
    // so the output has to return to end after the record is rewritten.
    record.entryLength = end - record.entryOffset;
    m_out->Seek(static_cast<LONG>(record.entryOffset), 0);
    if (WriteAlbumRecord(m_out, record)) return IMG_E_WRITE;
    m_out->Seek(static_cast<LONG>(end), 0);
    return 0;
}

// Copies an unchanged entry in one piece. The record is read from the old file again and checked;
// then its offsets are moved, and the bytes behind it follow as they are.
DWORD AlbumWriter::CopyEntry(const AlbumEntryRecord& item)
{
    if (!m_old) return IMG_E_READ;
    DWORD oldSize = m_old->GetSize();
    if (m_old->Seek(static_cast<LONG>(item.entryOffset), 0) != item.entryOffset) return IMG_E_READ;
    BYTE bytes[kAlbumRecordBytes];
    if (!ReadAll(m_old, bytes, sizeof bytes)) return IMG_E_READ;
    AlbumEntryRecord record;
    DecodeAlbumRecord(bytes, &record);
    // The entry has to lie inside the old file, with the end computed in 64 bits so that it cannot
    // wrap. It must also be at least as long as its record, or the byte count passed to CopyData
    // would go below zero and wrap.
    unsigned long long end = static_cast<unsigned long long>(item.entryOffset) + record.entryLength;
    if (record.recordLength != kAlbumRecordBytes || record.entryLength < kAlbumRecordBytes ||
        (oldSize != 0xFFFFFFFFu && end > oldSize))
        return IMG_E_READ;
    // Set to the place where the record was really read, as the move is measured from it: when an
    // entry goes from 8000 to 3000, a block at 8400 belongs at 3400.
    record.entryOffset = item.entryOffset;
    RelocateEntryRecord(&record, m_out->Tell());
    record.runtime = nullptr;
    if (WriteAlbumRecord(m_out, record)) return IMG_E_WRITE;
    // The old stream stands right behind the record it has just read, so the remaining bytes need
    // no seek.
    if (CopyData(m_old, record.entryLength - kAlbumRecordBytes, m_progress) < 0) return IMG_E_READ;
    return 0;
}

// Both streams are closed first because the temporary file is about to take the place of the
// target, which can be the very file m_old has open. An earlier error is kept as the result, and a
// failure here turns success into an error.
DWORD AlbumWriter::Finish(DWORD status)
{
    ReleaseStream(m_out);
    m_out = nullptr;
    ReleaseStream(m_old);
    m_old = nullptr;
    if (!m_file.Finish(status != 0) && status == 0) status = IMG_E_NOPICTURE;
    return status;
}

}  // namespace

// Accepts a plain file name: not empty, without slash, backslash or colon, and neither "." nor
// "..". Callers append the name to a folder, and these rules keep the result in that folder. A
// name such as "..x" passes.
bool IsSafeStoredName(const WCHAR* name)
{
    if (!name || !*name) return false;
    for (const WCHAR* p = name; *p; ++p)
        if (*p == u'\\' || *p == u'/' || *p == u':') return false;
    if (name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0))) return false;
    return true;
}

// Gives the place where an item's voice note is looked for, which is the picture's path with the
// extension "wav". An album entry has no file, so the album's folder is used: entry "b.jpg" of an
// album in C:\pics gives C:\pics\b.wav. Whether the file exists is not checked, and out is empty
// on failure.
bool GetItemVoiceNotePath(ImageItem* item, WCHAR* out)
{
    out[0] = 0;
    if (!item || !item->m_name) return false;
    WCHAR path[MAX_PATH] = {};
    if (IsAlbumEntry(item)) {
        AlbumEntryItem* entry = static_cast<AlbumEntryItem*>(item);
        if (!entry->m_album || !IsSafeStoredName(item->m_name)) return false;
        if (!entry->m_album->GetProperty(ImageItem::kPropertyPath, path, 0)) return false;
        size_t folder = 0;
        for (size_t i = 0; path[i]; ++i)
            if (path[i] == u'\\') folder = i + 1;
        path[folder] = 0;
        if (!library_text::Append(path, MAX_PATH, item->m_name)) return false;
        size_t length = wcslen(path), dot = length;
        // The search starts behind the folder, so a dot in a folder name is not taken for the
        // extension: C:\my.pics\b becomes C:\my.pics\b.wav.
        for (size_t i = folder; i < length; ++i)
            if (path[i] == u'.') dot = i;
        path[dot] = 0;
        if (!library_text::Append(path, MAX_PATH, u".wav")) return false;
    } else {
        if (!item->GetProperty(ImageItem::kPropertyPath, path, 0) || !path[0]) return false;
        size_t length = wcslen(path), dot = length, folder = 0;
        for (size_t i = 0; i < length; ++i) {
            if (path[i] == u'\\') folder = i + 1;
            else if (path[i] == u'.') dot = i;
        }
        // Unlike an album entry, a file without an extension gets no path. In C:\my.pics\b the
        // last dot lies in the folder part, and the second test rejects it.
        if (dot == length || dot < folder) return false;
        path[dot + 1] = 0;
        if (!library_text::Append(path, MAX_PATH, u"wav")) return false;
    }
    return library_text::Copy(out, MAX_PATH, path);
}

// Chooses the reader by the version in the album's header; a version other than 101 is refused.
DWORD ReadAlbumEntry(Stream* stream, ImageItem* item, MemPool* pool, DWORD version)
{
    if (version == 101) return ReadAlbumEntry101(stream, item, pool);
    return IMG_E_VERSION;
}

// Notes blocks of albums are small; a larger one is not read.
constexpr DWORD kMaxAlbumNotesBytes = 16u << 20;

// Reads the entry at the stream's position and leaves the stream where the next one starts. The
// name is taken from the pool, so the pool has to live as long as the item.
DWORD ReadAlbumEntry101(Stream* stream, ImageItem* item, MemPool* pool)
{
    AlbumEntryRecord record;
    WCHAR* name = nullptr;
    WCHAR* wideNotes = nullptr;
    DWORD status = ReadAlbumEntryRecord(stream, &record, pool, &name, &wideNotes);
    if (status) return status;
    item->m_record = record;
    item->m_name = name;
    // The extension and the name hash belong to the name the item had before, so they are reset
    // along with it.
    item->m_extension = nullptr;
    item->m_nameHashKnown = false;
    // The notes: the wide record's third string, or the text form in the
    // block the record names (the record keeps where it lies, so that
    // rewrites copy it). Notes that cannot be read leave the entry without.
    if (!wideNotes && record.notesSize < sizeof(WCHAR)) return 0;
    ImageNotes* notes = nullptr;
    if (!item->GetProperty(ImageItem::kPropertyNotes, &notes, 0) || !notes) return 0;
    if (wideNotes) {
        notes->SetString(wideNotes, ImageNotes::kText);
    } else if (record.notesSize <= kMaxAlbumNotesBytes) {
        // The notes block lies elsewhere in the file. The position is kept and restored below, or
        // the caller would look for the next entry in the wrong place.
        const DWORD back = stream->Tell();
        // An odd size is rounded down to whole characters, with a zero added: 23 bytes give 11
        // characters in a buffer of 12.
        std::vector<WCHAR> text(record.notesSize / sizeof(WCHAR) + 1, 0);
        if (stream->Seek(static_cast<LONG>(record.notesOffset), 0) == record.notesOffset &&
            ReadAll(stream, text.data(), record.notesSize / sizeof(WCHAR) * sizeof(WCHAR)))
            notes->ParseText(text.data(), static_cast<int>(text.size() - 1));
        stream->Seek(static_cast<LONG>(back), 0);
    }
    // Filling in stored notes is not a change by the user and must not count as one.
    notes->SetDirty(FALSE);
    return 0;
}

// Writes the items to target, as a new album or, with a nonzero mode and an album, by rewriting
// the old one. If single is given, it is the one old entry that is written anew and the other old
// entries are copied. Without it, old entries with no pending changes are copied. Items from
// outside the album are written anew in either case.
DWORD BuildAlbum(const WCHAR* target, const DynArray* items, AlbumSettings* settings, ProgressTracker* progress,
                 DWORD mode, AlbumItem* album, ImageItem* single)
{
    if (!items || items->GetCount() == 0) return IMG_E_NOTHINGTODRAW;
    AlbumWriter writer(target, settings, progress, mode, album, items->GetCount());
    if (!writer.HasOutput()) return IMG_E_CANNOTCREATE;
    // Paired with the call near the end, so there must be no return between the two.
    KeepSystemAwake(TRUE);
    DWORD status = writer.WriteHeader(items, mode);
    for (int i = 0; status == 0 && i < items->GetCount(); ++i) {
        ImageItem* item = ItemAt(items, i);
        bool copy = false;
        if (writer.IsOldEntry(item)) copy = single ? item != single : item->m_pendingChanges == 0;
        if (progress && !progress->BeginItem(item->m_name, copy ? kCaptionCopy : kCaptionSave, 0, TRUE))
            status = IMG_E_ABORTED;
        if (status == 0) {
            if (copy) {
                status = writer.CopyEntry(item->m_record);
            } else {
                status = writer.WriteEntry(item);
                // The flag holds for the first entry written anew; from then on WriteEntry asks
                // the browser for each item's own options.
                settings->GetOptions()->flags &= ~ImageExportOptions::kFromItem;
                // Pictures are let go one by one, so memory use does not grow with the number of
                // entries.
                item->FreeImage();
            }
        }
        // EndItem is called even after an error, to close the BeginItem above. A stop asked for
        // here does not cover up an earlier error.
        if (progress && !progress->EndItem() && status == 0) status = IMG_E_ABORTED;
    }
    // The old file is about to be replaced.
    if (writer.IsAppend() && album) album->CloseAlbumStream();
    status = writer.Finish(status);
    KeepSystemAwake(FALSE);
    return status;
}

// Changes colours and rotation directly in the album file. This works without a rebuild because
// the record has a fixed length and no block moves. The item itself is changed only after the
// write has succeeded, so on failure its pending changes remain.
DWORD UpdateAlbumEntryRecord(const WCHAR* albumPath, ImageItem* item, const ImageExportOptions* options)
{
    Stream* stream = OpenReadableStream(albumPath, 0);
    if (!stream) return IMG_E_WRITE;
    DWORD at = item->m_record.entryOffset;
    BYTE bytes[kAlbumRecordBytes];
    DWORD status = IMG_E_WRITE;
    AlbumEntryRecord record;
    if (stream->Seek(static_cast<LONG>(at), 0) == at && ReadAll(stream, bytes, sizeof bytes)) {
        DecodeAlbumRecord(bytes, &record);
        // Only a record that is the item's own entry is rewritten.
        if (record.entryOffset == at && record.recordLength == kAlbumRecordBytes &&
            record.entryLength == item->m_record.entryLength) {
            if (item->m_pendingChanges & kPendingColors) PackColorSettings(&record.colors, options->colorSettings);
            if (item->m_pendingChanges & kPendingRotation)
                record.facts.rotation = static_cast<SHORT>(options->rotation & 0xFFFF);
            record.runtime = nullptr;
            if (stream->Seek(static_cast<LONG>(at), 0) == at && WriteAlbumRecord(stream, record) == 0) status = 0;
        }
    }
    stream->Release();
    if (status == 0) {
        // The runtime pointer has meaning in memory alone: it is written to the file as null, and
        // the item's own is carried over the replaced record.
        void* runtime = item->m_record.runtime;
        item->m_record = record;
        item->m_record.runtime = runtime;
        item->m_pendingChanges &= ~(kPendingColors | kPendingRotation);
    }
    return status;
}

// Saves changes to the album that the browser shows. If the changed item has nothing pending
// beyond rotation and colours, its record is patched in place; otherwise the album is rebuilt and
// the items' records are read again. The settings are loaded first, and the profile, slide show
// and audio arguments then replace their parts where given.
bool CreateAlbum(BrowserServices* browser, DWORD mode, ImageItem* changed, const SaveProfile* profile,
                 const AlbumSlideShowBlock* slideShow, const SlideShowAudio* audio)
{
    ItemCollection* page = browser ? browser->GetItemCollection() : nullptr;
    auto* album = page ? dynamic_cast<AlbumItem*>(page->GetFolderAt(0)) : nullptr;
    if (!album || album->m_kind != kItemAlbum) return false;
    AlbumSettings settings;
    settings.LoadSave(browser, FALSE);
    if (profile) {
        settings.profile.options.CopyFrom(profile->options);
        settings.profile.stored.CopyFrom(profile->stored);
        settings.profile.loaded = profile->loaded;
        settings.profile.name = profile->name;
    }
    if (slideShow) {
        if (slideShow->settings) settings.slideShow = *slideShow->settings;
        if (slideShow->stored) settings.slideShowStored = *slideShow->stored;
        settings.slideShowSubkey = slideShow->subkey;
    }
    if (audio) {
        settings.audio.subkey = audio->subkey;
        settings.audio.flags = audio->flags;
        if (!settings.audio.SetMusicPath(audio->musicPath)) return false;
    }
    // The loader decodes the page's entries through the album's stream: it
    // is stopped before the stream is closed and the records change. Once its
    // job has ended, the abort flag that stopped it is lowered again, so that
    // the pictures encoded below are not stopped by it too.
    if (LoaderThread* loader = browser->GetLoader())
        if (!loader->Cancel(TRUE, FALSE)) SetImageAbortFlag(0);
    WCHAR path[MAX_PATH];
    if (!album->GetProperty(ImageItem::kPropertyPath, path, 0)) return false;

    // Both changes live in the fixed record. Rotation together with changed notes fails this test
    // and leads to a rebuild, because the notes block may change its length.
    if (changed && !(changed->m_pendingChanges & ~(kPendingRotation | kPendingColors)) &&
        changed->m_record.recordLength == kAlbumRecordBytes) {
        album->CloseAlbumStream();
        ImageExportOptions options;
        options.CopyFrom(*settings.GetOptions());
        browser->GetItemExportInfo(changed, &options);
        DWORD status = UpdateAlbumEntryRecord(path, changed, &options);
        // Opened again even when the update failed, because the page's entries are read through
        // this stream.
        album->OpenAlbumStream();
        return status == 0;
    }

    DynArray items;
    browser->CollectItems(&items, nullptr, FALSE);
    ProgressTracker progress;
    progress.Start(kCaptionSave, static_cast<UINT>(items.GetCount()), 100, 0);
    DWORD status = BuildAlbum(path, &items, &settings, &progress, mode, album, changed);
    if (status == 0 && album->OpenAlbumStream()) {
        // The records now name the new file's blocks.
        // The header string goes into the page's pool, which lives as long as the album item.
        MemPool pool(4096);
        // Without a page pool the local one serves for this read, and the header string is cleared
        // below before that pool goes away.
        MemPool* headerPool = album->m_pool ? static_cast<MemPool*>(album->m_pool) : &pool;
        Stream* stream = album->m_stream;
        if (ReadAlbumHeader(stream, &album->m_header, headerPool) == 0) {
            stream->Seek(static_cast<LONG>(album->m_header.firstEntryOffset), 0);
            // The entries were written in list order, so the record at position i belongs to item
            // i. Each step goes by entryLength: from 1000 with a length of 50000 to 51000. A short
            // read ends the loop, and the remaining items keep their old records.
            for (int i = 0; i < items.GetCount(); ++i) {
                ImageItem* item = ItemAt(&items, i);
                DWORD at = stream->Tell();
                BYTE bytes[kAlbumRecordBytes];
                if (!ReadAll(stream, bytes, sizeof bytes)) break;
                // Decoding overwrites the whole record, so the pointer used in memory is saved and
                // put back.
                void* runtime = item->m_record.runtime;
                DecodeAlbumRecord(bytes, &item->m_record);
                item->m_record.runtime = runtime;
                item->m_pendingChanges = 0;
                item->m_flags &= ~8u;
                stream->Seek(static_cast<LONG>(at + item->m_record.entryLength), 0);
            }
        }
        if (headerPool == &pool) album->m_header.headerString = nullptr;
        browser->DeletePageCacheFile(3);
    }
    progress.End(TRUE);
    return status == 0;
}

// Makes a new album from the selected items. path holds MAX_PATH characters and serves both ways:
// an empty one is filled with a default name in the pictures folder, and the dialog is given the
// same buffer. If the user stops the work, the result is simply false; other errors are shown with
// the file name.
bool CreateAlbumFromSelection(BrowserServices* browser, const DynArray* selection, WCHAR* path)
{
    if (!browser || !path) return false;
    AlbumSettings settings;
    settings.LoadSave(browser, FALSE);
    if (!path[0]) {
        WCHAR name[MAX_PATH];
        GetPicturesFolder(nullptr, path, TRUE);
        // The result is not needed: the call also fails when the folder already exists, and a
        // folder that is really missing shows when the album is created.
        CreateDirectoryW(path, nullptr);
        MakeDefaultAlbumName(name, path);
        if (!library_text::Append(path, MAX_PATH, u"\\") || !library_text::Append(path, MAX_PATH, name)) return false;
    }
    if (!RunSaveAlbumDlg(browser, browser->GetWindow(), &settings, path)) return false;
    // The pictures are decoded here, on this thread, under the imaging
    // engine's one abort flag: the loader is stopped and the flag that
    // stopped it (or an earlier job) lowered, or the first decode ends as
    // aborted and the album is silently not made.
    if (LoaderThread* loader = browser->GetLoader())
        if (!loader->Cancel(TRUE, FALSE)) SetImageAbortFlag(0);
    DynArray items;
    browser->CollectItems(&items, selection, TRUE);
    ProgressTracker progress;
    progress.Start(kTitleCreating, static_cast<UINT>(items.GetCount()), 100, 0);
    // Mode 0 and no album mean that a file already at this path is not read and nothing is taken
    // over from it.
    DWORD status = BuildAlbum(path, &items, &settings, &progress, 0, nullptr, nullptr);
    progress.End(TRUE);
    if (status == 0) {
        browser->SetItemMarks(selection, FALSE);
        browser->DeletePageCacheFile(3);
        return true;
    }
    if (status != IMG_E_ABORTED) {
        const WCHAR* name = path;
        for (const WCHAR* p = path; *p; ++p)
            if (*p == u'\\') name = p + 1;
        ShowImageError(status, name);
    }
    return false;
}
