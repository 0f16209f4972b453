/*
 * Shows the properties of one item as pages of rows, with its name, location and a preview, and
 * steps through the browser's collection. SetItem is the centre: it settles the old item's
 * metadata changes, reads the new item, replaces the page tree and has the preview drawn later
 * through a posted command. The pages share the dialog's metadata object, add their rows when Fill
 * finds them empty, and leave out sub-pages without content. Metadata changes are written back, if
 * the user agrees, when the item is replaced or the dialog is destroyed.
 */
#include "browser/PropertiesDialog.h"

#include <cstdlib>
#include <new>

#include "base/FileUtils.h"
#include "base/MessagePump.h"
#include "base/ResourceStrings.h"
#include "base/ShowMessage.h"
#include "base/SizeAndDate.h"
#include "base/WaitCursor.h"
#include "browser/BrowserMenus.h"
#include "browser/CommandEntries.h"
#include "browser/MainBrowserWnd.h"
#include "gui/BindingEntry.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "gui/PictureElement.h"
#include "gui/PopupMenu.h"
#include "gui/TabBar.h"
#include "gui/TextElement.h"
#include "imaging/BrowserPaths.h"
#include "imaging/ImageFormatRegistry.h"
#include "imaging/ImageSurface.h"
#include "library/AlbumEntryItem.h"
#include "library/AlbumItem.h"
#include "library/GpsReceiver.h"
#include "library/ImageItem.h"
#include "library/ItemCollection.h"
#include "platform/keys.h"
#include "platform/shellnotify.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

constexpr UINT kBppText = 1275;
constexpr UINT kChangedQuestion = 1158;
constexpr UINT kWriteFailedText = 26101;
constexpr UINT kCaption = 101;
constexpr UINT kMenuLocate = 1283, kMenuAddGps = 1285, kMenuEditNotes = 1286, kMenuReset = 1280;
constexpr DWORD kPreviewLoadFlags = 0x20000140;
// A loaded surface with this flag is shown in the size it came in; DrawPreview makes no fitted
// copy of it.
constexpr DWORD kFinalBitmap = 0x40000000;
constexpr DWORD kFittedCopyFlags = 0x108;
constexpr int kCompositePart = 32;   // characters read of each part of a composite row
// Limit for a single tag's text. The row buffers are 32 characters longer, which leaves room for
// the urgency suffix.
constexpr int kTagValue = 128;

BindingEntry g_table[] = {
    {2070, "Close", IDCANCEL, 0, 0, nullptr},
    {2073, "Name", PROPERTIES_NAME, 0, 0, nullptr},
    {2073, "Path", PROPERTIES_PATH, 0, 0, nullptr},
    {2076, "Image", PROPERTIES_IMAGE, 0, 0, nullptr},
    {2048, "BackBar", LISTDIALOG_BACK_BAR_ID, 0, 0, nullptr},
    {2070, "Page.Back", LISTDIALOG_BACK, 1126, 0, nullptr},
    {2071, "RootBar", LISTDIALOG_ROOT_BAR_ID, 0, 0, nullptr},
    {2052, nullptr, LISTDIALOG_LIST_ID, 0, 0, nullptr},
    {0, nullptr, 0, 0, 0, nullptr},
};

// Tag lists of the pages (IPTC tags are 512 + the dataset number of record 2).
const UINT kCameraTags[] = {271, 272, 273, 274, 282, 284, 301, 305, 306, 529, 530, 531};
// The order here is the order of the rows, and the first tag with text becomes the page's summary.
// Partner tags such as 257 and 40963 are absent because FormatTag joins them to 256 and 40962.
const UINT kExifTags[] = {
    36864, 259,   315,   269,   270,   256,   33437, 33432, 33434, 36868, 36867, 1,     2,     254,   262,   266,
    277,   278,   279,   301,   318,   319,   342,   330,   512,   513,   514,   532,   700,   4096,  4097,  4098,
    33421, 33422, 33423, 33723, 34377, 34665, 34675, 34850, 34852, 34853, 34855, 34856, 37121, 37122, 37377, 37378,
    37379, 37380, 37381, 37382, 37383, 37384, 37385, 40960, 41483, 37386, 41486, 41989, 37396, 37398, 37500, 37510,
    37520, 37521, 37522, 40091, 40092, 40093, 40094, 40095, 40961, 40962, 40964, 40965, 41484, 41492, 41493, 41495,
    41728, 41729, 41730, 41985, 41986, 41987, 41988, 41990, 41991, 41992, 41993, 41994, 41995, 41996, 42016, 42240,
    50341};
