/*
 * Presents an album file as an item of the library: it reads the entries into a collection, makes
 * the preview picture and the info text, and hands out sound blocks. The order is stream, header,
 * entries, because an entry is read from wherever the one before it left the stream. That stream
 * is kept in the item and shared by counting, loading and cover decoding, while sound is read
 * through a separate stream. The picture count and up to three entry names and times are kept in a
 * folder preview record.
 */
#include "library/AlbumItem.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/FileUtils.h"
#include "base/MemoryStream.h"
#include "base/ResourceStrings.h"
#include "base/SizeAndDate.h"
#include "base/Stream.h"
#include "library/BrowserServices.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingStatus.h"
#include "library/AlbumEntryItem.h"
#include "library/AlbumWriter.h"
#include "library/FolderPreview.h"
#include "library/FolderPreviewComposer.h"
#include "library/ItemCollection.h"
#include "library/ItemFactory.h"
#include "library/src/Text.h"
#include "platform/display.h"
#include "platform/files.h"

namespace {

// The smallest entry: its record and a name of one character.
constexpr DWORD kMinEntryBytes = kAlbumRecordBytes + 4 + 2;
constexpr DWORD kAudioChunk = 32768;
constexpr DWORD kCoverDecodeFlags = 0x8000;
// Load option bit that asks for the picture of the first entry alone instead of a preview composed
// of up to three.
constexpr UINT32 kFirstEntryOnly = 0x1000000;

// How many entries the file can hold at most.
int EntryBound(Stream* stream, const AlbumHeader& header)
{
    DWORD size = stream->GetSize();
    // 0xFFFFFFFF means the size is not known. The second test also keeps the subtraction below
    // from wrapping when the file ends before the first entry.
    if (size == 0xFFFFFFFFu || size <= header.firstEntryOffset) return 0;
    return static_cast<int>((size - header.firstEntryOffset) / kMinEntryBytes);
}

// The block of the entry's voice note, or of the album's music.
void AudioBlock(AlbumItem* album, ImageItem* entry, DWORD* offset, DWORD* size)
{
    *offset = entry ? entry->m_record.voiceOffset : album->m_header.musicOffset;
    *size = entry ? entry->m_record.voiceSize : album->m_header.musicSize;
}

}  // namespace

BOOL AlbumItem::Init(const WCHAR* name, const WIN32_FIND_DATAW* findData, FileItem* parent, ItemCollection* pool)
{
    if (!FileItem::Init(name, findData, parent, pool)) return 0;
    m_kind = kItemAlbum;
    m_pool = pool;
    WCHAR path[MAX_PATH];
    // The preview record is looked up by full path where the item can give one, else by the name
    // passed in. It may be null, and the methods that use it test for that.
    m_preview = LookupFolderPreview(GetProperty(kPropertyPath, path, 0) ? path : name);
    return 1;
}

// Answers the two info texts here and leaves other properties to FileItem; out must hold MAX_PATH
// characters. With a preview the short text is the count and a label, and the long one adds date
// and size. Without a preview both ids give date and size.
BOOL AlbumItem::GetProperty(UINT id, void* out, UINT_PTR extra)
{
    if (id != kPropertyInfoText && id != kPropertyShortInfo) return FileItem::GetProperty(id, out, extra);
    WCHAR* text = static_cast<WCHAR*>(out);
    text[0] = 0;
    WCHAR images[32] = {};
    if (m_preview) LoadResString(1614, images, 32, nullptr);
    if (m_preview && id == kPropertyShortInfo) {
        swprintf(text, MAX_PATH, u"%d %s", m_preview->pictureCount, images);
        return 1;
    }
    WCHAR date[32] = {};
    WCHAR size[16] = {};
    FormatFileDate(&m_record.facts.fileTime, date, TRUE);
    FormatFileSize(size, m_record.facts.fileSize, 0);
    if (m_preview) {
        swprintf(text, MAX_PATH, u"%d %s | %s, %s", m_preview->pictureCount, images, date, size);
    } else {
        swprintf(text, MAX_PATH, u"%s, %s", date, size);
    }
    return 1;
}

