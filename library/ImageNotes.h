#pragma once
// The notes of a picture: title, free text and GPS position, and their three
// stored forms: the tagged text of ".znt" side files and album notes blocks,
// the EXIF user comment, and the EXIF GPS tags.
#include "platform/types.h"

class Allocator;
class Stream;
class ImageMetadata;

class ImageNotes {
public:
    enum Field { kTitle = 0, kText = 1 };
    // The longest comment written into or read from the EXIF user comment:
    // stored as two bytes a character, it still fits the 64 KB metadata
    // segment of a JPEG beside the other tags.
    static constexpr int kMaxExifComment = 16000;

    // Notes from the default allocator, zeroed; null when memory ran out.
    static ImageNotes* Create();
    static void Destroy(ImageNotes* notes);
    explicit ImageNotes(Allocator* allocator = nullptr);
    ~ImageNotes();

    BOOL SetString(const WCHAR* text, Field field);   // 0 = unchanged (equal, both absent, no memory)
    // A position set to 0,0 over a stored one counts as removed: the next
    // EXIF write takes the picture's GPS tags away.
    void SetPosition(const double position[2]);
    BOOL Clear();                                     // 1 when a position was cleared
    bool IsEmpty() const;

    // Characters written; lines that do not fit are left out.
    int FormatText(WCHAR* buffer, int size) const;
    // Characters FormatText needs for every line (terminator included).
    int FormatLength() const;
    BOOL ParseText(const WCHAR* text, int length);
    DWORD WriteStream(Stream* stream);
    BOOL ReadStream(Stream* stream);
    DWORD SaveFile(const WCHAR* path);
    BOOL LoadFile(const WCHAR* path);
    // 0 (last error ERROR_INVALID_DATA) when the comment would be longer
    // than kMaxExifComment or the metadata refuses it; nothing is changed then.
    // A removed position removes every GPS tag of the metadata.
    BOOL WriteToExif(ImageMetadata* metadata);
    BOOL ReadFromExif(ImageMetadata* metadata);

    const WCHAR* GetTitle() const { return m_title; }
    const WCHAR* GetText() const { return m_text; }
    double GetLatitude() const { return m_latitude; }
    double GetLongitude() const { return m_longitude; }
    BOOL IsDirty() const { return m_dirty != 0; }
    void SetDirty(BOOL dirty) { m_dirty = dirty ? 1 : 0; }

    ImageNotes(const ImageNotes&) = delete;
    ImageNotes& operator=(const ImageNotes&) = delete;

private:
    double m_latitude = 0;
    double m_longitude = 0;
    WCHAR* m_title = nullptr;
    WCHAR* m_text = nullptr;
    DWORD m_dirty = 0;
    Allocator* m_allocator = nullptr;
    bool m_positionRemoved = false;
};
