// The album container: header, records, strings, stored thumbnails.
#include "library/AlbumFormat.h"

#include <cstring>

#include "base/MemPool.h"
#include "base/Stream.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingStatus.h"
#include "library/src/ByteFields.h"
#include "platform/dib.h"

using album_bytes::Reader;
using album_bytes::Writer;

// ReadAlbumHeader compares the first seven bytes of these, leaving the closing zero out of the
// test, and picks the header layout by which one matched.
const char kAlbumMagic100[8] = {'Z', 'A', 'B', ' ', '1', '0', '0', 0};
const char kAlbumMagic101[8] = {'Z', 'A', 'B', ' ', '1', '0', '1', 0};

namespace {

// Strings of a stream whose size is unknown are limited to this many bytes.
constexpr DWORD kMaxStringBytesUnsized = 1u << 20;
// Thumbnails are at most 255 x 255 (their size is stored in bytes); this
// leaves room for any depth and the row padding.
constexpr LONG kMaxThumbnailSide = 4096;

// A short read counts as failure, though the bytes it delivered have already been taken from the
// stream. A count of 0 succeeds without a call.
bool ReadExactly(Stream* stream, void* buffer, DWORD count)
{
    return count == 0 || stream->Read(buffer, count) == count;
}

// With a count of 0 the buffer is not looked at, which lets WriteAlbumString pass a null text.
bool WriteExactly(Stream* stream, const void* buffer, DWORD count)
{
    return count == 0 || stream->Write(buffer, count) == count;
}

// Bytes from the position to the end; -1 when the stream does not know its size.
long long Remaining(Stream* stream)
{
    // A position beyond the end gives 0, not a negative number, which callers would take for an
    // unknown size.
    DWORD size = stream->GetSize();
    if (size == 0xFFFFFFFFu) return -1;
    DWORD at = stream->Tell();
    return at > size ? 0 : static_cast<long long>(size) - at;
}

// Rows are padded to a multiple of four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 8 =
// 18, and clearing the low two bits gives 16. The sum runs in 64 bits, and a total too large for a
// DWORD becomes 0xFFFFFFFF. Width and height must not be negative, since the casts would turn them
// into huge values.
DWORD DibImageBytes(LONG width, LONG height, int bits)
{
    unsigned long long row = ((static_cast<unsigned long long>(bits) * static_cast<unsigned long long>(width) + 31) / 8) &
                             ~3ull;
    unsigned long long total = row * static_cast<unsigned long long>(height);
    return total > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(total);
}

BYTE* DibRow(BitmapDescriptor* bitmap, int fileRow, int height)
{
    // File rows run bottom-up whatever the order in memory.
    int y = height - 1 - fileRow;
    // Going through topRowOffset and stride serves both memory orders. With height 3, file row 0
    // becomes y = 2, the bottom row of the picture.
    return bitmap->pixels + bitmap->topRowOffset + static_cast<ptrdiff_t>(y) * bitmap->stride;
}

}  // namespace

// Each step multiplies by 33 and adds the next unit, wrapping at 32 bits: "ab" gives 97 * 33 + 98
// = 3299. Units go in unchanged, so upper and lower case hash differently; null and an empty name
// both give 0.
DWORD AlbumNameHash(const WCHAR* name)
{
    DWORD h = 0;
    if (name)
        for (const WCHAR* p = name; *p; ++p) h = h * 33 + *p;
    return h;
}

// Only headerString and version survive the reset, so headerString must hold a valid pointer or
// null before the call. Anything else set earlier is lost, which is why ReadAlbumHeader fills in
// the magic and the audio flags afterwards.
void InitAlbumHeader(AlbumHeader* header, const SlideShowSettings* slideShow)
{
    WCHAR* keptString = header->headerString;
    DWORD keptVersion = header->version;
    *header = AlbumHeader{};
    header->headerString = keptString;
    header->version = keptVersion;
    header->headerSize = kAlbumHeaderBytes;
    header->audioFlags = kAlbumHeaderFlagsEmpty;
    if (slideShow) {
        header->slideShow = *slideShow;
    } else {
        header->slideShow.SetDefaults();
    }
}

