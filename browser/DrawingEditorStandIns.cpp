// Until the text and resize dialogs are part of the browser, these answer as
// a cancelled dialog. They are weak, so the dialogs' own definitions win.
#include "browser/DrawingEditorDialogs.h"

__attribute__((weak)) bool RunDrawTextDlg(Element*, DrawingText*) { return false; }
__attribute__((weak)) bool RunResizeDlg(Element*, ImageExportOptions*) { return false; }
