/*
 * Lets the user choose how pictures go out, either to a photo service or with a message, and
 * starts the upload. For an upload, StorePage lists the services; choosing one stores its record
 * in the dialog and opens an UploadSettingsPage on it. For sending, that settings page comes first
 * and works on the caller's options. The pages edit the record, options and account buffer in
 * place through pointers, so these must outlive the dialog. An album choice is a number that pages
 * share: 0 for the default album, 1 and up for the service's list, -1 for a name typed in.
 */
#include "browser/UploadDialog.h"

#include <new>

#include "base/KeepAwakeGuard.h"
#include "base/ResourceStrings.h"
#include "base/ScreenInfo.h"
#include "base/ShowMessage.h"
#include "browser/AppSettings.h"
#include "browser/ClipPictureDlg.h"
#include "browser/CommandEntries.h"
#include "browser/EditTextDlg.h"
#include "browser/MainBrowserWnd.h"
#include "browser/NetPostUpdate.h"
#include "browser/OptionsDlg.h"
#include "browser/UploadLoop.h"
#include "gui/BindingEntry.h"
#include "gui/Canvas.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "imaging/BrowserPaths.h"
#include "imaging/ImageExportOptions.h"
#include "imaging/ImageLoadInterface.h"
#include "library/ImageItem.h"
#include "library/ItemCollection.h"
#include "platform/display.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

constexpr DWORD kCommandRow = 0x80000001;
constexpr DWORD kSubPageRow = 0x80000002;
constexpr DWORD kCheckRow = 0x81000004;
constexpr DWORD kRadioRow = 0x86000008;   // radio, bound, closes the page
constexpr DWORD kServiceHasAlbums = 0x2;
constexpr DWORD kServiceCreatesAlbums = 0x4;
constexpr DWORD kServiceNeedsAlbum = 0x10;
constexpr DWORD kDescribe = 0x2, kDescribeWithPosition = 0x4;
// The three quality arrays run in parallel: m_quality indexes the value here and the two texts
// below.
constexpr int kQualities[] = {90, 75, 60};
// Capacity, terminator included, that is used for the album name and id in the store record.
constexpr int kAlbumText = 64;

constexpr UINT IDS_UPLOAD_TITLE = 1414, IDS_UPLOAD_PATH = 1576, IDS_SEND_TITLE = 1138, IDS_SEND_PATH = 1139,
               IDS_UPLOAD = 1252, IDS_SEND = 4484, IDS_LOGGED_IN = 1578, IDS_NOT_LOGGED_IN = 1579,
               IDS_SELECT_ALBUM = 1416, IDS_SELECT_ALBUM_HINT = 1417, IDS_NEW_ALBUM_HINT = 1415,
               IDS_UPLOAD_TO = 1431, IDS_ALBUM_PROMPT = 1436, IDS_RESIZE = 1380, IDS_ACCOUNT = 1660,
               IDS_CROP_HINT = 1532, IDS_CROP = 1544, IDS_QUALITY = 1585, IDS_NEEDS_ALBUM = 1662,
               IDS_DEFAULT_ALBUM = 1663, IDS_DEFAULT_ALBUM_HINT = 1664;
// Indexed by resizeMode, which is why the modes 1 and 2 without a text still hold a place.
constexpr UINT kResizeTexts[] = {1371, 0, 0, 1373, 1374, 1375, 1376, 1377, 1378};
constexpr UINT kQualityTexts[] = {1582, 1583, 1584};
constexpr UINT kQualitySeconds[] = {1586, 1587, 1588};

constexpr UINT kIconStrip = 10000, kIconStripHiRes = 10001;
constexpr UINT kIconLoadFlags = 0x8140;

WCHAR* Text(UINT id, WCHAR* buffer, int capacity) { return LoadResString(id, buffer, capacity, nullptr); }

HWND HostHandle() {
    HostWindow* host = Framework().GetCurrentHostWindow();
    return host ? host->GetHandle() : nullptr;
}

}  // namespace

