// The upload dialog against loopback services through the real web-services
// library: the service page, the login on choosing, the settings page bound
// to the service's profile (album, size, quality shown = quality applied,
// comment and map-link bits), the album page, the album a service insists
// on, a typed new album, and the upload that follows the dialog.
#include <gtest/gtest.h>

#include <cstdlib>

#include "browser/EditTextDlg.h"
#include "browser/LoginDialog.h"
#include "browser/UploadDialog.h"
#include "browser/UploadLoop.h"
#include "browser/testing/ServiceSites.h"
#include "gui/EditElement.h"
#include "gui/ListControl.h"
#include "imaging/ImageExportOptions.h"
#include "library/FolderScanner.h"
#include "library/ImageItem.h"
#include "library/ItemCollection.h"

namespace {

int AcceptAll(void*, UINT, const WIN32_FIND_DATAW*) { return 1; }

class UploadDialogTest : public ServiceSitesDevice {
protected:
    void SetUp() override {
        ServiceSitesDevice::SetUp();
        sites.AddUser("ann", "secret");
        std::filesystem::create_directories(L("Photos"));
    }
    void TearDown() override {
        collection.Clear();
        ServiceSitesDevice::TearDown();
    }
    void Scan() {
        ASSERT_EQ(ScanFolder(&collection, 8, u"\\Photos", nullptr, AcceptAll, nullptr), 0u);
        collection.Sort(ItemCollection::kSortByName);
    }
    static int Find(ListPage* page, UINT id) {
        for (int i = 0; page && i < page->GetItemCount(); ++i)
            if (page->GetItem(i)->primaryId == id) return i;
        return -1;
    }
    static std::u16string Primary(ListPage* page, int row) {
        ListItem* item = page ? page->GetItem(row) : nullptr;
        return item && item->primaryText ? item->primaryText : u"";
    }
    static std::u16string Secondary(ListPage* page, int row) {
        ListItem* item = page ? page->GetItem(row) : nullptr;
        if (!item) return u"";
        if (item->secondaryText) return item->secondaryText;
        return item->secondaryId ? Text(item->secondaryId) : u"";
    }
    // Taps the row of the current page as the list would.
    static void Activate(UploadDialog* dialog, int row) {
        ListNotification n{};
        n.code = LIST_ACTIVATE;
        n.item = row;
        dialog->OnNotify(6, reinterpret_cast<LPARAM>(&n), LISTDIALOG_LIST_ID);
    }
    // A login dialog on the way: the right credentials.
    static bool AnswerLogin(Element* active) {
        auto* login = dynamic_cast<LoginDialog*>(active);
        if (!login) return false;
        if (login->GetLoginPane()->IsVisible()) {
            login->GetUserField()->SetText(u"ann", 0);
            login->GetPasswordField()->SetText(u"secret", 0);
            PostMessageW(login->GetHost()->GetHandle(), WM_COMMAND, IDOK, 0);
        }
        return true;
    }
    PhotoStoreRecord* Prepared(const char16_t* name) {
        if (!LoadNetPostModule()) return nullptr;
        NetPostBinding& b = GetNetPostBinding();
        if (!b.storeTable) b.storeCount = b.EnumPhotoStores(&b.storeTable);
        return PreparePhotoStore(GetPhotoStoreList(), IndexOf(name));
    }