// Album and cache records share these 32 bytes: six words (24), four single bytes (28), the
// rotation (30) and two reserved bytes. The order must match DecodeEntryFacts, and the reserved
// bytes are carried along so that rewriting a record keeps them.
void EncodeEntryFacts(const EntryFacts& f, BYTE out[kEntryFactsBytes])
{
    Writer w(out);
    w.U32(f.fileTime.dwLowDateTime);
    w.U32(f.fileTime.dwHighDateTime);
    w.U32(f.fileSize);
    w.U32(f.nameHash);
    w.U32(static_cast<UINT32>(f.width));
    w.U32(static_cast<UINT32>(f.height));
    w.U8(f.bitsPerPixel);
    w.U8(f.thumbnailWidth);
    w.U8(f.thumbnailHeight);
    w.U8(f.reserved95);
    w.U16(static_cast<UINT16>(f.rotation));
    w.Bytes(f.reserved98, 2);
}

void DecodeEntryFacts(const BYTE in[kEntryFactsBytes], EntryFacts* f)
{
    Reader r(in);
    f->fileTime.dwLowDateTime = r.U32();
    f->fileTime.dwHighDateTime = r.U32();
    f->fileSize = r.U32();
    f->nameHash = r.U32();
    f->width = static_cast<LONG>(r.U32());
    f->height = static_cast<LONG>(r.U32());
    f->bitsPerPixel = r.U8();
    f->thumbnailWidth = r.U8();
    f->thumbnailHeight = r.U8();
    f->reserved95 = r.U8();
    // The cast restores the sign: a stored 0xFFFF becomes -1. ReadAlbumEntryRecord tests for
    // negative rotations.
    f->rotation = static_cast<SHORT>(r.U16());
    r.Bytes(f->reserved98, 2);
}

void EncodeAlbumHeader(const AlbumHeader& h, BYTE out[kAlbumHeaderBytes])
{
    Writer w(out);
    w.Bytes(h.magic, 8);
    w.U32(h.musicOffset);
    w.U32(h.musicSize);
    // The settings are stored as eight 32-bit words straight from memory, so the member order of
    // SlideShowSettings is part of the file format. DecodeAlbumHeader fills them back the same
    // way.
    const DWORD* slide = reinterpret_cast<const DWORD*>(&h.slideShow);
    for (int i = 0; i < 8; ++i) w.U32(slide[i]);
    w.U32(h.headerSize);
    w.U32(h.audioFlags);
    w.U32(h.firstEntryOffset);
    w.Bytes(h.reserved60, 10);
    w.U16(h.headerStringLength);
    w.U32(h.cover1Offset);
    w.U32(h.cover1Size);
    w.U32(h.cover2Offset);
    w.U32(h.cover2Size);
    w.U16(h.entryCount);
    w.U16(h.headerStringOffset);
    w.Bytes(h.reserved92, 4);
}

// Offsets and lengths come out unchecked. The fields headerString and version are not among the
// stored bytes and keep what they held; ReadAlbumHeader sets them.
void DecodeAlbumHeader(const BYTE in[kAlbumHeaderBytes], AlbumHeader* h)
{
    Reader r(in);
    r.Bytes(h->magic, 8);
    h->musicOffset = r.U32();
    h->musicSize = r.U32();
    DWORD* slide = reinterpret_cast<DWORD*>(&h->slideShow);
    for (int i = 0; i < 8; ++i) slide[i] = r.U32();
    h->headerSize = r.U32();
    h->audioFlags = r.U32();
    h->firstEntryOffset = r.U32();
    r.Bytes(h->reserved60, 10);
    h->headerStringLength = r.U16();
    h->cover1Offset = r.U32();
    h->cover1Size = r.U32();
    h->cover2Offset = r.U32();
    h->cover2Size = r.U32();
    h->entryCount = r.U16();
    h->headerStringOffset = r.U16();
    r.Bytes(h->reserved92, 4);
}

