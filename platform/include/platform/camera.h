#pragma once
// The shell's camera capture dialog: takes a still picture (or a video) and
// answers the file it was saved to. A device without a camera has no dialog;
// tests install a stand-in that plays the camera.

#include <functional>

#include "platform/types.h"

// Still quality
#define CAMERACAPTURE_STILLQUALITY_DEFAULT 0
#define CAMERACAPTURE_STILLQUALITY_LOW 1
#define CAMERACAPTURE_STILLQUALITY_NORMAL 2
#define CAMERACAPTURE_STILLQUALITY_HIGH 3
// Video types
#define CAMERACAPTURE_VIDEOTYPE_ALL 0xFFFF
// Modes
#define CAMERACAPTURE_MODE_STILL 0
#define CAMERACAPTURE_MODE_VIDEOONLY 1
#define CAMERACAPTURE_MODE_VIDEOWITHAUDIO 2

struct SHCAMERACAPTURE {
    DWORD cbSize;
    HWND hwndOwner;
    WCHAR szFile[MAX_PATH];        // out: the captured file's path
    LPCWSTR pszInitialDir;         // null: the camera's own folder
    LPCWSTR pszDefaultFileName;    // null: the camera's own naming
    LPCWSTR pszTitle;              // null: the default title
    DWORD StillQuality;
    DWORD VideoTypes;
    DWORD nResolutionWidth;
    DWORD nResolutionHeight;
    DWORD nVideoTimeLimit;
    DWORD Mode;
};

// Runs the capture dialog: S_OK with szFile filled, S_FALSE when the user
// cancelled, E_INVALIDARG for a bad record, E_FAIL without a camera.
HRESULT SHCameraCapture(SHCAMERACAPTURE* capture);

namespace platform {

// The camera the capture dialog uses: given the request, it fills the path
// of the file it saved and answers as SHCameraCapture does. An empty function
// removes the camera.
using CameraCapture = std::function<HRESULT(const SHCAMERACAPTURE& request, WCHAR* file)>;
void SetCameraCapture(CameraCapture capture);

}  // namespace platform
