#pragma once
// The upload dialog: a page of the web services (logged in or not), a page
// of the chosen service's upload settings (album, size, quality, comments
// and map links) bound to its profile, and a page of its albums. Started on
// its settings page it is the send options dialog of e-mail and MMS.
#include <memory>

#include "browser/NetPostBinding.h"
#include "gui/ListDialog.h"
#include "gui/SettingsList.h"
#include "imaging/ImageSurface.h"

struct DynArray;
class ImageItem;
class ItemCollection;
class MainBrowserWnd;
class UploadSettingsPage;
struct ImageExportOptions;

// Commands of the pages.
constexpr UINT UPLOAD_FIRST_SERVICE = 1621;
constexpr UINT UPLOAD_NEW_ALBUM = 1253;
constexpr UINT UPLOAD_CROP = 1531;
constexpr UINT UPLOAD_FIRST_ALBUM = 1000;

// The services of the library, one item each.
class StorePage : public ListPage {
public:
    explicit StorePage(PhotoStoreRecord** chosen) : m_chosen(chosen) {}
    ~StorePage() override;
    void Fill() override;
    void DrawItemIcon(Canvas* canvas, int item, const RECT* itemRect, LONG* textLeft) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    UploadSettingsPage* GetSettingsPage() const { return m_settings.get(); }
    // The services' icon strip, loaded from the library on the first drawing.
    const ImageSurface& GetIcons() const { return m_icons; }

private:
    PhotoStoreRecord** m_chosen;
    ImageSurface m_icons;
    bool m_iconsLoaded = false;
    std::unique_ptr<UploadSettingsPage> m_settings;   // the chosen service's page
};

class UploadSettingsPage : public ListPage {
public:
    // For a service's record (its profile and albums).
    explicit UploadSettingsPage(PhotoStoreRecord* record);
    // For sending: the profile, the one picture (or null) with its browser,
    // and the e-mail account buffer (or null).
    UploadSettingsPage(ImageExportOptions* profile, ImageItem* item, MainBrowserWnd* browser, WCHAR* account);
    ~UploadSettingsPage() override;
    void Fill() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void UpdateCropText();

    int GetQualityIndex() const { return m_quality; }
    int GetAlbumChoice() const { return m_albumChoice; }
    PhotoStoreRecord* GetRecord() const { return m_record; }

private:
    // The chosen quality into the options (derived from them first when
    // none was chosen yet), so that what the page shows is what is sent.
    void ApplyQuality();
    void ApplyAlbumChoice();

    PhotoStoreRecord* m_record = nullptr;
    ImageExportOptions* m_options = nullptr;
    ImageItem* m_item = nullptr;
    MainBrowserWnd* m_browser = nullptr;
    int m_quality = -1;
    WCHAR* m_account = nullptr;
    int m_albumChoice = 0;
    ListItem* m_cropItem = nullptr;
};

class AlbumChoicePage : public ListPage {
public:
    AlbumChoicePage(AlbumInfo* albums, int* choice, DWORD serviceFlags, UploadSettingsPage* parent)
        : m_albums(albums), m_choice(choice), m_flags(serviceFlags), m_parent(parent) {}
    void Fill() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    AlbumInfo* m_albums;
    int* m_choice;
    DWORD m_flags;
    UploadSettingsPage* m_parent;
};

class UploadDialog : public ListDialog {
public:
    // The upload variant, on the page of the services.
    UploadDialog();
    // The send options variant, on the settings page.
    UploadDialog(ImageExportOptions* profile, ImageItem* item, MainBrowserWnd* browser, WCHAR* account);
    ~UploadDialog() override;

    void OnCreate(Element* parent) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    PhotoStoreRecord* GetChosenStore() const { return m_chosen; }
    StorePage* GetStorePage() const { return m_storePage; }

private:
    bool m_upload;
    StorePage* m_storePage = nullptr;   // the first page of the upload variant (owned by the list dialog)
    PhotoStoreRecord* m_chosen = nullptr;
};

// Runs the dialog modally over owner (null: the current host's active
// element) with the OK button's text; true when it ended with OK.
bool RunListDialog(UploadDialog* dialog, Element* owner, UINT okStringId);
// The index-th album of the list becomes the record's album (title and id,
// at most 63 characters each); nothing beyond the list.
void SelectAlbum(PhotoStoreRecord* record, AlbumInfo* albums, int index);
// The upload command: the update check, the dialog, and the upload of the
// selection (every picture when null) to the chosen service, with the
// device kept awake throughout. True after an upload.
BOOL ShowUploadDialog(MainBrowserWnd* browser, ItemCollection* collection, DynArray* selection);
// The send options of e-mail and MMS; true when confirmed.
bool RunSendOptions(MainBrowserWnd* browser, ImageExportOptions* profile, ImageItem* item, WCHAR* account);
