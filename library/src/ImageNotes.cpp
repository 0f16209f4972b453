/*
 * Holds the title, text and position of one picture and moves them between memory, a side file of
 * tagged text, and the EXIF comment and GPS tags of an image. SaveFile and LoadFile wrap a stream
 * around WriteStream and ReadStream, which in turn use FormatText and ParseText. A position of 0,
 * 0 means there is none. The setters raise m_dirty, and reading or writing the notes lowers it
 * again.
 */
#include "library/ImageNotes.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "base/Allocator.h"
#include "base/FileUtils.h"
#include "base/Stream.h"
#include "imaging/ImageLoadInterface.h"
#include "library/ItemCollection.h"
#include "platform/files.h"
#include "platform/wstring.h"

namespace {

constexpr UINT kGpsTagCount = 32;   // the tags of the EXIF GPS directory

// Two single-precision numbers "a,b" (surrounding blanks allowed) of an ASCII value.
bool ScanPair(const WCHAR* value, size_t length, double* a, double* b)
{
    // The limit keeps the characters and the terminating null within the 68 bytes of ascii.
    if (length > 64) return false;
    char ascii[68];
    for (size_t i = 0; i < length; ++i) {
        if (value[i] > 0x7F) return false;
        ascii[i] = static_cast<char>(value[i]);
    }
    ascii[length] = 0;
    float x = 0, y = 0;
    // The outputs are set only when both numbers were read, so a malformed value leaves the
    // caller's position alone.
    if (std::sscanf(ascii, "%f,%f", &x, &y) != 2) return false;
    *a = x;
    *b = y;
    return true;
}

}  // namespace

ImageNotes* ImageNotes::Create()
{
    Allocator* allocator = GetDefaultAllocator();
    void* memory = allocator ? allocator->Alloc(sizeof(ImageNotes)) : nullptr;
    if (!memory) return nullptr;
    std::memset(memory, 0, sizeof(ImageNotes));
    // Built with placement new in allocator memory, so the object must end through Destroy and not
    // through delete.
    return new (memory) ImageNotes(allocator);
}

void ImageNotes::Destroy(ImageNotes* notes)
{
    if (!notes) return;
    // Read before the destructor runs, because the member may not be used afterwards.
    Allocator* allocator = notes->m_allocator;
    notes->~ImageNotes();
    allocator->Free(notes);
}

ImageNotes::ImageNotes(Allocator* allocator)
    : m_allocator(allocator ? allocator : GetDefaultAllocator())
{
}

ImageNotes::~ImageNotes()
{
    SetString(nullptr, kTitle);
    SetString(nullptr, kText);
}

// Returns TRUE only if the stored string changed. Null removes the string, while an empty string
// is stored as such, although IsEmpty and WriteToExif treat both alike.
BOOL ImageNotes::SetString(const WCHAR* text, Field field)
{
    WCHAR*& slot = field == kTitle ? m_title : m_text;
    if (!text && !slot) return FALSE;
    if (text && slot && wcscmp(text, slot) == 0) return FALSE;
    WCHAR* copy = nullptr;
    if (text) {
        size_t bytes = (wcslen(text) + 1) * sizeof(WCHAR);
        copy = static_cast<WCHAR*>(m_allocator ? m_allocator->Alloc(bytes) : nullptr);
        // The copy is made before the old string is freed, so a failed allocation keeps the old
        // value, and text may even point into the string being replaced.
        if (!copy) return FALSE;
        std::memcpy(copy, text, bytes);
    }
    if (slot && m_allocator) m_allocator->Free(slot);
    slot = copy;
    m_dirty = 1;
    return TRUE;
}

void ImageNotes::SetPosition(const double position[2])
{
    if (position[0] == m_latitude && position[1] == m_longitude) return;
    // Setting 0, 0 over a real position is remembered as a removal, since WriteToExif deletes GPS
    // tags only then.
    m_positionRemoved = position[0] == 0 && position[1] == 0;
    m_latitude = position[0];
    m_longitude = position[1];
    m_dirty = 1;
}

