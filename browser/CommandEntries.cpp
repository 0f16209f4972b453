// The failure answers of the entry functions whose work is not part of the
// program yet: nothing is done, the user's data and marks stay as they are.
// Each definition goes when the code that owns the entry lands.
#include "browser/CommandEntries.h"

#include "browser/MainBrowserWnd.h"


// Until the send options dialog exists: confirmed, nothing changed.
BOOL RunSendOptionsDialog(MainBrowserWnd*, ImageExportOptions*, ImageItem*, WCHAR*) { return 1; }