// Written with the 512 offset: 632 is asked for as 632 - 512 = 120 when the page's group is IPTC.
const UINT kCaptionTags[] = {632, 634, 617, 552, 542, 547};
const UINT kKeywordTags[] = {537, 527, 532};
const UINT kCreditTags[] = {622, 628, 592, 597, 627};
const UINT kStatusTags[] = {522, 577};
const UINT kOriginTags[] = {517, 602, 607, 613, 567, 572};
constexpr UINT kIptcUrgency = 522;

// Takes the array by reference, so a plain pointer does not compile and the count follows the list
// when tags are added.
template <size_t N>
constexpr int Count(const UINT (&)[N]) {
    return static_cast<int>(N);
}

// The plug-in numbers IPTC tags by their dataset number.
UINT PluginTag(UINT tag, int group) { return group == kMetaGroupIptc && tag >= 512 ? tag - 512 : tag; }

// The buffer is emptied first, so it holds a valid string even if the load writes nothing.
void LoadText(UINT id, WCHAR* buffer, int size) {
    buffer[0] = 0;
    LoadResString(id, buffer, size, nullptr);
}

bool IsDirectoryData(const WIN32_FIND_DATAW& data) { return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

}  // namespace

// ---- Pages ---------------------------------------------------------------------------------

ListItem* PropertyPage::AddSubPage(PropertyPage* page, UINT titleId, const WCHAR* description) {
    // Callers pass a page straight from a nothrow new, so null is accepted. A page that gets no
    // row is deleted here, and the caller must not use its pointer afterwards.
    if (!page) return nullptr;
    if (!page->HasContent()) {
        delete page;
        return nullptr;
    }
    ListItem* row = AddItem(titleId, 0, ITEM_SUBPAGE, page, 0, -1);
    if (!row) {
        delete page;
        return nullptr;
    }
    // A given description takes the place of the page's own summary.
    if (description) row->SetText(description, 0, 1);
    else page->GetSummary(row);
    return row;
}

void PropertyPage::Reload() {
    if (SettingsList* list = GetList()) list->ReloadPage(nullptr);
}

ItemPropertiesPage::ItemPropertiesPage(ImageItem* item, const ImageFileInfo& info, ImageMetadata* metadata)
    : PropertyPage(metadata), m_item(item), m_info(info) {
    WCHAR path[MAX_PATH] = {};
    // A path beginning with '*' is not looked up on disk. The find data is read once here and
    // serves both the size and time rows and the summary.
    if (m_item && m_item->GetProperty(ImageItem::kPropertyPath, path, MAX_PATH) && path[0] && path[0] != u'*')
        m_found = GetFileFindData(path, &m_find) != 0;
}

void ItemPropertiesPage::Fill() {
    // Rows are added once. A later Fill, for instance on the way back from a sub-page, just
    // reloads the list.
    if (GetItemCount() == 0) AddGeneralRows();
    Reload();
}

