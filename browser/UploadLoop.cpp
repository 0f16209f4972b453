#include "browser/UploadLoop.h"

#include "browser/MailSender.h"

#include <algorithm>

#include "base/ProgressDialog.h"
#include "base/ResourceStrings.h"
#include "base/ShowMessage.h"
#include "base/Stream.h"
#include "library/BrowserServices.h"
#include "imaging/ImageExportOptions.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImageSaver.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingStatus.h"
#include "library/ImageItem.h"
#include "library/ItemCollection.h"
#include "platform/files.h"
#include "platform/wstring.h"

namespace {

constexpr UINT IDS_CONNECTING = 1211;
constexpr UINT IDS_UPLOAD_ERROR = 1216;
constexpr UINT IDS_CONTINUE_NEXT = 1217;
constexpr UINT IDS_UPLOADING_TO = 1358;
constexpr UINT IDS_SAVING_IMAGE = 1359;
constexpr UINT IDS_UPLOADING_IMAGE = 1425;
constexpr UINT IDS_ALBUM_NOT_CREATED = 1691;
constexpr UINT IDS_NOT_CONVERTED = 1692;
constexpr UINT IDS_FILE = 4393;

constexpr DWORD kItemMarked = 0x8;
constexpr DWORD kDescribe = 0x2;
constexpr DWORD kDescribeWithPosition = 0x4;
constexpr DWORD kSaverRunTimeBits = 0x30000000;
constexpr DWORD kNoExifCopy = 0x20;
constexpr int kQuestionLength = 383;

WCHAR* Text(UINT id, WCHAR* buffer, int capacity) { return LoadResString(id, buffer, capacity, nullptr); }

// The picture's pixel size: the item's record, read from the file when not
// known yet; 0 x 0 when it cannot be read.
SIZE PictureSize(ImageItem* item) {
    LONG size[2] = {0, 0};
    if (!item->GetProperty(ImageItem::kPropertyDimensions, size, 0)) size[0] = size[1] = 0;
    return SIZE{size[0], size[1]};
}

// Lowers the options' size for a service that takes pictures only up to
// its limits (long and short side).
void FitServiceLimits(ImageItem* item, ImageExportOptions* options, int longLimit, int shortLimit) {
    const SIZE picture = PictureSize(item);
    if (picture.cx <= 0 || picture.cy <= 0) return;
    SIZE checked = picture;
    SIZE preset{0, 0};
    if (options->resizeMode && GetPresetSize(options, &preset) && preset.cx && preset.cy) checked = preset;
    const LONG checkedLong = std::max(checked.cx, checked.cy), checkedShort = std::min(checked.cx, checked.cy);
    if (checkedLong <= longLimit && checkedShort <= shortLimit) return;
    const double s1 = static_cast<double>(longLimit) / std::max(picture.cx, picture.cy);
    const double s2 = static_cast<double>(shortLimit) / std::min(picture.cx, picture.cy);
    options->resizeMode = ImageExportOptions::kResizePercent;
    options->scale = std::min(s1, s2);
}

}  // namespace

UploadEnumerator::UploadEnumerator(BrowserServices* browser, const DynArray* items, ImageExportOptions* options,
                                   const WCHAR* serviceName)
    : m_items(items), m_options(options), m_browser(browser) {
    m_progress.Reset();
    if (m_progress.Start(0, static_cast<UINT>(ItemCount()), 3, PROGRESS_MODAL) && m_progress.GetWindow()) {
        WCHAR title[300];
        Text(IDS_UPLOADING_TO, title, 256);
        wcscat(title, u" ");
        wcsncat(title, serviceName ? serviceName : u"", 299 - wcslen(title));
        m_progress.GetWindow()->SetText(kProgressTitle, title);
        m_progress.GetWindow()->Pump();
    }
}

UploadEnumerator::~UploadEnumerator() { m_progress.Close(); }

int UploadEnumerator::ShowMessage(const WCHAR* text, UINT style) { return ::ShowMessage(text, nullptr, style); }

