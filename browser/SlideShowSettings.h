#pragma once
// The registry side of the slideshow block: the browser keeps the five values
// under its settings key.
#include "imaging/ViewerServices.h"
#include "platform/types.h"

// Loads (save 0) or stores the five values of settings under the browser's
// settings key + subkey ("SlideShow" when null); loading starts from the
// defaults. Saving is skipped while the record equals saved; afterwards saved
// equals the record.
BOOL LoadSaveSlideShowSettings(SlideShowSettings* settings, SlideShowSettings* saved, const WCHAR* subkey, BOOL save);