void ItemPropertiesPage::AddGeneralRows() {
    if (!m_item) return;
    WCHAR bpp[16];
    LoadText(kBppText, bpp, 16);
    const bool picture = m_item->m_kind == kItemPicture;
    if (picture && m_info.width >= 1 && m_info.height >= 1) {
        AddFormattedItem(1264, PROPERTIES_DISPLAY_ROW, u"%d x %d pixels %d %s", m_info.width, m_info.height,
                         m_info.bitsPerPixel, bpp);
        // The second size row appears when the loaded image differs from the file: a 4000 x 3000
        // picture held as 1000 x 750 gets both rows, one held at full size just the first.
        SIZE loaded{};
        m_item->GetImageSize(&loaded);
        if (loaded.cx > 0 && (loaded.cx != m_info.width || loaded.cy != m_info.height))
            AddFormattedItem(1265, PROPERTIES_DISPLAY_ROW, u"%d x %d pixels", static_cast<int>(loaded.cx),
                             static_cast<int>(loaded.cy));
    }
    if (!picture) {
        WCHAR counts[MAX_PATH] = {};
        if (m_item->GetProperty(ImageItem::kPropertyInfoText, counts, MAX_PATH) && counts[0])
            AddTextItem(1282, counts, PROPERTIES_DISPLAY_ROW, nullptr, 0, -1);
    } else {
        const ImageFormatRecord* format = m_item->m_name ? GetImageFormatRecord(m_item->m_name) : nullptr;
        if (format && format->description) AddTextItem(1261, format->description, PROPERTIES_DISPLAY_ROW, nullptr, 0, -1);
        if (m_info.formatText[0]) AddTextItem(1262, m_info.formatText, PROPERTIES_DISPLAY_ROW, nullptr, 0, -1);
    }
    // Without find data there is nothing true to say about size and times, so those rows are left
    // out.
    if (!m_found) return;
    if (!IsDirectoryData(m_find)) {
        const DWORD bytes = m_find.nFileSizeLow;
        // 1536 bytes give "1.50KB (1536 bytes)". Directories get no size row, but they do get the
        // three times.
        AddFormattedItem(1271, PROPERTIES_DISPLAY_ROW, u"%.2fKB (%d bytes)", static_cast<double>(bytes * (1.0f / 1024)),
                         static_cast<int>(bytes));
    }
    // Times and title ids are parallel arrays; keep them in the same order.
    const FILETIME* times[] = {&m_find.ftCreationTime, &m_find.ftLastWriteTime, &m_find.ftLastAccessTime};
    const UINT titles[] = {1497, 1498, 1499};
    for (int i = 0; i < 3; ++i) {
        WCHAR when[64] = {};
        FormatFileDateTime(times[i], when, TRUE);
        AddTextItem(titles[i], when, PROPERTIES_DISPLAY_ROW, nullptr, 0, -1);
    }
}

void ItemPropertiesPage::GetSummary(ListItem* row) {
    if (!row || !m_item) return;
    WCHAR text[MAX_PATH + 64] = {};
    if (m_item->m_kind == kItemPicture && m_info.width >= 1 && m_info.height >= 1) {
        WCHAR bpp[16];
        LoadText(kBppText, bpp, 16);
        swprintf(text, MAX_PATH, u"%d x %d pixels, %d %s", m_info.width, m_info.height, m_info.bitsPerPixel, bpp);
    } else if (m_item->m_kind != kItemPicture) {
        m_item->GetProperty(ImageItem::kPropertyInfoText, text, MAX_PATH);
    }
    // The first part is limited to MAX_PATH characters in a buffer 64 longer, so there is room to
    // append the size. Directories have none to append.
    if (m_found && !IsDirectoryData(m_find)) {
        const size_t used = wcslen(text);
        swprintf(text + used, MAX_PATH + 64 - used, u"; %.2fKB ", static_cast<double>(m_find.nFileSizeLow * (1.0f / 1024)));
    }
    row->SetText(text, 0, 1);
}

void RootPropertiesPage::AddMetadataRows(bool jpeg) {
    if (!m_metadata) return;
    // The sub-pages are offered unconditionally; AddSubPage drops those whose tags are missing,
    // and a failed allocation as well.
    AddSubPage(new (std::nothrow) TagListPage(m_metadata, kMetaGroupAny, kCameraTags, Count(kCameraTags)), 1489, nullptr);
    AddSubPage(new (std::nothrow) TagListPage(m_metadata, kMetaGroupAny, kExifTags, Count(kExifTags)), 1490, nullptr);
    // The IPTC page is offered for JPEG names alone and carries a fixed description, so its
    // GetSummary is not asked.
    if (jpeg) {
        WCHAR description[128];
        LoadText(1525, description, 128);
        AddSubPage(new (std::nothrow) IptcPropertiesPage(m_metadata), 1491, description);
    }
    double position[2] = {0, 0};
    if (m_metadata->GetGpsPosition(position)) {
        WCHAR text[64] = {};
        // A position of exactly 0, 0 counts as no place: the row is still shown, but without
        // ITEM_COMMAND. One coordinate other than 0 is enough to make it a command.
        const bool placed = position[0] != 0.0 || position[1] != 0.0;
        AddTextItem(PROPERTIES_GPS_ROW, FormatGpsPosition(position, text),
                    PROPERTIES_DISPLAY_ROW | (placed ? ITEM_COMMAND : 0), nullptr, 0, -1);
    }
}