    ItemCollection collection;
};

TEST_F(UploadDialogTest, TheUploadCommandLogsInTakesTheAlbumTheServiceNeedsAndUploads) {
    MakeJpeg(u"\\Photos\\a.jpg", 64, 48);
    MakeJpeg(u"\\Photos\\b.jpg", 48, 64);
    Scan();
    enum { kServices, kSettings, kAlbums, kChosen, kDone } state = kServices;
    std::u16string serviceState, albumRow;
    int fotki = -1, rows = 0;
    const BOOL uploaded = Scripted(
        [&](int, Element* active) {
            if (AnswerLogin(active)) return;
            auto* dialog = dynamic_cast<UploadDialog*>(active);
            if (!dialog) return;
            ListPage* page = dialog->GetCurrentPage();
            if (state == kServices) {
                fotki = IndexOf(u"Fotki");
                rows = page->GetItemCount();
                serviceState = Secondary(page, fotki);
                // The rows' icons come from the library: a strip of one square per service type.
                RECT row{0, 0, 240, 40};
                LONG textLeft = 0;
                auto* services = dynamic_cast<StorePage*>(page);
                ASSERT_NE(services, nullptr);
                services->DrawItemIcon(nullptr, fotki, &row, &textLeft);
                const int width = services->GetIcons().GetWidth();
                EXPECT_TRUE(width == 25 || width == 50) << width;
                EXPECT_EQ(std::abs(services->GetIcons().GetHeight()), 8 * width);
                state = kSettings;
                PostMessageW(Window(), WM_COMMAND, UPLOAD_FIRST_SERVICE + fotki, 0);
            } else if (state == kSettings && dynamic_cast<UploadSettingsPage*>(page)) {
                // The service takes pictures only into one of its albums: Upload is refused.
                EXPECT_EQ(m_boxes.size(), 0u);
                dialog->OnCommand(IDOK, 0);
                ASSERT_EQ(m_boxes.size(), 1u);
                EXPECT_EQ(m_boxes[0].text, Text(1662));
                const int album = Find(page, 1416);
                ASSERT_GE(album, 0);
                state = kAlbums;
                Activate(dialog, album);
            } else if (state == kAlbums && dynamic_cast<AlbumChoicePage*>(page)) {
                // Creating is offered, no default album (the service wants one), then the albums.
                ASSERT_EQ(page->GetItemCount(), 3);
                EXPECT_EQ(page->GetItem(0)->primaryId, UPLOAD_NEW_ALBUM);
                EXPECT_EQ(Primary(page, 1), u"Trips");
                EXPECT_EQ(Primary(page, 2), u"Family");
                state = kChosen;
                Activate(dialog, 2);   // closes the page
            } else if (state == kChosen && dynamic_cast<UploadSettingsPage*>(page)) {
                albumRow = Primary(page, Find(page, 1416));
                state = kDone;
                PostMessageW(Window(), WM_COMMAND, IDOK, 0);
            }
        },
        [&] { return ShowUploadDialog(&frame->GetBrowser(), &collection, nullptr); });
    EXPECT_TRUE(uploaded);
    EXPECT_EQ(state, kDone);
    EXPECT_EQ(rows, GetNetPostBinding().storeCount);
    EXPECT_EQ(serviceState, Text(1579));
    EXPECT_EQ(albumRow, u"Upload to \"Family\"");
    const auto uploads = sites.Uploads();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].album, "302");
    EXPECT_EQ(uploads[0].fileName, "a.jpg");
    EXPECT_EQ(uploads[1].album, "302");
    EXPECT_EQ(m_boxes.size(), 1u);

    // The next time the service page says it is logged in; Cancel uploads nothing.
    std::u16string again;
    const BOOL second = Scripted(
        [&](int, Element* active) {
            auto* dialog = dynamic_cast<UploadDialog*>(active);
            if (!dialog) return;
            again = Secondary(dialog->GetCurrentPage(), fotki);
            PostMessageW(Window(), WM_COMMAND, IDCANCEL, 0);
        },
        [&] { return ShowUploadDialog(&frame->GetBrowser(), &collection, nullptr); });
    EXPECT_FALSE(second);
    EXPECT_EQ(again, Text(1578));
    EXPECT_EQ(sites.Uploads().size(), 2u);
}

