#pragma once
// Pictures' GPS positions as map links and on a map: the position text and
// the map page's address for message bodies, "Locate on Map" (the maps
// program when it is installed, else the map page in the web browser), and a
// fresh fix from the receiver for "Add GPS Position".
#include "platform/types.h"

class ImageItem;

// "%f,%f": latitude and longitude with six decimals.
void FormatPositionText(double latitude, double longitude, WCHAR* out, int capacity);
// "http://<map host>/gps.asp?q=<position text>"; false when it does not fit.
bool FormatMapLink(const WCHAR* positionText, WCHAR* out, int capacity);

// "Locate on Map": the picture's position on a map; false (nothing done,
// the mark stays) without notes or with the position (0, 0).
BOOL ShowImagePosition(ImageItem* item);
// The maps program with the position when it is installed, else the map link
// in the web browser.
BOOL ShowPositionInMaps(const WCHAR* positionText);
// Opens an address with the system's handler ("http://" put in front of an
// address without a scheme).
BOOL OpenUrl(const WCHAR* address);
// A fresh fix (latitude, longitude) from the browser's receiver within 60 s;
// without one the user is told and false is answered.
BOOL AcquireGpsFix(double position[2]);
// How long AcquireGpsFix waits (milliseconds; 60000, tests shorten it).
extern DWORD g_gpsFixTimeoutMs;

// Where the maps program is: the registry's "InstallPath" when it names an
// existing program file, the standard path when there is no such value.
// False when the program file is not there.
bool FindMapsProgram(WCHAR* path, int capacity);