// The writer covers the first 68 bytes: fourteen words (56), the invert word (60), five one-byte
// colour values (65) and three reserved bytes. The facts and the last 12 bytes are placed by fixed
// offsets, 68 and 68 + 32 = 100, so a change in the earlier fields has to change these numbers and
// DecodeAlbumRecord as well.
void EncodeAlbumRecord(const AlbumEntryRecord& rec, BYTE out[kAlbumRecordBytes])
{
    Writer w(out);
    w.U32(rec.entryOffset);
    w.U32(rec.entryLength);
    w.U32(rec.recordLength);
    w.U32(rec.thumbnailOffset);
    w.U32(rec.thumbnailSize);
    w.U32(rec.pictureOffset);
    w.U32(rec.pictureSize);
    w.U32(rec.voiceOffset);
    w.U32(rec.voiceSize);
    w.U32(rec.notesOffset);
    w.U32(rec.notesSize);
    w.U32(rec.drawingOffset);
    w.U32(rec.drawingSize);
    w.U32(0);                       // the run-time word is never stored
    w.U32(rec.colors.invert);
    w.U8(static_cast<UINT8>(rec.colors.contrast));
    w.U8(static_cast<UINT8>(rec.colors.brightness));
    w.U8(static_cast<UINT8>(rec.colors.gammaRed));
    w.U8(static_cast<UINT8>(rec.colors.gammaGreen));
    w.U8(static_cast<UINT8>(rec.colors.gammaBlue));
    w.Bytes(rec.reserved65, 3);
    EncodeEntryFacts(rec.facts, out + 68);
    std::memcpy(out + 100, rec.reserved100, 12);
}

void DecodeAlbumRecord(const BYTE in[kAlbumRecordBytes], AlbumEntryRecord* rec)
{
    Reader r(in);
    rec->entryOffset = r.U32();
    rec->entryLength = r.U32();
    rec->recordLength = r.U32();
    rec->thumbnailOffset = r.U32();
    rec->thumbnailSize = r.U32();
    rec->pictureOffset = r.U32();
    rec->pictureSize = r.U32();
    rec->voiceOffset = r.U32();
    rec->voiceSize = r.U32();
    rec->notesOffset = r.U32();
    rec->notesSize = r.U32();
    rec->drawingOffset = r.U32();
    rec->drawingSize = r.U32();
    // The stored run-time word is read only to keep the following fields in step. The member is a
    // pointer, so it starts as null, which LoadDrawingBlock takes to mean that the drawing has not
    // been loaded.
    r.U32();
    rec->runtime = nullptr;
    rec->colors.invert = r.U32();
    rec->colors.contrast = static_cast<INT8>(r.U8());
    rec->colors.brightness = static_cast<INT8>(r.U8());
    rec->colors.gammaRed = static_cast<INT8>(r.U8());
    rec->colors.gammaGreen = static_cast<INT8>(r.U8());
    rec->colors.gammaBlue = static_cast<INT8>(r.U8());
    r.Bytes(rec->reserved65, 3);
    DecodeEntryFacts(in + 68, &rec->facts);
    std::memcpy(rec->reserved100, in + 100, 12);
}

void EncodeCacheRecord(const CacheEntryRecord& rec, BYTE out[kCacheRecordFixedBytes])
{
    Writer w(out);
    w.U32(rec.entryOffset);
    w.U32(rec.entryLength);
    w.U32(rec.recordLength);
    w.U32(rec.thumbnailOffset);
    w.U32(rec.thumbnailSize);
    EncodeEntryFacts(rec.facts, out + 20);
    // EncodeEntryFacts wrote through a cursor of its own, so this one still stands at 20 and must
    // be moved past the facts: 20 + 32 = 52.
    w.Seek(52);
    w.U16(rec.nameLength);
}

void DecodeCacheRecord(const BYTE in[kCacheRecordFixedBytes], CacheEntryRecord* rec)
{
    Reader r(in);
    rec->entryOffset = r.U32();
    rec->entryLength = r.U32();
    rec->recordLength = r.U32();
    rec->thumbnailOffset = r.U32();
    rec->thumbnailSize = r.U32();
    DecodeEntryFacts(in + 20, &rec->facts);
    r.Seek(52);
    rec->nameLength = r.U16();
}

