// Where an item's notes live: the EXIF user comment of a JPEG (when the
// browser keeps them there), else the hidden ".znt" side file.
#include "base/FileUtils.h"
#include "base/MessagePump.h"
#include "base/Stream.h"
#include "imaging/BrowserPaths.h"
#include "library/BrowserServices.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImageSurface.h"
#include "library/AlbumEntryItem.h"
#include "library/ImageItem.h"
#include "library/ImageNotes.h"
#include "library/ItemFactory.h"
#include "library/src/Text.h"
#include "base/RegKey.h"
#include "library/AlbumItem.h"
#include "library/AlbumWriter.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/wstring.h"

namespace {

constexpr DWORD kNotesInExif = 0x800000;   // browser Flags bit

}  // namespace

// Writes the new metadata into a copy beside the picture and then moves that copy over it. The
// answer is 1 only when the move succeeded; the failure paths below delete the temporary.
BOOL WriteImageMetadata(ImageMetadata* metadata, const WCHAR* path)
{
    // The 4 is the length of the suffix added below: a path of 255 characters makes 259 plus the
    // terminator and fits, one of 256 is refused.
    if (!metadata || !path || wcslen(path) + 4 >= MAX_PATH) return 0;
    WCHAR temporary[MAX_PATH];
    library_text::Copy(temporary, MAX_PATH, path);
    wcscat(temporary, u".$$$");
    DeleteFileW(temporary);

    Stream* source = nullptr;
    Stream* target = nullptr;
    BOOL written = 0;
    FILETIME lastWrite{};
    bool haveTime = false;
    if (OpenStream(&source, path, TRUE, 0) == 0 && OpenStream(&target, temporary, FALSE, 0) == 0) {
        written = metadata->WriteImage(source, target);
    }
    // Both streams are let go before path is opened again and replaced, since a handle still open
    // on either file could make the move fail.
    ReleaseStream(source);
    ReleaseStream(target);
    // The time is read before the move; afterwards path names the new copy, which has a time of
    // its own.
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        haveTime = GetFileTime(file, nullptr, nullptr, &lastWrite) != 0;
        CloseHandle(file);
    }
    if (!written) {
        DeleteFileW(temporary);
        return 0;
    }
    // The picture is replaced only by a complete copy, and never deleted
    // before the copy took its name: a failed replace leaves it as it was.
    const DWORD original = GetFileAttributesW(path);
    DWORD attributes = original == INVALID_FILE_ATTRIBUTES ? FILE_ATTRIBUTE_NORMAL : original;
    // A read-only file cannot be replaced. From 0x21 (read-only and archive) 0x20 remains; from
    // 0x01 nothing remains, and FILE_ATTRIBUTE_NORMAL is set instead of zero.
    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW(path, attributes ? attributes : FILE_ATTRIBUTE_NORMAL);
    if (!MoveFileReplace(temporary, path)) {
        DeleteFileW(temporary);
        if (original != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(path, original);
        return 0;
    }
    if (haveTime) {
        file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            SetFileTime(file, nullptr, nullptr, &lastWrite);
            CloseHandle(file);
        }
    }
    SetFileAttributesW(path, attributes ? attributes : FILE_ATTRIBUTE_NORMAL);
    return 1;
}

BOOL ImageItem::GetNotesFilePath(WCHAR* out)
{
    WCHAR path[MAX_PATH] = {};
    if (!GetProperty(kPropertyPath, path, 0) || !path[0]) return 0;
    return ReplaceFileExtension(out, path, u"znt") ? 1 : 0;
}

// Fills m_notes from the EXIF data if there are notes in it, else from the side file. An answer of
// 0 can still leave m_notes created.
BOOL ImageItem::LoadNotes(ImageMetadata* metadata)
{
    if (m_notes) {
        if (IsAlbumEntry(this)) return 1;
        m_notes->Clear();
        m_notes->SetString(nullptr, ImageNotes::kTitle);
        m_notes->SetString(nullptr, ImageNotes::kText);
        // The mark is cleared last, so that SaveNotes does not take the emptying for an edit to
        // write.
        m_notes->SetDirty(FALSE);
    } else {
        m_notes = ImageNotes::Create();
        if (!m_notes) return 0;
    }
    if (metadata && m_notes->ReadFromExif(metadata)) return 1;
    WCHAR side[MAX_PATH];
    if (!GetNotesFilePath(side) || !FileExists(side)) return 0;
    return m_notes->LoadFile(side);
}

// Reads into the caller's object and leaves m_notes alone. Unlike LoadNotes it asks the side file
// first, and an existing side file decides the result: the JPEG is not tried after it.
BOOL ImageItem::ReadNotes(ImageNotes* notes)
{
    // Album entries get their notes from the album's entry record.
    if (!notes || IsAlbumEntry(this)) return 0;
    WCHAR side[MAX_PATH];
    if (GetNotesFilePath(side) && FileExists(side)) return notes->LoadFile(side);
    WCHAR path[MAX_PATH] = {};
    if (!GetProperty(kPropertyPath, path, 0) || !path[0] || !IsJpegFileName(path)) return 0;
    ImageMetadata* metadata = ReadImageMetadata(path);
    if (!metadata) return 0;
    BOOL read = notes->ReadFromExif(metadata);
    metadata->Release();
    return read;
}

