// The properties dialog over the browser's pictures: the root rows of a
// picture with camera, EXIF, IPTC and GPS metadata and of one without, the
// tag pages and their composite rows, Prev and Next with the keys, the
// header and the preview, and changed metadata: asked before the picture is
// written again, and a failed write leaves the picture as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "browser/CommandEntries.h"
#include "browser/PropertiesDialog.h"
#include "browser/testing/DialogPageDevice.h"
#include "gui/PopupMenu.h"
#include "gui/TextElement.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImageSurface.h"
#include "library/GpsReceiver.h"
#include "library/AlbumItem.h"
#include "library/AlbumWriter.h"
#include "library/ImageItem.h"
#include "library/ItemCollection.h"
#include "library/ItemFactory.h"
#include "platform/keys.h"

namespace {

// Builds two pictures in one folder, one with camera, EXIF, IPTC and GPS tags and one without, and
// checks what the dialog shows and writes for them. The helpers share the fixture's dialog
// pointer: Open replaces it, and OpenSub and Label work on whatever it then points to, so a test
// calls Open first. Rows are looked up by their id and read as text, and the dialog is driven by
// commands or by key messages to the window. Saved metadata is checked by reading the picture file
// again, not by asking the dialog.
class PropertiesDialog : public DialogPageDevice {
protected:
    // The folder is shown last, when both pictures and the tags are already on disk, so the items
    // are listed from finished files.
    void SetUp() override {
        DialogPageDevice::SetUp();
        MakeFolder("Pics");
        MakeJpeg(u"\\Pics\\a-plain.jpg", 48, 64, 0x2020E0);
        MakeJpeg(u"\\Pics\\b-tagged.jpg", 64, 48, 0xE02020);
        Tag(u"\\Pics\\b-tagged.jpg", [](ImageMetadata* m) {
            m->SetTag(kMetaGroupImage, 271, u"Zeta");
            m->SetTag(kMetaGroupImage, 272, u"Z1");
            // These two values and tag 296 appear as a single row on the camera page, under id
            // 282, which starts with "72 x 72 ".
            m->SetTag(kMetaGroupImage, 282, u"72/1");
            m->SetTag(kMetaGroupImage, 283, u"72/1");
            m->SetTag(kMetaGroupImage, 296, u"2");
            m->SetTag(kMetaGroupExif, 36867, u"2024:05:01 10:00:00");
            m->SetTag(kMetaGroupIptc, 120, u"Harbour at dawn");   // caption (dataset 2:120)
            m->SetTag(kMetaGroupIptc, 10, u"5");                  // urgency
            m->SetGpsPosition(47.5, 8.25);
        });
        ShowFolder(u"\\Pics");
    }
    // The dialog was built on the base fixture's browser and opened on its host, so it is deleted
    // before the base takes those down.
    void TearDown() override {
        delete dialog;
        dialog = nullptr;
        DialogPageDevice::TearDown();
    }
    // Edits the metadata of a picture file in place: read, change through the callback, write
    // back, release. A failed ASSERT leaves only this helper, so the calling test still goes on.
    void Tag(const WCHAR* path, const std::function<void(ImageMetadata*)>& edit) {
        ImageMetadata* metadata = ReadImageMetadata(path);
        ASSERT_NE(metadata, nullptr);
        edit(metadata);
        ASSERT_TRUE(WriteImageMetadata(metadata, path));
        metadata->Release();
    }
    // Replaces the current dialog, so a pointer from an earlier Open is dangling afterwards. The
    // end code is reset so that a value left by a previous dialog is not taken for this one's.
    PropertiesDlg* Open(const WCHAR* name) {
        delete dialog;
        host->SetModalEndCode(0);
        dialog = new PropertiesDlg(browser, Row(name));
        EXPECT_NE(dialog->GetLayoutNode(), nullptr);
        dialog->Open(host, PropertiesDlg::BindingTable(), 1);
        Pump();   // the preview is drawn after the dialog
        return dialog;
    }
    static std::vector<UINT> Ids(ListPage* page) {
        std::vector<UINT> ids;
        for (int i = 0; i < page->GetItemCount(); ++i) ids.push_back(page->GetItem(i)->primaryId);
        return ids;
    }
    // Returns the first row with the id, or null. Tests use the null both to prove that a row is
    // absent and, through First and Second, as empty text.
    static ListItem* Find(ListPage* page, UINT id) {
        for (int i = 0; i < page->GetItemCount(); ++i)
            if (page->GetItem(i)->primaryId == id) return page->GetItem(i);
        return nullptr;
    }
    // A missing row or text reads as an empty string, so a comparison fails with a message instead
    // of crashing the test run.
    static std::u16string Second(ListItem* row) { return row && row->secondaryText ? row->secondaryText : u""; }
    static std::u16string First(ListItem* row) { return row && row->primaryText ? row->primaryText : u""; }
    // A sub-page row carries its ListPage in value, which is what the cast relies on. The opener
    // is set before the page is opened. A row without a page gives null after the failed EXPECT,
    // so callers assert the result before they use it.
    ListPage* OpenSub(ListItem* row) {
        EXPECT_TRUE(row && (row->flags & ITEM_SUBPAGE) && row->value);
        if (!row || !row->value) return nullptr;
        auto* page = static_cast<ListPage*>(row->value);
        page->SetOpener(row);
        dialog->OpenPage(page, -1);
        return page;
    }
    // The cast gives null for an absent element and for one that is not a TextElement; both read
    // as empty text.
    std::u16string Label(UINT id) {
        auto* label = dynamic_cast<TextElement*>(dialog->FindById(id));
        return label && label->GetText() ? label->GetText() : u"";
    }
    // Reads the tag from the tagged picture's file, so an edit held only in the dialog's metadata
    // does not show. A tag that is not there leaves the zeroed buffer, and so an empty string. The
    // text is copied out before the metadata is released.
    std::u16string Stored(UINT tag) {
        ImageMetadata* metadata = ReadImageMetadata(u"\\Pics\\b-tagged.jpg");
        WCHAR text[128] = {};
        const ImageTag* entry = metadata ? metadata->FindTag(tag, kMetaGroupAny, nullptr) : nullptr;
        if (entry) metadata->GetTagText(entry, text, 128);
        if (metadata) metadata->Release();
        return text;
    }

