/*
 * A file chooser for music that can play a file from a button in its row before it is chosen.
 * Refresh fills the list with two special rows or leaves it to the base class, and OnItemActivate
 * turns a tap into opening, choosing or playing. PlayOrStop only asks the player; the answer comes
 * back through OnCommand to OnPlayerState, which sets m_playing and the row's button. m_playing is
 * a row index, so playback must end before the list is refilled.
 */
#include "browser/SoundPicker.h"

#include "base/ResourceStrings.h"
#include "base/WaitCursor.h"
#include "browser/FileListControl.h"
#include "browser/MusicPlayer.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "gui/Skin.h"
#include "gui/TabBar.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/rect.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

constexpr WCHAR kMusicFilter[] = u"mp3,wav,wma,mid,midi";
constexpr int kButtonCells[3] = {4, 5, 6};   // "Icons" cells of row states 0, 1, 2

}  // namespace

FileBrowser::FileBrowser(WCHAR* path) : FileChooser("FileBrowser", path, kMusicFilter) {}

FileBrowser::~FileBrowser() {
    delete m_player;
    m_player = nullptr;
}

// With reselect and an existing path the base class shows that file. Otherwise the list gets the
// two special rows, whose order matters: OnItemActivate takes row 0 as the list of all matching
// files and the other as browsing by folder.
void FileBrowser::Refresh(BOOL reselect) {
    if (!m_prepared) {
        m_prepared = true;
        if (m_list && m_list->GetLayoutNode())
            m_buttonNode = FindChildLayoutNode(m_list->GetLayoutNode(), "Button", 2048, 0, 0xFFF);
    }
    if (reselect && m_path && m_path[0] && GetFileAttributesW(m_path) != INVALID_FILE_ATTRIBUTES) {
        FileChooser::Refresh(1);
        return;
    }
    if (!m_list) return;
    BeforeFolderChange();
    m_list->GetPool().Clear();
    m_homeView = true;
    WCHAR text[64] = {};
    LoadResString(1470, text, 64, nullptr);
    m_list->GetPool().AddSpecial(text, 1);
    LoadResString(1406, text, 64, nullptr);
    m_list->GetPool().AddSpecial(text, 2);
    m_list->Reset(-1);
    UpdatePathLabel();
    if (m_tabBar) m_tabBar->SetSelection(0);
}

bool FileBrowser::OnItemActivate(int index, FileEntry* entry, POINT point) {
    if (!entry || !m_list) return false;
    if (entry->IsSpecial()) {
        if (index == 0) {
            m_homeView = true;
            BeforeFolderChange();
            m_list->ListAllMatchingFiles(m_filter, nullptr);
            for (int i = 0; i < m_list->GetPool().GetCount(); ++i) m_list->GetEntry(i)->rowState = FILE_ROW_BUTTON;
            UpdatePathLabel();
        } else {
            FileChooser::Refresh(0);
        }
        return false;
    }
    // Read before the base call, because opening a folder can refill the list; entry isn't used
    // after it.
    const bool folder = entry->IsFolder();
    // A folder opens; a file is only chosen (OK takes it), the dialog stays.
    FileChooser::OnItemActivate(index, entry, point);
    if (folder) return false;
    // The hit area starts 40 border widths left of the button and has no right limit: with a
    // border of 1 and the button at 200, a tap from x = 160 on counts. While a row is playing, the
    // tap stops it.
    RECT button;
    if (GetButtonRect(index, &button) && point.x >= button.left - 40 * GetSystemMetrics(SM_CXBORDER))
        PlayOrStop(index, m_playing < 0);
    return false;
}

bool FileBrowser::GetButtonRect(int index, RECT* out) {
    Skin* skin = Framework().GetCurrentSkin();
    RECT row;
    if (!m_buttonNode || !skin || !m_list || !m_list->GetItemRect(index, &row, ListControl::kWhole)) return false;
    return skin->ComputeRect(m_buttonNode, out, &row, Framework().GetOrientation()) != 0;
}

// Stops whatever plays when play is 0 or another row is asked for; a row already playing is left
// alone. The player is created on first use and kept until the destructor.
void FileBrowser::PlayOrStop(int index, BOOL play) {
    if (!m_player) {
        m_player = CreateMusicPlayer();
        if (!m_player) return;
        m_player->SetNotification(m_host ? m_host->GetHandle() : nullptr, SOUNDPICKER_PLAYER_ID);
    }
    if (m_playing >= 0 && (m_playing != index || !play)) {
        WaitCursor wait(TRUE);
        m_player->Stop();
    }
    if (!play) return;
    FileEntry* entry = m_list ? m_list->GetEntry(index) : nullptr;
    if (!entry || entry->IsSpecial() || entry->IsFolder() || index == m_playing) return;
    WaitCursor wait(TRUE);
    WCHAR path[MAX_PATH];
    // entry->folder is joined without a separator, so it must end in one; m_path gets a backslash
    // added.
    if (entry->folder)
        swprintf(path, MAX_PATH, u"%s%s", entry->folder, entry->name);
    else
        swprintf(path, MAX_PATH, u"%s\\%s", m_path ? m_path : u"", entry->name);
    if (FAILED(m_player->Play(path, 1, index))) MessageBeep(0);
}

