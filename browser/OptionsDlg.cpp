/*
 * Builds the options pages and runs them in one list dialog. Most rows are bound directly to a
 * word of the global settings, so a tap changes the setting at once and no page has to collect
 * values when it closes. Exceptions are the skin and the mail account, which are chosen by index
 * and written as a name in a page's destructor, and the associations, which go to the registry as
 * a row is toggled. RunOptionsDlg picks the root page, saves the settings after the dialog and
 * reports which flag bits changed.
 */
#include "browser/OptionsDlg.h"

#include <cstring>
#include <new>
#include <string>

#include "base/ResourceStrings.h"
#include "browser/AppSettings.h"
#include "browser/CommandEntries.h"
#include "browser/FileAssociations.h"
#include "browser/MailSender.h"
#include "browser/MainBrowserWnd.h"
#include "browser/ProgramEntry.h"
#include "browser/SkinManager.h"
#include "gui/BindingEntry.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "gui/SkinFiles.h"
#include "imaging/ImageFormatRegistry.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

constexpr UINT kPanel = 2048, kList = 2052, kButton = 2070, kLabel = 2073;
// A bound check flips its mask in the settings word. The command variants also tell the page, for
// rows whose change has further effects; an unbound one keeps its state only in the row's flags.
constexpr DWORD kCheck = ITEM_CHECKBOX | ITEM_CHECK_BOUND;
constexpr DWORD kCheckCommand = kCheck | ITEM_COMMAND;
constexpr DWORD kUnboundCheckCommand = ITEM_CHECKBOX | ITEM_COMMAND;

BindingEntry g_optionsTable[] = {
    {kLabel, "Title", LISTDIALOG_TITLE_ID, 0, 0, nullptr},
    {kLabel, "Path", LISTDIALOG_PATH_ID, 0, 0, nullptr},
    {kPanel, "RootBar", LISTDIALOG_ROOT_BAR_ID, 0, 0, nullptr},
    {kButton, "Close", IDCANCEL, 0, 0, nullptr},
    {kButton, "Root.Back", IDCANCEL, 1126, 0, nullptr},
    {kPanel, "BackBar", LISTDIALOG_BACK_BAR_ID, 0, 0, nullptr},
    {kButton, "Page.Back", LISTDIALOG_BACK, 1126, 0, nullptr},
    {kList, nullptr, LISTDIALOG_LIST_ID, 0, 0, nullptr},
    {0, nullptr, 0, 0, 0, nullptr},
};

BrowserSettings& Browser() { return GetAppSettings()->browser; }
ViewerSettings& Viewer() { return GetAppSettings()->viewer; }

struct CheckRow {
    UINT text;
    UINT second;
    DWORD mask;
};

void AddChecks(ListPage* page, DWORD* word, const CheckRow* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) page->AddItem(rows[i].text, rows[i].second, kCheck, word, rows[i].mask, -1);
}

// A row that opens a choice page over the ids, bound to the word, with the
// current value's text (or the fallback) as its second line.
ListItem* AddChoice(ListPage* page, UINT text, const UINT* choices, const UINT* seconds, int count, DWORD* word,
                    UINT fallback) {
    // The word is an index into choices, and a 0 there marks a value without a name. With the size
    // table of SendProfilePage, 3 shows text 1373, while 1 (a gap) and 9 (past the end) show the
    // fallback 1371.
    const int value = static_cast<int>(*word);
    const UINT shown = value >= 0 && value < count && choices[value] ? choices[value] : fallback;
    return page->AddChoiceItem(text, choices, seconds, count, reinterpret_cast<int*>(word), 0, shown, -1);
}

// A page that is not on a list has nothing to redraw, and the call does nothing.
void Reload(ListPage* page) {
    if (SettingsList* list = page->GetList()) list->ReloadPage(nullptr);
}

// Reads a profile on first use only; reading it again would overwrite choices made on the pages
// since.
SaveProfile* LoadedProfile(SaveProfile* profile) {
    if (!profile->loaded) LoadSaveProfile(profile, FALSE);
    return profile;
}

// The options dialog: the root page by mode.
class OptionsDlg : public ListDialog {
public:
    OptionsDlg(int mode, ListPage* root, UINT title, UINT subtitle)
        : ListDialog("OptionsDlg", title, subtitle, root), m_mode(mode) {}
    int GetMode() const { return m_mode; }

private:
    int m_mode;
};

}  // namespace