void RootPropertiesPage::Fill() {
    if (GetItemCount() == 0 && m_item) {
        // Metadata rows go in before the general ones, so they stand at the top of the list.
        if (m_item->m_kind == kItemPicture) AddMetadataRows(m_item->m_name && IsJpegFileName(m_item->m_name));
        AddGeneralRows();
    }
    Reload();
}

bool TagListPage::FormatTag(UINT tag, int foundGroup, WCHAR* title, int titleSize, WCHAR* value, int valueSize) {
    title[0] = value[0] = 0;
    // Composite rows: two values "a x b " and what follows them.
    struct Composite {
        UINT first, second, third;
        UINT titleId;
    };
    // The row is listed under the first tag. The second value is required, the third (0 for none)
    // is optional.
    static const Composite kComposites[] = {
        {41486, 41487, 41488, 1500},
        {40962, 40963, 0, 1501},
        {256, 257, 258, 1264},
        {282, 283, 296, 1437},
    };
    // Succeeds only for a tag that exists and has a non-empty text, so a composite row does not
    // show a blank half.
    auto text = [&](UINT t, WCHAR* out, int size) {
        out[0] = 0;
        int group = -2;
        const ImageTag* entry = m_metadata->FindTag(PluginTag(t, m_group), m_group, &group);
        return entry && m_metadata->GetTagText(entry, out, size) && out[0];
    };
    for (const Composite& c : kComposites) {
        if (c.first != tag) continue;
        WCHAR a[kCompositePart + 1], b[kCompositePart + 1], extra[kCompositePart + 1];
        // With either half missing the whole row is dropped; the single value is not shown in its
        // place.
        if (!text(c.first, a, kCompositePart + 1) || !text(c.second, b, kCompositePart + 1)) return false;
        LoadText(c.titleId, title, titleSize);
        // At full length this takes 32 + 3 + 32 + 1 = 68 characters. A third part of 32 and a
        // bit-depth word of up to 16 with its space make 116, within the 160 the callers provide.
        swprintf(value, valueSize, u"%s x %s ", a, b);
        if (c.third && text(c.third, extra, kCompositePart + 1)) {
            wcsncat(value, extra, static_cast<size_t>(valueSize) - wcslen(value) - 1);
            // Here the third value is a bare number from tag 258, so the same word as in the size
            // row of the general page follows it.
            if (c.first == 256) {
                WCHAR bpp[16];
                LoadText(kBppText, bpp, 16);
                const size_t used = wcslen(value);
                swprintf(value + used, static_cast<size_t>(valueSize) - used, u" %s", bpp);
            }
        }
        return true;
    }
    const ImageTag* entry = m_metadata->FindTag(PluginTag(tag, m_group), m_group, nullptr);
    if (!entry) return false;
    // The tag is searched in the page's group but named by the group it was found in, which can
    // differ when the page searches any group.
    const WCHAR* name = m_metadata->GetTagName(PluginTag(tag, foundGroup), foundGroup);
    lstrcpynW(title, name ? name : u"", titleSize);
    // Of a 160-character buffer 128 are used at most, so the suffix below fits.
    if (!m_metadata->GetTagText(entry, value, valueSize < kTagValue ? valueSize : kTagValue)) return false;
    // Compares the number with its 512 offset, before PluginTag reduces it. Just the first
    // character decides: "5" becomes "5: Normal", while "3" stays as it is.
    if (foundGroup == kMetaGroupIptc && tag == kIptcUrgency) {
        const WCHAR* suffix = value[0] == u'0'   ? u": None"
                              : value[0] == u'1' ? u": High"
                              : value[0] == u'5' ? u": Normal"
                              : value[0] == u'8' ? u": Low"
                                                 : nullptr;
        if (suffix) wcsncat(value, suffix, static_cast<size_t>(valueSize) - wcslen(value) - 1);
    }
    return true;
}

void TagListPage::Fill() {
    if (GetItemCount() == 0 && m_metadata) {
        for (int i = 0; i < m_count; ++i) {
            int found = -2;
            // This first search yields the group the tag was found in, which FormatTag needs for
            // the name and the urgency test.
            if (!m_metadata->FindTag(PluginTag(m_tags[i], m_group), m_group, &found)) continue;
            WCHAR title[128], value[kTagValue + 32];
            // A tag that is present but has no usable text gets no row, and the loop goes on.
            if (!FormatTag(m_tags[i], found, title, 128, value, kTagValue + 32)) continue;
            AddTextsItem(m_tags[i], title, value, PROPERTIES_DISPLAY_ROW, nullptr, 0, -1);
        }
    }
    Reload();
}

