#pragma once
// The registry side of the album-writing settings: the slideshow's music
// and the "Albums" picture profile.
#include "library/BrowserServices.h"

// Sets the audio mode (bits 0-2 of the flags) and, for a mode that plays a
// file, the music path; any other mode or an empty path forgets the path.
// True when anything changed.
BOOL SetSlideShowAudio(SlideShowAudio* audio, const WCHAR* path, DWORD mode);
// Reads (save 0) or writes the music settings in the record's subkey
// ("SlideShow" when it names none); loading starts from no music. 1 when the
// key was opened and, on saving, every value was written.
BOOL LoadSaveSlideShowAudio(SlideShowAudio* audio, BOOL save);
// What the browser's LoadSaveAlbumSettings does: the album profile and the
// music under "Albums".
void LoadSaveAlbumRegistry(AlbumSettings* settings, BOOL save);
