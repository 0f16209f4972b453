/*
 * Saves one picture or a whole batch to files. SaveImagesAs works out a target for each item,
 * settles name clashes by a derived name or a question, and then either copies the source bytes or
 * loads the picture into the saver and writes it. One ImageSaver serves the whole run and is
 * emptied before each item. Its options must be set before a source is loaded, because
 * LoadItemSource reads from them how many pixels the save needs. A failed item is reported and
 * passed over, while an abort or a cancelled question ends the batch.
 */
#include "library/ItemSaving.h"

#include <cwchar>

#include "base/DynArray.h"
#include "base/FileUtils.h"
#include "base/ImageError.h"
#include "base/Numbers.h"
#include "base/Paths.h"
#include "base/Power.h"
#include "base/ProgressTracker.h"
#include "base/ResourceStrings.h"
#include "base/ShellServices.h"
#include "base/Stream.h"
#include "imaging/BrowserPaths.h"
#include "library/BrowserServices.h"
#include "imaging/ImageFormatRegistry.h"
#include "imaging/ImagingContext.h"
#include "imaging/ImagingStatus.h"
#include "imaging/TempFileWriter.h"
#include "library/AlbumEntryItem.h"
#include "library/ImageItem.h"
#include "library/LoaderThread.h"
#include "platform/files.h"
#include "platform/wstring.h"

namespace {

constexpr UINT kStringSave = 1360;
constexpr UINT kStringFile = 4393;
constexpr UINT kStringCopyOf = 4312, kStringCopyNumbered = 4320;
constexpr UINT kStringResizeOf = 1572, kStringResizeNumbered = 1573;

ImageItem* ItemAt(const DynArray* items, int i) { return reinterpret_cast<ImageItem*>(*items->GetSlot(i)); }

// A false answer leaves out empty; a path property that is there but empty counts as no path.
bool ItemPath(ImageItem* item, WCHAR* out) {
    out[0] = 0;
    return item->GetProperty(ImageItem::kPropertyPath, out, 0) && out[0];
}

// Decodes the whole picture of the item (album entries have no file of their own).
DWORD DecodeWhole(ImageItem* item, ImageSurface* out) {
    Stream* stream = item->OpenStream();
    if (!stream) return IMG_E_CANNOTOPEN;
    ImageLoadOptions load;
    ImageLoadOptions::Init(&load);
    ImageFileInfo info{};
    load.record = &info;
    // The stream is rewound first, as decoding has to begin at the first byte wherever the
    // position was.
    stream->Seek(0, 0);
    const DWORD status = out->LoadFromStream(stream, item->m_name ? item->m_name : u"image.jpg", &load, TRUE);
    stream->Release();
    return status;
}

// The picture's own name with the extension of format, in place.
bool SetExtension(WCHAR* path, const ImageFormatRecord* format) {
    if (!format || !format->defaultExtension) return true;
    // The new name is built apart, so a failure leaves path as it was.
    WCHAR replaced[MAX_PATH];
    if (!ReplaceFileExtension(replaced, path, format->defaultExtension)) return false;
    wcscpy(path, replaced);
    return true;
}

// The name part without an earlier "<prefix> " or "<numbered prefix> ".
const WCHAR* StripPrefix(const WCHAR* name, const WCHAR* plain, const WCHAR* numbered) {
    // Keeps prefixes from piling up when a derived picture is saved again. The blank after the
    // prefix is required: with "Copy of", the name "Copy of a.jpg" gives "a.jpg", but "Copy
    // office.jpg" stays whole.
    const size_t plainLength = wcslen(plain);
    if (plainLength && _wcsnicmp(name, plain, plainLength) == 0 && name[plainLength] == u' ')
        return name + plainLength + 1;
    // With "Copy (%d) of" the head is "Copy (" and the tail ") of". The name "Copy (12) of a.jpg"
    // matches the head, passes the digits 12, matches the tail and gives "a.jpg". A pattern
    // without parentheses strips nothing.
    const WCHAR* open = wcschr(numbered, u'(');
    const WCHAR* close = open ? wcschr(open, u')') : nullptr;
    if (!open || !close) return name;
    const size_t head = static_cast<size_t>(open - numbered) + 1;   // up to and with "("
    if (_wcsnicmp(name, numbered, head) != 0) return name;
    const WCHAR* p = name + head;
    if (*p < u'0' || *p > u'9') return name;
    while (*p >= u'0' && *p <= u'9') ++p;
    const size_t tail = wcslen(close);   // ")" and what follows it
    if (_wcsnicmp(p, close, tail) != 0 || p[tail] != u' ') return name;
    return p + tail + 1;
}

}  // namespace