BOOL ImageNotes::Clear()
{
    if (SetString(nullptr, kTitle)) m_dirty = 1;
    if (SetString(nullptr, kText)) m_dirty = 1;
    // The result speaks of the position only; whether a string was dropped shows in the dirty
    // flag.
    if (m_latitude == 0 && m_longitude == 0) return FALSE;
    m_latitude = m_longitude = 0;
    m_positionRemoved = true;
    m_dirty = 1;
    return TRUE;
}

bool ImageNotes::IsEmpty() const
{
    return (!m_title || !*m_title) && (!m_text || !*m_text) && m_latitude == 0 && m_longitude == 0;
}

// Returns the number of characters without the terminating null. A part that does not fit is left
// out whole, never cut.
int ImageNotes::FormatText(WCHAR* buffer, int size) const
{
    if (!buffer || size < 1) return 0;
    buffer[0] = 0;
    int used = 0;
    auto put = [&](const WCHAR* open, const std::u16string& value, const WCHAR* close) {
        std::u16string line = std::u16string(open) + value + close;
        std::memcpy(buffer + used, line.data(), line.size() * sizeof(WCHAR));
        used += static_cast<int>(line.size());
        buffer[used] = 0;
    };
    // Values are written as they are: every reader of the form ends a value
    // at its first "</", so such a value loses the rest there.
    if (m_title) {
        std::u16string title = m_title;
        // The title tags and line break take 7 + 8 + 2 = 17 characters; the margin of 20 also
        // covers the terminating null. The text line needs 15 and uses the same margin.
        if (static_cast<int>(title.size()) < size - 20) put(u"<Title>", title, u"</Title>\r\n");
    }
    if (m_text) {
        std::u16string text = m_text;
        if (static_cast<int>(text.size()) < size - used - 20) put(u"<Text>", text, u"</Text>\r\n");
    }
    // The longest position in range, -90.000000 and -180.000000, makes a line of 35 characters, so
    // 48 free places are enough.
    if ((m_latitude != 0 || m_longitude != 0) && size - used > 48) {
        WCHAR line[64];
        // The values are rounded to single precision, which is also what ScanPair reads back.
        int n = swprintf(line, 64, u"<GPS>%f,%f</GPS>\r\n", static_cast<double>(static_cast<float>(m_latitude)),
                         static_cast<double>(static_cast<float>(m_longitude)));
        if (n > 0 && n < size - used) {
            std::memcpy(buffer + used, line, (n + 1) * sizeof(WCHAR));
            used += n;
        }
    }
    return used;
}

int ImageNotes::FormatLength() const
{
    // Tags, line breaks and the margins FormatText keeps.
    size_t length = 120;
    // Each 20 matches the margin that FormatText demands. A title of 5 and a text of 100
    // characters give 120 + 25 + 120 = 265.
    if (m_title) length += wcslen(m_title) + 20;
    if (m_text) length += wcslen(m_text) + 20;
    return static_cast<int>(length);
}

// Walks through "<name>value</" groups, skipping what stands between them. Empty input is valid
// and returns TRUE. A broken group returns FALSE, and values read before it stay set.
BOOL ImageNotes::ParseText(const WCHAR* text, int length)
{
    if (!text || length <= 0) return TRUE;
    const WCHAR* end = text + length;
    const WCHAR* p = text;
    while (p < end && *p && *p != u'<') ++p;
    while (p < end && *p == u'<') {
        const WCHAR* name = p + 1;
        const WCHAR* close = name;
        while (close < end && *close && *close != u'>') ++close;
        if (close >= end || *close != u'>') return FALSE;
        const WCHAR* value = close + 1;
        const WCHAR* stop = value;
        while (stop + 1 < end && stop[0] && !(stop[0] == u'<' && stop[1] == u'/')) ++stop;
        if (!(stop + 1 < end && stop[0] == u'<' && stop[1] == u'/')) return FALSE;
        size_t nameLength = static_cast<size_t>(close - name);
        size_t valueLength = static_cast<size_t>(stop - value);
        // The name is not null-terminated, so the lengths are compared first; this also keeps
        // "Tex" or "Texts" from matching "Text". Case is ignored.
        auto is = [&](const WCHAR* tag) { return wcslen(tag) == nameLength && _wcsnicmp(name, tag, nameLength) == 0; };
        if (is(u"Title") || is(u"Text")) {
            std::u16string v(value, valueLength);
            SetString(v.c_str(), is(u"Title") ? kTitle : kText);
        } else if (is(u"GPS")) {
            if (!ScanPair(value, valueLength, &m_latitude, &m_longitude)) return FALSE;
        }
        // Steps over "</" and on to the next "<". The name in the closing tag is skipped without
        // being compared.
        p = stop + 2;
        while (p < end && *p && *p != u'<') ++p;
    }
    return TRUE;
}