// Fields are picked by byte offset because the ones kept here do not lie side by side; clearing
// the record first leaves everything else at its default. The first twelve bytes mean the same as
// in the shorter record, which lets ReadAlbumEntryRecord read them before it knows the layout.
void DecodeWideRecord(const BYTE in[kWideRecordBytes], WideEntryRecord* w)
{
    *w = WideEntryRecord{};
    w->entryOffset = ReadLe32(in + 0);
    w->entryLength = ReadLe32(in + 4);
    w->recordLength = ReadLe32(in + 8);
    w->fileTime.dwLowDateTime = ReadLe32(in + 12);
    w->fileTime.dwHighDateTime = ReadLe32(in + 16);
    w->size = ReadLe32(in + 20);
    w->width = static_cast<LONG>(ReadLe32(in + 24));
    w->height = static_cast<LONG>(ReadLe32(in + 28));
    w->bitsPerPixel = in[32];
    w->nameHash = ReadLe32(in + 44);
    w->thumbnailWidth = in[48];
    w->thumbnailHeight = in[49];
    w->invert = ReadLe32(in + 60);
    w->contrast = ReadLe32(in + 64);
    w->brightness = ReadLe32(in + 68);
    w->gammaRed = static_cast<INT8>(in[72]);
    w->gammaGreen = static_cast<INT8>(in[73]);
    w->gammaBlue = static_cast<INT8>(in[74]);
    w->rotation = static_cast<SHORT>(ReadLe16(in + 76));
    w->thumbnailOffset = ReadLe32(in + 84);
    w->thumbnailSize = ReadLe32(in + 88);
    w->pictureOffset = ReadLe32(in + 92);
    w->pictureSize = ReadLe32(in + 96);
    w->voiceOffset = ReadLe32(in + 100);
    w->voiceSize = ReadLe32(in + 104);
    w->drawingOffset = ReadLe32(in + 188);
    w->drawingSize = ReadLe32(in + 192);
    w->word196 = ReadLe32(in + 196);
}

// The stored length counts bytes, not characters. Null is the answer for a length below 1, so an
// empty string also comes back as null, and for a length that is too large, a failed allocation or
// a short read. The text belongs to the pool, and a failed read does not hand its block back.
WCHAR* ReadAlbumString(Stream* stream, MemPool* pool)
{
    BYTE countBytes[4];
    if (!ReadExactly(stream, countBytes, 4)) return nullptr;
    LONG count = static_cast<LONG>(ReadLe32(countBytes));
    if (count < 1) return nullptr;
    long long left = Remaining(stream);
    // Tested before allocating, so that a damaged length cannot ask for a huge block: with 100
    // bytes left, a length of 101 is refused. Without a known stream size the fixed limit applies
    // instead.
    if (left >= 0 ? count > left : static_cast<DWORD>(count) > kMaxStringBytesUnsized) return nullptr;
    BYTE* text = static_cast<BYTE*>(pool->Alloc(static_cast<SIZE_T>(count) + 2));
    if (!text) return nullptr;
    if (stream->Read(text, static_cast<DWORD>(count)) != static_cast<DWORD>(count)) return nullptr;
    // Stored little-endian, which is also the order in memory here.
    WCHAR* wide = reinterpret_cast<WCHAR*>(text);
    // The two extra bytes allocated make room for this zero. An odd length loses its last byte: 7
    // gives three characters and the zero at index 3.
    wide[count / 2] = 0;
    return wide;
}

// Stores the length in bytes and then the text without a terminator, so "abc" becomes the number 6
// and six bytes. Null and empty text are both stored as a length of 0, and ReadAlbumString answers
// null for them.
bool WriteAlbumString(Stream* stream, const WCHAR* text)
{
    DWORD units = 0;
    if (text)
        while (text[units]) ++units;
    BYTE countBytes[4];
    Writer(countBytes).U32(units * 2);
    if (!WriteExactly(stream, countBytes, 4)) return false;
    return WriteExactly(stream, text, units * 2);
}

// Copying member by member keeps the record independent of how ColorSettings is laid out. A new
// colour value must be added here, in UnpackColorSettings, and in the encoding and decoding of the
// record.
void PackColorSettings(PackedColorSettings* packed, const ColorSettings& s)
{
    packed->invert = s.invert;
    packed->contrast = s.contrast;
    packed->brightness = s.brightness;
    packed->gammaRed = s.gammaRed;
    packed->gammaGreen = s.gammaGreen;
    packed->gammaBlue = s.gammaBlue;
}

void UnpackColorSettings(const PackedColorSettings& packed, ColorSettings* s)
{
    s->gammaRed = packed.gammaRed;
    s->gammaGreen = packed.gammaGreen;
    s->gammaBlue = packed.gammaBlue;
    s->contrast = packed.contrast;
    s->brightness = packed.brightness;
    s->invert = packed.invert;
}

