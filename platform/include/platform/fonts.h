#pragma once
// Font enumeration: the scalable TrueType and OpenType faces that fontconfig
// finds, each reported once per family as a TrueType font.

#include "platform/gdi.h"

#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004

typedef int(CALLBACK* FONTENUMPROCW)(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD fontType, LPARAM data);

// Calls proc for each family (in name order), or only for the family named
// face when face is given, until proc answers 0. Answers proc's last answer,
// 1 when it was never called.
int EnumFontsW(HDC dc, const WCHAR* face, FONTENUMPROCW proc, LPARAM data);