DWORD ImageNotes::WriteStream(Stream* stream)
{
    if (!stream || !m_allocator) return 0;
    // The whole note is written: the buffer grows with it (the form itself has no limit).
    int size = FormatLength();
    // FormatLength already covers the note; this is only a lower limit for short ones.
    if (size < 2020) size = 2020;
    WCHAR* buffer = static_cast<WCHAR*>(m_allocator->Alloc(static_cast<SIZE_T>(size) * sizeof(WCHAR)));
    if (!buffer) return 0;
    int n = FormatText(buffer, size);
    m_dirty = 0;
    // The count returned is in bytes and the terminating null is not written, so a reader has to
    // go by the stream's size.
    DWORD written = n > 0 ? stream->Write(buffer, static_cast<DWORD>(n) * sizeof(WCHAR)) : 0;
    m_allocator->Free(buffer);
    return written;
}

BOOL ImageNotes::ReadStream(Stream* stream)
{
    if (!stream) return FALSE;
    DWORD size = stream->GetSize();
    // Side files are small; one that claims more than 16 MB is not notes.
    if (size == 0xFFFFFFFFu || size > (16u << 20)) return FALSE;
    BYTE local[4096];
    BYTE* buffer = local;
    // Up to 4095 bytes fit the local buffer. Larger notes take one from the allocator, which is
    // freed below only when it is not the local one.
    if (size > 4095) {
        buffer = static_cast<BYTE*>(m_allocator ? m_allocator->Alloc((static_cast<SIZE_T>(size) + 1) * 2) : nullptr);
        if (!buffer) return FALSE;
    }
    DWORD got = 0;
    // One Read may deliver less than asked, so it is repeated until all bytes are there or none
    // come.
    while (got < size) {
        DWORD n = stream->Read(buffer + got, size - got);
        if (n == 0) break;
        got += n;
    }
    BOOL result = FALSE;
    if (got == size) {
        // An even size loses its last character here: 40 bytes give 19 characters. In the form
        // FormatText writes, that is the final line feed, so no value suffers. An empty file gives
        // 0 characters and counts as valid, empty notes.
        int characters = size == 0 ? 0 : static_cast<int>((size - 1) / 2);
        std::u16string text(characters, u'\0');
        if (characters) std::memcpy(text.data(), buffer, static_cast<size_t>(characters) * sizeof(WCHAR));
        result = ParseText(text.c_str(), characters);
    }
    if (buffer != local) m_allocator->Free(buffer);
    // Parsing goes through SetString, which marks the notes dirty although they only repeat what
    // was stored.
    m_dirty = 0;
    return result;
}

// Returns the bytes written; 0 can mean a failure as well as notes with nothing to write.
DWORD ImageNotes::SaveFile(const WCHAR* path)
{
    // The notes are written beside the file (its name with ".$$$" appended)
    // and take its place only when complete: a writer cut short leaves the
    // old notes as they were. A read-only file stays, as an overwrite of it
    // would fail.
    if (!path || wcslen(path) + 4 >= MAX_PATH) return 0;
    const DWORD existing = GetFileAttributesW(path);
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    WCHAR temporary[MAX_PATH];
    wcscpy(temporary, path);
    wcscat(temporary, u".$$$");
    // CREATE_ALWAYS replaces a temporary file left over from an earlier run.
    HANDLE file = CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    Stream* stream = nullptr;
    if (AttachFileStream(&stream, file) != 0 || !stream) {
        CloseHandle(file);  // the attached stream leaves the handle to us
        DeleteFileW(temporary);
        return 0;
    }
    DWORD written = WriteStream(stream);
    ReleaseStream(stream);
    // The file was opened without sharing, so it has to be closed before it can be moved.
    CloseHandle(file);
    // Notes with nothing to write leave an empty file, as an overwrite would.
    if (!MoveFileReplace(temporary, path)) {
        DeleteFileW(temporary);
        return 0;
    }
    return written;
}