// Compares the identity of the files on the volume, not their spelling, so a short name or a hard
// link is recognised too. If either file cannot be opened, for instance a target that does not
// exist yet, the answer is false.
bool IsSameFile(const WCHAR* a, const WCHAR* b) {
    if (!a || !b || !a[0] || !b[0]) return false;
    BY_HANDLE_FILE_INFORMATION infoA{}, infoB{};
    bool known = false;
    // An access of 0 asks for the file's information only, without the right to read its contents.
    HANDLE fa = CreateFileW(a, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (fa != INVALID_HANDLE_VALUE) {
        HANDLE fb = CreateFileW(b, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (fb != INVALID_HANDLE_VALUE) {
            known = GetFileInformationByHandle(fa, &infoA) && GetFileInformationByHandle(fb, &infoB);
            CloseHandle(fb);
        }
        CloseHandle(fa);
    }
    return known && infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
           infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow;
}

// Works on a copy of the options, so what is filled in for one item does not reach the next item
// of a batch.
BOOL SetItemSaveOptions(ImageSaver* saver, ImageItem* item, const ImageExportOptions* options) {
    ImageExportOptions wanted(0, 0, 0);
    if (options) wanted.CopyFrom(*options);
    if (item && !(wanted.flags & ImageExportOptions::kFromItem))
        if (BrowserServices* browser = GetItemHost(item)) browser->GetItemExportInfo(item, &wanted);
    // ResolveOutputSize leaves the options alone without a source size, so the item is asked for
    // its dimensions when the size is still missing.
    if (item && wanted.sourceWidth < 1) {
        LONG size[2] = {0, 0};
        if (item->GetProperty(ImageItem::kPropertyDimensions, size, 0)) {
            wanted.sourceWidth = size[0];
            wanted.sourceHeight = size[1];
        }
    }
    ResolveOutputSize(&wanted);
    return saver->SetOptions(&wanted);
}

// Turns a resize mode that depends on the source size into a plain scale. As the mode is percent
// afterwards, a second call changes nothing.
void ResolveOutputSize(ImageExportOptions* options) {
    if (options->resizeMode == ImageExportOptions::kResizeKeep ||
        options->resizeMode == ImageExportOptions::kResizePercent || options->sourceWidth < 1 ||
        options->sourceHeight < 1)
        return;
    const SIZE source{options->sourceWidth, options->sourceHeight};
    double scale = 1.0;
    int rotation = options->rotation;
    // The results go to locals first, so the options keep their values when ComputeOutputSize
    // fails.
    RECT crop = options->crop;
    if (ComputeOutputSize(options, &source, &scale, &rotation, &crop, nullptr)) {
        options->scale = scale;
        options->crop = crop;
        options->resizeMode = ImageExportOptions::kResizePercent;
    }
}

// Tries the sources from cheap to costly: the surface the item already holds, then its file
// through LoadScaled, and last a decode of the whole stream for album entries and items without a
// path.
DWORD LoadItemSource(ImageSaver* saver, ImageItem* item) {
    if (!saver || !item) return IMG_E_NOPICTURE;
    const ImageExportOptions& o = saver->GetRequestedOptions();
    // The picture the browser holds, when it has the pixels the save needs.
    if (ImageSurface* image = item->LockImage()) {
        DWORD status = IMG_E_NOTHING;
        // A source 4000 wide needs 1000 at a scale of 0.25, and at 2.0 still 4000, since enlarging
        // needs no more than the source has. With an unknown width the need is 1 << 30, which no
        // held picture meets.
        const int need = o.sourceWidth > 0 ? std::min(RoundToInt(o.sourceWidth * o.scale), o.sourceWidth) : 1 << 30;
        if (image->HasBitmap() && image->GetWidth() >= need && image->GetWidth() == o.sourceWidth)
            status = saver->TakeCopyOf(image);
        item->UnlockSurface(image);
        // IMG_E_NOTHING means that the held picture was not used. Any other status, a failed copy
        // included, is the final answer.
        if (status != IMG_E_NOTHING) return status;
    }
    WCHAR path[MAX_PATH];
    if (!IsAlbumEntry(item) && ItemPath(item, path)) {
        BrowserServices* browser = GetItemHost(item);
        // The browser knows the item only for the length of the load; the reset runs after a
        // failure as well.
        if (browser) browser->SetSaverItem(item);
        const DWORD status = saver->LoadScaled(path);
        if (browser) browser->SetSaverItem(nullptr);
        return status;
    }
    ImageSurface whole;
    DWORD status = DecodeWhole(item, &whole);
    if (status == 0) status = saver->TakeCopyOf(&whole);
    whole.Release(TRUE);
    return status;
}

// Copies the source bytes without decoding them, so the picture loses no quality.
BOOL CopySourceFile(ImageItem* item, const WCHAR* target) {
    WCHAR path[MAX_PATH];
    // Source and target being one file is a success with nothing written. The comparison of the
    // strings still catches equal paths when the file cannot be opened.
    if (ItemPath(item, path) && (IsSameFile(path, target) || wcscmp(path, target) == 0)) return 1;
    Stream* stream = item->OpenStream();
    if (!stream) return 0;
    stream->Seek(0, 0);
    // Through a temporary file, so that a failed copy never costs the target.
    TempFileWriter writer(target, TRUE);
    const BOOL copied = SaveStreamToFile(stream, writer.GetPath(), nullptr);
    stream->Release();
    // Finish is told to give up the temporary after a failed copy; the second test keeps such a
    // copy from being reported as a success.
    return writer.Finish(!copied) && copied;
}

// Changes path in place and answers its name part; on null the path is unchanged. The buffer must
// hold MAX_PATH characters. For a.jpg the first try is "Copy of a.jpg", and if that exists, "Copy
// (2) of a.jpg".
const WCHAR* MakeDerivedName(WCHAR* path, BOOL copy) {
    WCHAR* slash = path ? wcsrchr(path, u'\\') : nullptr;
    if (!slash) return nullptr;
    WCHAR plain[32] = {}, numbered[32] = {};
    LoadResString(copy ? kStringCopyOf : kStringResizeOf, plain, 32, nullptr);
    LoadResString(copy ? kStringCopyNumbered : kStringResizeNumbered, numbered, 32, nullptr);
    if (!plain[0]) wcscpy(plain, copy ? u"Copy of" : u"Resize of");
    if (!numbered[0]) wcscpy(numbered, copy ? u"Copy (%d) of" : u"Resize (%d) of");
    // The name is kept apart from path and without its earlier prefix, so copying "Copy of a.jpg"
    // counts on to "Copy (2) of a.jpg".
    WCHAR name[MAX_PATH];
    wcscpy(name, StripPrefix(slash + 1, plain, numbered));
    const size_t folder = static_cast<size_t>(slash + 1 - path);
    WCHAR candidate[MAX_PATH];
    for (int n = 1; n < 10000; ++n) {
        WCHAR prefix[48];
        if (n == 1) swprintf(prefix, 48, u"%ls", plain);
        else swprintf(prefix, 48, numbered, n);
        // Counts folder, prefix, blank and name; staying below MAX_PATH leaves room for the
        // terminator.
        if (folder + wcslen(prefix) + 1 + wcslen(name) >= MAX_PATH) return nullptr;
        wcsncpy(candidate, path, folder);
        candidate[folder] = 0;
        wcscat(candidate, prefix);
        wcscat(candidate, u" ");
        wcscat(candidate, name);
        if (!FileExists(candidate)) {
            wcscpy(path, candidate);
            return path + folder;
        }
    }
    return nullptr;
}

// Presets 1 to 3 come from bits 13 to 15 of the browser flags: 0x6000 sets the first two and
// leaves the third at 0. Without settings all three are 0.
void InitPromptState(PromptState* state) {
    *state = PromptState{};
    const BrowserSettings* settings = GetBrowserSettings();
    const DWORD flags = settings ? settings->ReadFlags() : 0;
    state->presets[0] = 1;
    state->presets[1] = (flags >> 13) & 1;
    state->presets[2] = (flags >> 14) & 1;
    state->presets[3] = (flags >> 15) & 1;
    state->presets[4] = 1;
}

// Answers 2 to write, 0 to pass over this target and -1 to end the batch. An answer given for all
// is kept in state, so the same state must be handed in for each item.
int PromptOverwrite(PromptState* state, const WCHAR* target, BOOL several) {
    if (!FileExists(target) || state->overwriteAll) return 2;
    if (state->skipAll) return 0;
    if (!state->prompt) state->prompt = GetPromptDialog();
    // Without anybody to ask, nothing is overwritten.
    if (!state->prompt) return 0;
    PromptRequest request{sizeof(PromptRequest), several ? PROMPT_OVERWRITE_SEVERAL : PROMPT_OVERWRITE_ONE, 0, target, {}};
    const BOOL yes = state->prompt->Ask(&request, state);
    state->prompt->Release();
    // A cancelled question is looked at first, so it is never recorded as an answer for all.
    if (request.answer == PROMPT_ANSWER_CANCELLED) return -1;
    if (request.answer & PROMPT_ANSWER_FOR_ALL) (yes ? state->overwriteAll : state->skipAll) = 1;
    return yes ? 2 : 0;
}

// Answers 0 only when nothing was attempted because of the arguments or the format. Once the loop
// is entered the answer is 1 even if items fail; savedCount tells how many were written.
BOOL SaveImagesAs(ImageSaver* saver, const DynArray* items, const ImageExportOptions* options,
                  const ImageFormatRecord* format, DWORD flags, const WCHAR* destination, int* savedCount) {
    if (savedCount) *savedCount = 0;
    if (!saver || !items || !options) return 0;
    const int count = items->GetCount();
    if (format && !(format->flags & kFormatCanSave)) {
        ShowImageError(IMG_E_CANNOTSAVE, count > 0 && ItemAt(items, 0)->m_name ? ItemAt(items, 0)->m_name : u"");
        return 0;
    }
    PromptState prompt;
    InitPromptState(&prompt);
    ProgressTracker tracker;
    const DWORD attributes = destination && destination[0] ? GetFileAttributesW(destination) : INVALID_FILE_ATTRIBUTES;
    const bool toFolder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    // A single item with a destination that is not an existing folder takes that destination as
    // its file name.
    const bool single = count == 1 && destination && destination[0] && !toFolder;
    // The browser of the page the items are on.
    BrowserServices* browser = nullptr;
    for (int i = 0; i < count && !browser; ++i) browser = GetItemHost(ItemAt(items, i));
    // A batch holds the device awake. One picture is saved in well under a
    // second, while switching the power timeouts writes a dozen settings
    // twice, which costs more than the save itself.
    const bool keepAwake = count > 1;
    if (keepAwake) KeepSystemAwake(TRUE);
    // The thumbnail loader is stopped; once its job has ended the abort flag
    // that stopped it is lowered, or it would stop the saver's decoding too.
    if (LoaderThread* loader = browser ? browser->GetLoader() : nullptr)
        if (!loader->Cancel(TRUE, FALSE)) SetImageAbortFlag(0);
    if (!(flags & SAVE_NO_PROGRESS)) {
        tracker.Start(kStringSave, static_cast<UINT>(count), 2, 0);
        saver->SetProgressTracker(&tracker);
    }
    bool sort = false;
    ImageItem* toOpen = nullptr;
    for (int i = 0; i < count; ++i) {
        ImageItem* item = ItemAt(items, i);
        if (!item || item->m_kind == kItemFolder || item->m_kind == kItemAlbum) continue;
        if (!(flags & SAVE_NO_PROGRESS) && !tracker.Continue(0)) break;
        // The target.
        WCHAR target[MAX_PATH] = {};
        WCHAR own[MAX_PATH] = {};
        const bool hasPath = ItemPath(item, own);
        const WCHAR* name = hasPath ? GetFileName(own) : item->m_name;
        if (!name) name = u"";
        // The target is the given file name, else the given folder with the item's name, else the
        // pictures folder for items without a file of their own, else the item's own path.
        if (single) {
            lstrcpynW(target, destination, MAX_PATH);
        } else if (toFolder) {
            CombinePathOrUrl(target, destination, name);
        } else if (IsAlbumEntry(item) || !hasPath) {
            WCHAR pictures[MAX_PATH] = {};
            GetPicturesFolder(nullptr, pictures, FALSE);
            CombinePathOrUrl(target, pictures, name);
        } else {
            wcscpy(target, own);
        }
        // A file name given for a single picture is kept as it stands; elsewhere the extension
        // follows the format.
        if (!single && !SetExtension(target, format)) continue;
        const ImageFormatRecord* targetFormat = format ? format : GetImageFormatRecord(target);
        if (!targetFormat || !(targetFormat->flags & kFormatCanSave)) {
            ShowImageError(IMG_E_CANNOTSAVE, target);
            continue;
        }
        // A derived name is free by construction, so no question is needed. Otherwise kOverwrite
        // silences the question only in a batch, while SAVE_NEVER_PROMPT does so for one picture
        // too.
        if ((options->flags & ImageExportOptions::kDerivedNames) && !single) {
            const bool copy = options->resizeMode != ImageExportOptions::kResizeKeep && options->crop.right > 0;
            if (!MakeDerivedName(target, copy)) continue;
        } else if (!(flags & SAVE_NEVER_PROMPT) && !(count > 1 && (options->flags & ImageExportOptions::kOverwrite))) {
            const int answer = PromptOverwrite(&prompt, target, count > 1);
            // The loop is left by a break, not a return: the tracker must still be detached and
            // the keep-awake state undone below.
            if (answer < 0) break;
            if (answer == 0) continue;
        }
        // The picture.
        saver->Release(TRUE);
        DWORD status = 0;
        // This comes before NeedsTranscode and LoadItemSource, which work from the options the
        // saver holds.
        if (!SetItemSaveOptions(saver, item, options)) {
            status = IMG_E_CANNOTOPEN;
        } else {
            const bool inAlbum = IsAlbumEntry(item) && item->m_record.pictureSize > 4;
            if (!saver->NeedsTranscode(hasPath ? own : item->m_name, target) && !inAlbum) {
                status = CopySourceFile(item, target) ? 0 : IMG_E_WRITE;
            } else {
                status = LoadItemSource(saver, item);
                if (status == 0) {
                    if (!(flags & SAVE_NO_PROGRESS)) tracker.BeginItem(target, kStringFile, 0, TRUE);
                    status = saver->SaveFile(target, targetFormat, hasPath ? own : nullptr);
                    if (!(flags & SAVE_NO_PROGRESS)) tracker.EndItem();
                }
            }
        }
        if (status != 0) {
            if (status != IMG_E_ABORTED) ShowImageError(status, target);
            // The picture the viewer shows stays: it carries the edits that
            // were not saved, and loading it again would reset them.
            if (!browser || browser->GetViewerItem() != item) item->FreeImage();
            if (status == IMG_E_ABORTED) break;
            continue;
        }
        if (savedCount) ++*savedCount;
        BOOL added = 0;
        // The flag added is only gathered here, so the browser sorts once after the loop and not
        // for each new file.
        ImageItem* saved = browser ? browser->AddOrRefreshFileItem(item, target, &added) : nullptr;
        if (saved) saved->m_flags &= ~8u;
        if (added) sort = true;
        if ((flags & SAVE_OPEN_IN_VIEWER) && single) toOpen = saved;
        // The source is deleted only when the target exists and is another file. Without the
        // identity test, moving a picture onto itself would delete the only copy.
        if ((options->flags & ImageExportOptions::kMove) && !IsAlbumEntry(item) && hasPath &&
            !IsSameFile(own, target) && FileExists(target)) {
            DeleteFileW(own);
            if (browser && browser->GetViewerItem() == item) toOpen = saved;
        }
    }
    // The tracker lives in this call while the saver belongs to the caller, so the pointer must be
    // gone before the return.
    saver->SetProgressTracker(nullptr);
    if (sort && browser) browser->SortItems(browser->GetSortMode(), TRUE);
    tracker.End(TRUE);
    // Opened after the sorting, when the list has its final order.
    if (toOpen && browser) browser->OpenFileInViewer(toOpen, 0, 0);
    if (keepAwake) KeepSystemAwake(FALSE);
    return 1;
}