ImageItem* UploadEnumerator::ItemAt(int index) const {
    if (index < 0 || index >= ItemCount()) return nullptr;
    return reinterpret_cast<ImageItem*>(*m_items->GetSlot(index));
}

Stream* UploadEnumerator::Next(WCHAR* path, int* size, int* temporary) {
    *temporary = 0;
    ImageItem* item = ItemAt(m_nextIndex);
    if (!item) return nullptr;
    ++m_nextIndex;
    if (m_options) {
        m_options->flags |= ImageExportOptions::kFromItem;
        if (m_browser) m_browser->GetItemExportInfo(item, m_options);
    }
    path[0] = 0;
    item->GetProperty(ImageItem::kPropertyPath, path, 0);

    Stream* stream = nullptr;
    if (m_options && m_options->NeedsRecoding()) {
        if (ProgressDialog* window = m_progress.GetWindow()) {
            WCHAR text[256];
            window->SetText(kProgressItemCaption, Text(IDS_SAVING_IMAGE, text, 256));
        }
        WCHAR original[MAX_PATH];
        wcsncpy(original, path, MAX_PATH - 1);
        original[MAX_PATH - 1] = 0;
        const DWORD status = PrepareImageForSending(m_browser, path, item, m_options, &m_progress, nullptr);
        if (status) {
            SetError(original, status);
            return nullptr;
        }
        *temporary = 1;
        stream = OpenImageSource(path, FALSE, GetDefaultAllocator());
        if (!stream) {
            // The copy is ours even when it cannot be read back.
            DeleteFileW(path);
            *temporary = 0;
            SetError(original, IMG_E_CANNOTOPEN);
            return nullptr;
        }
    } else {
        stream = item->OpenStream();
        if (!stream) {
            SetError(path, IMG_E_CANNOTOPEN);
            return nullptr;
        }
    }
    *size = static_cast<int>(stream->GetSize());
    return stream;
}

int UploadEnumerator::OnItemProgress(DWORD done, DWORD total) {
    if (!m_progress.SetItemProgress(done, total, TRUE)) m_cancelled = true;
    return m_cancelled ? 0 : 1;
}

void UploadEnumerator::SetError(const WCHAR* path, DWORD code) {
    ++m_failedCount;
    if (m_firstErrorPath[0]) return;
    wcsncpy(m_firstErrorPath, path ? path : u"", 256);
    m_firstErrorPath[256] = 0;
    m_firstErrorCode = code;
}