bool TagListPage::HasContent() {
    if (!m_metadata) return false;
    // For a page that searches any group, a tag found in the IPTC group does not count, so IPTC
    // data alone creates no camera or Exif page. Fill has no such test: once the page exists, such
    // a tag does get a row.
    for (int i = 0; i < m_count; ++i) {
        int found = -2;
        // The IPTC pages find their tags in the IPTC group itself.
        if (m_metadata->FindTag(PluginTag(m_tags[i], m_group), m_group, &found) &&
            (found != kMetaGroupIptc || m_group == kMetaGroupIptc))
            return true;
    }
    return false;
}

void TagListPage::GetSummary(ListItem* row) {
    if (!row || !m_metadata) return;
    for (int i = 0; i < m_count; ++i) {
        int found = -2;
        if (!m_metadata->FindTag(PluginTag(m_tags[i], m_group), m_group, &found)) continue;
        WCHAR title[128], value[kTagValue + 32];
        if (!FormatTag(m_tags[i], found, title, 128, value, kTagValue + 32)) continue;
        // The first tag with a usable text is the summary. If none has one, the row's text is left
        // alone.
        row->SetText(value, 0, 1);
        return;
    }
}

void IptcPropertiesPage::Fill() {
    if (GetItemCount() == 0 && m_metadata) {
        struct Group {
            const UINT* tags;
            int count;
            UINT titleId;
        };
        const Group groups[] = {
            {kCaptionTags, Count(kCaptionTags), 1492}, {kKeywordTags, Count(kKeywordTags), 1493},
            {kCreditTags, Count(kCreditTags), 1494},   {kStatusTags, Count(kStatusTags), 1495},
            {kOriginTags, Count(kOriginTags), 1496},
        };
        // Each page searches the IPTC group alone. Groups without a tag in the file disappear in
        // AddSubPage, and the null description lets the others show their first value.
        for (const Group& g : groups)
            AddSubPage(new (std::nothrow) TagListPage(m_metadata, kMetaGroupIptc, g.tags, g.count), g.titleId, nullptr);
    }
    Reload();
}

bool IptcPropertiesPage::HasContent() { return m_metadata && m_metadata->HasGroup(0, kMetaGroupIptc); }

// ---- The dialog ------------------------------------------------------------------------------

PropertiesDlg::PropertiesDlg(MainBrowserWnd* browser, int index)
    : ListDialog("PropertiesDlg", 0, 0, nullptr), m_browser(browser), m_itemIndex(index) {
    ModifyStyle(0, ELEMENT_ALL_MESSAGES, 0);
}

PropertiesDlg::~PropertiesDlg() {
    // Must run while m_item and m_metadata are still set, since it asks about the changes and
    // needs the item's path to write them.
    HandlePendingChanges();
    // The list went with the dialog's children; only the pages are left.
    delete m_rootPage;
    m_rootPage = nullptr;
}

BindingEntry* PropertiesDlg::BindingTable() { return g_table; }

Element* PropertiesDlg::CreateChild(Element* parent, LayoutNode* node) {
    Element* child = ListDialog::CreateChild(parent, node);
    if (!child) return child;
    switch (child->GetCommandId()) {
    case LISTDIALOG_ROOT_BAR_ID:
        // A cast that fails, because the layout has another element type under this id, leaves the
        // member null. The methods that use these members test them first.
        if ((m_tabBar = dynamic_cast<TabBar*>(child))) {
            m_tabBar->ModifyStyle(0, TABBAR_MOMENTARY, 0);
            m_tabBar->AddTab(0, PROPERTIES_PREV, 1);
            m_tabBar->AddTab(1, PROPERTIES_MENU, 3);
            m_tabBar->AddTab(2, PROPERTIES_NEXT, 2);
            m_tabBar->Invalidate(nullptr);
        }
        break;
    case PROPERTIES_IMAGE: m_preview = dynamic_cast<PictureElement*>(child); break;
    case PROPERTIES_NAME: m_name = dynamic_cast<TextElement*>(child); break;
    case PROPERTIES_PATH: m_location = dynamic_cast<TextElement*>(child); break;
    case LISTDIALOG_LIST_ID:
        // Loads the first item as soon as the list exists, without a transition. The name and path
        // elements must be created before the list, because SetHeader sets the texts of those it
        // finds at this moment.
        if (m_itemIndex >= 0 && m_browser)
            if (ImageItem* item = m_browser->GetCollection()->GetItem(m_itemIndex)) SetItem(item, 1, -1);
        break;
    default: break;
    }
    return child;
}