void RelocateEntryRecord(AlbumEntryRecord* record, DWORD newEntryOffset)
{
    // Unsigned wrapping makes one addition serve both directions: moving an entry from 1000 to 400
    // gives a delta of 2^32 - 600, and a picture at 1500 lands at 900. The old entryOffset is
    // needed here, so it is replaced last.
    DWORD delta = newEntryOffset - record->entryOffset;   // wraps for a move towards the start
    record->thumbnailOffset += delta;
    record->pictureOffset += delta;
    record->voiceOffset += delta;
    record->notesOffset += delta;
    record->drawingOffset += delta;
    record->entryOffset = newEntryOffset;
}

namespace {

// The reserved members of the facts are not touched, so both callers clear their record first. A
// negative rotation passes through unchanged.
void CopyWideFacts(const WideEntryRecord& wide, EntryFacts* f)
{
    f->fileTime = wide.fileTime;
    f->fileSize = wide.size;
    f->width = wide.width;
    f->height = wide.height;
    f->bitsPerPixel = wide.bitsPerPixel;
    f->nameHash = wide.nameHash;
    f->thumbnailWidth = wide.thumbnailWidth;
    f->thumbnailHeight = wide.thumbnailHeight;
    f->rotation = wide.rotation;
}

}  // namespace

void ConvertWideToAlbumRecord(const WideEntryRecord& wide, AlbumEntryRecord* record)
{
    *record = AlbumEntryRecord{};
    record->entryOffset = wide.entryOffset;
    record->entryLength = wide.entryLength;
    // This describes the converted form; ReadAlbumEntryRecord puts the stored length back
    // afterwards.
    record->recordLength = kAlbumRecordBytes;
    CopyWideFacts(wide, &record->facts);
    record->colors.invert = wide.invert;
    // The wide record keeps this in a full word, and the low byte is enough for a small signed
    // value: 0xFFFFFFF6 is cut to 0xF6, which is -10 again.
    record->colors.contrast = static_cast<INT8>(wide.contrast & 0xFF);
    record->colors.brightness = static_cast<INT8>(wide.brightness & 0xFF);
    record->colors.gammaRed = wide.gammaRed;
    record->colors.gammaGreen = wide.gammaGreen;
    record->colors.gammaBlue = wide.gammaBlue;
    record->thumbnailOffset = wide.thumbnailOffset;
    record->thumbnailSize = wide.thumbnailSize;
    record->pictureOffset = wide.pictureOffset;
    record->pictureSize = wide.pictureSize;
    record->voiceOffset = wide.voiceOffset;
    record->voiceSize = wide.voiceSize;
    record->drawingOffset = wide.drawingOffset;
    record->drawingSize = wide.drawingSize;
    // Word 196 maps to the run-time word, which holds a pointer here and is
    // cleared by every reader: a stored value is never taken.
}

// The wide record gives no name length, so nameLength keeps its default and is left to the caller.
void ConvertWideToCacheRecord(const WideEntryRecord& wide, CacheEntryRecord* record)
{
    *record = CacheEntryRecord{};
    record->entryOffset = wide.entryOffset;
    record->entryLength = wide.entryLength;
    record->recordLength = kCacheRecordBytes;
    CopyWideFacts(wide, &record->facts);
    record->thumbnailOffset = wide.thumbnailOffset;
    record->thumbnailSize = wide.thumbnailSize;
}