// Copies the album at a zero-based position of the linked list into the record; callers holding a
// choice, which counts from 1, pass it less one. A null record or a position outside the list
// changes nothing. The id is overwritten even when the album has none, so an old id never stays
// beside a new album, whereas a missing title keeps the old name.
void SelectAlbum(PhotoStoreRecord* record, AlbumInfo* albums, int index) {
    if (!record || index < 0) return;
    AlbumInfo* album = albums;
    for (int i = 0; album && i < index; ++i) album = album->next;
    if (!album) return;
    if (album->title) lstrcpynW(record->albumName, album->title, kAlbumText);
    lstrcpynW(record->albumId, album->id ? album->id : u"", kAlbumText);
}

// ---- The page of the services ------------------------------------------------------

StorePage::~StorePage() = default;

void StorePage::Fill() {
    // The rows are built once; a later call keeps them, with the login states they were made with.
    if (!m_items.empty()) return;
    NetPostBinding& b = GetNetPostBinding();
    // The table of services is asked for only once, and only if the module can be loaded. Without
    // it the page stays empty.
    if (!b.storeTable && LoadNetPostModule()) b.storeCount = b.EnumPhotoStores(&b.storeTable);
    const PhotoStoreList* list = b.storeList;
    for (int i = 0; b.storeTable && i < b.storeCount; ++i) {
        // The records stand in the same order as the service table. A service counts as logged in
        // when its record has an interface object; without a record list none does.
        const bool loggedIn = list && list->records && list->records[i].iface;
        WCHAR state[128];
        Text(loggedIn ? IDS_LOGGED_IN : IDS_NOT_LOGGED_IN, state, 128);
        // The row's command carries the service's position, which OnCommand gets back by
        // subtracting UPLOAD_FIRST_SERVICE. The service type goes along for the choice of the
        // icon.
        AddTextsItem(UPLOAD_FIRST_SERVICE + static_cast<UINT>(i), b.storeTable[i].name, state, kCommandRow, nullptr, 0,
                     static_cast<int>(b.storeTable[i].serviceType));
    }
    if (SettingsList* settings = GetList()) settings->ReloadPage(nullptr);
}

// The icons are squares stacked in one tall picture, indexed by service type, so the picture's
// width is also the height of each icon.
void StorePage::DrawItemIcon(Canvas* canvas, int index, const RECT* itemRect, LONG* textLeft) {
    NetPostBinding& b = GetNetPostBinding();
    if (!m_iconsLoaded && b.module) {
        // Set before the load, so a strip that cannot be loaded is not tried again at each row.
        // Without the module the flag stays clear and a later paint tries again.
        m_iconsLoaded = true;
        ImageLoadOptions options;
        ImageLoadOptions::Init(&options);
        options.flags = kIconLoadFlags;
        m_icons.LoadFromResource(IsHiResScreen() ? kIconStripHiRes : kIconStrip, u"PNG", b.module, &options);
    }
    ListItem* item = GetItem(index);
    const int width = m_icons.GetWidth();
    const int height = m_icons.GetHeight() < 0 ? -m_icons.GetHeight() : m_icons.GetHeight();
    if (!canvas || !itemRect || !item || width <= 0 || b.storeCount <= 0) return;
    // A service type beyond the strip has no icon (its square would lie outside the picture).
    const int type = item->userData;
    // A strip 32 wide and 320 high holds the types 0 to 9; type 10 would need 352 rows and is left
    // out.
    if (type < 0 || static_cast<INT64>(type + 1) * width > height) return;
    const int border = GetSystemMetrics(SM_CXBORDER);
    const POINT at{itemRect->left + 5 * border, itemRect->top + (itemRect->bottom - itemRect->top - width) / 2};
    const RECT square{0, type * width, width, (type + 1) * width};
    canvas->DrawBitmap(&at, m_icons.GetBitmap(), &square, 0, 0, 0);
    // Moves the start of the text behind the icon. Rows without an icon return earlier and keep
    // the caller's value.
    if (textLeft) *textLeft = at.x + width + 5 * border;
}