// Opens the file on first use and then returns the same stream, at whatever position its last user
// left it. The item owns the stream, so callers must not release it.
Stream* AlbumItem::OpenAlbumStream()
{
    if (m_stream) return m_stream;
    WCHAR path[MAX_PATH];
    if (!GetProperty(kPropertyPath, path, 0)) return nullptr;
    m_stream = OpenImageSource(path, TRUE, GetDefaultAllocator());
    return m_stream;
}

void AlbumItem::CloseAlbumStream()
{
    ReleaseStream(m_stream);
    // Cleared so that the next OpenAlbumStream opens the file again instead of returning a
    // released stream.
    m_stream = nullptr;
}

void AlbumItem::Unload()
{
    CloseAlbumStream();
    FileItem::Unload();
}

// Takes the header's count when the stream is closed, or when the count is nonzero and can fit in
// the file. Otherwise the entries are counted one by one: a header that says 500 in a file with
// room for 40 is not believed.
int GetAlbumEntryCount(AlbumItem* album)
{
    Stream* stream = album->m_stream;
    if (!stream) return album->m_header.entryCount;
    int count = album->m_header.entryCount;
    if (count == 0 || count > EntryBound(stream, album->m_header)) {
        // Counting moves the shared stream, so its position is put back for a caller that is in
        // the middle of reading.
        DWORD at = stream->Tell();
        count = 0;
        CountAlbumEntries(stream, album->m_header, &count);
        stream->Seek(static_cast<LONG>(at), 0);
    }
    return count;
}

// Reads the header and then up to maxCount entries, a negative maxCount meaning no limit. A closed
// stream or an unreadable header is an error; an entry that fails just ends the loop, and the
// entries before it are kept with status 0.
DWORD LoadAlbumEntries(AlbumItem* album, ItemCollection* collection, int maxCount)
{
    if (maxCount < 0) maxCount = 0xFFFFFF;
    album->m_kind = kItemAlbum;
    Stream* stream = album->m_stream;
    if (!stream) return IMG_E_NOTHING;
    DWORD status = ReadAlbumHeader(stream, &album->m_header, collection);
    if (status) return status;
    // No more reads than entries fit in the file, whatever the header says.
    int bound = EntryBound(stream, album->m_header);
    if (maxCount > bound) maxCount = bound;
    for (int i = 0; i < maxCount; ++i) {
        AlbumEntryItem* entry = NewAlbumEntryItem(collection);
        if (!entry) break;
        entry->InitDefaults();
        entry->m_album = album;
        entry->m_pool = collection;
        // There is no table of entry positions here: the next entry starts where this read ends,
        // so after a failure there is no known place to go on from.
        if (ReadAlbumEntry(stream, entry, collection, album->m_header.version) != 0) break;
        if (!collection->AddItem(entry)) break;
    }
    return 0;
}

// The album becomes the collection's folder before its stream is opened, so it stays there even
// when loading then fails. CreateAlbum later finds it as folder 0. The stream is left open on
// return.
DWORD LoadAlbumIntoCollection(const WCHAR* path, ItemCollection* collection)
{
    AlbumItem* album = NewAlbumItem(collection);
    WIN32_FIND_DATAW data{};
    if (!album || !GetFileFindData(path, &data) || !album->Init(path, &data, nullptr, collection))
        return IMG_E_CANNOTOPEN;
    collection->AddFolder(album);
    if (!album->OpenAlbumStream()) return IMG_E_NOTHING;
    return LoadAlbumEntries(album, collection, -1);
}

// Makes the preview from a temporary collection of one or up to three entries, which is gone when
// the inner block ends. The stream is closed afterwards only if this call opened it.
DWORD AlbumItem::LoadImage(ImageSurface* surface, ImageLoadOptions* options)
{
    bool wasOpen = m_stream != nullptr;
    if (!OpenAlbumStream()) return IMG_E_NOTHING;
    DWORD status;
    // The header is read again into the temporary collection's pool: the
    // header string kept must not point into it once it is gone.
    WCHAR* keptString = m_header.headerString;
    {
        ItemCollection entries(0x10000, GetItemHost(this));
        bool firstOnly = options && (options->flags & kFirstEntryOnly);
        status = LoadAlbumEntries(this, &entries, firstOnly ? 1 : 3);
        if (status == 0) status = ComposePreview(&entries, surface, options);
    }
    m_header.headerString = keptString;
    if (!wasOpen) CloseAlbumStream();
    return status;
}

