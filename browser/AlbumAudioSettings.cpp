#include "browser/AlbumAudioSettings.h"

#include "base/RegKey.h"
#include "browser/AppSettings.h"
#include "browser/SlideShowSettings.h"
#include "platform/wstring.h"

namespace {
constexpr DWORD kModeBits = 0x7;
}  // namespace

BOOL SetSlideShowAudio(SlideShowAudio* audio, const WCHAR* path, DWORD mode) {
    const DWORD before = audio->flags & kModeBits;
    audio->flags = (audio->flags & ~kModeBits) | (mode & kModeBits);
    const BOOL modeChanged = before != (mode & kModeBits);
    if (path && path[0] && (mode & SlideShowAudio::kPlayMusicFile)) {
        if (audio->musicPath && _wcsicmp(audio->musicPath, path) == 0) return modeChanged;
        audio->SetMusicPath(path);
        return TRUE;
    }
    if (audio->musicPath) {
        audio->SetMusicPath(nullptr);
        audio->flags &= ~SlideShowAudio::kPlayMusicFile;
        return TRUE;
    }
    return modeChanged;
}

BOOL LoadSaveSlideShowAudio(SlideShowAudio* audio, BOOL save) {
    if (!save) SetSlideShowAudio(audio, nullptr, 0);
    RegKey key(kSettingsKey, HKEY_LOCAL_MACHINE);
    if (!key.Open(audio->subkey ? audio->subkey : u"SlideShow", save)) return FALSE;
    BOOL ok = TRUE;
    if (save) {
        ok = key.SetDword(u"SlideAudioFlags", audio->flags);
        ok = key.SetString(u"SlideAudio", audio->musicPath ? audio->musicPath : u"") && ok;
    } else {
        key.GetDword(u"SlideAudioFlags", &audio->flags);
        WCHAR path[MAX_PATH] = {};
        if (key.GetString(u"SlideAudio", path, MAX_PATH) && path[0]) audio->SetMusicPath(path);
    }
    key.Close();
    return ok;
}

void LoadSaveAlbumRegistry(AlbumSettings* settings, BOOL save) {
    LoadSaveProfile(&settings->profile, save);
    LoadSaveSlideShowSettings(&settings->slideShow, &settings->slideShowStored,
                              settings->slideShowSubkey ? settings->slideShowSubkey : u"Albums", save);
    LoadSaveSlideShowAudio(&settings->audio, save);
}