BindingEntry* OptionsBindingTable() { return g_optionsTable; }

// ---- Sizes and icons ------------------------------------------------------------

UINT SendSizeName(DWORD resize) {
    // Values 1 and 2 have no name and give 0, as do values above 8; callers replace the 0 with a
    // text of their own.
    static const UINT kNames[] = {1371, 0, 0, 1373, 1374, 1375, 1376, 1377, 1378};
    return resize < sizeof(kNames) / sizeof(kNames[0]) ? kNames[resize] : 0;
}

// Accepts "jpg", ".jpg" or a whole file name, since only the part after the last dot counts, in
// any case. ".jpg" is in group 3 and gives 105; an unknown or null extension stays in group 0 and
// gives 102.
int AssociationIconId(const WCHAR* extension) {
    const WCHAR* dot = extension ? wcsrchr(extension, u'.') : nullptr;
    const WCHAR* e = dot ? dot + 1 : extension;
    static const struct {
        const WCHAR* extension;
        int group;
    } kGroups[] = {{u"BMP", 1},  {u"2BP", 1}, {u"GIF", 2},  {u"JPG", 3},  {u"JPEG", 3}, {u"JPE", 3},
                   {u"TIF", 4},  {u"TIFF", 4}, {u"CFX", 4}, {u"PNG", 5},  {u"PCX", 6},  {u"PCD", 7},
                   {u"PSD", 8},  {u"RAW", 8}, {u"PGM", 8},  {u"PPM", 8},  {u"MPG", 9},  {u"MPEG", 9},
                   {u"ZAB", 10}, {u"ZLA", 10}};
    int group = 0;
    for (const auto& g : kGroups)
        if (e && _wcsicmp(e, g.extension) == 0) group = g.group;
    return 102 + group;
}

BOOL AssociateExtension(const WCHAR* extension) {
    WCHAR program[MAX_PATH] = {};
    if (!GetModuleFileNameW(nullptr, program, MAX_PATH)) return FALSE;
    if (GetFileAttributesW(program) == INVALID_FILE_ATTRIBUTES) {
        // The device keeps the program as the file without ".exe".
        WCHAR bare[MAX_PATH];
        lstrcpynW(bare, program, MAX_PATH);
        const size_t n = wcslen(bare);
        // Cuts ".exe" off for the existence test only. The path registered below keeps it, and so
        // equals the module name that RowAssociated compares with.
        if (n > 4 && _wcsicmp(bare + n - 4, u".exe") == 0) bare[n - 4] = 0;
        if (GetFileAttributesW(bare) == INVALID_FILE_ATTRIBUTES) return FALSE;
    }
    return RegisterAssociation(extension, program, AssociationIconId(extension));
}

// ---- The root page ----------------------------------------------------------------

int OptionsMainPage::s_chosenSkin = 0;
// The index at the time the page was built. It differs from s_chosenSkin only after another skin
// was picked, and that difference decides about writing the setting and about the restart.
int OptionsMainPage::s_startSkin = 0;

OptionsMainPage::OptionsMainPage() {
    EnumerateSkins(&m_skins, nullptr);
    AccessSkinSetting(SkinManager::kSkinKey, m_skinName, 128, FALSE);
    if (!m_skinName[0]) lstrcpynW(m_skinName, u"Default", 128);
    // Stays 0, the first skin, when the stored name is not among those found.
    int index = 0;
    for (int i = 0; i < m_skins.GetCount(); ++i)
        if (m_skins.GetString(i) && _wcsicmp(m_skins.GetString(i), m_skinName) == 0) {
            index = i;
            break;
        }
    s_chosenSkin = s_startSkin = index;
}

OptionsMainPage::~OptionsMainPage() {
    // Written only after a change. The name is the one Fill last copied for the chosen index,
    // since the choice page itself sets just the index.
    if (s_chosenSkin != s_startSkin) AccessSkinSetting(SkinManager::kSkinKey, m_skinName, 128, TRUE);
}

