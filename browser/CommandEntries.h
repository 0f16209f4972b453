#pragma once
// The entry functions of the work that the browser's commands hand on to
// the dialogs, the slideshow, sending and upload. Each answers as its own
// failure or cancel path does (nothing done, the caller's marks stay) until
// the code that owns it replaces its definition in CommandEntries.cpp.
#include "base/DynArray.h"
#include "platform/types.h"

class ImageItem;
struct ImageExportOptions;
class ImageNotes;
class ImageViewer;
class ItemCollection;
class MainBrowserWnd;
class SlideShow;

// Slideshow (state 0 stop, 1 play, 2 pause, 3 resume).
SlideShow* CreateSlideShow(ImageViewer* viewer);
BOOL SetSlideShowState(SlideShow* show, int state, BOOL playFlag);
int GetSlideShowState(SlideShow* show);   // -1 for none
void ShowSlideShowMenu(SlideShow* show);
void OnSlideShowMusicState(SlideShow* show, int state);
void DestroySlideShow(SlideShow* show);

// Dialogs of the browser: true when they ended with OK (and changed something).
BOOL RunClearCacheDlg(MainBrowserWnd* browser, const WCHAR* folder);
BOOL RunFullOptionsDlg(MainBrowserWnd* browser, DWORD* changedFlags, DWORD* changedViewerFlags);
BOOL RunOptionsDlgAtPage(MainBrowserWnd* browser, int page, DWORD* changedViewerFlags);
BOOL RunNewFolderDlg(MainBrowserWnd* browser, ItemCollection* collection);
BOOL RunRenameDlg(MainBrowserWnd* browser, int index);
BOOL RunPropertiesDlg(MainBrowserWnd* browser, int index);
// The notes dialog for one item (true when the notes changed), or for
// several pictures on an empty record (true when confirmed).
BOOL EditItemNotes(MainBrowserWnd* browser, ImageItem* item);
BOOL RunNotesDlgForSeveral(MainBrowserWnd* browser, ImageNotes* notes);

// Command 1413: the orientation sensor pauses while MainBrowserWnd::TakePicture
// captures into path; false when nothing was taken.
BOOL TakeCameraPicture(MainBrowserWnd* browser, WCHAR* path);
// The capture size of the string value "CameraResolution" ("<width>x<height>",
// each at most 65535); false when it is missing or not of that form.
bool ReadCameraResolution(DWORD* width, DWORD* height);

// Picture work on a selection of list indexes: 1 when it was done, 0 when
// nothing was done or the file-operation engine refused or was cancelled.
BOOL RunSelectionOperation(MainBrowserWnd* browser, MainBrowserWnd* owner, DynArray* selection, UINT command,
                           const WCHAR* folder);
BOOL SendByBeam(MainBrowserWnd* browser, DynArray* selection);        // BeamSending.cpp
BOOL SendByBluetooth(MainBrowserWnd* browser, DynArray* selection);   // BeamSending.cpp
BOOL SendByEmail(MainBrowserWnd* browser, DynArray* selection, BOOL email);   // MailSender.cpp
// The send options of a profile before "Email" or "MMS" (the picture when
// one is sent, the e-mail account buffer of 64 characters for e-mail, else
// null); false when cancelled.
BOOL RunSendOptionsDialog(MainBrowserWnd* browser, ImageExportOptions* profile, ImageItem* item, WCHAR* account);
BOOL ShowUploadDialog(MainBrowserWnd* browser, ItemCollection* collection, DynArray* selection);
BOOL SetAsContactPicture(MainBrowserWnd* browser, int index);
BOOL SetAsWallpaperCommand(MainBrowserWnd* browser, int index);
BOOL ShowImagePosition(ImageItem* item);   // MapDisplay.cpp
// The receiver's fix (latitude, longitude), false without one.
BOOL AcquireGpsFix(double position[2]);   // MapDisplay.cpp
