/*
 * Puts a picture, cropped and scaled down, on a contact the user picks. SetAsContactPicture drives
 * it: the crop dialog fills the export options, the session logs on, the chooser gives a contact
 * id, and PrepareContactPicture saves a JPEG to a temporary file and copies that into the
 * contact's picture stream. The options carry the crop from the dialog to the save. The stream is
 * committed and released before the contact is saved, and success is reported only when all of
 * these steps worked.
 */
#include "browser/ContactPicture.h"

#include <algorithm>
#include <vector>

#include "base/ProgressTracker.h"
#include "base/ResourceStrings.h"
#include "base/ShowMessage.h"
#include "browser/ClipPictureDlg.h"
#include "browser/CommandEntries.h"
#include "browser/MainBrowserWnd.h"
#include "browser/Wallpaper.h"
#include "gui/HostWindow.h"
#include "imaging/ImageExportOptions.h"
#include "imaging/ImageSurface.h"
#include "library/ImageItem.h"
#include "library/ItemCollection.h"
#include "platform/clock.h"
#include "platform/comapartment.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/system.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

constexpr UINT kTitleSetToContact = 1116;
constexpr UINT kTextSaved = 1355;
constexpr UINT kTextNotSaved = 1356;
constexpr UINT kCaption = 101;
constexpr UINT kCaptionSave = 1360;
constexpr int kBoxWidth = 120;
constexpr int kBoxHeight = 160;
constexpr DWORD kMaxPicture = 64u << 20;   // a saved contact picture is far smaller

// Scales the 120 x 160 box with the display's border width, so a border of 2 gives 240 x 320. The
// lower bound of 1 keeps a reported 0 from making an empty box.
int BoxFactor() { return std::max(1, GetSystemMetrics(SM_CXBORDER)); }

void Tell(bool saved) {
    WCHAR text[256] = {}, caption[128] = {};
    LoadResString(saved ? kTextSaved : kTextNotSaved, text, 256, nullptr);
    LoadResString(kCaption, caption, 128, nullptr);
    ShowMessage(text, caption, saved ? MB_ICONINFORMATION : MB_ICONHAND);
}

// A new empty file of its own in the temporary folder, so that no other
// file (nor a second run) is overwritten or read by mistake.
bool MakeTemporaryFile(WCHAR* path) {
    WCHAR folder[MAX_PATH] = {};
    if (!GetTempPathW(MAX_PATH, folder) || !folder[0]) return false;
    // The system can name a temporary folder that does not exist yet, and CreateFileW would then
    // fail on each attempt.
    if (GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES) CreateDirectoryW(folder, nullptr);
    static DWORD counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const DWORD tag = GetTickCount() * 31u + ++counter;
        swprintf(path, MAX_PATH, u"%sZMV%08X.jpg", folder, tag);
        // CREATE_NEW fails on a name that is already taken, which sends the loop to the next tag.
        // The empty file stays after the close and holds the name for the save.
        HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return true;
        }
    }
    path[0] = 0;
    return false;
}

}  // namespace

// ---- The session -----------------------------------------------------------------------

PoomSession::PoomSession() { m_comStarted = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)); }

PoomSession::~PoomSession() { Close(); }

bool PoomSession::Logon(HWND window) {
    if (!m_app && CoCreateInstance(CLSID_Application, nullptr, CLSCTX_INPROC_SERVER, IID_IPOutlookApp2,
                                   reinterpret_cast<void**>(&m_app)) != S_OK) {
        m_app = nullptr;
        return false;
    }
    if (!m_loggedOn) m_loggedOn = m_app->Logon(window) == S_OK;
    return m_loggedOn != 0;
}

void PoomSession::Close() {
    // Logoff needs the live object, and the release must come before CoUninitialize. Each step
    // clears its own mark, so a second call, such as the destructor's after an explicit Close,
    // finds nothing to undo.
    if (m_app) {
        if (m_loggedOn) m_app->Logoff();
        m_app->Release();
        m_app = nullptr;
    }
    m_loggedOn = 0;
    // Any success code of CoInitializeEx, S_FALSE included, has to be balanced by one
    // CoUninitialize; a failed call must not be.
    if (m_comStarted) {
        CoUninitialize();
        m_comStarted = false;
    }
}

IItem* PoomSession::GetItemFromOid(CEOID oid) {
    IItem* item = nullptr;
    if (!m_app || m_app->GetItemFromOidEx(oid, 0, &item) != S_OK) return nullptr;
    return item;
}

IStream* PoomSession::OpenItemProperty(IItem* item, DWORD access) {
    IStream* stream = nullptr;
    if (!item || item->OpenProperty(PIMPR_PICTURE, access, &stream) != S_OK) return nullptr;
    return stream;
}

// ---- The picture -----------------------------------------------------------------------