void OptionsMainPage::Fill() {
    // With fewer than two skins there is no skin row, so the existing rows remain right. With
    // more, the rows are built anew because the skin row shows the current name.
    if (m_skins.GetCount() < 2 && GetItemCount() > 0) {
        Reload(this);
        return;
    }
    ClearItems();
    if (SettingsList* list = GetList())
        if (LayoutNode* node = list->GetLayoutNode()) SetIconNode(FindChildLayoutNode(node, "ImgList", 14, 0, 4095));
    AddItem(1298, 1299, ITEM_SUBPAGE, new (std::nothrow) GeneralOptionsPage, 0, 0);
    AddItem(1300, 1301, ITEM_SUBPAGE, new (std::nothrow) ThumbnailOptionsPage, 0, 1);
    AddItem(1302, 1303, ITEM_SUBPAGE, new (std::nothrow) ImageLoadingOptionsPage, 0, 2);
    AddItem(1140, 1141, ITEM_SUBPAGE, new (std::nothrow) ViewerOptionsPage, 0, 3);
    AddItem(1306, 1307, ITEM_SUBPAGE, new (std::nothrow) FileOptionsPage, 0, 4);
    AddItem(1138, 1139, ITEM_SUBPAGE, new (std::nothrow) SendOptionsPage, 0, 4);
    if (m_skins.GetCount() >= 2) {
        // The index is used to look up the name below, so a value outside the list falls back to
        // the first skin.
        if (s_chosenSkin < 0 || s_chosenSkin >= m_skins.GetCount()) s_chosenSkin = 0;
        const WCHAR* name = m_skins.GetString(s_chosenSkin);
        lstrcpynW(m_skinName, name ? name : u"", 128);
        auto* choices = new (std::nothrow) ChoicePage(reinterpret_cast<const WCHAR* const*>(m_skins.data),
                                                      m_skins.GetCount(), &s_chosenSkin);
        WCHAR text[160];
        swprintf(text, 160, u"Skin: %s", m_skinName);
        ListItem* row = AddItem(0, 1580, ITEM_SUBPAGE, choices, 0, 0);
        // A row that was made takes over its page. Without a row nobody owns the choice page, so
        // it is deleted here.
        if (row) row->SetText(text, 1, 1);
        else delete choices;
    }
    AddItem(1154, 1155, ITEM_SUBPAGE, new (std::nothrow) AssociationsPage, 0, 5);
    Reload(this);
}

// ---- General ----------------------------------------------------------------------

void GeneralOptionsPage::Fill() {
    ClearItems();
    BrowserSettings& b = Browser();
    // Caching as a whole includes thumbnails and rotations, so their bits are set again whenever
    // the page is filled with it on.
    if (b.Caching & BrowserSettings::kCacheOn) b.Caching |= BrowserSettings::kCacheThumbnails | BrowserSettings::kCacheRotations;
    static const UINT kStart[] = {1370, 1369, 1404, 1405, 1407, 1408};
    // OpenBrowser is the position in kStart: 0 shows text 1370, 1 shows 1369. A value outside the
    // six shows 1369 too.
    AddChoice(this, 1368, kStart, nullptr, 6, &b.OpenBrowser, 1369);
    AddItem(1320, 1321, kCheck, &b.Flags, 0x4, -1);
    AddItem(1420, 1421, kCheck, &b.Flags, 0x400000, -1);
    AddItem(1574, 1575, kCheck, &b.Flags, BrowserSettings::kSubfoldersInMyDocuments, -1);
    AddItem(1322, 1323, kCheck, &b.Flags, 0x8, -1);
    // The row is left out on devices where the bit marks the accessory as not supported.
    if (!(b.NotSupportedAccessories & 1)) AddItem(1361, 1362, kCheck, &b.Flags, 0x10, -1);
    AddItem(1522, 1523, kCheck, &b.Flags, 0x1000000, -1);
    AddItem(1422, 1423, kCheck, &b.Flags, 0x800000, -1);
    // The warning has a bit of its own; it shares none with the subfolder row.
    AddItem(1529, 1530, kCheck, &b.Flags, BrowserSettings::kDisableGpsWarning, -1);
    AddItem(1542, 1543, kCheck, &b.Caching, BrowserSettings::kCacheOn, -1);
    Reload(this);
}