TEST_F(UploadDialogTest, TheQualityShownIsTheQualityAppliedAndTheRowsFollowTheService) {
    PhotoStoreRecord* record = Prepared(u"Fotki");
    ASSERT_NE(record, nullptr);
    ImageExportOptions& options = record->profile.options;
    // A profile with quality 0 (the saver would use 95) shows "Low" and sends 60.
    options.jpegQuality = 0;
    {
        UploadSettingsPage page(record);
        options.jpegQuality = 0;   // after the profile was loaded
        page.Fill();
        const int quality = Find(&page, 1585);
        ASSERT_GE(quality, 0);
        EXPECT_EQ(Secondary(&page, quality), Text(1588));
        EXPECT_EQ(options.jpegQuality, 60);
        // "Highest" chosen on its page: applied when the page is shown again, and when it goes.
        ListItem* row = page.GetItem(quality);
        auto* choices = static_cast<ListPage*>(row->value);
        choices->Fill();
        *static_cast<int*>(choices->GetItem(0)->value) = 0;
        page.Fill();
        EXPECT_EQ(options.jpegQuality, 90);
        EXPECT_EQ(Secondary(&page, Find(&page, 1585)), Text(1586));
        choices = static_cast<ListPage*>(page.GetItem(Find(&page, 1585))->value);
        choices->Fill();
        *static_cast<int*>(choices->GetItem(1)->value) = 1;   // "Normal", the page left at once
    }
    EXPECT_EQ(options.jpegQuality, 75);

    // The album row by the service's flags: a list, only creating, or none.
    AlbumInfo trips{const_cast<WCHAR*>(u"301"), nullptr, const_cast<WCHAR*>(u"Trips"), nullptr, nullptr, 12, nullptr};
    AlbumInfo empty{const_cast<WCHAR*>(u"300"), nullptr, const_cast<WCHAR*>(u"Empty"),
                    const_cast<WCHAR*>(u"Nothing yet"), nullptr, 0, &trips};
    PhotoStoreInfo service = *record->service;
    record->service = &service;
    struct Row {
        DWORD flags;
        AlbumInfo* albums;
        UINT albumRow;   // 0: none
    };
    const Row rows[] = {{0x16, &empty, 1416}, {0x16, nullptr, 1253}, {0x12, nullptr, 0}, {0x04, &empty, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.flags);
        service.flags = r.flags;
        record->albums = r.albums;
        UploadSettingsPage page(record);
        page.Fill();
        const int album = r.albumRow ? Find(&page, r.albumRow) : -1;
        if (r.albumRow) {
            EXPECT_EQ(album, 0);
        } else {
            EXPECT_LT(Find(&page, 1416), 0);
            EXPECT_LT(Find(&page, 1253), 0);
        }
        EXPECT_GE(Find(&page, 1380), 0);
        EXPECT_GE(Find(&page, 1382), 0);
        EXPECT_GE(Find(&page, 1384), 0);
        EXPECT_LT(Find(&page, UPLOAD_CROP), 0);   // no picture of its own
    }
    // The album page: counts beside the titles that have them, descriptions
    // as second texts, the default album where the service has one.
    int choice = 0;
    AlbumChoicePage albums(&empty, &choice, 0x02, nullptr);
    albums.Fill();
    ASSERT_EQ(albums.GetItemCount(), 3);
    EXPECT_EQ(albums.GetItem(0)->primaryId, 1663u);
    EXPECT_TRUE(albums.GetItem(0)->flags & ITEM_CHECKED);
    EXPECT_EQ(Primary(&albums, 1), u"Empty");
    EXPECT_EQ(Secondary(&albums, 1), u"Nothing yet");
    EXPECT_EQ(Primary(&albums, 2), u"Trips (12)");
    record->albums = nullptr;
    record->service = &GetNetPostBinding().storeTable[IndexOf(u"Fotki")];
}

TEST_F(UploadDialogTest, ATypedAlbumNameIsCreatedByTheUpload) {
    MakeJpeg(u"\\Photos\\a.jpg", 64, 48);
    Scan();
    PhotoStoreRecord* record = Prepared(u"Fotki");
    ASSERT_NE(record, nullptr);
    wcscpy(record->albumId, u"301");
    UploadSettingsPage page(record);
    page.Fill();
    // The name prompt answers "Sea": a new album, no id yet.
    const BOOL typed = Scripted(
        [&](int, Element* active) {
            auto* prompt = dynamic_cast<EditTextDlg*>(active);
            if (!prompt) return;
            prompt->GetEdit()->SetText(u"Sea", 0);
            PostMessageW(Window(), WM_COMMAND, IDOK, 0);
        },
        [&] { return page.OnCommand(UPLOAD_NEW_ALBUM, 0); });
    EXPECT_TRUE(typed);
    EXPECT_EQ(page.GetAlbumChoice(), -1);
    EXPECT_EQ(std::u16string(record->albumName), u"Sea");
    EXPECT_EQ(record->albumId[0], 0);
    // The upload logs in first (the test's choice of a service did not), then creates the album.
    const int sent = Scripted([&](int, Element* active) { AnswerLogin(active); },
                              [&] {
                                  PhotoStoreRecord* chosen = GetPhotoStore(GetPhotoStoreList(), IndexOf(u"Fotki"));
                                  return chosen == record ? RunUpload(record, &collection, nullptr) : -1;
                              });
    EXPECT_EQ(sent, 1);
    const auto uploads = sites.Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].album, "402");   // the two albums the site had, then the new one
    EXPECT_EQ(std::u16string(record->albumId), u"402");
}

}  // namespace
