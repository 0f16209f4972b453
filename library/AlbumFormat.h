#pragma once
// The container shared by album files (".zab") and the per-folder thumbnail
// cache ("ZAlbum.za_"): the 96-byte header, the entry records, the string
// form, the stored thumbnail and the packed colour settings. On disk every
// field is little-endian; in memory the records keep the fields in file order
// with natural sizes and are moved through Encode/Decode, never copied whole.
#include "imaging/ColorSettings.h"
#include "imaging/ViewerServices.h"
#include "platform/types.h"

class ImageSurface;
class MemPool;
class Stream;
struct ImageLoadOptions;

constexpr DWORD kAlbumHeaderBytes = 96;
constexpr DWORD kAlbumRecordBytes = 112;
constexpr DWORD kCacheRecordBytes = 56;       // the value of the record-length field
constexpr DWORD kCacheRecordFixedBytes = 54;  // what precedes the name
constexpr DWORD kWideRecordBytes = 200;
constexpr DWORD kEntryHeadBytes = 12;
constexpr DWORD kEntryFactsBytes = 32;
constexpr DWORD kAlbumHeaderFlagsEmpty = 0xE202;
constexpr DWORD kAlbumHeaderFlagsVersion100 = 0xE100;
constexpr SHORT kRotationAutomatic = -3;

// Header strings (the music file name) are read only below this many units.
constexpr WORD kMaxHeaderStringUnits = 260;

// Thumbnail selectors of the stored entry thumbnail.
constexpr DWORD kThumbnailNone = 0;
constexpr DWORD kThumbnailJpegAfterPad = 0xFFFFFFFE;
constexpr DWORD kThumbnailJpeg = 0xFFFFFFFF;
constexpr DWORD kThumbnailDibHeadBytes = 44;

extern const char kAlbumMagic100[8];   // "ZAB 100"
extern const char kAlbumMagic101[8];   // "ZAB 101"

// The nine colour values in the order entry records store them.
struct PackedColorSettings {
    DWORD invert;
    INT8 contrast;
    INT8 brightness;
    INT8 gammaRed;
    INT8 gammaGreen;
    INT8 gammaBlue;
};

// Bytes 68-99 of the album record, 20-51 of the cache record: the facts of
// the source file and its picture.
struct EntryFacts {
    FILETIME fileTime;
    DWORD fileSize;
    DWORD nameHash;
    LONG width;
    LONG height;
    BYTE bitsPerPixel;
    BYTE thumbnailWidth;
    BYTE thumbnailHeight;
    BYTE reserved95;
    SHORT rotation;             // -3 = automatic
    BYTE reserved98[2];
};

struct AlbumHeader {
    char magic[8];              // 7 characters and a 0
    DWORD musicOffset;
    DWORD musicSize;
    SlideShowSettings slideShow;
    DWORD headerSize;           // 96
    DWORD audioFlags;
    DWORD firstEntryOffset;
    BYTE reserved60[10];
    WORD headerStringLength;    // units, terminator included
    DWORD cover1Offset;
    DWORD cover1Size;
    DWORD cover2Offset;
    DWORD cover2Size;
    WORD entryCount;
    WORD headerStringOffset;
    BYTE reserved92[4];
    // Only in memory:
    WCHAR* headerString;
    DWORD version;              // 100 or 101
};

struct AlbumEntryRecord {
    DWORD entryOffset;
    DWORD entryLength;
    DWORD recordLength;         // 112 (200 when it came from a wide record)
    DWORD thumbnailOffset;
    DWORD thumbnailSize;
    DWORD pictureOffset;
    DWORD pictureSize;
    DWORD voiceOffset;
    DWORD voiceSize;
    DWORD notesOffset;
    DWORD notesSize;
    DWORD drawingOffset;
    DWORD drawingSize;
    void* runtime;              // 0 on disk; the item's drawing block while it runs
    PackedColorSettings colors;
    BYTE reserved65[3];
    EntryFacts facts;           // 68-99
    BYTE reserved100[12];
};

struct CacheEntryRecord {
    DWORD entryOffset;
    DWORD entryLength;
    DWORD recordLength;         // 56 (200 when it came from a wide record)
    DWORD thumbnailOffset;
    DWORD thumbnailSize;
    EntryFacts facts;           // 20-51
    WORD nameLength;            // bytes, terminator included
};

