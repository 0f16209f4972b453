#pragma once
// The properties dialog: a browser item's name and location over a preview,
// and a list of its dimensions, format, file size and dates, its GPS
// position and pages of the picture's camera, EXIF and IPTC tags read from
// the picture-format plug-in's metadata. Prev and Next (or the left and
// right keys) step through the browser's items; Menu offers item commands.

#include "gui/ListDialog.h"
#include "gui/SettingsList.h"
#include "imaging/ImageLoadInterface.h"
#include "platform/files.h"
#include "platform/types.h"

class ImageItem;
class ImageMetadata;
class MainBrowserWnd;
class MenuItemList;
class PictureElement;
class TabBar;
class TextElement;

// Commands and element ids.
constexpr UINT PROPERTIES_NAME = 7000;
constexpr UINT PROPERTIES_PATH = 7001;
constexpr UINT PROPERTIES_IMAGE = 7002;
constexpr UINT PROPERTIES_DRAW_PREVIEW = 7003;
constexpr UINT PROPERTIES_PREV = 1293;
constexpr UINT PROPERTIES_NEXT = 1294;
constexpr UINT PROPERTIES_MENU = 1412;
constexpr UINT PROPERTIES_GPS_ROW = 1435;
// Rows that only show a value.
constexpr DWORD PROPERTIES_DISPLAY_ROW = 0x80000000;

// The base of the dialog's pages: the metadata they read.
class PropertyPage : public ListPage {
public:
    explicit PropertyPage(ImageMetadata* metadata) : m_metadata(metadata) {}
    void Fill() override {}
    // The second text of the row that opens the page.
    virtual void GetSummary(ListItem* row) { (void)row; }
    virtual bool HasContent() { return true; }

protected:
    // The page as a row that opens it, when it has content; else it is deleted.
    ListItem* AddSubPage(PropertyPage* page, UINT titleId, const WCHAR* description);
    void Reload();

    ImageMetadata* m_metadata;
};

// The general and file rows of an item.
class ItemPropertiesPage : public PropertyPage {
public:
    ItemPropertiesPage(ImageItem* item, const ImageFileInfo& info, ImageMetadata* metadata);
    void Fill() override;
    void GetSummary(ListItem* row) override;

protected:
    void AddGeneralRows();

    ImageItem* m_item;
    ImageFileInfo m_info;
    WIN32_FIND_DATAW m_find{};
    bool m_found = false;
};

// The first page: the tag pages and the GPS row, then the general rows.
class RootPropertiesPage : public ItemPropertiesPage {
public:
    using ItemPropertiesPage::ItemPropertiesPage;
    void Fill() override;
    // The rows of the metadata: the camera, EXIF and (for a JPEG) IPTC pages
    // that have tags, and the GPS position.
    void AddMetadataRows(bool jpeg);
};

// The rows of a list of tags of one group (-1: any).
class TagListPage : public PropertyPage {
public:
    TagListPage(ImageMetadata* metadata, int group, const UINT* tags, int count)
        : PropertyPage(metadata), m_group(group), m_tags(tags), m_count(count) {}
    void Fill() override;
    void GetSummary(ListItem* row) override;
    bool HasContent() override;

    // The row's title and value of a found tag (composite rows included); false when it has none.
    bool FormatTag(UINT tag, int foundGroup, WCHAR* title, int titleSize, WCHAR* value, int valueSize);

private:
    int m_group;
    const UINT* m_tags;
    int m_count;
};

// The IPTC page: five pages of IPTC tags.
class IptcPropertiesPage : public PropertyPage {
public:
    using PropertyPage::PropertyPage;
    void Fill() override;
    bool HasContent() override;
};

class PropertiesDlg : public ListDialog {
public:
    PropertiesDlg(MainBrowserWnd* browser, int index);
    ~PropertiesDlg() override;

    static BindingEntry* BindingTable();

    Element* CreateChild(Element* parent, LayoutNode* node) override;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // Shows the item (nothing for the same one unless forced); transition 5
    // forward, 6 back, -1 none.
    void SetItem(ImageItem* item, BOOL forced, int transition);
    void SetHeader();
    void DrawPreview();
    // Asks before writing changed metadata, writes it beside the picture and
    // replaces the picture only with the complete copy; releases the metadata.
    void HandlePendingChanges();

    // The item menu's commands for the current item.
    void BuildMenu(MenuItemList* menu);

    ImageItem* GetItem() const { return m_item; }
    int GetItemIndex() const { return m_itemIndex; }
    RootPropertiesPage* GetRootPage() const { return m_rootPage; }
    ImageMetadata* GetMetadata() const { return m_metadata; }
    PictureElement* GetPreview() const { return m_preview; }
    bool IsNavigating() const { return m_navigating != 0; }

private:
    void Step(int delta);
    void ShowMenu();
    static BOOL AbortPreview(UINT stage, const LONG* values, void* reserved, void* context);

    MainBrowserWnd* m_browser;
    RootPropertiesPage* m_rootPage = nullptr;
    TabBar* m_tabBar = nullptr;
    PictureElement* m_preview = nullptr;
    TextElement* m_name = nullptr;
    TextElement* m_location = nullptr;
    ImageItem* m_item = nullptr;
    ImageMetadata* m_metadata = nullptr;
    ImageFileInfo m_info{};
    int m_itemIndex;
    volatile LONG m_navigating = 0;
    DWORD m_inputCheck = 0;
};

// RunPropertiesDlg (browser/CommandEntries.h) runs the dialog over the
// browser for its entry at an index.