void FileBrowser::SetRowState(int index, int state) {
    FileEntry* entry = m_list ? m_list->GetEntry(index) : nullptr;
    if (!entry) return;
    entry->rowState = state;
    m_list->InvalidateItem(index, ListControl::kWhole);
}

void FileBrowser::OnPlayerState(int state, int index) {
    FileEntry* entry = m_list ? m_list->GetEntry(index) : nullptr;
    if (index < 0 || !entry) return;
    if (state == MusicPlayer::kPlaying) {
        m_playing = index;
        if (entry->rowState >= FILE_ROW_BUTTON) SetRowState(index, FILE_ROW_PLAYING);
    } else if (state == MusicPlayer::kStopped || state == MusicPlayer::kEnded) {
        if (entry->rowState >= FILE_ROW_BUTTON)
            SetRowState(index, m_list->GetSelectedIndex() == index ? FILE_ROW_SELECTED_BUTTON : FILE_ROW_BUTTON);
        // Compared first, so a late stop notice from the previous row doesn't clear the row that
        // has started since.
        if (m_playing == index) m_playing = -1;
    }
    UpdateHost();
}

BOOL FileBrowser::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == SOUNDPICKER_PLAYER_ID) {
        OnPlayerState(HIWORD(wParam), static_cast<int>(lParam));
        return 1;
    }
    return FileChooser::OnCommand(wParam, lParam);
}

// Playback follows the selection: moving to another row stops it. A row still in m_playing keeps
// its button here, as the player's stop notice resets it.
void FileBrowser::OnSelectionChange(int newIndex, int oldIndex) {
    if (m_playing >= 0 && m_playing != newIndex) PlayOrStop(m_playing, 0);
    if (FileEntry* old = m_list ? m_list->GetEntry(oldIndex) : nullptr)
        if (old->rowState >= FILE_ROW_BUTTON && oldIndex != m_playing) SetRowState(oldIndex, FILE_ROW_BUTTON);
    if (FileEntry* now = m_list ? m_list->GetEntry(newIndex) : nullptr)
        if (now->rowState == FILE_ROW_BUTTON) SetRowState(newIndex, FILE_ROW_SELECTED_BUTTON);
}

// m_playing is cleared at once rather than on the stop notice, because the index means nothing in
// the refilled list.
void FileBrowser::BeforeFolderChange() {
    if (m_playing >= 0) PlayOrStop(m_playing, 0);
    m_playing = -1;
}

void FileBrowser::DrawRowExtra(ListDisplayInfo* info, const RECT* clip) {
    FileEntry* entry = m_list && info ? m_list->GetEntry(info->item) : nullptr;
    LayoutNode* icons = GetIconsNode();
    Skin* skin = Framework().GetCurrentSkin();
    // The state indexes the three entries of kButtonCells, so rows outside the button states must
    // leave here.
    if (!entry || entry->rowState < FILE_ROW_BUTTON || entry->rowState > FILE_ROW_PLAYING || !icons || !skin) return;
    RECT button, meet;
    if (!m_buttonNode || !skin->ComputeRect(m_buttonNode, &button, &info->itemRect, Framework().GetOrientation())) return;
    if (!IntersectRect(&meet, &button, clip)) return;
    // A row selected without a selection notice (the start file) shows the selected row's button too.
    int state = entry->rowState;
    if (state == FILE_ROW_BUTTON && info->item == m_list->GetSelectedIndex()) state = FILE_ROW_SELECTED_BUTTON;
    skin->DrawResource(info->canvas, icons->content, &button, kButtonCells[state]);
}

BOOL RunFileBrowser(HWND, WCHAR* path) {
    if (!path) return 0;
    // The picker works on a copy, so cancelling leaves the caller's path as it was. path must have
    // room for MAX_PATH characters.
    WCHAR buffer[MAX_PATH];
    lstrcpynW(buffer, path, MAX_PATH);
    FileBrowser picker(buffer);
    if (picker.Run() != IDOK) return 0;
    lstrcpynW(path, buffer, MAX_PATH);
    return 1;
}
