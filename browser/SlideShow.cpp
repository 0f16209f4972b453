// The slideshow over the browser's list (see SlideShow.h).
#include "browser/SlideShow.h"
#include "browser/SlideShowSettings.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/FileUtils.h"
#include "base/ResourceStrings.h"
#include "base/ShowMessage.h"
#include "base/Stream.h"
#include "base/SystemInfo.h"
#include "browser/AlbumAudioSettings.h"
#include "browser/AppSettings.h"
#include "browser/CommandEntries.h"
#include "browser/ImageViewer.h"
#include "browser/MainBrowserWnd.h"
#include "browser/MusicPlayer.h"
#include "browser/SoundPicker.h"
#include "browser/ThumbListView.h"
#include "gui/ButtonElement.h"
#include "gui/HostWindow.h"
#include "gui/PopupMenu.h"
#include "library/AlbumItem.h"
#include "library/AlbumWriter.h"
#include "library/ImageItem.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "platform/wstring.h"

namespace {

constexpr UINT kSlidePlayButton = 1224;
constexpr UINT kStringBack = 1126;
constexpr UINT kStringCaption = 101;
constexpr UINT kStringUpdateAlbum = 1606;
constexpr int kNormalPriority = 3;

// 0 to 32767, the range the order's arithmetic expects (the C library's
// rand() reaches much further here).
int Random() { return std::rand() & 0x7FFF; }

// A WAV image whose RIFF header claims no more than the stream holds: the
// sound output reads as many bytes as the header says.
bool IsPlayableVoiceNote(Stream* stream) {
    if (!stream) return false;
    const DWORD size = stream->GetSize();
    const auto* bytes = reinterpret_cast<const BYTE*>(stream->GetHandle());
    // The size test comes first because the second comparison reads up to byte 11 of the block.
    if (!bytes || size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return false;
    // The size field is little-endian and leaves out its own 8 header bytes, hence the 8. The sum
    // is 64 bits wide so that a claim of 0xFFFFFFFF becomes 4294967303 and is refused, where 32
    // bits would wrap to 7 and pass.
    const uint64_t claimed =
        8u + (bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint64_t>(bytes[7]) << 24);
    return claimed <= size;
}

// A submenu row with its header row; the caller adds the entries and Back.
MenuItemList* AddSubmenu(MenuItemList* parent, UINT id) {
    // Answers null when the row or its submenu could not be made; the callers then leave out the
    // whole page.
    MenuItem* opener = parent->AddItemFromResource(id, MENU_SUBMENU, -1, 0);
    if (!opener || !opener->submenu) return nullptr;
    opener->submenu->AddItemFromResource(id, MENU_TITLE, -1, 0);
    return opener->submenu;
}

void AddChoice(MenuItemList* page, UINT id, bool current) {
    if (page) page->AddItemFromResource(id, current ? MENU_RADIO : 0, -1, 0);
}

void AddBack(MenuItemList* page) {
    if (page) page->AddItemFromResource(kStringBack, MENU_BACK, -1, 0);
}

}  // namespace

// ---- The list as the order sees it ---------------------------------------------------------

int SlideShow::BrowserList::GetItemCount() { return m_browser->GetCollection()->GetCount(); }

int SlideShow::BrowserList::GetCurrentIndex() { return m_browser->GetCurrentIndex(); }

bool SlideShow::BrowserList::IsPicture(int index) {
    ImageItem* item = m_browser->GetCollection()->GetItem(index);
    return item && item->m_kind == kItemPicture;
}

DWORD SlideShow::BrowserList::GetItemFlags(int index) {
    ImageItem* item = m_browser->GetCollection()->GetItem(index);
    return item ? item->m_flags : 0;
}

void SlideShow::BrowserList::SetItemFlags(int index, DWORD flags) {
    if (ImageItem* item = m_browser->GetCollection()->GetItem(index)) item->m_flags = flags;
}

// ---- Life ----------------------------------------------------------------------------------

SlideShow::SlideShow(MainBrowserWnd* browser, ImageViewer* viewer)
    : m_browser(browser), m_viewer(viewer), m_list(browser), m_order(&m_list, &m_settings, Random) {
    // The defaults come first, so both copies hold usable values whatever the load below finds.
    m_settings.SetDefaults();
    m_stored = m_settings;
    ItemCollection* collection = browser->GetCollection();
    // Changes left over from before the show are dropped here; WriteBack then sees only what was
    // changed while this object lived.
    collection->SetChangeFlags(collection->GetChangeFlags() & ~(kSettingsChanged | kAudioChanged), FALSE);
    // Album settings apply only when the page shows exactly one location and that is an album.
    // With two or more locations, or a plain folder, the program's own stored settings are used.
    ImageItem* location = collection->GetFolderArrayCount() == 1 ? collection->GetFolderAt(0) : nullptr;
    if (location && location->m_kind == kItemAlbum) m_album = dynamic_cast<AlbumItem*>(location);
    if (m_album) {
        m_settings = m_album->m_header.slideShow;
        m_stored = m_settings;
        m_audio.flags = m_album->m_header.audioFlags;
    } else {
        LoadSaveSlideShowSettings(&m_settings, &m_stored, m_subkey, FALSE);
        LoadSaveSlideShowAudio(&m_audio, FALSE);
    }
}

SlideShow::~SlideShow() {
    // Stopping first ends the sound and the timer before WriteBack, which may hold the thread in a
    // question box.
    SetState(kStopped, 0);
    WriteBack();
    m_keepAwake.Release();
}

void SlideShow::WriteBack() {
    ItemCollection* collection = m_browser->GetCollection();
    const DWORD changes = collection->GetChangeFlags() & (kSettingsChanged | kAudioChanged);
    if (!changes) return;
    // Outside an album the settings are saved without asking. An album has to be rewritten for
    // them, so the user is asked first, and a refusal leaves the album as it is.
    if (!m_album) {
        LoadSaveSlideShowSettings(&m_settings, &m_stored, m_subkey, TRUE);
        LoadSaveSlideShowAudio(&m_audio, TRUE);
        return;
    }
    WCHAR format[160] = {}, caption[64] = {}, text[MAX_PATH + 160] = {};
    LoadResString(kStringUpdateAlbum, format, 160, nullptr);
    LoadResString(kStringCaption, caption, 64, nullptr);
    const WCHAR* name = m_album->m_name ? m_album->m_name : u"";
    swprintf(text, MAX_PATH + 160, format, name);
    if (ShowMessage(text, caption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    const AlbumSlideShowBlock block{&m_settings, &m_stored, m_subkey};
    if (!CreateAlbum(m_browser, changes, nullptr, nullptr, &block, &m_audio)) return;
    // The writer read the new header into the page's album already; the item keeps what was written.
    m_album->m_header.slideShow = m_settings;
    m_album->m_header.audioFlags = m_audio.flags;
}

// ---- States --------------------------------------------------------------------------------

BOOL SlideShow::SetState(int state, BOOL play) {
    // Pause is accepted only while playing and resume only while paused; otherwise the answer is 0
    // and nothing changes. Asking for play while playing is a success without effect, but from the
    // paused state it runs Start afresh. Stop is accepted in every state.
    switch (state) {
    case kPlaying: return m_state == kPlaying ? 1 : Start(play);
    case kPaused:
        if (m_state != kPlaying) return 0;
        Pause();
        return 1;
    case kResume:
        if (m_state != kPaused) return 0;
        Resume();
        return 1;
    case kStopped: Stop(FALSE); return 1;
    default: return 0;
    }
}

BOOL SlideShow::Start(BOOL play) {
    KillTimer();
    SYSTEMTIME now{};
    GetSystemTime(&now);
    // The time within the hour seeds the random order; the hour itself plays no part. At 12
    // minutes, 34 seconds and 500 ms the seed is 500 + 60 * (34 + 720) = 45740.
    std::srand(now.wMilliseconds + 60u * (now.wSecond + 60u * now.wMinute));
    HostWindow* host = m_viewer->GetHost();
    // Remembered for the end of the show: when the viewer was already in front, Stop leaves it
    // open, otherwise Stop posts the command to leave it.
    m_viewerShown = host && host->GetActiveElement() == m_viewer;
    m_viewer->UpdateInfoText(1);
    LoaderThread* loader = m_browser->GetLoader();
    if (m_viewerShown) {
        const int current = m_browser->GetCurrentIndex();
        const int first = m_order.FirstIndex(current < 0 ? 0 : current);
        // No slide to start with: Start gives up before it keeps the device awake or changes the
        // state.
        if (first < 0) return 0;
        loader->Request(2, first, TRUE);
        if (first != current) m_browser->SetCurrentItem(first, 0);
    } else {
        ThumbListView* list = m_browser->GetList();
        const int row = list ? list->GetSelectedIndex() : -1;
        // Without a selected row the search for the first slide begins at the top of the list.
        const int first = m_order.FirstIndex(row < 0 ? 0 : row);
        if (first < 0) return 0;
        m_browser->OpenItemInViewer(first, m_browser->GetCommandLineFlag() ? 0 : 1, 1);
    }
    // Marked once the first slide is current, so that it is not shown twice in the first pass.
    m_order.MarkAll();
    m_keepAwake.Acquire(KeepAwakeGuard::kKeepSystemAwake | KeepAwakeGuard::kBacklightAlwaysOn);
    m_state = kPlaying;
    // With neither the caller's flag nor the stored kStartPlaying option, the show opens paused on
    // its first slide. That still counts as started, so the answer is 1.
    if (!play && !(m_browser->GetSettings().browser.ReadFlags() & kStartPlaying)) {
        Pause();
        return 1;
    }
    m_viewer->SetMode(0, 0);
    Playback();
    return 1;
}

void SlideShow::Pause() {
    // The player is kept, not destroyed, so that Playback can continue the same track when the
    // show resumes.
    if (m_player) m_player->Pause();
    StopVoiceNote();
    if (Element* pane = m_viewer->GetPane(ID_PANE_SLIDESHOW))
        if (auto* button = dynamic_cast<ButtonElement*>(pane->FindById(kSlidePlayButton))) button->SetChecked(0);
    m_state = kPaused;
    m_viewer->SetMode(3, 1);
    // This timer does not advance the show: OnTimer removes it and answers 0 because the state is
    // not kPlaying.
    ArmTimer(kPausedDelayMs);
}

void SlideShow::Resume() {
    m_viewer->SetMode(0, 1);
    m_state = kPlaying;
    // Playback arms a full slide delay again; the time that had passed before the pause is not
    // taken into account.
    Playback();
}

void SlideShow::Stop(BOOL ended) {
    const bool wasRunning = m_state != kStopped;
    KillTimer();
    SetThreadPriority(GetCurrentThread(), kNormalPriority);
    // The order of the clean-up matters: the player is gone before the temporary music file it may
    // hold open is deleted, and the voice note is silenced before the memory it plays from is
    // freed.
    if (m_player) m_player->Stop();
    DestroyPlayer();
    StopVoiceNote();
    m_keepAwake.Release();
    m_state = kStopped;
    FreeVoiceStream();
    DeleteTemporaryMusic();
    // The clean-up above may run repeatedly, but the viewer and the browser are told only once.
    // The destructor's stop after a finished show therefore posts nothing more.
    if (!wasRunning) return;
    HostWindow* host = m_viewer->GetHost();
    if (m_viewerShown) {
        m_viewer->SetMode(2, 1);
        // A show that ran out of slides is over: the browser ends it.
        if (ended && host) host->PostMessage(WM_COMMAND, kShowEnded, 0);
    } else if (host) {
        // Posted, not sent, so the browser handles the command after Stop has returned.
        host->PostMessage(WM_COMMAND, kLeaveViewer, 0);
    }
}

// ---- Playback ------------------------------------------------------------------------------

void SlideShow::Playback() {
    const DWORD mode = AudioMode();
    // Music is tested first, so voice notes start here only when the music bit is not set.
    if (mode & kMusic) {
        if (m_player) {
            // A player that exists already has a track from before the pause, which goes on from
            // there; a new one is made only by PlayMusic.
            m_player->Resume(FALSE);
        } else if (m_album) {
            WCHAR path[MAX_PATH] = {};
            // Called without an item, this fills path with a file that is played as the album's
            // music. The path is kept in m_tempMusic so that the file can be deleted when the show
            // stops.
            if (ExtractVoiceNote(m_album, nullptr, path)) {
                DeleteTemporaryMusic();
                lstrcpynW(m_tempMusic, path, MAX_PATH);
                PlayMusic(m_tempMusic);
            }
        } else {
            PlayMusic(m_audio.musicPath);
        }
    } else if (mode & kVoiceNotes) {
        PlayVoiceNote(ItemAt(m_browser->GetCurrentIndex()));
    }
    // SlideDelay is in seconds and the timer in milliseconds: 3 becomes 3000.
    ArmTimer(m_settings.SlideDelay * 1000);
    // The next slide is loaded ahead only while the loader is idle (-1), so the request does not
    // displace one in progress.
    if (m_browser->GetLoader()->GetInfo(3) == -1) {
        const int next = NextIndex();
        if (next >= 0) RequestPicture(next);
    }
}

BOOL SlideShow::PlayMusic(const WCHAR* path) {
    if (!FileExists(path)) return 0;
    if (!m_player) {
        m_player = CreateMusicPlayer();
        if (!m_player) return 0;
        HostWindow* host = m_viewer->GetHost();
        // Set once when the player is made. Without a host window the player gets a null handle to
        // notify.
        m_player->SetNotification(host ? host->GetHandle() : nullptr, kMusicNotification);
    }
    // A negative result from Play counts as failure.
    return m_player->Play(path, 1, 0) >= 0;
}

void SlideShow::PlayVoiceNote(ImageItem* item) {
    if (!item) return;
    // The previous note is stopped before its stream is replaced, because an asynchronous sound
    // reads from that memory until it ends.
    StopVoiceNote();
    if (m_album) {
        FreeVoiceStream();
        m_voiceStream = m_album->OpenAudio(item);
        if (!IsPlayableVoiceNote(m_voiceStream)) {
            FreeVoiceStream();
            return;
        }
        // With SND_MEMORY and SND_ASYNC the call returns while the block is still being read. The
        // stream therefore stays in m_voiceStream until FreeVoiceStream instead of being released
        // here.
        m_voicePlaying = PlaySoundW(reinterpret_cast<const WCHAR*>(m_voiceStream->GetHandle()), nullptr,
                                    SND_ASYNC | SND_MEMORY);
        return;
    }
    WCHAR path[MAX_PATH] = {};
    // Outside an album the note is a file of its own, and an item without one stays silent.
    if (GetItemVoiceNotePath(item, path) && FileExists(path))
        m_voicePlaying = PlaySoundW(path, nullptr, SND_ASYNC | SND_FILENAME);
}

void SlideShow::StopVoiceNote() {
    if (!m_voicePlaying) return;
    // A null sound stops whatever PlaySoundW is playing. The flag is not cleared when a note ends
    // by itself, so this may also run after the sound is over, which does no harm.
    PlaySoundW(nullptr, nullptr, 0);
    m_voicePlaying = 0;
}

void SlideShow::FreeVoiceStream() {
    if (!m_voiceStream) return;
    // The sound may still read the block.
    StopVoiceNote();
    FreeMemoryStream(m_voiceStream);
    m_voiceStream = nullptr;
}

void SlideShow::DeleteTemporaryMusic() {
    if (!m_tempMusic[0]) return;
    DeleteFileW(m_tempMusic);
    m_tempMusic[0] = 0;
}

void SlideShow::DestroyPlayer() {
    delete m_player;
    m_player = nullptr;
}

void SlideShow::ArmTimer(UINT ms) {
    // Each new wait starts with the missed mark cleared; OnTimer sets it again only when the
    // picture is late.
    m_timerMissed = 0;
    m_timerInterval = ms;
    m_timer = m_browser->SetTimer(kSlideTimer, ms);
}

void SlideShow::KillTimer() {
    if (m_timer) m_browser->KillTimer(&m_timer);
    m_timer = 0;
}

void SlideShow::RequestPicture(int index) { m_browser->GetLoader()->Request(2, index, FALSE); }

ImageItem* SlideShow::ItemAt(int index) const { return m_browser->GetCollection()->GetItem(index); }

bool SlideShow::IsPictureLoaded(int index) const {
    // An item can exist without its image, and an image without its bitmap, so all three are
    // tested.
    ImageItem* item = ItemAt(index);
    return item && item->m_image && item->m_image->HasBitmap();
}

// ---- Slides --------------------------------------------------------------------------------

int SlideShow::NextIndex() { return m_order.NextIndex(); }

bool SlideShow::IsAtEnd() { return m_order.IsAtEnd(); }

// Moves on by one slide: makes it current, asks for the one after it, draws it with its effect and
// starts the next wait. OnTimer calls it when the picture is ready in time, OnPictureLoaded when
// it came late.
void SlideShow::ShowNext() {
    KillTimer();
    m_timerMissed = 0;
    // The end is tested before an index is asked for; both a finished order and a negative index
    // end the show.
    const int next = IsAtEnd() ? -1 : NextIndex();
    if (next < 0) {
        Stop(TRUE);
        return;
    }
    ImageItem* item = m_browser->SetCurrentItem(next, 1);
    // Dropped once the slide is current, so that the NextIndex below looks for the slide after it.
    m_order.ClearPendingIndex();
    if (!IsAtEnd()) {
        const int after = NextIndex();
        // The order may name the same slide again, as with a single picture that repeats; it is
        // not requested a second time.
        if (after >= 0 && after != next) RequestPicture(after);
    }
    // The setting may stand for a choice made anew for each slide. The outcome goes to
    // m_lastEffect and leaves the setting untouched.
    const DWORD effect = SlideShowOrder::SlideEffect(m_settings.Effect, m_settings.SlideDirection, Random);
    if (AudioMode() == kVoiceNotes) StopVoiceNote();
    m_lastEffect = static_cast<int>(effect);
    m_lastDuration = SlideShowOrder::EffectDurationMs(effect);
    if (item) m_viewer->ShowItemWithEffect(item, m_lastEffect, m_lastDuration);
    m_viewer->UpdateInfoText(1);
    // The old note was cut before the picture changed and the new one starts once the new picture
    // has been handed to the viewer, so sound and slide stay together.
    if (AudioMode() == kVoiceNotes) PlayVoiceNote(item);
    ArmTimer(m_settings.SlideDelay * 1000);
}

// Each timer serves for one slide: it is removed first and armed again by whichever branch goes
// on. The answer is 1 while the show continues, 0 when it is not playing or has just ended.
BOOL SlideShow::OnTimer() {
    KillTimer();
    if (m_state != kPlaying) return 0;
    const int next = IsAtEnd() ? -1 : NextIndex();
    if (next < 0) {
        Stop(TRUE);
        return 0;
    }
    if (IsPictureLoaded(next)) {
        ShowNext();
        return 1;
    }
    const int loading = static_cast<int>(m_browser->GetLoader()->GetInfo(3));
    // Two loads are worth waiting for: the next slide's and the current one's. No timer runs
    // meanwhile. The test for loading >= 0 keeps an idle loader (-1) from matching a missing
    // current item (-1), which would leave the show waiting for a picture nobody is loading.
    if (loading == next || (loading >= 0 && loading == m_browser->GetCurrentIndex())) {
        // The loader reports the picture and the browser shows it then.
        DebugTrace(u"Slide: Missed Timer!\n");
        m_timerMissed = TRUE;
        return 1;
    }
    DebugTrace(u"Slide: Error!\n");
    DebugTrace(u"Slide: ToLoadIdx%d : LoadingIdx:%d\n", next, loading);
    // The loader is idle or busy with some other picture, so the show moves on without an effect.
    // OnPictureLoaded puts the picture into the viewer when it arrives as the current one.
    m_browser->SetCurrentItem(next, 0);
    m_order.ClearPendingIndex();
    if (!IsAtEnd()) {
        const int after = NextIndex();
        if (after >= 0 && after != next) RequestPicture(after);
    }
    ArmTimer(m_settings.SlideDelay * 1000);
    return 1;
}

void SlideShow::OnPictureLoaded(int index) {
    if (!m_viewer->IsVisible()) return;
    const int current = m_browser->GetCurrentIndex();
    if (m_state == kStopped) {
        // An ended show waiting for the browser to end it: the picture as without one.
        ImageItem* item = ItemAt(index);
        if (item && item == m_viewer->GetCurrentItem()) m_viewer->SetItem(item, 1);
        return;
    }
    // The current picture is refreshed in any running state, paused included; only the step to the
    // next slide below requires kPlaying.
    if (index == current) m_viewer->SetItem(ItemAt(index), 1);
    const int next = IsAtEnd() ? -1 : NextIndex();
    // With no further slide, or the same one again, there is nothing to advance to or to load
    // ahead.
    if (next < 0 || next == current) return;
    if (index == next) {
        // The timer passed while the picture loaded: it is shown now. (A timer
        // held by music that paces the show was not missed.)
        if (m_state == kPlaying && !m_timer && m_timerMissed) ShowNext();
        return;
    }
    // The loader's single request slot may have lost the next slide's request
    // to the viewer's own: it is asked again while the loader is free.
    if (!IsPictureLoaded(next) && m_browser->GetLoader()->GetInfo(3) == -1) RequestPicture(next);
}

void SlideShow::OnMusicState(int state) {
    // With this flag set, the player's reports pace the show: a playing track takes the slide
    // timer away, and its stop or end runs the timer's step at once. Without the flag, or while
    // paused, the reports are ignored.
    if (!(m_audio.flags & kVoiceNotes) || m_state != kPlaying) return;
    if (state == MusicPlayer::kPlaying) {
        KillTimer();
    } else if (state == MusicPlayer::kStopped || state == MusicPlayer::kEnded) {
        OnTimer();
    }
}

// ---- Settings menu -------------------------------------------------------------------------

void SlideShow::BuildMenu(PopupMenu* menu) {
    MenuItemList* root = menu->GetRoot();
    root->AddItemFromResource(1150, MENU_TITLE, -1, 0);
    const DWORD mode = AudioMode();
    if (MenuItemList* audio = AddSubmenu(root, 1471)) {
        AddChoice(audio, 1472, mode == kSilent);
        AddChoice(audio, 1473, mode == kVoiceNotes);
        AddChoice(audio, 1474, mode == kMusic);
        // Never marked, because this row opens the file choice and is not a mode of its own.
        AddChoice(audio, 1475, false);
        AddBack(audio);
    }
    const DWORD delay = m_settings.SlideDelay;
    if (MenuItemList* speed = AddSubmenu(root, 5509)) {
        // Only 6, 3 and 1 seconds have a row; any other stored delay leaves all three unmarked.
        AddChoice(speed, 1225, delay == 6);
        AddChoice(speed, 1226, delay == 3);
        AddChoice(speed, 1227, delay == 1);
        AddBack(speed);
    }
    const DWORD direction = m_settings.SlideDirection;
    if (MenuItemList* order = AddSubmenu(root, 1228)) {
        AddChoice(order, 1229, direction == SlideShowOrder::kForward);
        AddChoice(order, 1230, direction == SlideShowOrder::kBackward);
        AddChoice(order, 1231, direction == SlideShowOrder::kRandom);
        AddBack(order);
    }
    const DWORD effect = m_settings.Effect;
    if (MenuItemList* effects = AddSubmenu(root, 1232)) {
        // One row covers a group of four effects. Choosing it stores the first number, 1, yet a
        // stored 3 still marks the same row.
        AddChoice(effects, 1234, effect >= 1 && effect <= 4);
        AddChoice(effects, 1235, effect >= 5 && effect <= 8);
        AddChoice(effects, 1236, effect >= 9 && effect <= 12);
        if (MenuItemList* fade = AddSubmenu(effects, 1237)) {
            AddChoice(fade, 1238, effect == 17);
            AddChoice(fade, 1239, effect == 18);
            AddChoice(fade, 1240, effect == 19);
            AddBack(fade);
        }
        if (MenuItemList* special = AddSubmenu(effects, 1241)) {
            AddChoice(special, 1242, effect == 13);
            AddChoice(special, 1243, effect == 14);
            AddChoice(special, 1244, effect == 15);
            AddChoice(special, 1245, effect == 16);
            AddBack(special);
        }
        AddChoice(effects, 1246, effect == 255);
        AddChoice(effects, 1247, effect == 0);
        AddBack(effects);
    }
    const ViewerSettings* viewer = GetViewerSettings();
    const bool notes = viewer && (viewer->VFlags & kViewerSlideShowNotes);
    // A single row that changes its id with the setting: 1248 switches the notes on and is shown
    // while they are off, 1249 switches them off.
    root->AddItemFromResource(notes ? 1249 : 1248, 0, -1, 0);
    root->AddItemFromResource(1233, m_settings.SlideRepeat ? MENU_CHECK : 0, -1, 0);
}

void SlideShow::ShowMenu(Element* parent) {
    PopupMenu menu(nullptr);
    BuildMenu(&menu);
    const UINT choice = menu.Track(parent ? parent : m_viewer, nullptr, 0, 0, 1);
    // A choice of 0 means the menu was closed without one, and no setting is marked as changed.
    if (choice) OnMenuCommand(choice);
}

void SlideShow::MarkChanged(DWORD flags) {
    ItemCollection* collection = m_browser->GetCollection();
    // These marks are what WriteBack looks for when the show is destroyed; a setting changed
    // without them would not be saved.
    collection->SetChangeFlags(flags, TRUE);
}

void SlideShow::BrowseMusic() {
    WCHAR path[MAX_PATH] = {};
    // An existing music file is put into path before the file browser opens; otherwise path starts
    // empty.
    if (FileExists(m_audio.musicPath)) lstrcpynW(path, m_audio.musicPath, MAX_PATH);
    HostWindow* host = m_viewer->GetHost();
    if (!RunFileBrowser(host ? host->GetHandle() : nullptr, path) || !path[0]) {
        // Cancelled: the mode stays as chosen.
        return;
    }
    // The comparison ignores case, so choosing the same file again keeps the player and its
    // position.
    if (!m_audio.musicPath || lstrcmpiW(path, m_audio.musicPath) != 0) {
        if (!m_audio.SetMusicPath(path)) return;
        // Without this, Playback would find the old player and resume its track instead of
        // starting the new file.
        DestroyPlayer();
    }
    SetAudioMode(kMusic);
    MarkChanged(kAudioChanged);
}

void SlideShow::OnMenuCommand(UINT id) {
    switch (id) {
    case 1225: m_settings.SlideDelay = 6; break;
    case 1226: m_settings.SlideDelay = 3; break;
    case 1227: m_settings.SlideDelay = 1; break;
    case 1229: m_settings.SlideDirection = SlideShowOrder::kForward; break;
    case 1230: m_settings.SlideDirection = SlideShowOrder::kBackward; break;
    case 1231:
        m_settings.SlideDirection = SlideShowOrder::kRandom;
        // Switching to random order marks the whole list again, so slides already shown can come
        // up once more.
        m_order.MarkAll();
        break;
    case 1233: m_settings.SlideRepeat = !m_settings.SlideRepeat; break;
    case 1234: m_settings.Effect = 1; break;
    case 1235: m_settings.Effect = 5; break;
    case 1236: m_settings.Effect = 9; break;
    case 1238: m_settings.Effect = 17; break;
    case 1239: m_settings.Effect = 18; break;
    case 1240: m_settings.Effect = 19; break;
    case 1242: m_settings.Effect = 13; break;
    case 1243: m_settings.Effect = 14; break;
    case 1244: m_settings.Effect = 15; break;
    case 1245: m_settings.Effect = 16; break;
    case 1246: m_settings.Effect = 255; break;
    case 1247: m_settings.Effect = 0; break;
    case 1248:
    case 1249:
        if (ViewerSettings* viewer = GetViewerSettings()) {
            if (id == 1248)
                viewer->VFlags |= kViewerSlideShowNotes;
            else
                viewer->VFlags &= ~kViewerSlideShowNotes;
        }
        m_viewer->UpdateInfoText(1);
        break;
    case 1472: SetAudioMode(kSilent); break;
    case 1473: SetAudioMode(kVoiceNotes); break;
    case 1474:
        SetAudioMode(kMusic);
        // The mode is set before the file is asked for, so a cancelled choice leaves music
        // selected without a file, and PlayMusic then plays nothing.
        if (!FileExists(m_audio.musicPath)) BrowseMusic();
        break;
    case 1475: BrowseMusic(); break;
    // An unknown id returns without marking anything as changed.
    default: return;
    }
    // Every handled row arrives here, even a cancelled music choice, so an album's user may be
    // asked about an update afterwards.
    MarkChanged(kSettingsChanged);
}

// ---- The browser's entry functions ---------------------------------------------------------

SlideShow* CreateSlideShow(ImageViewer* viewer) {
    // Null for a missing viewer, for one whose browser is of another class and when memory runs
    // out. The functions below accept that null, so callers need not test it first.
    auto* browser = viewer ? dynamic_cast<MainBrowserWnd*>(viewer->GetBrowser()) : nullptr;
    return browser ? new (std::nothrow) SlideShow(browser, viewer) : nullptr;
}

BOOL SetSlideShowState(SlideShow* show, int state, BOOL playFlag) { return show ? show->SetState(state, playFlag) : 0; }

// The -1 tells the absence of a show from the state of an existing one.
int GetSlideShowState(SlideShow* show) { return show ? show->GetState() : -1; }

void ShowSlideShowMenu(SlideShow* show) {
    if (show) show->ShowMenu(nullptr);
}

void OnSlideShowMusicState(SlideShow* show, int state) {
    if (show) show->OnMusicState(state);
}

// The destructor stops the show and writes back changed settings, so for an album this call can
// open a question box. A null show is ignored by delete.
void DestroySlideShow(SlideShow* show) { delete show; }
