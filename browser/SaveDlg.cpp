/*
 * Runs the Save Album and Save Picture As dialogs and turns what is chosen in them into one target
 * path. A run function puts a SaveDlg on the stack; its settings page splits the caller's start
 * path into folder, name and format, and Fill builds rows that edit the page's fields or the
 * caller's options in place. On OK, SaveDlg joins the parts again through GetTargetPath, writes
 * the result to the caller's buffer and asks before an existing file is replaced. That buffer must
 * hold MAX_PATH characters, and the options or album must outlive the dialog.
 */
#include "browser/SaveDlg.h"

#include <cstring>
#include <new>

#include "base/Paths.h"
#include "base/ResourceStrings.h"
#include "base/ShowMessage.h"
#include "browser/AlbumAudioSettings.h"
#include "browser/EditTextDlg.h"
#include "browser/FileNameRules.h"
#include "browser/MainBrowserWnd.h"
#include "browser/SoundPicker.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "imaging/BrowserPaths.h"
#include "library/BrowserServices.h"
#include "imaging/ImageExportOptions.h"
#include "imaging/ImageFormatRegistry.h"
#include "imaging/ImageLoadInterface.h"
#include "library/ImageItem.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

constexpr DWORD kCommandRow = 0x80000001;
constexpr DWORD kSubPageRow = 0x80000002;
constexpr DWORD kCheckRow = 0x81000004;
constexpr DWORD kRadioRow = 0x86000008;
constexpr DWORD kNamingBits = ImageExportOptions::kDerivedNames | ImageExportOptions::kOverwrite;
constexpr int kQualities[] = {90, 75, 60};
constexpr int kNameLength = 63;   // the name prompt's buffer

bool IsDirectory(const WCHAR* path) {
    const DWORD a = path && path[0] ? GetFileAttributesW(path) : INVALID_FILE_ATTRIBUTES;
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const WCHAR* path) {
    const DWORD a = path && path[0] ? GetFileAttributesW(path) : INVALID_FILE_ATTRIBUTES;
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// The name row's text: "Name" and the name in double quotes.
void ShowName(ListItem* row, const WCHAR* name) {
    if (!row) return;
    WCHAR label[64] = {};
    LoadResString(1484, label, 64, nullptr);
    WCHAR text[MAX_PATH + 80];
    swprintf(text, MAX_PATH + 80, u"%s \"%s\"", label, name);
    row->SetText(text, 1, 1);
}

// A choice row over string ids by value, bound to the int; its second text
// is the current value's string (none outside the table).
ListItem* AddChoiceRow(ListPage* page, UINT text, const UINT* ids, int count, int* value) {
    const UINT shown = *value >= 0 && *value < count ? ids[*value] : 0;
    ListItem* row = page->AddChoiceItem(text, ids, nullptr, count, value, kSubPageRow & ~ITEM_SUBPAGE, 0, -1);
    if (row) row->secondaryId = shown;
    return row;
}

}  // namespace

// ---- The settings page ------------------------------------------------------------

SaveSettingsPage::SaveSettingsPage(ImageExportOptions* options, const WCHAR* path, ImageItem* source, WCHAR* formatBuffer,
                                   int pictureCount)
    : m_options(options), m_source(source), m_formatBuffer(formatBuffer), m_pictureCount(pictureCount) {
    m_naming = options && (options->flags & ImageExportOptions::kDerivedNames) ? 0 : 1;
    if (path) lstrcpynW(m_folder, path, MAX_PATH);
    // The source path is kept only for a single picture that is a real file on disk. Fill compares
    // it with the target; an empty path means there is nothing to compare.
    if (source && pictureCount == 1) {
        if (!source->GetProperty(ImageItem::kPropertyPath, m_sourcePath, MAX_PATH) || !IsFile(m_sourcePath))
            m_sourcePath[0] = 0;
    }
    DWORD cursor = 0;
    int n = 0;
    // At most kSaveMaxFormats entries are taken, which leaves the array's extra slot for the null
    // that GetFormatCount and the other loops stop at. This has to come before SplitPath, which
    // looks the start path's extension up in this table.
    for (const ImageFormatRecord* f = EnumImageFormats(&cursor); f && n < kSaveMaxFormats; f = EnumImageFormats(&cursor))
        if (f->flags & kFormatCanSave) m_formats[n++] = f;
    m_formats[n] = nullptr;
    if (m_folder[0]) SplitPath();
}

