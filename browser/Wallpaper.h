#pragma once
// "Set as Home Screen": the user crops the picture to the screen's shape
// (with a transparency) and the program writes a screen-sized JPEG and
// installs it the way the device's system version expects - the Today
// settings in the registry, the copies and names the home screen, the mode
// manager and the widget shell read - then tells every window.
#include "platform/types.h"

class ImageSurface;
class MainBrowserWnd;
class ProgressTracker;
struct ImageExportOptions;

// The home-screen picture's size: the screen, less the menu bar below
// version 6.5.
SIZE* GetWallpaperSize(SIZE* out);
// Where the prepared JPEG is written first (MAX_PATH characters); an
// existing file there loses its read-only attribute.
void GetWallpaperWorkPath(WCHAR* path);
// Installs the work file as the home-screen picture; false when a file or
// registry step failed (what was done stays).
bool SetWallpaperImage(const WCHAR* workFile);

// Saves picture as a JPEG at target through the image saver with options
// (their source size is the picture's); sourcePath (or null) is the file
// whose EXIF data the copy carries; tracker (or null) shows the saver's
// progress. 0 or an imaging status.
DWORD SaveJpegCopy(const ImageSurface* picture, const ImageExportOptions* options, const WCHAR* target,
                   const WCHAR* sourcePath, ProgressTracker* tracker = nullptr);
