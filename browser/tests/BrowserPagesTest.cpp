// The browser's pages on a headless host with the default skin as built: the
// home page, folders whose thumbnails fill in, "Back" with the selection
// restored, going up, start paths (also stale ones), view modes, sorting and
// the favourites page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "browser/CommandEntries.h"
#include "browser/RecentFileList.h"
#include "browser/testing/BrowserPageDevice.h"
#include "platform/camera.h"
#include "platform/rect.h"
#include "platform/registry.h"
#include "platform/wstring.h"

namespace {

class BrowserPages : public BrowserPageDevice {
protected:
    void SetUp() override {
        BrowserPageDevice::SetUp();
        // \Pics: a subfolder and three pictures of known colours.
        MakeFolder("Pics/Sub");
        MakeJpeg(u"\\Pics\\red.jpg", 64, 48, 0xE02020);
        MakeJpeg(u"\\Pics\\green.jpg", 64, 48, 0x20C020);
        MakeJpeg(u"\\Pics\\blue.jpg", 48, 64, 0x2020E0);
        MakeJpeg(u"\\Pics\\Sub\\inner.jpg", 32, 32, 0x808080);
    }
    void MakeBrowserWith(DWORD openBrowser) {
        MakeBrowser();
        browser->GetSettings().browser.OpenBrowser = openBrowser;
    }
};

TEST_F(BrowserPages, HomePageListsTheFiveLocationsWithItsTabs) {
    MakeBrowserWith(1);
    ASSERT_TRUE(browser->OpenStartPath(u""));
    EXPECT_EQ(browser->GetPageKind(), kPageHome);
    EXPECT_EQ(List()->GetItemCount(), 5);
    EXPECT_EQ(PathLabel(), u"Home");
    // The home page ignores the view mode: always its own template.
    EXPECT_EQ(List()->GetViewModeIndex(), ThumbListView::kModeDetails);
    EXPECT_TRUE(List()->SetViewMode(ThumbListView::kModeIcons, 0));
    EXPECT_EQ(List()->GetViewModeIndex(), ThumbListView::kModeDetails);
    TabBar* tabs = browser->GetTabBar();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->GetTabCount(), 2);   // the test device has no camera
    EXPECT_EQ(tabs->GetTab(0)->commandId, 1411u);
    EXPECT_EQ(tabs->GetTab(1)->commandId, 1412u);
    // Start from the home page: nothing to go back to.
    EXPECT_EQ(browser->GetHistoryCount(), 0);
    EXPECT_EQ(List()->GetLocationKindOfRow(3), 3);
}

TEST_F(BrowserPages, FolderShowsItsPicturesAndBackRestoresTheSelection) {
    MakeBrowserWith(1);
    browser->OpenStartPath(u"");
    ASSERT_EQ(browser->Navigate(kPageFolder, u"\\Pics", TRUE, nullptr), 1);
    EXPECT_EQ(browser->GetPageKind(), kPageFolder);
    EXPECT_EQ(PathLabel(), u"\\Pics");
    ASSERT_EQ(List()->GetItemCount(), 4);   // Sub and three pictures
    ASSERT_TRUE(AllThumbnailsLoaded());
    for (const WCHAR* name : {u"red.jpg", u"green.jpg", u"blue.jpg"}) {
        const int row = Row(name);
        ASSERT_GE(row, 0);
        SIZE size{};
        Items()->GetItem(row)->GetThumbnailSize(&size);
        EXPECT_GT(size.cx, 0) << row;
    }
    // The loader's "new thumbnails" messages paint the visible rows and mark them painted.
    Pump();
    for (int i = 0; i < Items()->GetCount(); ++i) {
        ImageSurface* thumbnail = Items()->LockThumbnail(i);
        ASSERT_NE(thumbnail, nullptr);
        if (thumbnail->HasBitmap()) {
            EXPECT_EQ(thumbnail->GetFlags() & MainBrowserWnd::kThumbMarks, MainBrowserWnd::kThumbPainted) << i;
        }
        Items()->GetItem(i)->UnlockSurface(thumbnail);
    }
    // Other pages get the tab bar with Home, Back, Actions and Menu.
    TabBar* tabs = browser->GetTabBar();
    ASSERT_EQ(tabs->GetTabCount(), 4);
    EXPECT_EQ(tabs->GetTab(0)->commandId, 1104u);
    EXPECT_EQ(tabs->GetTab(1)->commandId, 1118u);

    const int sub = Row(u"Sub");
    ASSERT_GE(sub, 0);
    List()->SelectRange(sub, -1, 0);
    Tap(sub);
    EXPECT_EQ(PathLabel(), u"\\Pics\\Sub");
    EXPECT_EQ(List()->GetItemCount(), 1);
    EXPECT_EQ(browser->GetHistoryCount(), 2);   // home, then \Pics
    browser->GoBack();
    EXPECT_EQ(PathLabel(), u"\\Pics");
    EXPECT_EQ(List()->GetSelectionFirst(), Row(u"Sub"));
    browser->GoBack();
    EXPECT_EQ(browser->GetPageKind(), kPageHome);
}