SaveSettingsPage::SaveSettingsPage(AlbumSettings* album, const WCHAR* path)
    : m_album(album), m_options(album ? &album->profile.options : nullptr) {
    if (path) lstrcpynW(m_folder, path, MAX_PATH);
    // The album variant fills no format table, so no format row appears and the extension is
    // dropped without a match. SplitPath runs even for an empty path, since it also supplies the
    // default album name.
    SplitPath();
}

int SaveSettingsPage::GetFormatCount() const {
    int n = 0;
    while (m_formats[n]) ++n;
    return n;
}

const ImageFormatRecord* SaveSettingsPage::GetFormat(int index) const {
    return index >= 0 && index < GetFormatCount() ? m_formats[index] : nullptr;
}

const WCHAR* SaveSettingsPage::ChosenExtension() const {
    const ImageFormatRecord* f = GetFormat(m_formatIndex);
    return f && f->defaultExtension ? f->defaultExtension : u"";
}

// Cuts m_folder in place into folder and name. An existing directory is kept whole; otherwise the
// part after the last backslash is the name, so \Pics\tree.png becomes \Pics and tree, with the
// format set to one that lists png.
void SaveSettingsPage::SplitPath() {
    m_name[0] = 0;
    const bool directory = IsDirectory(m_folder);
    WCHAR* slash = directory ? nullptr : wcsrchr(m_folder, u'\\');
    if (slash) {
        lstrcpynW(m_name, slash + 1, MAX_PATH);
        // A file directly in the root keeps "\" as its folder.
        if (slash == m_folder) slash[1] = 0;
        else *slash = 0;
    }
    if ((directory || !slash) && m_album) MakeDefaultAlbumName(m_name, m_folder);
    m_formatIndex = 0;
    if (WCHAR* dot = wcsrchr(m_name, u'.')) {
        *dot = 0;
        const WCHAR* extension = dot + 1;
        // Each format's extensions are strings laid end to end and closed by an empty one, so the
        // step is the length plus the terminator. When no format lists the extension, index 0
        // stays.
        for (int i = 0; m_formats[i]; ++i)
            for (const WCHAR* e = m_formats[i]->extensions; e && *e; e += wcslen(e) + 1)
                if (_wcsicmp(e, extension) == 0) m_formatIndex = i;
    }
}

void SaveSettingsPage::SetFolder(const WCHAR* folder) {
    lstrcpynW(m_folder, folder ? folder : u"", MAX_PATH);
    if (m_folderRow) m_folderRow->SetText(m_folder, 0, 1);
}

bool SaveSettingsPage::SetName(const WCHAR* typed) {
    if (!typed) return false;
    // Trimming and checking work on a copy, so a refused name leaves m_name and its row as they
    // were.
    WCHAR name[MAX_PATH];
    lstrcpynW(name, typed, MAX_PATH);
    TrimBlanks(name);
    if (!name[0] || !IsPlainFileName(name)) {
        // The name must stay a name in the chosen folder.
        ShowFileNameRefused(1433);
        return false;
    }
    lstrcpynW(m_name, name, MAX_PATH);
    ShowName(m_nameRow, m_name);
    return true;
}

void SaveSettingsPage::AddNameRow() {
    m_nameRow = AddItem(m_album ? SAVE_NEW_ALBUM_NAME : SAVE_FILE_NAME, 1415, kCommandRow, nullptr, 0, -1);
    ShowName(m_nameRow, m_name);
}