void ThumbnailOptionsPage::Fill() {
    // The set of rows does not depend on any setting, so they are made once; later calls only
    // redraw them from the bound word.
    if (GetItemCount() == 0) {
        static const CheckRow kRows[] = {{1324, 1325, 0x2},       {1328, 1329, 0x80000}, {1524, 1331, 0x2000000},
                                         {1330, 1331, 0x100000}, {1364, 1365, 0x200000}, {1326, 1327, 0x40000},
                                         {1596, 1597, 0x4000000}};
        AddChecks(this, &Browser().Flags, kRows, sizeof(kRows) / sizeof(kRows[0]));
    }
    Reload(this);
}

void ImageLoadingOptionsPage::Fill() {
    if (GetItemCount() == 0) {
        static const CheckRow kRows[] = {{1332, 1333, 0x8}, {1336, 1337, 0x10}};
        AddChecks(this, &Viewer().VFlags, kRows, 2);
    }
    Reload(this);
}

void ViewerOptionsPage::Fill() {
    // Built from scratch each time, unlike the fixed pages, because document mode decides whether
    // the zoom and rotation rows are there.
    ClearItems();
    ViewerSettings& v = Viewer();
    static const CheckRow kRows[] = {{1366, 1367, 0x40},  {1428, 1429, 0x400}, {1248, 1430, 0x800},
                                     {1526, 1527, 0x2000}};
    AddChecks(this, &v.VFlags, kRows, 4);
    // The first argument is both the row's text and the command it sends, which OnCommand compares
    // with.
    AddItem(OPTIONS_DOCUMENT_MODE, 1396, kCheckCommand, &v.VFlags, ViewerSettings::kDocumentMode, -1);
    static const CheckRow kMore[] = {{1342, 1343, ViewerSettings::kEnlargeSmallImages}, {1340, 1341, 0x20},
                                     {1334, 1335, 0x4}};
    AddChecks(this, &v.VFlags, kMore, 3);
    // Hidden rows leave ZoomMode and RotationMode untouched, so the former choices are back when
    // document mode is switched off.
    if (!(v.VFlags & ViewerSettings::kDocumentMode)) {
        static const UINT kZoom[] = {1344, 1346, 1348};
        static const UINT kZoomSeconds[] = {1345, 1347, 1349};
        const UINT shown = v.ZoomMode == 1 ? 1346 : v.ZoomMode == 2 ? 1348 : 1345;
        AddChoiceItem(1338, kZoom, kZoomSeconds, 3, reinterpret_cast<int*>(&v.ZoomMode), 0, shown, -1);
        static const UINT kRotation[] = {1350, 1351, 1352, 1353, 1354};
        AddChoice(this, 1339, kRotation, nullptr, 5, &v.RotationMode, 1350);
    }
    Reload(this);
}

// Toggling document mode changes which rows exist. Fill reads the bit from VFlags, so the bound
// check has to have changed it before this command arrives.
BOOL ViewerOptionsPage::OnCommand(WPARAM wParam, LPARAM) {
    if (LOWORD(wParam) != OPTIONS_DOCUMENT_MODE) return 0;
    Fill();
    return 1;
}

void FileOptionsPage::Fill() {
    if (GetItemCount() == 0) {
        static const CheckRow kRows[] = {{1313, 1317, 0x2000}, {1314, 1318, 0x4000}, {1315, 1319, 0x8000}};
        AddChecks(this, &Browser().Flags, kRows, 3);
    }
    Reload(this);
}

// ---- Sending ------------------------------------------------------------------------

void SendOptionsPage::Fill() {
    // Rebuilt each time, so that the second lines show a size just chosen on one of the profile
    // pages.
    ClearItems();
    AppSettings* settings = GetAppSettings();
    SaveProfile* email = LoadedProfile(&settings->email);
    SaveProfile* mms = LoadedProfile(&settings->mms);
    auto sizeName = [](SaveProfile* p) {
        // A stored value of 9 or more, or one of the two gaps, is shown as text 1371.
        const UINT name = p->options.resizeMode < 9 ? SendSizeName(p->options.resizeMode) : 0;
        return name ? name : 1371;
    };
    AddItem(1125, sizeName(email), ITEM_SUBPAGE, new (std::nothrow) SendProfilePage(email, settings->browser.emailAccount),
            0, -1);
    // The null account is what makes the next page an MMS page: it drops the account row and the
    // largest size.
    AddItem(1110, sizeName(mms), ITEM_SUBPAGE, new (std::nothrow) SendProfilePage(mms, nullptr), 0, -1);
    Reload(this);
}