BOOL ImageNotes::LoadFile(const WCHAR* path)
{
    Stream* stream = nullptr;
    if (OpenStream(&stream, path, TRUE, 0) != 0 || !stream) return FALSE;
    UINT_PTR handle = stream->GetHandle();
    if (handle == 0 || handle == static_cast<UINT_PTR>(-1)) {
        ReleaseStream(stream);
        return FALSE;
    }
    BOOL result = ReadStream(stream);
    ReleaseStream(stream);
    return result;
}

BOOL ImageNotes::WriteToExif(ImageMetadata* metadata)
{
    if (!metadata) return FALSE;
    bool hasTitle = m_title && *m_title;
    bool hasText = m_text && *m_text;
    if (hasTitle || hasText) {
        std::u16string comment;
        // A text that itself holds "<b>" gets an empty title in front, so
        // that reading does not take part of it for a title.
        if (hasTitle || wcsstr(m_text, u"<b>")) comment = u"<b>" + (hasTitle ? std::u16string(m_title) : u"") + u"</b> ";
        if (hasText) comment += m_text;
        // A comment that is too long or refused fails before position and flags are touched, so
        // the notes stay dirty.
        if (comment.size() > static_cast<size_t>(kMaxExifComment) ||
            !metadata->SetTag(kMetaGroupExif, 37510, comment.c_str())) {
            SetLastError(ERROR_INVALID_DATA);
            return FALSE;
        }
    } else {
        // With neither title nor text the tag is removed, so that an old comment does not come
        // back on the next read.
        metadata->DeleteTag(kMetaGroupExif, 37510);
    }
    // If there is no position and none was removed, the GPS tags of the image stay as they are.
    if (m_latitude != 0 || m_longitude != 0) {
        metadata->SetGpsPosition(m_latitude, m_longitude);
    } else if (m_positionRemoved) {
        // The user took the place away: none of the GPS directory's tags
        // (0 to 31: version, position, altitude, time, the area) stays behind.
        for (UINT tag = 0; tag < kGpsTagCount; ++tag) metadata->DeleteTag(kMetaGroupGps, tag);
    }
    // The removal has been carried out; left set, it would delete GPS tags again on a later write.
    m_positionRemoved = false;
    m_dirty = 0;
    return TRUE;
}

// Undoes the form WriteToExif makes: "<b>Lake</b> Evening" gives the title "Lake" and the text
// "Evening". A comment without both marks goes into the text as a whole.
BOOL ImageNotes::ReadFromExif(ImageMetadata* metadata)
{
    if (!metadata) return FALSE;
    const ImageTag* tag = metadata->FindTag(37510, kMetaGroupExif, nullptr);
    if (tag && m_allocator) {
        int size = kMaxExifComment + 1;
        WCHAR* buffer = static_cast<WCHAR*>(m_allocator->Alloc(static_cast<SIZE_T>(size) * sizeof(WCHAR)));
        if (buffer && metadata->GetTagText(tag, buffer, size)) {
            const WCHAR* rest = buffer;
            WCHAR* open = wcsstr(buffer, u"<b>");
            WCHAR* close = open ? wcsstr(open + 3, u"</b>") : nullptr;
            if (open && close) {
                std::u16string title(open + 3, static_cast<size_t>(close - open - 3));
                // An empty pair of marks, written only to protect the text, sets no title.
                if (!title.empty()) SetString(title.c_str(), kTitle);
                // Skips the four characters of "</b>" and then the one blank that WriteToExif puts
                // behind it; further blanks belong to the text.
                rest = close + 4;
                if (*rest == u' ') ++rest;
            }
            if (*rest) SetString(rest, kText);
        }
        if (buffer) m_allocator->Free(buffer);
    }
    double position[2] = {0, 0};
    // Without a GPS position in the image, the notes keep the one they have.
    if (metadata->GetGpsPosition(position)) {
        m_latitude = position[0];
        m_longitude = position[1];
    }
    m_dirty = 0;
    return TRUE;
}
