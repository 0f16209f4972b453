#pragma once
// Shell services of the device's user interface: full-screen mode, the soft
// input panel (SIP), tap-and-hold recognition and the OEM information text.

#include <string>

#include "platform/types.h"
#include "platform/windows.h"

// SHFullScreen states
#define SHFS_SHOWTASKBAR 0x0001
#define SHFS_HIDETASKBAR 0x0002
#define SHFS_SHOWSIPBUTTON 0x0004
#define SHFS_HIDESIPBUTTON 0x0008
#define SHFS_SHOWSTARTICON 0x0010
#define SHFS_HIDESTARTICON 0x0020
BOOL SHFullScreen(HWND window, DWORD state);

// The soft input panel
#define SIPF_OFF 0x00000000
#define SIPF_ON 0x00000001
#define SIPF_DOCKED 0x00000002
#define SIPF_LOCKED 0x00000004
struct SIPINFO {
    DWORD cbSize;
    DWORD fdwFlags;
    RECT rcVisibleDesktop;
    RECT rcSipRect;
    DWORD dwImDataSize;
    void* pvImData;
};
#define SPI_SETSIPINFO 224
#define SPI_GETSIPINFO 225
#define SPI_GETWORKAREA 48
#define SPI_GETPLATFORMTYPE 257
#define SPI_GETOEMINFO 258
BOOL SHSipInfo(UINT action, UINT param, PVOID info, UINT winIni);
BOOL SipGetInfo(SIPINFO* info);
BOOL SipSetInfo(SIPINFO* info);
BOOL SipShowIM(DWORD flags);
// SPI_GETWORKAREA: the screen under the device shell's title bar (a window
// of class kTitleBarClass) while the shell shows it, else under a bar of the
// standard height.
BOOL SystemParametersInfoW(UINT action, UINT param, PVOID info, UINT winIni);
namespace platform {
inline constexpr const WCHAR* kTitleBarClass = u"DeviceTitleBar";
}
inline BOOL SystemParametersInfo(UINT action, UINT param, PVOID info, UINT winIni) {
    return SystemParametersInfoW(action, param, info, winIni);
}

// What a window asks of the panel when it takes the focus.
enum SIPSTATE { SIP_UNCHANGED = 0, SIP_UP = 1, SIP_DOWN = 2, SIP_FORCEDOWN = 3 };
BOOL SHSipPreference(HWND window, SIPSTATE state);

// Tap-and-hold
struct SHRGINFO {
    DWORD cbSize;
    HWND hwndClient;
    POINT ptDown;
    DWORD dwFlags;
};
typedef SHRGINFO* PSHRGINFO;
#define SHRG_RETURNCMD 0x00000001
#define SHRG_NOTIFYPARENT 0x00000002
#define SHRG_LONGDELAY 0x00000008
#define SHRG_NOANIMATION 0x00000010
#define GN_CONTEXTMENU 1000
// Waits while the stylus stays down near the point: GN_CONTEXTMENU once it
// has been held for the hold time, 0 when it is lifted or moved away first.
DWORD SHRecognizeGesture(SHRGINFO* info);

namespace platform {

// Milliseconds the stylus must stay down for tap-and-hold.
constexpr DWORD kHoldTimeMs = 500;
constexpr DWORD kLongHoldTimeMs = 1000;
// The state SHFullScreen last set for a window (0 when never called).
DWORD FullScreenState(HWND window);
// The OEM information text (SPI_GETOEMINFO); tests may change it.
void SetOemInfo(const std::u16string& text);

}  // namespace platform
