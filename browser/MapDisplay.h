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