void PropertiesDlg::SetItem(ImageItem* item, BOOL forced, int transition) {
    if (!forced && item == m_item) return;
    // Must come before m_item changes: the changes are written to the path of the item still held.
    // It also leaves m_metadata null, which is what an item that is not a picture keeps.
    HandlePendingChanges();
    m_item = item;
    m_info = ImageFileInfo{};
    if (m_item) {
        m_item->ReadImageInfo(&m_info, 0);
        WCHAR path[MAX_PATH] = {};
        if (m_item->m_kind == kItemPicture && m_item->GetProperty(ImageItem::kPropertyPath, path, MAX_PATH) && path[0])
            m_metadata = ReadImageMetadata(path);
    }
    SettingsList* list = GetList();
    if (list) {
        // The list is emptied and detached before the root page is deleted, so it holds no rows or
        // page that are gone.
        list->SetItemCount(0, -2, 0);
        list->SetPage(nullptr);   // the old pages go: none of them may be the way back
    }
    delete m_rootPage;
    m_rootPage = new (std::nothrow) RootPropertiesPage(m_item, m_info, m_metadata);
    if (m_rootPage) m_rootPage->SetOpener(GetRootItem());
    // The old picture is hidden at once, so it does not stand beside the new name until the posted
    // draw command has run.
    if (m_preview) {
        m_preview->GetSurface()->Release(TRUE);
        m_preview->Show(0);
    }
    SetHeader();
    if (m_rootPage) OpenPage(m_rootPage, -1);
    // A negative transition means none. The turn runs after the new page is open, so there is new
    // content to move in.
    if (transition >= 0) {
        LayoutNode turn{};
        turn.type = LAYOUT_TRANSITION;
        turn.content = static_cast<SHORT>(transition);
        turn.textEntry = static_cast<SHORT>(LISTDIALOG_TURN_MS);
        RunTransition(this, 1, &turn);
    }
}

void PropertiesDlg::SetHeader() {
    if (!m_item) return;
    WCHAR name[MAX_PATH] = {};
    // A name beginning with '*' is not meant for display; the title property is shown instead.
    if (m_item->m_name && m_item->m_name[0] == u'*') m_item->GetProperty(ImageItem::kPropertyTitle, name, MAX_PATH);
    else if (m_item->m_name) lstrcpynW(name, m_item->m_name, MAX_PATH);
    if (m_name) m_name->SetText(name);
    WCHAR where[MAX_PATH] = {};
    // An album entry shows the last part of its album's path: "\Pics\Trip" gives "Trip". Other
    // items show the folder: "\Pics\a.jpg" gives "\Pics".
    if (IsAlbumEntry(m_item)) {
        auto* album = static_cast<AlbumEntryItem*>(m_item)->m_album;
        WCHAR path[MAX_PATH] = {};
        if (album && album->GetProperty(ImageItem::kPropertyPath, path, MAX_PATH)) {
            const WCHAR* slash = wcsrchr(path, u'\\');
            lstrcpynW(where, slash ? slash + 1 : path, MAX_PATH);
        }
    } else if (m_item->GetProperty(ImageItem::kPropertyPath, where, MAX_PATH) && where[0] && where[0] != u'*') {
        if (WCHAR* slash = wcsrchr(where, u'\\')) *slash = 0;
    } else {
        where[0] = 0;
    }
    if (m_location) m_location->SetText(where);
    // Posted rather than called, so that name and rows can appear before the slower image load.
    // Without a host window nothing is posted.
    if (m_host && m_host->GetHandle()) PostMessageW(m_host->GetHandle(), WM_COMMAND, PROPERTIES_DRAW_PREVIEW, 0);
}