double FitScale(int width, int height, int boxWidth, int boxHeight) {
    if (width < 1 || height < 1) return 1.0;
    // The tighter side decides: 300 x 800 in a 120 x 160 box gives 0.4 and 0.2, so 0.2 and a
    // result of 60 x 160. The 1.0 in the list keeps a small picture from being enlarged.
    return std::min({static_cast<double>(boxWidth) / width, static_cast<double>(boxHeight) / height, 1.0});
}

bool WriteFileToStream(IStream* stream, const WCHAR* path) {
    if (!stream || !path) return false;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    // GetFileSize answers 0xFFFFFFFF on failure, which is above kMaxPicture, so this test also
    // rejects a failed query.
    bool ok = high == 0 && size > 0 && size <= kMaxPicture;
    std::vector<BYTE> bytes;
    if (ok) {
        bytes.resize(size);
        DWORD read = 0;
        ok = ReadFile(file, bytes.data(), size, &read, nullptr) && read == size;
    }
    CloseHandle(file);
    if (!ok) return false;
    ULONG written = 0;
    return stream->Write(bytes.data(), size, &written) == S_OK && written == size;
}

bool PrepareContactPicture(HWND, IStream* stream, ImageItem* item, ImageExportOptions* options) {
    if (!stream || !item || !options) return false;
    ImageSurface* picture = item->LockImage();
    if (!picture) return false;
    const int f = BoxFactor();
    const RECT& crop = options->crop;
    // Without a usable crop the whole picture is measured. Its height may be negative, and
    // FitScale would answer 1.0 for that, hence the absolute value.
    const bool cropped = crop.right > crop.left && crop.bottom > crop.top;
    const int w = cropped ? crop.right - crop.left : picture->GetWidth();
    const int h = cropped ? crop.bottom - crop.top : std::abs(picture->GetHeight());
    // This replaces any scale already in the options, because it is measured on the crop itself:
    // 480 x 640 gives 0.25 at a box factor of 1.
    options->resizeMode = ImageExportOptions::kResizePercent;
    options->scale = static_cast<float>(FitScale(w, h, kBoxWidth * f, kBoxHeight * f));
    // The device stays awake and the save shows its progress.
    SystemIdleTimerReset();
    ProgressTracker progress;
    progress.Start(kTitleSetToContact, 1, 1, PROGRESS_PUMP_ONCE);
    progress.BeginItem(item->m_name ? item->m_name : u"", kCaptionSave, 0, FALSE);
    WCHAR temporary[MAX_PATH] = {}, source[MAX_PATH] = {};
    bool written = false;
    if (MakeTemporaryFile(temporary)) {
        item->GetProperty(ImageItem::kPropertyPath, source, 0);
        written = SaveJpegCopy(picture, options, temporary, source[0] ? source : nullptr, &progress) == 0 &&
                  WriteFileToStream(stream, temporary);
        DeleteFileW(temporary);
    }
    item->UnlockSurface(picture);
    progress.EndItem();
    progress.End(TRUE);
    return written;
}

BOOL SetAsContactPicture(MainBrowserWnd* browser, int index) {
    ItemCollection* collection = browser ? browser->GetCollection() : nullptr;
    if (!collection || index < 0 || index >= collection->GetCount()) return 0;
    ImageItem* item = collection->GetItem(index);
    if (!item || item->m_kind != kItemPicture) {
        Tell(false);
        return 0;
    }
    ImageExportOptions options(0, 0, 0);
    options.jpegQuality = 90;
    PoomSession session;
    const int f = BoxFactor();
    // A fixed output size makes the dialog keep the box's 3:4 ratio, so a large enough crop fills
    // the box when scaled.
    const int32_t box[2] = {kBoxWidth * f, kBoxHeight * f};
    if (!RunClipPicture(browser, index, kTitleSetToContact, &options, box)) return 0;   // cancelled: no message

    HWND window = browser->GetHost() ? browser->GetHost()->GetHandle() : nullptr;
    bool saved = false;
    if (session.Logon(window)) {
        CHOOSECONTACT choose{};
        choose.cbSize = sizeof choose;
        choose.hwndOwner = window;
        choose.dwFlags = 3;
        if (ChooseContact(&choose) == S_OK) {
            IItem* contact = session.GetItemFromOid(choose.oidContactID);
            IStream* stream = session.OpenItemProperty(contact, GENERIC_WRITE);
            bool committed = false;
            if (contact && stream)
                committed = PrepareContactPicture(window, stream, item, &options) && stream->Commit(0) == S_OK;
            // The stream is released before Save, and Save runs only after a commit, so a picture
            // written in part does not lead to a saved contact.
            if (stream) stream->Release();
            if (committed) saved = contact->Save() == S_OK;
            if (contact) contact->Release();
        }
    }
    session.Close();
    Tell(saved);
    browser->Invalidate(nullptr);
    browser->UpdateHost();
    return saved ? 1 : 0;
}
