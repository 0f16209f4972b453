#pragma once
// The sound picker ("FileBrowser" layout): the file chooser over music files
// with a home view ("Music Files": every music file under the personal
// folders; "Browse Device": the folders from the root) and a play button on
// each file row that previews the file through the background music player.
#include "browser/FileChooser.h"

class MusicPlayer;

// Command of the player's notifications to the picker.
constexpr UINT SOUNDPICKER_PLAYER_ID = 7000;

class FileBrowser : public FileChooser {
public:
    explicit FileBrowser(WCHAR* path);
    ~FileBrowser() override;

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void Refresh(BOOL reselect) override;
    bool OnItemActivate(int index, FileEntry* entry, POINT point) override;
    void DrawRowExtra(ListDisplayInfo* info, const RECT* clip) override;
    void OnSelectionChange(int newIndex, int oldIndex) override;
    void BeforeFolderChange() override;

    // Stops what plays and, with play, starts the row at index.
    void PlayOrStop(int index, BOOL play);
    int GetPlayingIndex() const { return m_playing; }
    MusicPlayer* GetPlayer() const { return m_player; }
    // Where the play button of a row lies (host coordinates); false without a "Button" node.
    bool GetButtonRect(int index, RECT* out);

private:
    void OnPlayerState(int state, int index);
    void SetRowState(int index, int state);

    int m_playing = -1;
    MusicPlayer* m_player = nullptr;
    LayoutNode* m_buttonNode = nullptr;
    bool m_prepared = false;
};

// Runs the sound picker over the current host; path (MAX_PATH characters):
// the file to show first, and the chosen file's full path. True when chosen.
BOOL RunFileBrowser(HWND owner, WCHAR* path);