// Stores a selector word followed by a JPEG, or by raw bitmap rows when encoding fails; a surface
// without a bitmap becomes a single zero word. ReadEntryThumbnail relies on exactly these forms.
// False means that the stream did not take everything, and part of the thumbnail may then have
// been written.
bool WriteEntryThumbnail(Stream* stream, const ImageSurface* thumbnail)
{
    BYTE word[12] = {};
    if (!thumbnail || !thumbnail->HasBitmap()) return WriteExactly(stream, word, 4);
    // Remembered so that the raw form can start over the remains of a failed JPEG attempt.
    DWORD start = stream->Tell();
    Writer(word).U32(kThumbnailJpegAfterPad);
    // Twelve bytes go out, the selector and eight zero bytes, and ReadEntryThumbnail skips those
    // eight before decoding.
    if (WriteExactly(stream, word, 12) && thumbnail->Save(stream, u"x.jpg", nullptr, 75) == 0) return true;

    // The encoder failed: the pixels themselves.
    stream->Seek(static_cast<LONG>(start), 0);
    const BitmapDescriptor* bitmap = thumbnail->GetBitmap();
    const BITMAPINFOHEADER* h = bitmap->header;
    LONG width = h->biWidth;
    LONG height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    DWORD imageBytes = DibImageBytes(width, height, h->biBitCount);
    BYTE head[4 + kThumbnailDibHeadBytes] = {};
    Writer w(head);
    // In the raw form the selector is a byte count, the pixels plus the fixed head. For 100 x 75
    // pixels of 24 bits that is 300 * 75 = 22500 plus kThumbnailDibHeadBytes, and the reader
    // refuses any other sum.
    w.U32(imageBytes + kThumbnailDibHeadBytes);
    w.U32(40);
    w.U32(static_cast<UINT32>(width));
    w.U32(static_cast<UINT32>(height));   // stored bottom-up
    w.U16(h->biPlanes ? h->biPlanes : 1);
    w.U16(h->biBitCount);
    w.U32(h->biCompression);
    w.U32(imageBytes);
    w.U32(static_cast<UINT32>(h->biXPelsPerMeter));
    w.U32(static_cast<UINT32>(h->biYPelsPerMeter));
    w.U32(h->biClrUsed);
    w.U32(h->biClrImportant);
    DWORD firstWord = 0;
    std::memcpy(&firstWord, reinterpret_cast<const BYTE*>(h) + sizeof(BITMAPINFOHEADER), 4);
    w.U32(firstWord);
    if (!WriteExactly(stream, head, sizeof head)) return false;
    // The division has no remainder because the total was made as row size times height; a height
    // of 0 writes no rows.
    DWORD rowBytes = height ? imageBytes / static_cast<DWORD>(height) : 0;
    for (LONG row = 0; row < height; ++row)
        if (!WriteExactly(stream, DibRow(const_cast<BitmapDescriptor*>(bitmap), row, height), rowBytes)) return false;
    return true;
}

// Expects the stream to stand at the selector word. An entry without a thumbnail answers 0 and
// leaves the surface as it was, so success alone does not mean that there are pixels.
DWORD ReadEntryThumbnail(Stream* stream, ImageSurface* out, ImageLoadOptions* options)
{
    BYTE word[4];
    if (!ReadExactly(stream, word, 4)) return IMG_E_READ;
    DWORD selector = ReadLe32(word);
    if (selector == kThumbnailNone) return 0;
    if (selector == kThumbnailJpegAfterPad || selector == kThumbnailJpeg) {
        if (selector == kThumbnailJpegAfterPad) {
            BYTE pad[8];
            if (!ReadExactly(stream, pad, 8)) return IMG_E_READ;
        }
        return out->LoadFromStream(stream, u"x.jpg", options, TRUE);
    }

    BYTE head[kThumbnailDibHeadBytes];
    if (!ReadExactly(stream, head, sizeof head)) return IMG_E_READ;
    Reader r(head);
    DWORD biSize = r.U32();
    LONG width = static_cast<LONG>(r.U32());
    LONG height = static_cast<LONG>(r.U32());
    r.U16();
    WORD bits = r.U16();
    r.U32();
    DWORD sizeImage = r.U32();
    if (biSize != 40 || width <= 0 || height <= 0 || width > kMaxThumbnailSide || height > kMaxThumbnailSide)
        return IMG_E_READ;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return IMG_E_READ;
    // The row loop depends on these sizes: both must follow from width, height and depth, so a
    // head that contradicts itself is refused before any memory is requested.
    if (sizeImage != DibImageBytes(width, height, bits) || selector != sizeImage + kThumbnailDibHeadBytes)
        return IMG_E_READ;
    long long left = Remaining(stream);
    if (left >= 0 && sizeImage > left) return IMG_E_READ;

    // Rows go into a local surface, so a stream that ends early leaves the caller's surface
    // untouched; it is released and replaced only after the last row has arrived.
    ImageSurface made;
    // The allocator member is read only when the size given in options covers the whole structure;
    // otherwise null is passed on.
    Allocator* allocator = options && options->size >= sizeof(ImageLoadOptions) ? options->allocator : nullptr;
    if (!made.Create(width, height, bits, nullptr, 0, allocator, FALSE)) return IMG_E_READ;
    BitmapDescriptor* bitmap = made.GetBitmap();
    DWORD rowBytes = sizeImage / static_cast<DWORD>(height);
    for (LONG row = 0; row < height; ++row)
        if (!ReadExactly(stream, DibRow(bitmap, row, height), rowBytes)) return IMG_E_READ;
    out->Release(TRUE);
    if (!out->MoveFrom(&made)) return IMG_E_READ;
    return 0;
}