void SaveSettingsPage::Fill() {
    ClearItems();
    // ClearItems drops the rows, so the kept pointers are reset; SetFolder and ShowName test them
    // for null when a row is not built below.
    m_folderRow = m_nameRow = nullptr;
    if (m_name[0] && (m_album || m_pictureCount == 1)) {
        AddNameRow();
    } else if (m_options) {
        // Both bits are cleared first so that exactly one of them is set afterwards. The row edits
        // only m_naming; the flags follow it when Fill runs.
        m_options->flags &= ~kNamingBits;
        m_options->flags |= m_naming == 0 ? ImageExportOptions::kDerivedNames : ImageExportOptions::kOverwrite;
        static const UINT kNaming[] = {1536, 1538};
        ListItem* row = AddChoiceRow(this, 0, kNaming, 2, &m_naming);
        if (row) {
            row->SetTextId(kNaming[m_naming == 0 ? 0 : 1], 1);
            row->secondaryId = 1537;
        }
    }
    if (m_formats[0]) {
        // The index is used below to read m_formats directly, so a value outside the table falls
        // back to the first format.
        if (m_formatIndex < 0 || m_formatIndex >= GetFormatCount()) m_formatIndex = 0;
        WCHAR label[64] = {};
        LoadResString(1518, label, 64, nullptr);
        WCHAR extension[16];
        lstrcpynW(extension, ChosenExtension(), 16);
        _wcsupr(extension);
        WCHAR text[96];
        swprintf(text, 96, u"%s: %s", label, extension);
        ListItem* row = AddItem(0, 0, kSubPageRow, new (std::nothrow) OutputFormatPage(m_formats, &m_formatIndex), 0, -1);
        if (row) {
            row->SetText(text, 1, 1);
            row->SetText(m_formats[m_formatIndex]->description, 0, 1);
        }
    }
    if (m_folder[0]) {
        m_folderRow = AddItem(SAVE_TO_FOLDER, 0, kCommandRow, nullptr, 0, -1);
        if (m_folderRow) m_folderRow->SetText(m_folder, 0, 1);
    }
    if (m_album && m_options) {
        // The position is the resize mode, and the zeros only keep later ids in place: mode 3
        // shows 1373, while modes 1 and 2 have no text.
        static const UINT kSizes[] = {1371, 0, 0, 1373, 1374, 1375, 1376, 1377, 1378};
        AddChoiceRow(this, 1519, kSizes, 9, reinterpret_cast<int*>(&m_options->resizeMode));
        AddItem(1150, 1486, kSubPageRow, new (std::nothrow) SlideShowSettingsPage(m_album), 0, -1);
    }
    if (m_options && (m_album || _wcsicmp(ChosenExtension(), u"jpg") == 0)) {
        // The first Fill only derives the row from the stored quality, and later ones write the
        // row's value back. A stored 80 selects index 1 and stays 80 at first; the next Fill makes
        // it 75.
        if (m_quality == -1) {
            const int q = m_options->jpegQuality;
            m_quality = q >= 90 ? 0 : q >= 75 ? 1 : 2;
        } else if (m_quality >= 0 && m_quality < 3) {
            m_options->jpegQuality = kQualities[m_quality];
        }
        static const UINT kQuality[] = {1582, 1583, 1584};
        static const UINT kQualitySeconds[] = {1586, 1587, 1588};
        ListItem* row = AddChoiceItem(1585, kQuality, kQualitySeconds, 3, &m_quality, 0,
                                      m_quality >= 0 && m_quality < 3 ? kQualitySeconds[m_quality] : 0, -1);
        (void)row;
        AddItem(1520, 1521, kCheckRow, &m_options->flags, ImageExportOptions::kCopyExif, -1);
    }
    if (!m_album && m_options) {
        // The target is worked out as OK would do it, to see whether it is the source itself.
        // Moving is offered for several pictures, or for one whose target is a different path; the
        // comparison ignores case.
        WCHAR target[MAX_PATH];
        WCHAR* saved = m_formatBuffer;
        m_formatBuffer = nullptr;   // a scratch run writes no format
        GetTargetPath(target);
        m_formatBuffer = saved;
        if (m_pictureCount >= 2 || (m_sourcePath[0] && _wcsicmp(m_sourcePath, target) != 0))
            AddItem(1539, 1540, kCheckRow, &m_options->flags, ImageExportOptions::kMove, -1);
    }
    if (SettingsList* list = GetList()) list->ReloadPage(nullptr);
}

BOOL SaveSettingsPage::OnCommand(WPARAM wParam, LPARAM) {
    switch (LOWORD(wParam)) {
    case SAVE_TO_FOLDER: {
        WCHAR buffer[MAX_PATH] = {};
        lstrcpynW(buffer, m_folder, MAX_PATH);
        WCHAR title[64] = {};
        LoadResString(5496, title, 64, nullptr);
        if (MainBrowserWnd::ChooseFolder(buffer, title, nullptr, nullptr)) SetFolder(buffer);
        return 1;
    }
    case SAVE_NEW_ALBUM_NAME:
    case SAVE_FILE_NAME: {
        WCHAR text[kNameLength] = {};
        if (m_name[0]) lstrcpynW(text, m_name, kNameLength);
        else MakeDefaultAlbumName(text, nullptr);
        HostWindow* host = Framework().GetCurrentHostWindow();
        // The typed name is taken only when it stays a name in the folder.
        if (EditTextPrompt(host ? host->GetHandle() : nullptr, text, kNameLength, LOWORD(wParam), 1415)) SetName(text);
        return 1;
    }
    default: return 0;
    }
}