BOOL StorePage::OnCommand(WPARAM wParam, LPARAM) {
    const UINT id = LOWORD(wParam);
    NetPostBinding& b = GetNetPostBinding();
    // Commands outside the range of service rows are left to others.
    if (id < UPLOAD_FIRST_SERVICE || id >= UPLOAD_FIRST_SERVICE + static_cast<UINT>(b.storeCount)) return 0;
    PhotoStoreList* list = GetPhotoStoreList();
    PhotoStoreRecord* record = list ? GetPhotoStore(list, static_cast<int>(id - UPLOAD_FIRST_SERVICE)) : nullptr;
    if (!record) {
        // The page stays; a login that made the service object shows it as logged in next time.
        return 1;
    }
    // Writes through to the dialog, whose OK handler and ShowUploadDialog read the choice from
    // there.
    if (m_chosen) *m_chosen = record;
    // The page of an earlier choice is no longer shown: it goes now.
    m_settings.reset(new (std::nothrow) UploadSettingsPage(record));
    // The message passes a bare pointer while m_settings goes on owning the page, so the page must
    // stay alive as long as the dialog shows it.
    if (m_settings) SendMessageW(HostHandle(), WM_COMMAND, LISTDIALOG_OPEN_PAGE, reinterpret_cast<LPARAM>(m_settings.get()));
    return 1;
}

// ---- The settings page -------------------------------------------------------------

UploadSettingsPage::UploadSettingsPage(PhotoStoreRecord* record)
    : m_record(record), m_options(record ? &record->profile.options : nullptr) {
    // Without a record m_options is null as well, and Fill then adds no rows.
    if (!record) return;
    LoadSaveProfile(&record->profile, FALSE);
    m_albumChoice = 0;
    if (record->albumName[0]) {
        int k = 1;
        for (AlbumInfo* album = record->albums; album; album = album->next, ++k)
            if (album->title && _wcsicmp(album->title, record->albumName) == 0) {
                // Choices count from 1, since 0 stands for the default album. A stored name that
                // matches no title leaves the choice at 0.
                m_albumChoice = k;
                break;
            }
    }
}

UploadSettingsPage::UploadSettingsPage(ImageExportOptions* profile, ImageItem* item, MainBrowserWnd* browser,
                                       WCHAR* account)
    : m_options(profile), m_item(item), m_browser(browser), m_account(account) {}

// Writes the last choices back, because the list controls change only the index members m_quality
// and m_albumChoice. A choice of 0 or -1 leaves the record's album as it is.
UploadSettingsPage::~UploadSettingsPage() {
    ApplyQuality();
    if (m_record && m_record->albums && m_albumChoice >= 1) SelectAlbum(m_record, m_record->albums, m_albumChoice - 1);
}

// Turns a quality index into the stored percentage. While no valid index is set it is first
// derived from the present value: 80 gives index 1 and is stored as 75, and anything below 75
// becomes 60. Calling it again changes nothing.
void UploadSettingsPage::ApplyQuality() {
    if (!m_options) return;
    if (m_quality < 0 || m_quality > 2) {
        const int q = m_options->jpegQuality;
        m_quality = q >= 90 ? 0 : q >= 75 ? 1 : 2;
    }
    m_options->jpegQuality = kQualities[m_quality];
}

// Needs a record. A choice of -1 is passed over on purpose: the name was typed in and stands in
// the record already.
void UploadSettingsPage::ApplyAlbumChoice() {
    if (m_albumChoice >= 1) {
        SelectAlbum(m_record, m_record->albums, m_albumChoice - 1);
    } else if (m_albumChoice == 0) {
        m_record->albumName[0] = 0;
        m_record->albumId[0] = 0;
    }
}