DWORD PrepareImageForSending(BrowserServices* browser, WCHAR* path, ImageItem* item, ImageExportOptions* options,
                             ProgressTracker* tracker, SIZE* outSize) {
    if (!item || !options) return IMG_E_INTERNAL;
    if (!(options->flags & ImageExportOptions::kFromItem) && browser) browser->GetItemExportInfo(item, options);

    // An album entry's name is the album's data: only its last part names the
    // copy, so that it stays in the "Send" folder.
    WCHAR copyPath[MAX_PATH], target[MAX_PATH];
    if (!item->m_name || !MakeSendFolderPath(item->m_name, copyPath)) return IMG_E_INVALIDPATH;
    if (!ReplaceFileExtension(target, copyPath, u"jpg")) return IMG_E_INVALIDPATH;

    WCHAR source[MAX_PATH] = {};
    item->GetProperty(ImageItem::kPropertyPath, source, 0);
    // Never write the copy over the picture itself.
    if (source[0] && _wcsicmp(source, target) == 0) return IMG_E_CANNOTCREATE;

    Stream* stream = item->OpenStream();
    if (!stream) return IMG_E_CANNOTOPEN;
    ImageSurface full;
    ImageFileInfo info{};
    ImageLoadOptions load;
    ImageLoadOptions::Init(&load);
    load.record = &info;
    stream->Seek(0, 0);
    DWORD status = full.LoadFromStream(stream, item->m_name, &load, TRUE);
    stream->Release();
    if (status) return status;

    ImageSaver saver(1);
    ImageExportOptions wanted;
    wanted.CopyFrom(*options);
    wanted.sourceWidth = full.GetWidth();
    wanted.sourceHeight = full.GetHeight() < 0 ? -full.GetHeight() : full.GetHeight();
    // A preset size becomes the scale that fits this picture to it.
    if (wanted.resizeMode >= 3) {
        const SIZE sourceSize{wanted.sourceWidth, wanted.sourceHeight};
        double scale = 1.0;
        int rotation = wanted.rotation;
        RECT crop = wanted.crop;
        if (ComputeOutputSize(&wanted, &sourceSize, &scale, &rotation, &crop, nullptr)) {
            wanted.scale = scale;
            wanted.crop = crop;
            wanted.resizeMode = ImageExportOptions::kResizePercent;
        }
    }
    if (!saver.SetOptions(&wanted)) return IMG_E_CANNOTOPEN;
    saver.SetProgressTracker(tracker);
    status = saver.TakeCopyOf(&full);
    full.Release(TRUE);
    if (status) return status;
    status = saver.SaveFile(target, nullptr, source[0] ? source : nullptr);
    if (status) return status == IMG_E_ABORTED ? status : IMG_E_CANNOTSAVE;
    if (outSize) {
        outSize->cx = saver.GetWidth();
        outSize->cy = saver.GetHeight() < 0 ? -saver.GetHeight() : saver.GetHeight();
    }
    wcscpy(path, target);
    return 0;
}

int UploadProgress(int code, INT_PTR value, int total, void* context) {
    UploadEnumerator* enumerator = static_cast<UploadEnumerator*>(context);
    if (code == PROGRESS_CELLULAR) {
        WCHAR format[256];
        WCHAR text[600];
        Text(IDS_CONNECTING, format, 256);
        const WCHAR* connection = reinterpret_cast<const WCHAR*>(value);
        swprintf(text, 600, format, connection ? connection : u"");
        const UINT style = MB_OKCANCEL | MB_ICONEXCLAMATION;
        const int answer = enumerator ? enumerator->ShowMessage(text, style) : ::ShowMessage(text, nullptr, style);
        return answer == IDOK ? 1 : 0;
    }
    if (code == PROGRESS_UPLOAD && enumerator)
        return enumerator->OnItemProgress(static_cast<DWORD>(value), static_cast<DWORD>(total));
    return 1;
}