void SaveSettingsPage::GetTargetPath(WCHAR* out) {
    if (!out) return;
    // Without a folder there is no place to name, so a picture's target is the extension alone,
    // such as .jpg.
    if (!m_album && !m_folder[0]) {
        swprintf(out, MAX_PATH, u".%s", ChosenExtension());
    } else {
        lstrcpynW(out, m_folder, MAX_PATH);
        if (m_name[0]) {
            // A root or a folder that already ends in a backslash gets no second one. For \Pics, n
            // goes from 5 to 6, and wcsncat may then add 253 characters, which leaves one for the
            // terminator.
            size_t n = wcslen(out);
            if (n && out[n - 1] != u'\\' && n + 1 < MAX_PATH) {
                out[n++] = u'\\';
                out[n] = 0;
            }
            wcsncat(out, m_name, MAX_PATH - n - 1);
            // The search for a dot starts at the name, so a dot in a folder's name is not touched.
            // A typed tree.png with jpg chosen ends as tree.jpg, and an album's name gets .zab.
            WCHAR* name = out + n;
            if (WCHAR* dot = wcsrchr(name, u'.')) *dot = 0;
            const size_t used = wcslen(out);
            if (m_album) wcsncat(out, u".zab", MAX_PATH - used - 1);
            else {
                wcsncat(out, u".", MAX_PATH - used - 1);
                wcsncat(out, ChosenExtension(), MAX_PATH - wcslen(out) - 1);
            }
        }
    }
    // The album variant and Fill's scratch run have a null buffer here. Otherwise the caller's
    // buffer must hold 16 characters; the extension is written without a dot.
    if (m_formatBuffer && m_formatIndex >= 0 && GetFormat(m_formatIndex))
        lstrcpynW(m_formatBuffer, ChosenExtension(), 16);
}

// ---- Output formats -------------------------------------------------------------------

void OutputFormatPage::Fill() {
    ClearItems();
    for (int i = 0; m_formats && m_formats[i]; ++i) {
        // Every row is bound to the same index and carries its own position as value, so choosing
        // one selects that entry of the table.
        ListItem* row = AddItem(1000 + static_cast<UINT>(i), 0, kRadioRow, m_index, static_cast<DWORD>(i), -1);
        if (!row) break;
        row->SetText(m_formats[i]->defaultExtension, 1, 1);
        row->SetText(m_formats[i]->description, 0, 1);
    }
    if (SettingsList* list = GetList()) list->ReloadPage(nullptr);
}

// ---- Slideshow ----------------------------------------------------------------------------

SlideShowSettingsPage::SlideShowSettingsPage(AlbumSettings* album) : m_album(album) {
    if (album && album->audio.musicPath) lstrcpynW(m_musicPath, album->audio.musicPath, MAX_PATH);
    m_audioMode = album ? static_cast<int>(album->audio.flags & 3) : 0;
}

// The mode reaches the album only here, so the album must still exist when the page is destroyed.
// Only the low two bits are replaced.
SlideShowSettingsPage::~SlideShowSettingsPage() {
    // The mode chosen here wins over the one that choosing music set.
    if (m_album) m_album->audio.flags = (m_album->audio.flags & ~3u) | static_cast<DWORD>(m_audioMode & 3);
}

void SlideShowSettingsPage::Fill() {
    ClearItems();
    if (!m_album) return;
    // The position is the delay itself: 1, 3 and 6 have a text, the other values have none. The
    // effect and audio tables below work the same way.
    static const UINT kSpeed[] = {0, 1227, 0, 1226, 0, 0, 1225};
    AddChoiceRow(this, 1480, kSpeed, 7, reinterpret_cast<int*>(&m_album->slideShow.SlideDelay));
    static const UINT kEffect[] = {1247, 1234, 0, 0, 0, 1235, 0, 0, 0, 1236, 0, 0, 0, 1242, 1243, 1244, 1245, 1238,
                                   1239, 1240, 0};
    AddChoiceRow(this, 1481, kEffect, 21, reinterpret_cast<int*>(&m_album->slideShow.Effect));
    static const UINT kAudio[] = {1472, 1474, 1473};
    AddChoiceRow(this, 1482, kAudio, 3, &m_audioMode);
    m_musicRow = AddItem(SAVE_BROWSE_MUSIC, 0, kCommandRow, nullptr, 0, -1);
    const WCHAR* stored = m_album->audio.musicPath;
    const WCHAR* slash = stored ? wcsrchr(stored, u'\\') : nullptr;
    if (m_musicRow && slash) m_musicRow->SetText(slash + 1, 0, 1);
    if (SettingsList* list = GetList()) list->ReloadPage(nullptr);
}