namespace {

// The entries of an album page (or of the few read for its preview) for the composer.
class AlbumPreviewSource : public PreviewPictureSource {
public:
    AlbumPreviewSource(ItemCollection* entries, ImageLoadOptions* options) : m_entries(entries), m_options(options) {}
    DWORD LoadPicture(ImageSurface* surface, int index) override
    {
        surface->Release(TRUE);
        if (index < 0 || index >= m_entries->GetCount()) return IMG_E_CANNOTCREATE;
        return m_entries->GetItem(index)->LoadImage(surface, m_options);
    }
    ImageSurface* GetImageFrame(RECT* inner) override
    {
        BrowserServices* browser = m_entries->GetHost();
        return browser ? browser->GetImageFrame(inner) : nullptr;
    }

private:
    ItemCollection* m_entries;
    ImageLoadOptions* m_options;
};

}  // namespace

// Tries the sources in turn: the first entry alone if asked for, the cover stored in the file,
// then a picture composed from the entries. The header must have been read before, as the cover
// offsets come from it.
DWORD AlbumItem::ComposePreview(ItemCollection* entries, ImageSurface* surface, ImageLoadOptions* options)
{
    int wanted = options && (options->flags & kFirstEntryOnly) ? 1 : 3;
    if (m_preview && (m_preview->state & FolderPreview::kStateCompose)) {
        m_preview->pictureCount = GetAlbumEntryCount(this);
        m_preview->state &= ~FolderPreview::kStateCompose;
        m_preview->entryCount = wanted < entries->GetCount() ? wanted : entries->GetCount();
        FolderPreviewMap* map = GetFolderPreviewMap();
        // The loop runs over all three slots so that unused ones are cleared: with two entries the
        // third slot gets a null name and a zero time.
        for (int i = 0; i < 3; ++i) {
            ImageItem* entry = i < m_preview->entryCount ? entries->GetItem(i) : nullptr;
            m_preview->entries[i].name = entry && map ? map->Keep(entry->m_name) : nullptr;
            m_preview->entries[i].time = entry ? entry->m_record.facts.fileTime : FILETIME{};
        }
    }
    if (entries->GetCount() == 0) return 0;
    if (wanted == 1) return entries->GetItem(0)->LoadImage(surface, options);

    BrowserServices* browser = GetItemHost(this);
    SIZE requested{options ? options->width : 0, options ? options->height : 0};
    bool icon = browser && browser->IsIconViewRequest(&requested);
    // The icon view uses the wide cover (80:47) and other views the narrow one (60:47), both for
    // stored covers and for composed ones.
    DWORD offset = icon ? m_header.cover1Offset : m_header.cover2Offset;
    DWORD size = icon ? m_header.cover1Size : m_header.cover2Size;
    if (size > 0 && m_stream) {
        ImageLoadOptions cover;
        ImageLoadOptions::Init(&cover);
        cover.flags = kCoverDecodeFlags;
        if (options) cover.allocator = GetDefaultAllocator();
        m_stream->Seek(static_cast<LONG>(offset), 0);
        // WriteCover stores covers as PNG, and this made-up name tells the decoder so. If decoding
        // fails, control falls through to composing.
        DWORD status = surface->LoadFromStream(m_stream, u"x.png", &cover, TRUE);
        if (status == 0) {
            // Later fitting leaves a stored cover as it is.
            surface->SetFlags(surface->GetFlags() | 0x40000000);
            return 0;
        }
    }
    // No stored cover: up to three framed entries, composed.
    AlbumPreviewSource source(entries, options);
    // The border width serves as scale: 1 gives covers of 80x47 and 60x47, 2 gives 160x94 and
    // 120x94.
    int m = GetSystemMetrics(SM_CXBORDER);
    if (m < 1) m = 1;
    ImageSurface large, small;
    DWORD status = ComposeFolderPreview(options, &source, entries->GetCount(), &large, SIZE{80 * m, 47 * m}, &small,
                                        SIZE{60 * m, 47 * m});
    if (status == 0) {
        surface->Release(TRUE);
        surface->MoveFrom(icon ? &large : &small);
    }
    return status;
}