int UploadFiles(BrowserServices* browser, PhotostoreInterface* iface, const DynArray* items, PhotoStoreRecord* record,
                const WCHAR* serviceName) {
    if (!iface || !items || !record) return 0;
    ImageExportOptions* options = &record->profile.options;
    UploadEnumerator enumerator(browser, items, options, serviceName);

    int longLimit = 0, shortLimit = 0;
    if (const PhotoStoreInfo* service = record->service) {
        longLimit = static_cast<int>(std::max(service->maxWidth, service->maxHeight));
        shortLimit = static_cast<int>(std::min(service->maxWidth, service->maxHeight));
    }
    const DWORD savedResize = options->resizeMode;
    const double savedScale = options->scale;
    options->flags = (options->flags & ~kNoExifCopy) | kSaverRunTimeBits;
    iface->SetProgressCallback(UploadProgress, &enumerator);

    int sent = 0;
    bool stopped = false;
    const int count = enumerator.ItemCount();
    for (int i = 0; i < count && !stopped; ++i) {
        ImageItem* item = enumerator.ItemAt(i);
        options->resizeMode = savedResize;
        options->scale = savedScale;
        if (longLimit > 0) {
            if (!record->profile.loaded) LoadSaveProfile(&record->profile, FALSE);
            FitServiceLimits(item, options, longLimit, shortLimit);
        }
        enumerator.Progress().BeginItem(item->m_name, IDS_FILE, 0, FALSE);

        WCHAR path[MAX_PATH] = {};
        int size = 0, temporary = 0;
        Stream* stream = enumerator.Next(path, &size, &temporary);
        if (stream) {
            if (!enumerator.Progress().BeginItem(item->m_name, IDS_UPLOADING_IMAGE, 2, TRUE)) {
                stream->Release();
                stopped = true;
            } else {
                WCHAR description[2096];
                PhotoUploadInfo info{stream, item->m_name, nullptr, record->albumId[0] ? record->albumId : nullptr};
                if ((options->flags & (kDescribe | kDescribeWithPosition)) &&
                    BuildUploadDescription(item, description, 2096, (options->flags & kDescribeWithPosition) != 0))
                    info.description = description;
                const int r = iface->UploadPhoto(&info, nullptr, 0);
                stream->Release();
                if (r >= 0) {
                    item->m_flags &= ~kItemMarked;   // the picture counts as sent
                    ++sent;
                } else if (r == NP_CANCELLED || enumerator.Cancelled()) {
                    // (A cancel during the transfer may come back as a connection error.)
                    stopped = true;                  // cancelled: not sent, the mark stays
                } else if (i == count - 1) {
                    ShowUploadError(iface, r, IDS_UPLOAD_ERROR);
                    stopped = true;
                } else {
                    WCHAR error[256];
                    const WCHAR* reason = GetUploadErrorText(iface, r);
                    if (!reason || !*reason) reason = Text(IDS_UPLOAD_ERROR, error, 256);
                    WCHAR question[256];
                    Text(IDS_CONTINUE_NEXT, question, 256);
                    WCHAR message[kQuestionLength + 1];
                    swprintf(message, kQuestionLength + 1, u"%s\n%s", reason, question);
                    message[kQuestionLength] = 0;
                    if (enumerator.ShowMessage(message, MB_YESNO | MB_ICONHAND) == IDNO) stopped = true;
                }
            }
        }
        if (!enumerator.Progress().EndItem()) stopped = true;
        // Copies of ours go whether they were sent or not.
        if (temporary) DeleteFileW(path);
    }

    options->resizeMode = savedResize;
    options->scale = savedScale;
    iface->SetProgressCallback(nullptr, nullptr);
    const int failed = enumerator.FailedCount();
    WCHAR firstFailed[257];
    wcscpy(firstFailed, enumerator.FirstErrorPath());
    enumerator.Progress().Close();
    if (failed) {
        WCHAR format[256];
        WCHAR text[600];
        Text(IDS_NOT_CONVERTED, format, 256);
        swprintf(text, 600, format, failed, firstFailed);
        ::ShowMessage(text, nullptr, MB_ICONEXCLAMATION);
    }
    return sent;
}

int RunUpload(PhotoStoreRecord* record, ItemCollection* collection, const DynArray* selection) {
    if (!record || !record->iface || !collection) return 0;
    DynArray items;
    if (!selection) {
        for (int i = collection->GetFolderCount(); i < collection->GetCount(); ++i) {
            ImageItem* item = collection->GetItem(i);
            if (item) items.AddValue(&item);
        }
    } else {
        for (int i = 0; i < selection->GetCount(); ++i) {
            const int index = static_cast<int>(*selection->GetSlot(i));
            ImageItem* item = index >= 0 && index < collection->GetCount() ? collection->GetItem(index) : nullptr;
            if (item) items.AddValue(&item);
        }
    }
    if (!record->albumId[0] && record->albumName[0]) {
        HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        const int r = record->iface->CreateAlbum(record->albumName, record->albumId, 64, nullptr, nullptr);
        SetCursor(previous);
        // Pictures meant for the new album never go to another one.
        if (r < 0 || !record->albumId[0]) {
            record->albumId[0] = 0;
            ShowUploadError(record->iface, r < 0 ? r : 0, IDS_ALBUM_NOT_CREATED);
            return 0;
        }
    }
    const WCHAR* name = record->service ? record->service->name : record->profile.name;
    return UploadFiles(collection->GetHost(), record->iface, &items, record, name);
}