BOOL PropertiesDlg::AbortPreview(UINT, const LONG*, void*, void* context) {
    auto* dialog = static_cast<PropertiesDlg*>(context);
    // Answers 0 as soon as Step has moved to another item, so no more time goes into a picture
    // about to be replaced.
    if (!dialog || dialog->m_navigating) return 0;
    const DWORD now = GetTickCount();
    // Looks for waiting input about ten times a second, not at each call. The unsigned difference
    // stays right when the tick count wraps: 0x10 - 0xFFFFFFF0 is 32.
    if (now - dialog->m_inputCheck >= 101) {
        dialog->m_inputCheck = now;
        if (HasPendingUserInput()) return 0;
    }
    return 1;
}

void PropertiesDlg::DrawPreview() {
    // Step set this flag. Left at 1, it would make AbortPreview refuse the new load as well.
    m_navigating = 0;
    if (!m_preview || !m_item) return;
    ImageSurface* surface = m_preview->GetSurface();
    surface->Release(TRUE);
    const RECT& r = m_preview->GetRect();
    const int height = r.bottom - r.top, width = r.right - r.left;
    if (height <= 0 || width <= 0) return;
    const bool picture = m_item->m_kind == kItemPicture;
    ImageLoadOptions options;
    ImageLoadOptions::Init(&options);
    options.flags = kPreviewLoadFlags;
    options.allocator = GetDefaultAllocator();
    options.progress = &PropertiesDlg::AbortPreview;
    options.progressContext = this;
    const int u = GetSystemMetrics(SM_CXBORDER);
    // Pictures ask for a square of the element's height, so upright and wide ones fit alike: an
    // element 200 high asks for -200 by -200. Other items scale with the system's border width: a
    // border of 2 gives -120 by -94.
    options.width = picture ? -height : -60 * u;
    options.height = picture ? -height : -47 * u;
    // Restarts the interval, so the first look for input comes at least 101 ms into the load.
    m_inputCheck = GetTickCount();
    // A failed or stopped load leaves the surface empty, which the draw command reads as nothing
    // to show.
    if (m_item->LoadImage(surface, &options) != 0 || !surface->HasBitmap()) {
        surface->Release(TRUE);
        return;
    }
    const int wantWidth = picture ? height : width;
    // The surface's height can be negative, hence the absolute value. If the fitted copy fails,
    // the bitmap stays in its loaded size.
    if ((surface->GetWidth() != wantWidth || std::abs(surface->GetHeight()) != height) &&
        !(surface->GetFlags() & kFinalBitmap)) {
        ImageSurface fitted;
        if (surface->CreateFittedCopy(&fitted, wantWidth, height, kFittedCopyFlags, FALSE, &options) == 0)
            surface->MoveFrom(&fitted);
    }
    m_preview->Invalidate(nullptr);
    UpdateHost();
}