TEST_F(BrowserPages, GoingUpSelectsTheFolderLeft) {
    MakeBrowserWith(1);
    browser->Navigate(kPageFolder, u"\\Pics\\Sub", FALSE, nullptr);
    ASSERT_EQ(browser->GetHistoryCount(), 0);
    // Back without history opens the folder above, with the folder left selected.
    browser->GoBack();
    EXPECT_EQ(PathLabel(), u"\\Pics");
    ASSERT_GE(Row(u"Sub"), 0);
    EXPECT_EQ(List()->GetSelectionFirst(), Row(u"Sub"));
    // On the device root Back does nothing.
    browser->Navigate(kPageDeviceRoot, u"\\", FALSE, nullptr);
    EXPECT_EQ(browser->GoBack(), 0);
    EXPECT_EQ(browser->GetPageKind(), kPageDeviceRoot);
}

TEST_F(BrowserPages, StartPaths) {
    struct Case {
        const WCHAR* path;
        int kind;
        const char16_t* title;
        int history;   // records after the start (the home page to go back to)
    };
    const Case cases[] = {
        {u"\\Pics", kPageFolder, u"\\Pics", 1},
        {u"\\Pics\\red.jpg", kPageFolder, u"\\Pics", 1},
        // Gone: the nearest existing folder opens, never a blank page.
        {u"\\Pics\\Gone\\Deeper", kPageFolder, u"\\Pics", 1},
        {u"\\Pics\\Gone\\x.jpg", kPageFolder, u"\\Pics", 1},
        {u"\\Nowhere\\x.jpg", kPageFolder, u"\\", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
        MakeBrowserWith(1);
        ASSERT_TRUE(browser->OpenStartPath(c.path));
        EXPECT_EQ(browser->GetPageKind(), c.kind);
        EXPECT_EQ(PathLabel(), c.title);
        EXPECT_EQ(browser->GetHistoryCount(), c.history);
        ASSERT_NE(browser->GetHistoryRecord(0), nullptr);
        EXPECT_EQ(browser->GetHistoryRecord(0)->kind, kPageHome);
        browser->GetLoader()->Cancel(TRUE, TRUE);
        DestroyWindow(window);
        delete browser;
        browser = nullptr;
        host->browser = nullptr;
        delete host;
        host = new BrowserTestHost;
        window = CreateWindowExW(0, u"BrowserTestHost", u"", WS_VISIBLE, 0, 0, ScreenWidth(), ScreenHeight(), nullptr,
                                 nullptr, nullptr, host);
    }
}

TEST_F(BrowserPages, LastOpenedFolderThatIsGoneOpensItsParent) {
    MakeBrowserWith(0);
    lstrcpyW(browser->GetSettings().browser.lastFolder, u"\\Pics\\Removed");
    browser->OpenStartPath(u"");
    EXPECT_EQ(browser->GetPageKind(), kPageFolder);
    EXPECT_EQ(PathLabel(), u"\\Pics");
    // "*E" (Browse) as last page: the home page.
    lstrcpyW(browser->GetSettings().browser.lastFolder, u"*E");
    browser->ClearHistory();
    browser->OpenStartPath(u"");
    EXPECT_EQ(browser->GetPageKind(), kPageHome);
}

TEST_F(BrowserPages, HistoryEntryOfARemovedFolderOpensTheNearestFolder) {
    MakeBrowserWith(1);
    browser->Navigate(kPageFolder, u"\\Pics\\Sub", FALSE, nullptr);
    browser->Navigate(kPageFolder, u"\\Pics", TRUE, nullptr);
    // The loader writes the sub-folder's preview cache into it: let it finish first.
    ASSERT_TRUE(AllThumbnailsLoaded());
    std::filesystem::remove_all(root + "/Pics/Sub");
    browser->GoBack();
    EXPECT_EQ(browser->GetPageKind(), kPageFolder);
    EXPECT_EQ(PathLabel(), u"\\Pics");
    EXPECT_EQ(List()->GetItemCount(), 3);
}

TEST_F(BrowserPages, ViewModesChangeTheCells) {
    MakeBrowserWith(1);
    browser->Navigate(kPageFolder, u"\\Pics", FALSE, nullptr);
    const int b = GetSystemMetrics(SM_CXBORDER);
    ASSERT_TRUE(List()->SetViewMode(ThumbListView::kModeIcons, 1));
    const SIZE icons = List()->GetItemSize();
    EXPECT_GT(List()->GetItemsPerRow(), 1);
    SIZE cell{};
    List()->GetThumbCellSize(&cell);
    EXPECT_GT(cell.cx, 0);
    ASSERT_TRUE(List()->SetViewMode(ThumbListView::kModeIconsNames, 1));
    EXPECT_EQ(List()->GetItemSize().cy, icons.cy + 13 * b);
    ASSERT_TRUE(List()->SetViewMode(ThumbListView::kModeIconsDetails, 1));
    EXPECT_EQ(List()->GetItemSize().cy, icons.cy + 26 * b);
    ASSERT_TRUE(List()->SetViewMode(ThumbListView::kModeDetails, 1));
    EXPECT_EQ(List()->GetItemsPerRow(), 1);
    // The thumbnail cell is the icons' picture part, whatever the mode now.
    SIZE again{};
    List()->GetThumbCellSize(&again);
    EXPECT_EQ(again.cx, cell.cx);
    EXPECT_TRUE(browser->IsIconViewRequest(&cell));
}

TEST_F(BrowserPages, FolderRowsOfTheDetailsViewKeepAPictureBoxBesideTheirText) {
    MakeBrowserWith(1);
    browser->Navigate(kPageFolder, u"\\Pics", FALSE, nullptr);
    ASSERT_TRUE(List()->SetViewMode(ThumbListView::kModeDetails, 1));
    const int b = GetSystemMetrics(SM_CXBORDER);
    const int folder = Row(u"Sub"), picture = Row(u"red.jpg");
    ASSERT_GE(folder, 0);
    ASSERT_GE(picture, 0);
    RECT cell{}, box{}, text{}, pictureBox{}, listBox{};
    ASSERT_TRUE(List()->GetItemRect(folder, &cell, ListControl::kWhole));
    ASSERT_TRUE(List()->GetItemRect(folder, &box, ListControl::kPicture));
    ASSERT_TRUE(List()->GetItemRect(folder, &text, ListControl::kText));
    // The box: 80 borders wide, the whole row high, at the right end of the text.
    EXPECT_EQ(box.right - box.left, 80 * b);
    EXPECT_EQ(box.top, cell.top);
    EXPECT_EQ(box.bottom, cell.bottom);
    EXPECT_GT(box.left, cell.left);
    // The text runs from 5 borders in up to the box.
    EXPECT_EQ(text.left, cell.left + 5 * b);
    EXPECT_EQ(text.right, box.left);
    // A picture row keeps the template's parts.
    ASSERT_TRUE(List()->GetItemRect(picture, &pictureBox, ListControl::kPicture));
    ASSERT_TRUE(List()->ListControl::GetItemRect(picture, &listBox, ListControl::kPicture));
    EXPECT_TRUE(EqualRect(&pictureBox, &listBox));
    // In the icons view folders are cells like the others.
    ASSERT_TRUE(List()->SetViewMode(ThumbListView::kModeIcons, 1));
    ASSERT_TRUE(List()->GetItemRect(folder, &box, ListControl::kPicture));
    ASSERT_TRUE(List()->ListControl::GetItemRect(folder, &listBox, ListControl::kPicture));
    EXPECT_TRUE(EqualRect(&box, &listBox));
}

TEST_F(BrowserPages, OnlyTheHomeAndFavoritesPagesCarryTheLocationPageFlag) {
    MakeBrowserWith(1);
    ASSERT_TRUE(browser->OpenStartPath(u""));
    ASSERT_EQ(browser->GetPageKind(), kPageHome);
    EXPECT_NE(List()->GetViewFlags() & ThumbListView::kLocationPage, 0u);
    browser->Navigate(kPageFolder, u"\\Pics", FALSE, nullptr);
    EXPECT_EQ(List()->GetViewFlags() & ThumbListView::kLocationPage, 0u);
}

TEST_F(BrowserPages, SortingKeepsTheCurrentPicture) {
    MakeBrowserWith(1);
    browser->Navigate(kPageFolder, u"\\Pics", FALSE, nullptr);
    browser->SortItems(ItemCollection::kSortByName, 0);
    // Folders first, then the pictures by name.
    EXPECT_EQ(Row(u"Sub"), 0);
    EXPECT_EQ(Row(u"blue.jpg"), 1);
    EXPECT_EQ(Row(u"red.jpg"), 3);
    browser->SetCurrentIndex(Row(u"red.jpg"));
    browser->SortItems(ItemCollection::kSortByName | ItemCollection::kSortDescending, 0);
    EXPECT_EQ(Row(u"red.jpg"), 1);
    EXPECT_EQ(browser->GetCurrentIndex(), Row(u"red.jpg"));
    EXPECT_EQ(browser->GetIndexKind(), ListIndexSource::kNames | ListIndexSource::kDescending);
}

TEST_F(BrowserPages, FavoritesPageListsTheFavouritesThatExist) {
    MakeFolder("Card");   // a card's top folder that is there
    MakeBrowserWith(1);
    RecentFileList* favourites = browser->GetFavoritesList();
    ASSERT_NE(favourites, nullptr);
    favourites->Add(u"\\Missing Card\\Photos", FALSE);   // card not inserted: stays
    favourites->Add(u"\\Card\\Gone", FALSE);             // card there, folder gone: removed
    favourites->Add(u"\\Pics", FALSE);
    browser->Navigate(kPageFavorites, nullptr, FALSE, nullptr);
    EXPECT_EQ(PathLabel(), u"Favorites");
    ASSERT_EQ(List()->GetItemCount(), 1);
    WCHAR path[MAX_PATH];
    EXPECT_TRUE(Items()->GetItem(0)->GetProperty(ImageItem::kPropertyPath, path, 0));
    EXPECT_EQ(std::u16string(path), u"\\Pics");
    StringList stored;
    favourites->Load(&stored, FALSE);
    ASSERT_EQ(stored.GetCount(), 2);
    EXPECT_EQ(std::u16string(stored.GetString(1)), u"\\Missing Card\\Photos");
    // A folder tapped on the Favorites page opens as a favourite folder.
    Tap(0);
    EXPECT_EQ(browser->GetPageKind(), kPageFavoriteFolder);
    EXPECT_EQ(PathLabel(), u"\\Pics");
}

}  // namespace

