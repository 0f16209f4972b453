#pragma once
// Uploading the chosen pictures to a web service one by one: each picture is
// re-encoded into a temporary JPEG copy when the service's profile or size
// limits ask for it, described from its notes and position, and sent through
// the service object with a two-bar progress window that can cancel the run.
#include "base/DynArray.h"
#include "base/ProgressTracker.h"
#include "browser/NetPostBinding.h"
#include "platform/types.h"

class BrowserServices;
class ImageItem;
class ItemCollection;
class Stream;
struct ImageExportOptions;

// The source of the run's files and the owner of its progress window.
class UploadEnumerator {
public:
    UploadEnumerator(BrowserServices* browser, const DynArray* items, ImageExportOptions* options,
                     const WCHAR* serviceName);
    virtual ~UploadEnumerator();

    // A message box with the program's caption; the button pressed.
    virtual int ShowMessage(const WCHAR* text, UINT style);
    // The next picture as a stream (a temporary copy when it must be
    // re-encoded: *temporary = 1 and path names the copy), or null when there
    // is none or it could not be converted or opened (kept by SetError).
    virtual Stream* Next(WCHAR* path, int* size, int* temporary);
    // The item bar; 0 when the user cancelled.
    virtual int OnItemProgress(DWORD done, DWORD total);
    virtual int Reserved() { return 0; }
    // Keeps the first failed path and its code, and counts the failures.
    virtual void SetError(const WCHAR* path, DWORD code);

    ProgressTracker& Progress() { return m_progress; }
    ImageItem* ItemAt(int index) const;
    int ItemCount() const { return m_items ? m_items->GetCount() : 0; }
    int FailedCount() const { return m_failedCount; }
    // The user cancelled in the progress window while a picture was sent.
    bool Cancelled() const { return m_cancelled; }
    const WCHAR* FirstErrorPath() const { return m_firstErrorPath; }
    DWORD FirstErrorCode() const { return m_firstErrorCode; }

    UploadEnumerator(const UploadEnumerator&) = delete;
    UploadEnumerator& operator=(const UploadEnumerator&) = delete;

private:
    WCHAR m_firstErrorPath[257] = {};
    DWORD m_firstErrorCode = 0;
    const DynArray* m_items;              // of ImageItem*, the caller's
    ImageExportOptions* m_options;        // the profile's current options, or null
    BrowserServices* m_browser;
    int m_nextIndex = 0;
    ProgressTracker m_progress;
    int m_failedCount = 0;
    bool m_cancelled = false;
};

// Writes the item re-encoded by the options as "<name>.jpg" into the folder
// "Send" of the temporary folder and puts that path into path; 0 or an
// imaging status (the options are filled from the item first unless they
// carry kFromItem). The output size goes to outSize when given.
DWORD PrepareImageForSending(BrowserServices* browser, WCHAR* path, ImageItem* item, ImageExportOptions* options,
                             ProgressTracker* tracker, SIZE* outSize);

// The upload loop over items (ImageItem*) with the record's profile and
// album; the items that were sent lose their mark. Answers the number sent.
int UploadFiles(BrowserServices* browser, PhotostoreInterface* iface, const DynArray* items, PhotoStoreRecord* record,
                const WCHAR* serviceName);

// The upload command: the selected entries of the collection (every picture
// when selection is null), into the record's album, which is created first
// when only its name is known. A failed creation stops with a message.
// Answers the number sent.
int RunUpload(PhotoStoreRecord* record, ItemCollection* collection, const DynArray* selection);

// The library's progress callback during uploads.
int UploadProgress(int code, INT_PTR value, int total, void* enumerator);