void SendProfilePage::Fill() {
    ClearItems();
    LoadedProfile(m_profile);
    // MMS offers the presets up to 480x800, e-mail all of them.
    static const UINT kSizes[] = {1371, 0, 0, 1373, 1374, 1375, 1376, 1377, 1378};
    // The count also limits what is shown: a stored 8 is past the end for MMS and appears as the
    // fallback 1371.
    const int count = m_account ? 9 : 8;
    AddChoice(this, 1379, kSizes, nullptr, count, &m_profile->options.resizeMode, 1371);
    if (m_account) {
        ListPage* accounts = CreateMailAccountPage(m_account);
        ListItem* row = AddItem(1659, 0, ITEM_SUBPAGE, accounts, 0, -1);
        // As with the skin row, the account page belongs to the row, and is deleted here when
        // there is none.
        if (row) row->SetText(MailAccountShown(m_account), 0, 1);
        else delete accounts;
    }
    DWORD* flags = &m_profile->options.flags;
    static const CheckRow kRows[] = {{1390, 1391, 0x10}, {1382, 1383, 0x2}, {1384, 1385, 0x4}};
    AddChecks(this, flags, kRows, 3);
    Reload(this);
}

// ---- Mail accounts ------------------------------------------------------------------

namespace {
constexpr int kAccountText = 64;
constexpr UINT kFirstAccount = 1000;
constexpr DWORD kAccountRow = ITEM_SPACE_PREFIX | ITEM_CLOSES_PAGE | ITEM_RADIO_BOUND | ITEM_RADIO;
}  // namespace

// An empty name means that no account was chosen; the one GetMailAccountName reports is shown
// instead.
const WCHAR* MailAccountShown(const WCHAR* account) {
    return account && account[0] ? account : GetMailAccountName();
}

ListPage* CreateMailAccountPage(WCHAR* account) { return new (std::nothrow) MailAccountPage(account); }

// The radio rows change only m_chosen, and the name is copied when the page goes away. With -1,
// when no account matched or was picked, the stored name stays. The caller's buffer must hold
// kAccountText characters and outlive the page.
MailAccountPage::~MailAccountPage() {
    if (m_account && m_chosen >= 0 && m_chosen < m_names.GetCount() && m_names.GetString(m_chosen))
        lstrcpynW(m_account, m_names.GetString(m_chosen), kAccountText);
}

void MailAccountPage::Fill() {
    ClearItems();
    ListMailAccounts(&m_names);
    const WCHAR* marked = MailAccountShown(m_account);
    // Reset before the search, so an index from an earlier list cannot point at a different
    // account in the new one.
    m_chosen = -1;
    for (int i = 0; i < m_names.GetCount(); ++i)
        if (m_names.GetString(i) && _wcsicmp(m_names.GetString(i), marked) == 0) {
            m_chosen = i;
            break;
        }
    // The rows share m_chosen and differ in the value they stand for, which is their index in
    // m_names.
    for (int i = 0; i < m_names.GetCount(); ++i)
        AddTextsItem(kFirstAccount + static_cast<UINT>(i), m_names.GetString(i), nullptr, kAccountRow, &m_chosen,
                     static_cast<DWORD>(i), -1);
    Reload(this);
}

// ---- Associations ---------------------------------------------------------------------

bool AssociationsPage::RowAssociated(const WCHAR* extensions) {
    WCHAR own[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::u16string list = extensions ? extensions : u"";
    if (list.empty()) return false;
    size_t start = 0;
    // Walks the comma-separated list. "JPG,JPEG" gives ".JPG" with the comma at 3, goes on at 4,
    // and ends after ".JPEG", where no further comma is found.
    while (start <= list.size()) {
        const size_t comma = list.find(u',', start);
        const std::u16string e = u"." + list.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start);
        WCHAR program[MAX_PATH] = {};
        if (!GetAssociatedProgram(e.c_str(), program) || _wcsicmp(program, own) != 0) return false;
        if (comma == std::u16string::npos) break;
        start = comma + 1;
    }
    return true;
}