// Builds the rows afresh each time, so that they show what a sub-page changed in the meantime.
void UploadSettingsPage::Fill() {
    ClearItems();
    // ClearItems took the row away, so the pointer to it must go too before UpdateCropText can use
    // it.
    m_cropItem = nullptr;
    if (!m_options) return;
    const DWORD serviceFlags = m_record && m_record->service ? m_record->service->flags : 0;
    if (m_record && (serviceFlags & kServiceHasAlbums)) {
        // Has to come before the rows are made, as the album row shows the name from the record.
        ApplyAlbumChoice();
        ListItem* album = nullptr;
        if (m_record->albums) {
            // The album page writes the user's pick straight into m_albumChoice and gets this page
            // as its parent, to which it passes the command for a new album.
            album = AddItem(IDS_SELECT_ALBUM, IDS_SELECT_ALBUM_HINT, kSubPageRow,
                            new (std::nothrow) AlbumChoicePage(m_record->albums, &m_albumChoice, serviceFlags, this), 0,
                            -1);
        } else if (serviceFlags & kServiceCreatesAlbums) {
            // With no albums to choose from, the row asks for a new name directly, provided that
            // the service can create one.
            album = AddItem(UPLOAD_NEW_ALBUM, IDS_NEW_ALBUM_HINT, kCommandRow, nullptr, 0, -1);
        }
        if (album && m_record->albumName[0]) {
            WCHAR format[64], text[160];
            swprintf(text, 160, Text(IDS_UPLOAD_TO, format, 64), m_record->albumName);
            album->SetText(text, 1, 1);
        }
    }
    const int resize = static_cast<int>(m_options->resizeMode);
    // The list edits resizeMode in place. A stored mode outside 0 to 8 gets no text, so the table
    // is not read past its end.
    ListItem* size = AddChoiceItem(IDS_RESIZE, kResizeTexts, nullptr, 9, reinterpret_cast<int*>(&m_options->resizeMode),
                                   0, resize >= 0 && resize < 9 ? kResizeTexts[resize] : 0, -1);
    (void)size;
    if (m_account) {
        // The page writes the chosen account into the buffer when it goes,
        // that is when this page is filled again on the way back.
        ListPage* accounts = CreateMailAccountPage(m_account);
        ListItem* account = AddItem(IDS_ACCOUNT, 0, kSubPageRow, accounts, 0, -1);
        // Without a row nobody has taken over the account page, so it is deleted here.
        if (account) account->SetText(MailAccountShown(m_account), 0, 1);
        else delete accounts;
    }
    if (m_item) {
        m_cropItem = AddItem(UPLOAD_CROP, IDS_CROP_HINT, kCommandRow, nullptr, 0, -1);
        UpdateCropText();
    }
    // Must run before the next row, because m_quality has to lie between 0 and 2 when it indexes
    // kQualitySeconds.
    ApplyQuality();
    AddChoiceItem(IDS_QUALITY, kQualityTexts, kQualitySeconds, 3, &m_quality, 0, kQualitySeconds[m_quality], -1);
    // The two check boxes each switch their own bit of the option flags directly.
    AddItem(1382, 1383, kCheckRow, &m_options->flags, kDescribe, -1);
    AddItem(1384, 1385, kCheckRow, &m_options->flags, kDescribeWithPosition, -1);
    if (SettingsList* list = GetList()) list->ReloadPage(nullptr);
}

void UploadSettingsPage::UpdateCropText() {
    if (!m_cropItem || !m_options) return;
    const RECT& crop = m_options->crop;
    // A right edge below 1 means that no crop is set. Otherwise a crop of left 10, top 20, right
    // 110 and bottom 220 reads "x=10 y=20 [100 x 200]" behind the label.
    if (crop.right >= 1) {
        WCHAR label[64], text[160];
        swprintf(text, 160, u"%s: x=%d y=%d [%d x %d]", Text(IDS_CROP, label, 64), crop.left, crop.top,
                 crop.right - crop.left, crop.bottom - crop.top);
        m_cropItem->SetText(text, 1, 1);
    } else {
        m_cropItem->SetText(nullptr, 1, 0);
        // Puts the row's text id back after its own text was removed.
        m_cropItem->primaryId = UPLOAD_CROP;
    }
}

