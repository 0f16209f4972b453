// The failure answers of the entry functions whose work is not part of the
// program yet: nothing is done, the user's data and marks stay as they are.
// Each definition goes when the code that owns the entry lands.
#include "browser/CommandEntries.h"

#include "browser/MainBrowserWnd.h"


BOOL TakeCameraPicture(MainBrowserWnd*, WCHAR*) { return 0; }