void AssociationsPage::Fill() {
    // The rows are built and checked against the registry once per page; after that Apply keeps
    // the checks up to date.
    if (GetItemCount() == 0) {
        ListItem* all = AddItem(OPTIONS_ASSOCIATE_ALL, 0, kUnboundCheckCommand, nullptr, 0, -1);
        WCHAR text[64] = {};
        LoadResString(1363, text, 64, nullptr);
        if (all) all->SetText(text, 1, 1);
        ListItem* album = AddItem(OPTIONS_ASSOCIATE_ALBUM, 0, kUnboundCheckCommand, nullptr, 0, -1);
        if (album) {
            album->SetText(u"Zuvex Photo Album", 1, 1);
            album->SetText(u"ZAB", 0, 1);
        }
        // The format rows get consecutive ids after the album's, and m_endCommand ends one past
        // them, so OnCommand can recognise them by range.
        UINT id = OPTIONS_ASSOCIATE_ALBUM + 1;
        DWORD cursor = 0;
        for (const ImageFormatRecord* f = EnumImageFormats(&cursor); f; f = EnumImageFormats(&cursor)) {
            if (!f->extensions || !f->extensions[0]) continue;
            std::u16string joined;
            // The extensions lie one after another, each with its own terminator, and an empty one
            // ends the list: jpg, jpeg becomes "JPG,JPEG".
            for (const WCHAR* e = f->extensions; *e; e += wcslen(e) + 1) {
                if (!joined.empty()) joined += u',';
                joined += e;
            }
            for (char16_t& c : joined)
                if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
            ListItem* row = AddItem(id++, 0, kUnboundCheckCommand, nullptr, 0, -1);
            if (!row) break;
            row->SetText(f->description ? f->description : u"", 1, 1);
            row->SetText(joined.c_str(), 0, 1);
        }
        m_endCommand = id;
        // Starts false when there is only the "all" row, which would otherwise be checked with
        // nothing below it.
        bool every = GetItemCount() > 1;
        for (int i = 1; i < GetItemCount(); ++i) {
            ListItem* row = GetItem(i);
            if (RowAssociated(row->secondaryText)) row->flags |= ITEM_CHECKED;
            else every = false;
        }
        if (every) GetItem(0)->flags |= ITEM_CHECKED;
    }
    Reload(this);
}

// Splits the list the same way as RowAssociated and sets or removes the extensions one by one, so
// a row can end up partly changed; it then shows as unchecked.
void AssociationsPage::Apply(ListItem* item, bool associate) {
    if (!item || !item->secondaryText) return;
    std::u16string list = item->secondaryText;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = list.find(u',', start);
        const std::u16string e = u"." + list.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start);
        if (associate) AssociateExtension(e.c_str());
        else RemoveAssociation(e.c_str());
        if (comma == std::u16string::npos) break;
        start = comma + 1;
    }
    // The check shows what the registry holds now, also when a change failed.
    if (RowAssociated(item->secondaryText)) item->flags |= ITEM_CHECKED;
    else item->flags &= ~ITEM_CHECKED;
}

BOOL AssociationsPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    // The rows between the "all" row and m_endCommand. lParam carries the row, and its flag
    // already holds the state the user wants.
    if (id > OPTIONS_ASSOCIATE_ALL && id < m_endCommand) {
        auto* item = reinterpret_cast<ListItem*>(lParam);
        if (!item) return 1;
        Apply(item, (item->flags & ITEM_CHECKED) != 0);
        // The difference of the two pointers is the row's index, which relies on the page keeping
        // its items in one array.
        if (SettingsList* list = GetList()) list->InvalidateItem(static_cast<int>(item - GetItem(0)), 0);
        return 1;
    }
    if (id != OPTIONS_ASSOCIATE_ALL) return 0;
    SettingsList* list = GetList();
    if (GetItemCount() >= 2) {
        const bool associate = (GetItem(0)->flags & ITEM_CHECKED) != 0;
        for (int i = 1; i < GetItemCount(); ++i) {
            ListItem* row = GetItem(i);
            // Rows already in the wanted state are skipped, which saves registry work. A row whose
            // change failed keeps its real state.
            if (((row->flags & ITEM_CHECKED) != 0) != associate) Apply(row, associate);
            if (list) list->InvalidateItem(i, 0);
        }
    }
    if (list) list->InvalidateItem(0, 0);
    if (list) list->UpdateHost();
    return 1;
}