    // The step from the tagged picture to the other one.
    UINT Other() { return Row(u"b-tagged.jpg") == 0 ? PROPERTIES_NEXT : PROPERTIES_PREV; }

    // Owned by the fixture. A test that deletes it itself must also set it to null, because Open
    // and TearDown delete it again.
    PropertiesDlg* dialog = nullptr;
};

}  // namespace

TEST_F(PropertiesDialog, APictureShowsItsTagPagesGpsAndFileRows) {
    Open(u"b-tagged.jpg");
    ListPage* root = dialog->GetCurrentPage();
    ASSERT_EQ(root, dialog->GetRootPage());
    const std::vector<UINT> ids = Ids(root);
    // The min keeps the range inside the list when fewer than five rows exist; the comparison
    // below then fails and prints the ids that were found.
    const std::vector<UINT> head(ids.begin(), ids.begin() + std::min<size_t>(ids.size(), 5));
    EXPECT_EQ(head, (std::vector<UINT>{1489, 1490, 1491, 1435, 1264})) << "camera, EXIF, IPTC, GPS, dimension";
    EXPECT_EQ(Second(Find(root, 1489)), u"Zeta");                 // the first camera tag
    EXPECT_EQ(Second(Find(root, 1491)), u"IPTC information interchange data");
    WCHAR position[64];
    const double where[2] = {47.5, 8.25};
    // The expected text comes from the same formatter, so this checks that the stored position
    // reaches the row, not how it is worded.
    EXPECT_EQ(Second(Find(root, 1435)), FormatGpsPosition(where, position));
    EXPECT_TRUE(Find(root, 1435)->flags & ITEM_COMMAND);
    EXPECT_EQ(Second(Find(root, 1264)), u"64 x 48 pixels 24 BPP");
    for (UINT id : {1261u, 1271u, 1497u, 1498u, 1499u}) EXPECT_NE(Find(root, id), nullptr) << id;
    // Only a fixed part of the size text is searched for, since the length of the generated JPEG
    // is not known here.
    EXPECT_NE(Second(Find(root, 1271)).find(u" bytes)"), std::u16string::npos);
    for (int i = 0; i < root->GetItemCount(); ++i) {
        const DWORD flags = root->GetItem(i)->flags;
        EXPECT_TRUE((flags & ITEM_SUBPAGE) || (flags & PROPERTIES_DISPLAY_ROW)) << i;
    }

    // The camera page: its tags in the list's order, the resolution as one row.
    ListPage* camera = OpenSub(Find(root, 1489));
    ASSERT_NE(camera, nullptr);
    // Five camera tags were written but three rows are expected: 283 and 296 get none of their
    // own, as the row of 282 covers them.
    EXPECT_EQ(Ids(camera), (std::vector<UINT>{271, 272, 282}));
    EXPECT_EQ(Second(Find(camera, 271)), u"Zeta");
    EXPECT_FALSE(First(Find(camera, 271)).empty());   // the plug-in's tag name
    EXPECT_EQ(First(Find(camera, 282)), u"Resolution");
    // rfind with position 0 matches only at the start of the text, so the unit that follows the
    // numbers is left open.
    EXPECT_EQ(Second(Find(camera, 282)).rfind(u"72 x 72 ", 0), 0u);
    dialog->OnCommand(LISTDIALOG_BACK, 0);
    EXPECT_EQ(dialog->GetCurrentPage(), root);

    // The IPTC page holds the pages that have tags; urgency 5 reads "Normal".
    ListPage* iptc = OpenSub(Find(root, 1491));
    ASSERT_NE(iptc, nullptr);
    // Only two IPTC tags were written, the caption and the urgency, and each brings up one page;
    // pages without tags are left out.
    EXPECT_EQ(Ids(iptc), (std::vector<UINT>{1492, 1495}));
    EXPECT_EQ(Second(Find(iptc, 1492)), u"Harbour at dawn");
    ListPage* status = OpenSub(Find(iptc, 1495));
    ASSERT_NE(status, nullptr);
    // The row id combines record and dataset: 2 * 256 + 10 = 522 for the urgency written as
    // dataset 10.
    EXPECT_EQ(Second(Find(status, 522)), u"5: Normal");
}