void PropertiesDlg::HandlePendingChanges() {
    if (!m_metadata) return;
    WCHAR path[MAX_PATH] = {};
    if (m_metadata->IsModified(-1) && m_item && m_item->GetProperty(ImageItem::kPropertyPath, path, MAX_PATH)) {
        WCHAR text[256] = {}, caption[64] = {};
        LoadText(kChangedQuestion, text, 256);
        LoadText(kCaption, caption, 64);
        // Read before the question. A file that was missing then, or a path that is a folder, is
        // not written even after a Yes.
        const DWORD attributes = GetFileAttributesW(path);
        if (ShowMessage(text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES && attributes != INVALID_FILE_ATTRIBUTES &&
            !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            WaitCursor wait(1);
            // The browser ignores the change notices of the program's own write.
            const bool setFlag = g_ownChangePending == 0;
            // The flag is cleared below only if it was set here, so an outer operation that
            // already holds it keeps it.
            if (setFlag) g_ownChangePending = 1;
            // A complete copy is written beside the picture and only then takes its name.
            const BOOL written = WriteImageMetadata(m_metadata, path);
            if (written) {
                // The change notices of the write arrive late. They are waited for and dispatched
                // while the flag is still set; cleared earlier, the browser would take them for a
                // foreign change.
                Sleep(100);
                PumpPendingMessages(6, WM_FILECHANGEINFO, WM_FILECHANGEINFO);
            }
            if (setFlag) g_ownChangePending = 0;
            if (!written) {
                // The user asked for the write: a refused one is said, not dropped silently.
                HideCursor();
                LoadText(kWriteFailedText, text, 256);
                ShowMessage(text, caption, MB_OK | MB_ICONHAND);
            }
        }
    }
    // Reached after Yes, No and a failed write alike, so a No discards the changes. The null
    // pointer makes a second call, as from the destructor, do nothing.
    m_metadata->Release();
    m_metadata = nullptr;
}

void PropertiesDlg::Step(int delta) {
    if (!GetList() || !m_browser) return;
    const int index = m_itemIndex + delta;
    ItemCollection* items = m_browser->GetCollection();
    // Stepping does not wrap around: from item 0 a step of -1 gives index -1, which beeps and
    // leaves the current item in place.
    if (index < 0 || index >= items->GetCount()) {
        MessageBeep(0);
        return;
    }
    ImageItem* item = items->GetItem(index);
    if (!item) return;
    // Set before the switch, so that a preview load still under way is given up. DrawPreview
    // clears it.
    m_navigating = 1;
    m_itemIndex = index;
    SetItem(item, 1, delta < 0 ? LISTDIALOG_PUSH_BACK : LISTDIALOG_PUSH_FORWARD);
}

void PropertiesDlg::BuildMenu(MenuItemList* root) {
    if (!m_item || !m_browser || !root) return;
    // Locate and GPS entries need the metadata object, and GPS can also be switched off in the
    // settings. The notes entry needs just a picture; the reset entry is there for every item.
    if (m_item->m_kind == kItemPicture) {
        if (m_metadata) {
            root->AddItemFromResource(kMenuLocate, 0, -1, 0);
            if (!(m_browser->GetSettings().browser.NotSupportedAccessories & ACCESSORY_NO_GPS))
                root->AddItemFromResource(kMenuAddGps, 0, -1, 0);
        }
        root->AddItemFromResource(kMenuEditNotes, 0, -1, 0);
    }
    root->AddItemFromResource(kMenuReset, 0, -1, 0);
}

void PropertiesDlg::ShowMenu() {
    if (!m_item || !m_browser) return;
    PopupMenu menu(BrowserMenuNode());
    BuildMenu(menu.GetRoot());
    const UINT choice = menu.Track(this, nullptr, 0, 0, 1);
    if (!choice) return;
    m_browser->ExecuteItemCommand(choice, m_item);
    // The item is the same, so the call must be forced; unforced, SetItem would return at once and
    // the rows would keep the old values.
    if (choice == kMenuReset) SetItem(m_item, 1, -1);
}

LRESULT PropertiesDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // The arrow keys take the path of the two tabs, so both ways of stepping behave alike.
    if (message == WM_KEYDOWN && (wParam == VK_LEFT || wParam == VK_RIGHT)) {
        OnCommand(wParam == VK_LEFT ? PROPERTIES_PREV : PROPERTIES_NEXT, 0);
        return 1;
    }
    return ListDialog::OnMessage(message, wParam, lParam);
}

BOOL PropertiesDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case PROPERTIES_PREV: Step(-1); return 1;
    case PROPERTIES_NEXT: Step(1); return 1;
    case PROPERTIES_MENU: ShowMenu(); return 1;
    // Comes from the GPS row, which is a command only when the picture has a position.
    case PROPERTIES_GPS_ROW: ShowImagePosition(m_item); return 1;
    case PROPERTIES_DRAW_PREVIEW:
        if (m_preview) {
            DiscardMessages(512, 525);
            m_preview->GetSurface()->Release(TRUE);
            DrawPreview();
            // Shown again only with a bitmap; after a failed or stopped load the element stays
            // hidden.
            m_preview->Show(m_preview->GetSurface()->HasBitmap() ? 1 : 0);
        }
        return 1;
    default: return ListDialog::OnCommand(wParam, lParam);
    }
}

BOOL RunPropertiesDlg(MainBrowserWnd* browser, int index) {
    if (!browser) return 0;
    // Lives on the stack, so its destructor, and with it the question about unsaved changes, runs
    // after DoModal has returned.
    PropertiesDlg dialog(browser, index);
    // Without a layout for the dialog there is nothing to show; 0 is returned, as after any end
    // other than IDOK.
    if (!dialog.GetLayoutNode()) return 0;
    return dialog.DoModal(browser, PropertiesDlg::BindingTable(), 1) == IDOK;
}