bool ImageItem::GetVoiceNotePath(WCHAR* out)
{
    return GetItemVoiceNotePath(this, out) && GetFileAttributesW(out) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// The host of the map page that upload descriptions link positions to.
constexpr WCHAR kMapHostKey[] = u"Software\\ZUVEX\\Zuvex Marovel\\Browser";
constexpr WCHAR kMapHostValue[] = u"MapHost";
constexpr WCHAR kDefaultMapHost[] = u"www.zuvex.com";

}  // namespace

// A missing key, a missing value and an empty value all end at the default host.
void GetMapHost(WCHAR* host, int capacity)
{
    RegKey key(kMapHostKey, HKEY_CURRENT_USER);
    if (!key.Open(nullptr, FALSE) || !key.GetString(kMapHostValue, host, capacity) || !host[0])
        library_text::Copy(host, static_cast<size_t>(capacity), kDefaultMapHost);
}

// Joins title, text and map link. The answer is the first character of the result, so 0 means an
// empty description.
WCHAR BuildUploadDescription(ImageItem* item, WCHAR* buffer, int size, BOOL withPosition)
{
    if (!buffer || size < 1) return 0;
    buffer[0] = 0;
    ImageNotes* notes = nullptr;
    if (!item || !item->GetProperty(ImageItem::kPropertyNotes, &notes, 0) || !notes) return 0;
    const size_t capacity = static_cast<size_t>(size);
    if (notes->GetTitle() && notes->GetTitle()[0]) {
        if (!library_text::Append(buffer, capacity, notes->GetTitle()) || !library_text::Append(buffer, capacity, u"\r\n"))
            buffer[0] = 0;
    }
    if (notes->GetText() && notes->GetText()[0]) library_text::Append(buffer, capacity, notes->GetText());
    const double latitude = notes->GetLatitude(), longitude = notes->GetLongitude();
    // Both coordinates at 0 stand for no position; 0 and 9.25 still give a link.
    if (withPosition && (latitude != 0 || longitude != 0)) {
        WCHAR host[64];
        GetMapHost(host, 64);
        WCHAR line[160];
        // 48.5 and 9.25 give q=48.500000%209.250000. With a capacity of 100 and 40 characters
        // used, a line of up to 59 is added, which leaves room for the terminator.
        int n = swprintf(line, 160, u"\r\nhttp://%s/gps.asp?q=%f%%20%f", host, latitude, longitude);
        // Only a whole link is added.
        if (n > 0 && static_cast<size_t>(n) < capacity - wcslen(buffer)) library_text::Append(buffer, capacity, line);
    }
    return buffer[0];
}

BOOL ImageItem::SaveNotes(ImageNotes* notes)
{
    // Notes from outside are copied into m_notes, whose own dirty mark then decides whether
    // anything is written. If the item has no m_notes, the passed object itself is saved.
    if (notes && notes != m_notes && m_notes) {
        m_notes->SetString(notes->GetText(), ImageNotes::kText);
        m_notes->SetString(notes->GetTitle(), ImageNotes::kTitle);
        const double position[2] = {notes->GetLatitude(), notes->GetLongitude()};
        if (position[0] != m_notes->GetLatitude() || position[1] != m_notes->GetLongitude())
            m_notes->SetPosition(position);
        notes = m_notes;
    }
    if (!notes) notes = m_notes;
    if (!notes || !notes->IsDirty()) return 1;
    if (IsAlbumEntry(this)) {
        // The album the browser shows is rewritten with them.
        m_pendingChanges |= kPendingNotes;
        // For an album entry the answer is 0 either way; the dirty mark tells the outcome. It is
        // cleared only after CreateAlbum succeeded, so a later call tries again otherwise.
        if (BrowserServices* browser = GetItemHost(this))
            if (CreateAlbum(browser, kPendingNotes, this, nullptr, nullptr, nullptr)) notes->SetDirty(FALSE);
        return 0;
    }
    WCHAR path[MAX_PATH] = {};
    WCHAR side[MAX_PATH] = {};
    if (!GetProperty(kPropertyPath, path, 0) || !path[0] || !GetNotesFilePath(side)) return 0;
    BrowserSettings* settings = GetBrowserSettings();
    if (settings && (settings->Flags & kNotesInExif) && IsJpegFileName(path)) {
        ImageMetadata* metadata = ReadImageMetadata(path);
        if (metadata) {
            BOOL saved = 0;
            if (notes->WriteToExif(metadata)) {
                // Only the call that raised the flag lowers it again; if it was already up, it is
                // left to whoever set it.
                const bool setFlag = g_ownChangePending == 0;
                if (setFlag) g_ownChangePending = 1;
                saved = WriteImageMetadata(metadata, path);
                // The side file goes only after the EXIF copy is in place. Left there, it would
                // hide the new notes from ReadNotes, which looks at it first.
                if (saved && FileExists(side)) DeleteFileW(side);
                if (setFlag) {
                    if (saved) {
                        // Messages are pumped while g_ownChangePending is still 1, so that their
                        // handlers see the flag.
                        Sleep(100);
                        PumpPendingMessages(5, 33025, 33025);
                    }
                    g_ownChangePending = 0;
                }
            }
            metadata->Release();
            if (saved) {
                notes->SetDirty(FALSE);
                return 1;
            }
        }
    }
    // Also reached when the EXIF way failed at any step, so the notes are still kept in the side
    // file.
    DWORD answer = notes->SaveFile(side);
    if (answer) notes->SetDirty(FALSE);
    return answer ? 1 : 0;
}