BOOL UploadSettingsPage::OnCommand(WPARAM wParam, LPARAM) {
    const UINT id = LOWORD(wParam);
    if (id == UPLOAD_CROP && m_item && m_browser) {
        ItemCollection* items = m_browser->GetCollection();
        // The crop dialog works on a position in the collection, so the item is looked up anew. If
        // it is no longer there nothing opens, but the command still counts as handled.
        const int index = items ? items->IndexOf(m_item, 0, items->GetCount()) : -1;
        if (index >= 0) {
            RunClipPicture(m_browser, index, UPLOAD_CROP, m_options, nullptr);
            UpdateCropText();
            if (SettingsList* list = GetList()) list->ReloadPage(nullptr);
        }
        return 1;
    }
    if (id == UPLOAD_NEW_ALBUM && m_record) {
        WCHAR name[kAlbumText] = {};
        if (m_record->albumName[0]) lstrcpynW(name, m_record->albumName, kAlbumText);
        else MakeDefaultAlbumName(name, nullptr);
        // Returning 0 after a cancel tells AlbumChoicePage to stay open. The length passed leaves
        // room for the terminator.
        if (!EditTextPrompt(HostHandle(), name, kAlbumText - 1, UPLOAD_NEW_ALBUM, IDS_ALBUM_PROMPT)) return 0;
        lstrcpynW(m_record->albumName, name, kAlbumText);
        m_record->albumId[0] = 0;   // made by the upload
        // Keeps the typed name: with -1 neither ApplyAlbumChoice nor the destructor puts an album
        // of the list in its place.
        m_albumChoice = -1;
        // When the command came through the album page, this page is not the one shown and is not
        // refilled here.
        if (GetList() && GetList()->GetPage() == this) Fill();
        return 1;
    }
    return 0;
}

// ---- The page of the albums --------------------------------------------------------

void AlbumChoicePage::Fill() {
    if (!m_items.empty()) return;
    if (m_flags & kServiceCreatesAlbums) AddItem(UPLOAD_NEW_ALBUM, IDS_NEW_ALBUM_HINT, kCommandRow, nullptr, 0, -1);
    // The default album is offered only if the service can do without a named one.
    if (!(m_flags & kServiceNeedsAlbum)) AddItem(IDS_DEFAULT_ALBUM, IDS_DEFAULT_ALBUM_HINT, kRadioRow, m_choice, 0, -1);
    // Untitled albums get no row but are still counted, so k remains the position in the list that
    // SelectAlbum walks to.
    int k = 1;
    for (AlbumInfo* album = m_albums; album; album = album->next, ++k) {
        if (!album->title || !album->title[0]) continue;
        WCHAR title[256];
        lstrcpynW(title, album->title, 246);
        if (album->photoCount) {
            WCHAR count[16];
            swprintf(count, 16, u" (%d)", static_cast<int>(album->photoCount));
            wcscat(title, count);
        }
        // Choosing the row stores k in the settings page's m_albumChoice through the bound
        // pointer.
        ListItem* item = AddItem(UPLOAD_FIRST_ALBUM + static_cast<UINT>(k), 0, kRadioRow, m_choice,
                                 static_cast<DWORD>(k), -1);
        if (!item) continue;
        item->SetText(title, 1, 1);
        if (album->description && album->description[0]) item->SetText(album->description, 0, 1);
    }
    if (SettingsList* list = GetList()) list->ReloadPage(nullptr);
}

BOOL AlbumChoicePage::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The settings page asks for the name. Only if one was entered does this page close, and the
    // message is posted so that the page goes after this handler has returned.
    if (LOWORD(wParam) == UPLOAD_NEW_ALBUM && m_parent && m_parent->OnCommand(wParam, lParam))
        PostMessageW(HostHandle(), WM_COMMAND, LISTDIALOG_BACK, 0);
    return 0;
}

// ---- The dialog --------------------------------------------------------------------

UploadDialog::UploadDialog()
    : ListDialog("UploadDlg", IDS_UPLOAD_TITLE, IDS_UPLOAD_PATH, new (std::nothrow) StorePage(&m_chosen)), m_upload(true) {
    // The cast fits because the constructor itself made the first page as a StorePage. OnCommand
    // uses it to reach the settings page.
    m_storePage = static_cast<StorePage*>(GetFirstPage());
}

UploadDialog::UploadDialog(ImageExportOptions* profile, ImageItem* item, MainBrowserWnd* browser, WCHAR* account)
    : ListDialog("UploadDlg", IDS_SEND_TITLE, IDS_SEND_PATH,
                 new (std::nothrow) UploadSettingsPage(profile, item, browser, account)),
      m_upload(false) {}