// Header strings come from the pool and live as long as it does. A header string that cannot be
// read is not an error and stays null, while a stream shorter than the fixed header, an unknown
// magic or an impossible first entry offset fails.
DWORD ReadAlbumHeader(Stream* stream, AlbumHeader* header, MemPool* pool)
{
    header->headerString = nullptr;
    stream->Seek(0, 0);
    BYTE bytes[kAlbumHeaderBytes];
    if (!ReadExactly(stream, bytes, sizeof bytes)) return IMG_E_READ;
    if (std::memcmp(bytes, kAlbumMagic100, 7) == 0) {
        // The old header: only the audio flags and the second string are kept.
        InitAlbumHeader(header, nullptr);
        // These assignments have to follow InitAlbumHeader, which resets the magic and the flags
        // and keeps whatever version was there.
        std::memcpy(header->magic, kAlbumMagic100, 8);
        header->audioFlags = ReadLe32(bytes + 11) | kAlbumHeaderFlagsVersion100;
        header->version = 100;
        // In this layout the strings start right behind the flags word, at 11 + 4 = 15. The first
        // one is read only to get past it.
        stream->Seek(15, 0);
        ReadAlbumString(stream, pool);
        header->headerString = ReadAlbumString(stream, pool);
        return 0;
    }
    if (std::memcmp(bytes, kAlbumMagic101, 7) != 0) return IMG_E_VERSION;
    DecodeAlbumHeader(bytes, header);
    header->headerString = nullptr;
    header->version = 101;
    DWORD size = stream->GetSize();
    // Entries cannot begin inside the fixed header. An offset equal to the stream size is allowed
    // and means an album without entries.
    if (header->firstEntryOffset < kAlbumHeaderBytes || (size != 0xFFFFFFFFu && header->firstEntryOffset > size))
        return IMG_E_CORRUPT;
    WORD units = header->headerStringLength;
    // The count is in characters without a terminator, hence one more is allocated. The text is
    // read from where the stream stands, directly behind the fixed header.
    if (units >= 1 && units < kMaxHeaderStringUnits) {
        WCHAR* text = static_cast<WCHAR*>(pool->Alloc((units + 1u) * sizeof(WCHAR)));
        if (text && ReadExactly(stream, text, units * 2u)) {
            text[units] = 0;
            header->headerString = text;
        }
    }
    // Leaves the stream at the first entry, whether or not a header string was read.
    stream->Seek(static_cast<LONG>(header->firstEntryOffset), 0);
    return 0;
}

DWORD WriteAlbumHeader(Stream* stream, const AlbumHeader& header)
{
    BYTE bytes[kAlbumHeaderBytes];
    EncodeAlbumHeader(header, bytes);
    return WriteExactly(stream, bytes, sizeof bytes) ? 0 : IMG_E_WRITE;
}

// Walks from head to head by adding each entry's length, without reading records or names. With
// the first entry at 96, lengths of 400 and 600 and a stream of 1000 bytes, it visits 96 and 496,
// finds 1096 past the end and answers 2. A failed seek or a short head also ends the walk as
// success.
DWORD CountAlbumEntries(Stream* stream, const AlbumHeader& header, int* count)
{
    *count = 0;
    DWORD size = stream->GetSize();
    DWORD at = header.firstEntryOffset;
    for (;;) {
        if (stream->Seek(static_cast<LONG>(at), 0) != at) return 0;
        BYTE head[kEntryHeadBytes];
        if (!ReadExactly(stream, head, sizeof head)) return 0;
        DWORD length = ReadLe32(head + 4);
        unsigned long long next = static_cast<unsigned long long>(at) + length;
        // A length smaller than the head could keep the walk on the same spot forever, and a
        // position above 0x7FFFFFFF does not fit the LONG that Seek takes. The entries counted so
        // far stay in count.
        if (length < kEntryHeadBytes || next > 0x7FFFFFFFull) return IMG_E_READ;
        // A head whose entry runs past the end is read all the same: the last one.
        ++*count;
        if (size != 0xFFFFFFFFu && next >= size) return 0;
        at = static_cast<DWORD>(next);
    }
}