namespace {

// The pages as they look: thumbnails drawn in their cells, a broken picture
// marked, the selection framed; screens saved for a look at both sizes.
class BrowserScreens : public BrowserPages, public ::testing::WithParamInterface<int> {
protected:
    int ScreenWidth() const override { return GetParam(); }
    int ScreenHeight() const override { return GetParam() * 4 / 3; }
};

TEST_P(BrowserScreens, ThumbnailsFillTheirCells) {
    WriteBytes("Pics/broken.jpg", "not a picture at all");
    MakeBrowserWith(1);
    const std::string size = std::to_string(ScreenWidth());
    browser->OpenStartPath(u"");
    SaveScreen("home-" + size);
    browser->Navigate(kPageFolder, u"\\Pics", TRUE, nullptr);
    List()->SetViewMode(ThumbListView::kModeIcons, 1);
    browser->SortItems(ItemCollection::kSortByName, 1);
    ASSERT_TRUE(AllThumbnailsLoaded());
    browser->PaintNewThumbnails(1);
    List()->SelectRange(Row(u"green.jpg"), -1, 0);
    SaveScreen("folder-icons-" + size);
    // The centre of each thumbnail's picture part shows the picture's colour.
    const struct {
        const WCHAR* name;
        COLORREF colour;
    } pictures[] = {{u"red.jpg", RGB(0xE0, 0x20, 0x20)}, {u"green.jpg", RGB(0x20, 0xC0, 0x20)}, {u"blue.jpg", RGB(0x20, 0x20, 0xE0)}};
    for (const auto& p : pictures) {
        RECT cell;
        ASSERT_TRUE(List()->GetPictureRect(Row(p.name), &cell));
        const COLORREF c = ScreenPixel((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
        EXPECT_NEAR(GetRValue(c), GetRValue(p.colour), 24);
        EXPECT_NEAR(GetGValue(c), GetGValue(p.colour), 24);
        EXPECT_NEAR(GetBValue(c), GetBValue(p.colour), 24);
    }
    // The broken picture keeps its error state and gets no thumbnail.
    ImageItem* broken = Items()->GetItem(Row(u"broken.jpg"));
    ASSERT_NE(broken, nullptr);
    EXPECT_NE(broken->m_state, 0u);
    EXPECT_FALSE(broken->HasThumbnailPixels());
    List()->SetViewMode(ThumbListView::kModeIconsDetails, 1);
    SaveScreen("folder-icons-details-" + size);
    List()->SetViewMode(ThumbListView::kModeDetails, 1);
    SaveScreen("folder-details-" + size);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BrowserScreens, ::testing::Values(240, 480));

}  // namespace

namespace {

using FirstRun = BrowserScreens;

// The default album of the screen's size takes the final name; the other size's is deleted.
TEST_P(FirstRun, PlacesTheDefaultAlbumOfTheScreenSize) {
    MakeFolder("My Documents/My Albums");
    WriteBytes("My Documents/My Albums/Default.qvga.zab", "small");
    WriteBytes("My Documents/My Albums/Default.vga.zab", "large");
    browser = new MainBrowserWnd;
    host->browser = browser;
    browser->GetSettings().browser.firstRun = 1;
    ASSERT_TRUE(browser->AttachLayoutToHost(host));
    const std::string albums = root + "/My Documents/My Albums/";
    EXPECT_FALSE(std::filesystem::exists(albums + "Default.qvga.zab"));
    EXPECT_FALSE(std::filesystem::exists(albums + "Default.vga.zab"));
    std::ifstream in(albums + "Default.zab");
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, ScreenWidth() >= 480 ? "large" : "small");
}

INSTANTIATE_TEST_SUITE_P(Sizes, FirstRun, ::testing::Values(240, 480));

}  // namespace

namespace {

// The dark variant draws the same pages from its own palette.
class BlackScreens : public BrowserPages {
protected:
    const char16_t* SkinName() const override { return u"Black"; }
};

TEST_F(BlackScreens, PagesDrawOnTheDarkPalette) {
    MakeBrowserWith(1);
    browser->OpenStartPath(u"");
    SaveScreen("home-black-240");
    // The list's background is the dark palette's.
    RECT row;
    ASSERT_TRUE(List()->GetItemRect(0, &row, ListControl::kWhole));
    const COLORREF back = ScreenPixel(row.right - 4, row.top + 4);
    EXPECT_LT(GetRValue(back) + GetGValue(back) + GetBValue(back), 3 * 64);
    browser->Navigate(kPageFolder, u"\\Pics", TRUE, nullptr);
    ASSERT_TRUE(AllThumbnailsLoaded());
    browser->PaintNewThumbnails(1);
    SaveScreen("folder-black-240");
}

}  // namespace

namespace {

TEST_F(BrowserPages, TappingAPictureOpensTheViewerOnIt) {
    MakeBrowserWith(1);
    browser->Navigate(kPageFolder, u"\\Pics", TRUE, nullptr);
    browser->SortItems(ItemCollection::kSortByName, 1);
    ASSERT_TRUE(AllThumbnailsLoaded());
    const int green = Row(u"green.jpg");
    Tap(green);
    ASSERT_NE(browser->GetViewer(), nullptr);
    EXPECT_EQ(host->GetActiveElement(), browser->GetViewer());
    EXPECT_EQ(browser->GetCurrentIndex(), green);
    EXPECT_EQ(browser->GetViewerItem(), Items()->GetItem(green));
    // The picture source follows the page: the pictures around the current one.
    EXPECT_EQ(browser->ResolvePictureKey(-1), Row(u"blue.jpg"));
    EXPECT_EQ(browser->ResolvePictureKey(1), Row(u"red.jpg"));
    EXPECT_EQ(browser->SelectPicture(1, 0), -1);   // red is the last: nothing after it
    EXPECT_EQ(browser->GetCurrentIndex(), Row(u"red.jpg"));
    EXPECT_EQ(browser->GetViewerItem(), Items()->GetItem(Row(u"red.jpg")));
    EXPECT_EQ(List()->GetSelectionFirst(), Row(u"red.jpg"));
    // The full picture arrives from the loader.
    ASSERT_TRUE(platform::testing::Eventually([&] {
        Pump();
        ImageItem* red = Items()->GetItem(Row(u"red.jpg"));
        return red->m_image && red->m_image->HasBitmap();
    }));
}

}  // namespace

namespace {

TEST_F(BrowserPages, SettingsReachTheRunningPage) {
    MakeBrowserWith(1);
    BrowserSettings& settings = browser->GetSettings().browser;
    const DWORD autoHide = 1u << 21;
    settings.WriteFlags(settings.ReadFlags() | autoHide);
    browser->ApplySettings(autoHide);
    EXPECT_TRUE(List()->GetViewFlags() & ScrollView::kAutoHide);
    // Switching "Auto-Hide Scroller" off removes the flag at once.
    settings.WriteFlags(settings.ReadFlags() & ~autoHide);
    browser->ApplySettings(autoHide);
    EXPECT_FALSE(List()->GetViewFlags() & ScrollView::kAutoHide);
    // "Use G-Sensor" runs the orientation sensor exactly while it is on.
    settings.WriteFlags(settings.ReadFlags() | 0x10);
    browser->ApplySettings(0x10);
    EXPECT_TRUE(IsOrientationSensorActive());
    settings.WriteFlags(settings.ReadFlags() & ~DWORD{0x10});
    browser->ApplySettings(0x10);
    EXPECT_FALSE(IsOrientationSensorActive());
}

}  // namespace

namespace {

// The camera stand-in saves a picture under \Pics and records what it was asked.
struct CameraStandIn {
    std::vector<SHCAMERACAPTURE> requests;
    HRESULT answer = S_OK;
    const WCHAR* saves = u"\\Pics\\shot.jpg";
};

class CameraCapture : public BrowserPages {
protected:
    void SetUp() override {
        BrowserPages::SetUp();
        platform::SetCameraCapture([this](const SHCAMERACAPTURE& request, WCHAR* file) {
            camera.requests.push_back(request);
            if (camera.answer != S_OK) return camera.answer;
            MakeJpeg(camera.saves, 40, 30, 0x30A0F0);
            for (int i = 0; (file[i] = camera.saves[i]) != 0; ++i) {
            }
            return S_OK;
        });
        MakeBrowserWith(1);
        browser->OpenStartPath(u"");
    }
    void TearDown() override {
        platform::SetCameraCapture(nullptr);
        BrowserPages::TearDown();
    }
    void SetResolution(const WCHAR* text) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\ZUVEX\\Zuvex Marovel", 0, nullptr, 0, 0, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, u"CameraResolution", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>((std::char_traits<char16_t>::length(text) + 1) * sizeof(WCHAR)));
        RegCloseKey(key);
    }
    CameraStandIn camera;
};

TEST_F(CameraCapture, ACapturedPictureOpensInTheViewerAndTheViewerReturnsToTheCameraRoll) {
    WCHAR path[MAX_PATH] = u"old";
    ASSERT_TRUE(TakeCameraPicture(browser, path));
    EXPECT_EQ(std::u16string(path), u"\\Pics\\shot.jpg");
    ASSERT_EQ(camera.requests.size(), 1u);
    const SHCAMERACAPTURE& asked = camera.requests[0];
    EXPECT_EQ(asked.Mode, static_cast<DWORD>(CAMERACAPTURE_MODE_STILL));
    EXPECT_EQ(asked.StillQuality, static_cast<DWORD>(CAMERACAPTURE_STILLQUALITY_HIGH));
    EXPECT_EQ(asked.VideoTypes, 0xFFFFu);
    EXPECT_EQ(asked.nResolutionWidth, 1600u);   // no setting: the default size
    EXPECT_EQ(asked.nResolutionHeight, 1200u);
    EXPECT_EQ(asked.hwndOwner, browser->GetWindow());
    // The picture's folder is the page, the picture is in the viewer.
    EXPECT_EQ(browser->GetPageKind(), kPageFolder);
    EXPECT_EQ(PathLabel(), u"\\Pics");
    const int shot = Row(u"shot.jpg");
    ASSERT_GE(shot, 0);
    ASSERT_NE(browser->GetViewer(), nullptr);
    EXPECT_EQ(browser->GetViewerItem(), Items()->GetItem(shot));
    EXPECT_EQ(List()->GetSelectionFirst(), shot);
    EXPECT_EQ(browser->GetPendingLocation(), kPageCameraRoll);
}

TEST_F(CameraCapture, TheResolutionSettingNeedsBothNumbersAndNothingTakenAnswersFalse) {
    const struct {
        const WCHAR* setting;
        DWORD width, height;
    } cases[] = {{u"640x480", 640, 480}, {u"640x", 1600, 1200}, {u"x480", 1600, 1200}, {u"big", 1600, 1200}};
    for (const auto& c : cases) {
        SetResolution(c.setting);
        WCHAR path[MAX_PATH] = {};
        camera.answer = S_FALSE;   // the user cancelled
        EXPECT_FALSE(TakeCameraPicture(browser, path));
        EXPECT_EQ(path[0], 0);
        ASSERT_FALSE(camera.requests.empty());
        EXPECT_EQ(camera.requests.back().nResolutionWidth, c.width) << "case " << (&c - cases);
        EXPECT_EQ(camera.requests.back().nResolutionHeight, c.height);
    }
    EXPECT_EQ(browser->GetViewer(), nullptr);
    // Without a camera the dialog fails: nothing is taken.
    platform::SetCameraCapture(nullptr);
    WCHAR path[MAX_PATH] = {};
    EXPECT_FALSE(TakeCameraPicture(browser, path));
    // A picture that is gone by the time it is shown is not found.
    EXPECT_FALSE(browser->ShowCapturedPicture(u"\\Pics\\none.jpg", 1));
    EXPECT_FALSE(browser->ShowCapturedPicture(u"nobackslash.jpg", 1));
}

}  // namespace