UploadDialog::~UploadDialog() = default;

void UploadDialog::OnCreate(Element* parent) {
    ListDialog::OnCreate(parent);
    if (m_upload) ShowBackButton(1);
}

BOOL UploadDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Holds back OK when the service insists on an album and none is named. Everything else goes
    // to the base dialog.
    if (LOWORD(wParam) == IDOK && m_upload && m_chosen && m_chosen->service) {
        const DWORD flags = m_chosen->service->flags;
        if (!m_chosen->albumName[0] && !m_chosen->albumId[0] && (flags & kServiceHasAlbums) &&
            (flags & kServiceNeedsAlbum)) {
            // The settings page applies an album chosen on it when it goes: look at it now.
            if (UploadSettingsPage* page = m_storePage ? m_storePage->GetSettingsPage() : nullptr)
                if (page->GetAlbumChoice() >= 1) SelectAlbum(m_chosen, m_chosen->albums, page->GetAlbumChoice() - 1);
            // Tested again, since the choice on the settings page may just have filled the record.
            // A typed name passes without an id.
            if (!m_chosen->albumName[0] && !m_chosen->albumId[0]) {
                WCHAR text[256];
                ShowMessage(Text(IDS_NEEDS_ALBUM, text, 256), nullptr, MB_ICONHAND);
                // Returning without the base call keeps the dialog open, so the user can still
                // pick an album.
                return 1;
            }
        }
    }
    return ListDialog::OnCommand(wParam, lParam);
}

// Runs the dialog modally and returns true only for OK. Without an owner the host's active element
// is used; with no owner at all, or no layout for the dialog, it returns false.
bool RunListDialog(UploadDialog* dialog, Element* owner, UINT okStringId) {
    HostWindow* host = Framework().GetCurrentHostWindow();
    if (!owner && host) owner = host->GetActiveElement();
    if (!dialog || !owner || !dialog->GetLayoutNode()) return false;
    // The list dialog's table with this dialog's OK text.
    BindingEntry table[16] = {};
    const BindingEntry* source = ListDialog::BindingTable();
    // At most 15 of the 16 zeroed entries are filled, so an empty one always ends the table.
    for (int i = 0; i < 15 && source[i].type; ++i) {
        table[i] = source[i];
        table[i].nameHash = 0;
        // The change goes into the local copy, so the shared table keeps its own OK text for other
        // list dialogs.
        if (table[i].commandId == IDOK) table[i].stringId = okStringId;
    }
    return dialog->DoModal(owner, table, 1) == IDOK;
}

BOOL ShowUploadDialog(MainBrowserWnd* browser, ItemCollection* collection, DynArray* selection) {
    CheckNetPostUpdate(browser);
    // Declared before the dialog, so it covers both the choosing and the upload that follows.
    KeepAwakeGuard awake;
    awake.Acquire(KeepAwakeGuard::kKeepSystemAwake | KeepAwakeGuard::kBacklightAlwaysOn);
    UploadDialog dialog;
    BOOL uploaded = 0;
    // OK alone is not enough, as it can be pressed on the first page before a service was chosen.
    // The result tells that an upload was run, not how it ended.
    if (RunListDialog(&dialog, browser, IDS_UPLOAD) && dialog.GetChosenStore()) {
        RunUpload(dialog.GetChosenStore(), collection, selection);
        uploaded = 1;
    }
    return uploaded;
}

// The page writes into the caller's profile while it is open, so a false result does not mean that
// the profile is unchanged.
bool RunSendOptions(MainBrowserWnd* browser, ImageExportOptions* profile, ImageItem* item, WCHAR* account) {
    UploadDialog dialog(profile, item, browser, account);
    return RunListDialog(&dialog, browser, IDS_SEND);
}

BOOL RunSendOptionsDialog(MainBrowserWnd* browser, ImageExportOptions* profile, ImageItem* item, WCHAR* account) {
    return RunSendOptions(browser, profile, item, account) ? 1 : 0;
}