// ---- Running ----------------------------------------------------------------------

bool RunOptionsDlg(int mode, HWND owner, DWORD* changedFlags, DWORD* changedVFlags) {
    AppSettings* settings = GetAppSettings();
    HostWindow* host = Framework().GetCurrentHostWindow();
    if (!settings || !host) return false;
    ListPage* root = nullptr;
    UINT title = 0, subtitle = 0;
    switch (mode) {
    case OPTIONS_VIEWER:
        root = new (std::nothrow) ViewerOptionsPage;
        title = 1140;
        subtitle = 1141;
        break;
    case OPTIONS_ASSOCIATIONS:
        root = new (std::nothrow) AssociationsPage;
        title = 1154;
        subtitle = 1155;
        break;
    default:
        root = new (std::nothrow) OptionsMainPage;
        title = 1129;
        break;
    }
    if (!root) return false;
    // Only the full mode has a skin row, so main is null in the other modes and the restart test
    // below is false for them.
    auto* main = mode == OPTIONS_FULL ? static_cast<OptionsMainPage*>(root) : nullptr;
    // Taken before the dialog, because the rows write into the live settings. The XOR afterwards
    // leaves just the bits that differ: 0x6 before and 0x4 after gives 0x2.
    const DWORD flags = settings->browser.ReadFlags();
    const DWORD vflags = settings->viewer.VFlags;
    bool written = false;
    bool restart = false;
    {
        OptionsDlg dialog(mode, root, title, subtitle);   // owns the root page
        dialog.DoModal(host->GetActiveElement(), g_optionsTable, 1);
        written = settings->Save();
        if (changedFlags) *changedFlags = flags ^ settings->browser.ReadFlags();
        if (changedVFlags) *changedVFlags = vflags ^ settings->viewer.VFlags;
        // Has to be read inside the block, while the dialog and with it the root page still exist.
        restart = main && main->GetChosenSkin() != main->GetStartSkin();
        if (restart) {
            // Climbs from the owner, or the current host, to the outermost window, since closing a
            // child would not end the program.
            HWND frame = owner ? owner : host->GetHandle();
            while (GetParent(frame)) frame = GetParent(frame);
            // Posted, so the window closes only after this function has returned and the skin name
            // has been written for the next start.
            PostMessageW(frame, WM_CLOSE, 0, 0);
            RestartAfterExit = 1;
        }
    }   // the root page writes the chosen skin as it goes
    return written;
}

bool RunFullOptionsDlg(HWND owner, DWORD* changedFlags, DWORD* changedVFlags) {
    return RunOptionsDlg(OPTIONS_FULL, owner, changedFlags, changedVFlags);
}

// Opens the viewer page alone as the root, so only changes of the viewer's flags are reported.
bool RunOptionsDlgAtPage(HWND owner, DWORD* changedVFlags) {
    return RunOptionsDlg(OPTIONS_VIEWER, owner, nullptr, changedVFlags);
}

// The browser's and the viewer's Options commands.
BOOL RunFullOptionsDlg(MainBrowserWnd* browser, DWORD* changedFlags, DWORD* changedViewerFlags) {
    // Without a browser the owner is null, and RunOptionsDlg uses the current host's window where
    // it needs one.
    return RunFullOptionsDlg(browser ? browser->GetWindow() : nullptr, changedFlags, changedViewerFlags) ? TRUE : FALSE;
}

BOOL RunOptionsDlgAtPage(MainBrowserWnd* browser, int, DWORD* changedViewerFlags) {
    return RunOptionsDlgAtPage(browser ? browser->GetWindow() : nullptr, changedViewerFlags) ? TRUE : FALSE;
}

namespace {
AssociationsQuestionHandler g_associationsQuestion = nullptr;
}  // namespace

void SetAssociationsQuestionHandler(AssociationsQuestionHandler handler) { g_associationsQuestion = handler; }

bool RunAssociationsDlg(HWND owner) {
    // A handler that was set replaces the dialog entirely, and its answer is returned as the
    // result.
    if (g_associationsQuestion) return g_associationsQuestion(owner);
    return RunOptionsDlg(OPTIONS_ASSOCIATIONS, owner, nullptr, nullptr);
}