BOOL SlideShowSettingsPage::OnCommand(WPARAM wParam, LPARAM) {
    if (LOWORD(wParam) != SAVE_BROWSE_MUSIC) return 0;
    if (!m_album) return 1;
    if (m_album->audio.musicPath) lstrcpynW(m_musicPath, m_album->audio.musicPath, MAX_PATH);
    HostWindow* host = Framework().GetCurrentHostWindow();
    if (!RunFileBrowser(host ? host->GetHandle() : nullptr, m_musicPath)) return 1;
    // The album plays this file; the mode row of this page still decides the mode.
    m_album->audio.SetMusicPath(m_musicPath);
    m_album->audio.flags = (m_album->audio.flags & ~7u) | SlideShowAudio::kPlayMusicFile;
    const WCHAR* slash = wcsrchr(m_musicPath, u'\\');
    if (m_musicRow) m_musicRow->SetText(slash ? slash + 1 : m_musicPath, 0, 1);
    return 1;
}

// ---- The dialog -------------------------------------------------------------------------

SaveDlg::SaveDlg(AlbumSettings* album, WCHAR* path)
    : ListDialog("UploadDlg", 1485, 1657, new (std::nothrow) SaveSettingsPage(album, path)), m_path(path) {
    // The page is allocated without exceptions and may be null; both run functions check GetPage
    // before they show the dialog.
    m_page = static_cast<SaveSettingsPage*>(GetFirstPage());
    ModifyStyle(0, DIALOG_HIDE_CLOSE, 0);
}

SaveDlg::SaveDlg(ImageExportOptions* options, WCHAR* path, WCHAR* formatBuffer, ImageItem* source, UINT titleId,
                 int pictureCount)
    : ListDialog("UploadDlg", titleId ? titleId : 1114, 1658,
                 new (std::nothrow) SaveSettingsPage(options, path, source, formatBuffer, pictureCount)),
      m_path(path) {
    m_page = static_cast<SaveSettingsPage*>(GetFirstPage());
    ModifyStyle(0, DIALOG_HIDE_CLOSE, 0);
}

SaveDlg::~SaveDlg() = default;

// The path is written before the question, because IsFile needs the final target. Answering No
// returns 1 without reaching the base class, so the dialog does not take the OK; a folder target
// is never asked about.
BOOL SaveDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDOK && m_page && m_path) {
        m_page->GetTargetPath(m_path);
        if (IsFile(m_path)) {
            WCHAR text[256] = {}, caption[64] = {};
            LoadResString(4351, text, 256, nullptr);
            LoadResString(101, caption, 64, nullptr);
            if (ShowMessage(text, caption, MB_YESNO | MB_ICONEXCLAMATION) == IDNO) return 1;
        }
    }
    return ListDialog::OnCommand(wParam, lParam);
}

bool ShowSaveAlbumDlg(HWND, AlbumSettings* settings, WCHAR* path) {
    HostWindow* host = Framework().GetCurrentHostWindow();
    if (!host || !settings || !path) return false;
    SaveDlg dialog(settings, path);
    // A missing layout or page counts as not confirmed, and the path is left as it was.
    if (!dialog.GetLayoutNode() || !dialog.GetPage()) return false;
    return dialog.DoModal(host->GetActiveElement(), ListDialog::BindingTable(), 1) == IDOK;
}

bool RunSavePictureAsDlg(ImageItem* source, ImageExportOptions* options, WCHAR* path, WCHAR* formatBuffer,
                         UINT titleId, int pictureCount) {
    HostWindow* host = Framework().GetCurrentHostWindow();
    if (!host || !options || !path) return false;
    SaveDlg dialog(options, path, formatBuffer, source, titleId, pictureCount);
    if (!dialog.GetLayoutNode() || !dialog.GetPage()) return false;
    return dialog.DoModal(host->GetActiveElement(), ListDialog::BindingTable(), 1) == IDOK;
}

// The album writer asks for the album's name and settings through the
// browser window.
bool MainBrowserWnd::RunSaveAlbumDlg(HWND owner, AlbumSettings* settings, WCHAR* path) {
    return ShowSaveAlbumDlg(owner, settings, path);
}