// The 200-byte record accepted from older writers; only the fields below are used.
struct WideEntryRecord {
    DWORD entryOffset;
    DWORD entryLength;
    DWORD recordLength;
    FILETIME fileTime;
    DWORD size;
    LONG width;
    LONG height;
    BYTE bitsPerPixel;
    DWORD nameHash;
    BYTE thumbnailWidth;
    BYTE thumbnailHeight;
    DWORD invert;
    DWORD contrast;
    DWORD brightness;
    INT8 gammaRed;
    INT8 gammaGreen;
    INT8 gammaBlue;
    SHORT rotation;
    DWORD thumbnailOffset;
    DWORD thumbnailSize;
    DWORD pictureOffset;
    DWORD pictureSize;
    DWORD voiceOffset;
    DWORD voiceSize;
    DWORD drawingOffset;
    DWORD drawingSize;
    DWORD word196;
};

// The case-preserving h x 33 hash of entry names.
DWORD AlbumNameHash(const WCHAR* name);

void InitAlbumHeader(AlbumHeader* header, const SlideShowSettings* slideShow);

// Byte forms; the Decode functions read exactly the named number of bytes.
void EncodeAlbumHeader(const AlbumHeader& header, BYTE out[kAlbumHeaderBytes]);
void DecodeAlbumHeader(const BYTE in[kAlbumHeaderBytes], AlbumHeader* header);
void EncodeAlbumRecord(const AlbumEntryRecord& record, BYTE out[kAlbumRecordBytes]);
void DecodeAlbumRecord(const BYTE in[kAlbumRecordBytes], AlbumEntryRecord* record);
void EncodeCacheRecord(const CacheEntryRecord& record, BYTE out[kCacheRecordFixedBytes]);
void DecodeCacheRecord(const BYTE in[kCacheRecordFixedBytes], CacheEntryRecord* record);
void DecodeWideRecord(const BYTE in[kWideRecordBytes], WideEntryRecord* record);
void EncodeEntryFacts(const EntryFacts& facts, BYTE out[kEntryFactsBytes]);
void DecodeEntryFacts(const BYTE in[kEntryFactsBytes], EntryFacts* facts);

// Reads a count and that many bytes of UTF-16LE text; null when the count is
// below 1, larger than what the stream still holds, or the read falls short.
WCHAR* ReadAlbumString(Stream* stream, MemPool* pool);
bool WriteAlbumString(Stream* stream, const WCHAR* text);

void PackColorSettings(PackedColorSettings* packed, const ColorSettings& settings);
void UnpackColorSettings(const PackedColorSettings& packed, ColorSettings* settings);

void RelocateEntryRecord(AlbumEntryRecord* record, DWORD newEntryOffset);
void ConvertWideToAlbumRecord(const WideEntryRecord& wide, AlbumEntryRecord* record);
void ConvertWideToCacheRecord(const WideEntryRecord& wide, CacheEntryRecord* record);

// The stored thumbnail at the stream's position: JPEG, or the DIB form when
// the encoder fails. An empty surface is written as "no thumbnail".
bool WriteEntryThumbnail(Stream* stream, const ImageSurface* thumbnail);
// 0 also when there is no thumbnail (the surface then stays empty).
DWORD ReadEntryThumbnail(Stream* stream, ImageSurface* out, ImageLoadOptions* options);

// The header at offset 0: "ZAB 101" leaves the stream at the first entry,
// "ZAB 100" behind its two strings. The header string comes from the pool.
DWORD ReadAlbumHeader(Stream* stream, AlbumHeader* header, MemPool* pool);
// Writes the 96 header bytes at the stream's position.
DWORD WriteAlbumHeader(Stream* stream, const AlbumHeader& header);
// Counts the entries from the first-entry offset; an entry whose length is 0
// or runs past the file ends the count with 0x20000006.
DWORD CountAlbumEntries(Stream* stream, const AlbumHeader& header, int* count);

// One album entry at the stream's position: its record (a wide record is
// converted), its name and, for a wide record, its notes text (else null).
// Every block the record names must lie inside the file. The stream is left
// at the next entry.
DWORD ReadAlbumEntryRecord(Stream* stream, AlbumEntryRecord* record, MemPool* pool, WCHAR** name,
                           WCHAR** wideNotes);
// Writes the 112-byte record at the stream's position.
DWORD WriteAlbumRecord(Stream* stream, const AlbumEntryRecord& record);