// Reads the entry at the stream's position and leaves the stream at the entry's end, so calling it
// repeatedly walks the album. The name and notes belong to the pool. On failure the stream is left
// wherever reading stopped, and the record may be partly filled.
DWORD ReadAlbumEntryRecord(Stream* stream, AlbumEntryRecord* record, MemPool* pool, WCHAR** name,
                           WCHAR** wideNotes)
{
    *name = nullptr;
    if (wideNotes) *wideNotes = nullptr;
    DWORD start = stream->Tell();
    long long fileSize = stream->GetSize() == 0xFFFFFFFFu ? -1 : static_cast<long long>(stream->GetSize());
    BYTE bytes[kWideRecordBytes];
    if (!ReadExactly(stream, bytes, kEntryHeadBytes)) return IMG_E_READ;
    DWORD entryLength = ReadLe32(bytes + 4);
    DWORD recordLength = ReadLe32(bytes + 8);
    // The length selects the layout, and this test also keeps the read below within the local
    // buffer.
    if (recordLength != kAlbumRecordBytes && recordLength != kWideRecordBytes) return IMG_E_CORRUPT;
    // A length that cannot hold its own record would make the next entry
    // start inside this one. One that runs past the file makes this entry the
    // last: it is read, and the next read finds the end.
    unsigned long long end = static_cast<unsigned long long>(start) + entryLength;
    if (entryLength < recordLength || end > 0x7FFFFFFFull) return IMG_E_READ;
    if (fileSize >= 0 && static_cast<long long>(end) > fileSize) end = static_cast<unsigned long long>(fileSize);
    if (!ReadExactly(stream, bytes + kEntryHeadBytes, recordLength - kEntryHeadBytes)) return IMG_E_READ;
    if (recordLength == kWideRecordBytes) {
        WideEntryRecord wide;
        DecodeWideRecord(bytes, &wide);
        ConvertWideToAlbumRecord(wide, record);
    } else {
        DecodeAlbumRecord(bytes, record);
    }
    record->entryOffset = ReadLe32(bytes);
    record->entryLength = entryLength;
    // Conversion had set the short length; the stored one goes back so that the caller can tell
    // which layout the entry has in the file.
    record->recordLength = recordLength;
    if (record->facts.rotation < 0) record->facts.rotation = kRotationAutomatic;
    record->runtime = nullptr;

    *name = ReadAlbumString(stream, pool);
    // An entry must have a name: a stored length of 0 makes ReadAlbumString answer null and ends
    // up here too.
    if (!*name) return IMG_E_READ;
    // The name lies inside the entry: one that runs on past the entry's end
    // is a damaged entry (a rewrite copies the entry's length only, so the
    // copy would lose the name's tail and with it the entry).
    if (stream->Tell() > end) return IMG_E_CORRUPT;
    // Two more strings follow the name in the wide layout. The first is read only to get past it;
    // the second is the notes, whose place has to be noted before reading because the wide record
    // holds no offset for them.
    if (recordLength == kWideRecordBytes) {
        ReadAlbumString(stream, pool);
        record->notesOffset = stream->Tell();
        WCHAR* notes = ReadAlbumString(stream, pool);
        if (notes) {
            DWORD units = 0;
            while (notes[units]) ++units;
            record->notesSize = (units + 1) * 2;
            if (wideNotes) *wideNotes = notes;
        } else {
            record->notesOffset = 0;
            record->notesSize = 0;
        }
    }
    // Blocks are not checked here: a block that lies past the end costs that
    // block alone, when it is read (each reader checks it against the file;
    // a thumbnail that cannot be read sets the record's thumbnail size to 0).
    stream->Seek(static_cast<LONG>(end), 0);
    return 0;
}

// Writes the short layout only, with recordLength exactly as the record holds it, so an entry read
// from the wide layout needs that member set to kAlbumRecordBytes first. The name has to be
// written directly behind, where ReadAlbumEntryRecord looks for it.
DWORD WriteAlbumRecord(Stream* stream, const AlbumEntryRecord& record)
{
    BYTE bytes[kAlbumRecordBytes];
    EncodeAlbumRecord(record, bytes);
    return WriteExactly(stream, bytes, sizeof bytes) ? 0 : IMG_E_WRITE;
}
