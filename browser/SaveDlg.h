#pragma once
// The Save Album and Save Picture As dialogs: one settings page whose rows
// bind straight to the caller's export options (and, for albums, to the
// album's slideshow block and music), and one target path handed back: a
// file path (folder, name and extension) or a folder.

#include "gui/ListDialog.h"
#include "gui/SettingsList.h"
#include "platform/types.h"

class ImageItem;
struct AlbumSettings;
struct ImageExportOptions;
struct ImageFormatRecord;

// Commands of the settings page.
constexpr UINT SAVE_NEW_ALBUM_NAME = 1253;
constexpr UINT SAVE_FILE_NAME = 1269;
constexpr UINT SAVE_TO_FOLDER = 1483;
constexpr UINT SAVE_BROWSE_MUSIC = 1475;
constexpr int kSaveMaxFormats = 9;

// Runs the album variant modally; path: the start (a folder, or a folder and
// a name) and on OK the album file's path. True when the dialog ended with OK.
// (The program's RunSaveAlbumDlg reaches it through the main browser window.)
bool ShowSaveAlbumDlg(HWND owner, AlbumSettings* settings, WCHAR* path);
// Runs the picture variant modally over the current host; path: the start
// (a file path or a folder) and on OK the target; format buffer (or 0): the
// chosen format's default extension. True when the dialog ended with OK.
bool RunSavePictureAsDlg(ImageItem* source, ImageExportOptions* options, WCHAR* path, WCHAR* formatBuffer,
                         UINT titleId, int pictureCount);

// The one settings page of both variants.
class SaveSettingsPage : public ListPage {
public:
    // The picture variant.
    SaveSettingsPage(ImageExportOptions* options, const WCHAR* path, ImageItem* source, WCHAR* formatBuffer,
                     int pictureCount);
    // The album variant.
    SaveSettingsPage(AlbumSettings* album, const WCHAR* path);

    void Fill() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // The target path into out (260 characters); the format buffer gets the
    // chosen format's default extension.
    void GetTargetPath(WCHAR* out);
    // Takes a typed name: blanks around it are dropped; a name with a
    // character that no file name can hold, or one of dots only (it would
    // leave the folder), is refused with a message. True when taken.
    bool SetName(const WCHAR* typed);
    void SetFolder(const WCHAR* folder);

    const WCHAR* GetFolder() const { return m_folder; }
    const WCHAR* GetName() const { return m_name; }
    int GetFormatIndex() const { return m_formatIndex; }
    int GetFormatCount() const;
    const ImageFormatRecord* GetFormat(int index) const;
    void SetFormatIndex(int index) { m_formatIndex = index; }
    int GetQualityIndex() const { return m_quality; }
    int GetNaming() const { return m_naming; }

private:
    void SplitPath();
    void AddNameRow();
    const WCHAR* ChosenExtension() const;

    AlbumSettings* m_album = nullptr;
    ImageExportOptions* m_options = nullptr;
    ListItem* m_folderRow = nullptr;
    ListItem* m_nameRow = nullptr;
    ImageItem* m_source = nullptr;
    WCHAR m_folder[MAX_PATH] = {};
    WCHAR m_name[MAX_PATH] = {};
    WCHAR m_sourcePath[MAX_PATH] = {};
    const ImageFormatRecord* m_formats[kSaveMaxFormats + 1] = {};
    WCHAR* m_formatBuffer = nullptr;
    int m_formatIndex = 0;
    int m_quality = -1;
    int m_naming = 0;
    int m_pictureCount = 0;
};

// The formats that can be saved, as radio rows bound to the format index.
class OutputFormatPage : public ListPage {
public:
    OutputFormatPage(const ImageFormatRecord* const* formats, int* index) : m_formats(formats), m_index(index) {}
    void Fill() override;

private:
    const ImageFormatRecord* const* m_formats;
    int* m_index;
};

// The album's slideshow speed, transition and audio, and its music file.
class SlideShowSettingsPage : public ListPage {
public:
    explicit SlideShowSettingsPage(AlbumSettings* album);
    ~SlideShowSettingsPage() override;
    void Fill() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    int GetAudioMode() const { return m_audioMode; }

private:
    AlbumSettings* m_album;
    ListItem* m_musicRow = nullptr;
    WCHAR m_musicPath[MAX_PATH] = {};
    int m_audioMode = 0;
};

// The dialog of both variants on the "UploadDlg" layout.
class SaveDlg : public ListDialog {
public:
    SaveDlg(AlbumSettings* album, WCHAR* path);
    SaveDlg(ImageExportOptions* options, WCHAR* path, WCHAR* formatBuffer, ImageItem* source, UINT titleId,
            int pictureCount);
    ~SaveDlg() override;

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    SaveSettingsPage* GetPage() const { return m_page; }

private:
    SaveSettingsPage* m_page;   // owned by the list dialog as its first page
    WCHAR* m_path;
};