TEST_F(PropertiesDialog, APictureWithoutTagsShowsOnlyItsFileRows) {
    Open(u"a-plain.jpg");
    ListPage* root = dialog->GetCurrentPage();
    for (UINT id : {1489u, 1490u, 1491u, 1435u}) EXPECT_EQ(Find(root, id), nullptr) << id;
    EXPECT_EQ(Second(Find(root, 1264)), u"48 x 64 pixels 24 BPP");
    EXPECT_NE(Find(root, 1271), nullptr);
    // A position of 0, 0 is shown, but tapping it does nothing.
    delete dialog;
    dialog = nullptr;
    // The dialog is closed before this, because Open would delete the old one only after the file
    // had already been rewritten.
    Tag(u"\\Pics\\a-plain.jpg", [](ImageMetadata* m) { m->SetGpsPosition(0, 0); });
    Open(u"a-plain.jpg");
    ListItem* gps = Find(dialog->GetCurrentPage(), 1435);
    ASSERT_NE(gps, nullptr);
    EXPECT_FALSE(gps->flags & ITEM_COMMAND);
}

TEST_F(PropertiesDialog, PrevAndNextStepThroughTheItemsAndStopAtTheEnds) {
    ASSERT_EQ(Items()->GetCount(), 2);
    const int first = 0, last = 1;
    // The names are taken from the items by position, so the test holds whichever way the folder
    // is sorted.
    const std::u16string firstName = Items()->GetItem(first)->m_name, lastName = Items()->GetItem(last)->m_name;
    Open(firstName.c_str());
    EXPECT_EQ(Label(PROPERTIES_NAME), firstName);
    EXPECT_EQ(Label(PROPERTIES_PATH), u"\\Pics");
    ASSERT_NE(dialog->GetPreview(), nullptr);
    EXPECT_TRUE(dialog->GetPreview()->GetSurface()->HasBitmap());
    EXPECT_TRUE(dialog->GetPreview()->GetStyle() & ELEMENT_VISIBLE);
    dialog->OnCommand(PROPERTIES_PREV, 0);   // the first: it stays
    EXPECT_EQ(dialog->GetItemIndex(), first);
    SendMessageW(window, WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ(dialog->GetItemIndex(), last);
    EXPECT_EQ(Label(PROPERTIES_NAME), lastName);
    // Only the tagged picture has a camera row, so the expected result depends on which of the two
    // is last.
    EXPECT_EQ(Find(dialog->GetCurrentPage(), 1489) != nullptr, lastName == u"b-tagged.jpg");   // the new item's pages
    dialog->OnCommand(PROPERTIES_NEXT, 0);   // the last: it stays
    EXPECT_EQ(dialog->GetItemIndex(), last);
    EXPECT_EQ(dialog->GetItem(), Items()->GetItem(last));
    SendMessageW(window, WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_EQ(dialog->GetItemIndex(), first);
    // The preview of the new item is drawn later, so the messages have to run before its bitmap is
    // checked.
    Pump();
    EXPECT_TRUE(dialog->GetPreview()->GetSurface()->HasBitmap());
}

TEST_F(PropertiesDialog, ChangedMetadataIsWrittenOnlyWhenTheUserSaysYes) {
    const std::string before = Get("Pics/b-tagged.jpg");
    struct Case {
        const char* name;
        int answer;
        bool refused;
        bool written;
    };
    // All cases use the same file. The one that really writes must stay last, because the two
    // before it compare the file with the bytes read at the start.
    const Case cases[] = {
        {"no", IDNO, false, false},
        {"yes, refused write", IDYES, true, false},
        {"yes", IDYES, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages().clear();
        answer() = c.answer;
        Open(u"b-tagged.jpg");
        ASSERT_NE(dialog->GetMetadata(), nullptr);
        // This changes only the metadata in memory. SetUp writes no tag 305, so the file yields an
        // empty text until a write succeeds.
        ASSERT_TRUE(dialog->GetMetadata()->SetTag(kMetaGroupImage, 305, u"Edited here"));
        // The fault hits the ".$$$" file beside the picture, not the picture itself, which must
        // keep its old bytes when that file cannot be written.
        if (c.refused) platform::InjectFileFault(platform::kFileOpenWrite, u"\\Pics\\b-tagged.jpg.$$$", ERROR_DISK_FULL);
        dialog->OnCommand(Other(), 0);   // another item: the changes are handled
        platform::ClearFileFaults();
        // A refused write is said after the question.
        ASSERT_EQ(messages().size(), c.refused ? 2u : 1u);
        EXPECT_NE(messages()[0].find(u"Write the changes"), std::u16string::npos);
        if (c.refused) {
            EXPECT_NE(messages()[1].find(u"could not be written into the picture"), std::u16string::npos);
        }
        EXPECT_EQ(dialog->GetMetadata() == nullptr, false);   // the new item's own
        EXPECT_EQ(Stored(305), c.written ? u"Edited here" : u"");
        if (!c.written) {
            EXPECT_EQ(Get("Pics/b-tagged.jpg"), before);
        }
        EXPECT_FALSE(Exists("Pics/b-tagged.jpg.$$$"));
    }
    // Unchanged metadata asks nothing.
    messages().clear();
    // The file now holds the edit of the last case, but this dialog has just read it and changed
    // nothing.
    Open(u"b-tagged.jpg");
    dialog->OnCommand(Other(), 0);
    EXPECT_TRUE(messages().empty());
}

TEST_F(PropertiesDialog, TheProgramsEntryRunsTheDialogModally) {
    // Both messages are queued before the call, since the dialog runs its own loop and returns
    // only once it is closed. The key is handled first, then the cancel.
    PostMessageW(window, WM_KEYDOWN, VK_RIGHT, 0);
    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    EXPECT_FALSE(RunPropertiesDlg(browser, Row(u"a-plain.jpg")));   // closed, not confirmed
    EXPECT_TRUE(messages().empty());
}

TEST_F(PropertiesDialog, TheMenuOffersTheMapAndGpsOnlyWithMetadataAndGpsSupport) {
    // Reads the dialog pointer at each call, so it can be defined before Open and used again after
    // the dialog is replaced.
    auto commands = [this] {
        MenuItemList menu;
        dialog->BuildMenu(&menu);
        std::vector<UINT> ids;
        for (int i = 0; i < menu.GetCount(); ++i) ids.push_back(menu.GetItem(i)->commandId);
        return ids;
    };
    Open(u"b-tagged.jpg");
    EXPECT_EQ(commands(), (std::vector<UINT>{1283, 1285, 1286, 1280}));
    // A reference into the live settings: the menu is built anew for each check, so setting the
    // bit removes 1285 without reopening the dialog. The saved value is put back afterwards.
    DWORD& accessories = browser->GetSettings().browser.NotSupportedAccessories;
    const DWORD saved = accessories;
    accessories |= 0x8;   // no GPS receiver
    EXPECT_EQ(commands(), (std::vector<UINT>{1283, 1286, 1280}));
    accessories = saved;
    // Without metadata only the notes and the reset remain.
    delete dialog;
    dialog = nullptr;
    WriteBytes("Pics/c-broken.jpg", "not a picture");
    // The folder is listed again so that the file just written has a row for Open to find.
    ASSERT_EQ(browser->Navigate(kPageFolder, u"\\Pics", TRUE, nullptr), 1);
    ASSERT_TRUE(AllThumbnailsLoaded());
    WatchFolderChanges(nullptr, 0, nullptr, 0);
    Open(u"c-broken.jpg");
    ASSERT_EQ(dialog->GetMetadata(), nullptr);
    EXPECT_EQ(commands(), (std::vector<UINT>{1286, 1280}));
}

TEST_F(PropertiesDialog, APictureInsideAnAlbumShowsTheAlbumsFileNameAsItsLocation) {
    MakeFolder("Albums");
    MakeAlbum(u"\\Albums\\Trip.zab", u"\\Pics\\b-tagged.jpg");
    // A local, destroyed before TearDown deletes the dialog, so the dialog must not still show its
    // item when the test ends.
    ItemCollection album;
    ASSERT_EQ(LoadAlbumIntoCollection(u"\\Albums\\Trip.zab", &album), 0u);
    ASSERT_EQ(album.GetCount(), 1);
    Open(u"a-plain.jpg");
    // Moves the open dialog from a folder picture to an album item, so the labels and rows below
    // must have been rebuilt for the new item.
    dialog->SetItem(album.GetItem(0), 1, -1);
    EXPECT_EQ(Label(PROPERTIES_NAME), u"b-tagged.jpg");
    EXPECT_EQ(Label(PROPERTIES_PATH), u"Trip.zab");
    // No file of its own: no file rows and no metadata pages.
    ListPage* root = dialog->GetCurrentPage();
    for (UINT id : {1271u, 1497u, 1489u}) EXPECT_EQ(Find(root, id), nullptr) << id;
    dialog->SetItem(Items()->GetItem(0), 1, -1);   // off the album before it goes
}