// Returns the entry's voice note, or the album's music when entry is null, as a stream in memory,
// so that the album file need not stay open. The result is null when there is no block or it
// cannot be read whole.
Stream* AlbumItem::OpenAudio(ImageItem* entry)
{
    DWORD offset, size;
    AudioBlock(this, entry, &offset, &size);
    if (!size) return nullptr;
    WCHAR path[MAX_PATH];
    if (!GetProperty(kPropertyPath, path, 0)) return nullptr;
    Stream* file = OpenImageSource(path, FALSE, GetDefaultAllocator());
    if (!file) return nullptr;
    Stream* result = nullptr;
    // The size is compared with what is left after offset because a sum could wrap: offset 100
    // plus size 0xFFFFFFF0 would come out as 84.
    DWORD fileSize = file->GetSize();
    // The block must lie inside the file before its size is allocated.
    if (fileSize != 0xFFFFFFFFu && offset <= fileSize && size <= fileSize - offset) {
        BYTE* block = static_cast<BYTE*>(std::malloc(size));
        if (block && file->Seek(static_cast<LONG>(offset), 0) == offset && file->Read(block, size) == size) {
            result = new (std::nothrow) MemoryStream(block, size, block);
            // From here the stream owns the block; with the pointer cleared, the free below does
            // nothing.
            if (result) block = nullptr;
        }
        std::free(block);
    }
    file->Release();
    return result;
}

void FreeMemoryStream(Stream* stream)
{
    // The block belongs to the stream and goes with it.
    ReleaseStream(stream);
}

// Copies the voice note, or the music when entry is null, into a file and puts its path in out,
// which must hold MAX_PATH characters. Since out may be filled even when the copy fails, callers
// must go by the result.
BOOL ExtractVoiceNote(AlbumItem* album, ImageItem* entry, WCHAR* out)
{
    out[0] = 0;
    DWORD offset, size;
    AudioBlock(album, entry, &offset, &size);
    if (entry) {
        // The voice note goes where the entry's own would be looked for.
        entry->GetVoiceNotePath(out);
        if (!out[0]) return 0;
    } else {
        // The stored music name becomes a file name in the temporary folder
        // only when it is a plain name.
        if (!IsSafeStoredName(album->m_header.headerString)) return 0;
        if (!GetTempPathW(MAX_PATH, out) || !library_text::Append(out, MAX_PATH, album->m_header.headerString)) {
            out[0] = 0;
            return 0;
        }
    }
    if (!size) return 0;
    WCHAR path[MAX_PATH];
    if (!album->GetProperty(ImageItem::kPropertyPath, path, 0)) return 0;
    Stream* file = OpenImageSource(path, FALSE, GetDefaultAllocator());
    if (!file) return 0;
    DWORD chunk = size < kAudioChunk ? size : kAudioChunk;
    BYTE* buffer = static_cast<BYTE*>(std::malloc(chunk));
    HANDLE target = buffer ? CreateFileW(out, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
                           : INVALID_HANDLE_VALUE;
    DWORD done = 0;
    if (target != INVALID_HANDLE_VALUE) {
        if (file->Seek(static_cast<LONG>(offset), 0) == offset) {
            while (done < size) {
                // With full reads, 70000 bytes go over as 32768, 32768 and 4464.
                DWORD want = size - done < chunk ? size - done : chunk;
                DWORD got = file->Read(buffer, want);
                // The second test also stops on an error value such as 0xFFFFFFFF before it is
                // used as a byte count.
                if (got == 0 || got > want) break;
                DWORD written = 0;
                if (!WriteFile(target, buffer, got, &written, nullptr) || written != got) break;
                done += got;
            }
        }
        CloseHandle(target);
    }
    std::free(buffer);
    file->Release();
    return done == size;
}
