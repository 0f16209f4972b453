#pragma once
// The emulated device's display: screen size and rotation, system metrics,
// the screen surface the windows draw on, and the presenters that show it
// (headless, with PNG snapshots, or an SDL2 window with mouse and keys).

#include <memory>

#include "platform/gdi.h"
#include "platform/types.h"

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYFIXEDFRAME SM_CYDLGFRAME
#define SM_CYVTHUMB 9
#define SM_CXHTHUMB 10
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CYVSCROLL 20
#define SM_CXHSCROLL 21
#define SM_MOUSEPRESENT 19
#define SM_DEBUG 22
#define SM_SWAPBUTTON 23
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXICONSPACING 38
#define SM_CYICONSPACING 39
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CXDRAG 68
#define SM_CYDRAG 69
#define SM_CMOUSEBUTTONS 43
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CMONITORS 80

int GetSystemMetrics(int index);

// Display settings (orientation only is changed on the device).
#define CCHDEVICENAME 32
#define CCHFORMNAME 32
struct DEVMODEW {
    WCHAR dmDeviceName[CCHDEVICENAME];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    short dmOrientation;
    short dmPaperSize;
    short dmPaperLength;
    short dmPaperWidth;
    short dmScale;
    short dmCopies;
    short dmDefaultSource;
    short dmPrintQuality;
    short dmColor;
    short dmDuplex;
    short dmYResolution;
    short dmTTOption;
    short dmCollate;
    WCHAR dmFormName[CCHFORMNAME];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFlags;
    DWORD dmDisplayFrequency;
    DWORD dmDisplayOrientation;
    DWORD dmDisplayQuery;
};
typedef DEVMODEW DEVMODE;
typedef DEVMODEW* LPDEVMODEW;

#define DM_BITSPERPEL 0x00040000L
#define DM_PELSWIDTH 0x00080000L
#define DM_PELSHEIGHT 0x00100000L
#define DM_DISPLAYORIENTATION 0x00800000L
#define DM_DISPLAYQUERYORIENTATION 0x01000000L
#define DMDO_0 0
#define DMDO_90 1
#define DMDO_180 2
#define DMDO_270 4
#define CDS_UPDATEREGISTRY 0x00000001
#define CDS_TEST 0x00000002
#define CDS_RESET 0x40000000
#define DISP_CHANGE_SUCCESSFUL 0
#define DISP_CHANGE_RESTART 1
#define DISP_CHANGE_FAILED (-1)
#define DISP_CHANGE_BADMODE (-2)
#define DISP_CHANGE_BADFLAGS (-4)
#define DISP_CHANGE_BADPARAM (-5)
#define SETTINGCHANGE_RESET 0x3002

LONG ChangeDisplaySettingsEx(LPCWSTR device, DEVMODEW* mode, HWND window, DWORD flags, LPVOID param);
#define ChangeDisplaySettingsExW ChangeDisplaySettingsEx

namespace platform {

namespace gdi { struct Bitmap; }

// The screen in its natural (unrotated) size; 480 x 640 unless the
// environment variable SUITE_SCREEN says "WIDTHxHEIGHT". Changing it clears
// the screen, resets the rotation and repaints every window.
void SetScreenSize(int width, int height);
int ScreenWidth();     // as rotated
int ScreenHeight();
// 2 on screens whose shorter side has at least 480 pixels, else 1.
int ScreenScale();
std::shared_ptr<gdi::Bitmap> ScreenSurface();
// Saves the screen as a PNG file; false on failure.
bool SaveScreenPng(const char* path);

// The SDL2 presenter: a window showing the screen (each pixel scale x
// scale), the mouse as the stylus and the keyboard as the device keys (Ctrl+R turns the device, orientation.h),
// closing the window sends WM_CLOSE to the top-level windows. It runs on a
// thread of its own, reading input and presenting the screen every 10 ms of
// real time, whatever the programs' threads do. False when no display can
// be opened.
bool StartSdlPresenter(int scale);
void StopSdlPresenter();
bool SdlPresenterRunning();
// Waits until the presenter has read the events pending now and presented
// the current screen.
void PumpSdlPresenter();
// The colour the presenter's window shows at a window pixel (read back from
// the renderer); CLR_INVALID when there is no presenter.
COLORREF SdlWindowPixel(int x, int y);

}  // namespace platform
