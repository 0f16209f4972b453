#pragma once
// The registry of picture formats: file extensions to format records and to
// the plug-in library that makes codecs for them, loaded on first use.
#include <atomic>

#include "base/DynArray.h"
#include "imaging/ImageLoadInterface.h"
#include "platform/types.h"

// One registered module (a format table, with or without its library).
struct ImageFormatModule {
    ImageLoadInterface loadInterface{};    // before the library is loaded only formats is set
    UINT_PTR parameter = 0;                // handed to ImageLoadInterface::Init
    HMODULE library = nullptr;             // null = not loaded
    DWORD indexed = 0;
    WCHAR path[MAX_PATH] = {};             // empty = no library, or one that proved unusable
    std::atomic<bool> loaded{false};       // the interface copy is complete (set last, read first)
};

class ImageFormatRegistry;
ImageFormatRegistry* GetImageFormatRegistry();

// The program's table (ImageFormatTable.h): JPEG, THM, BMP, WBMP, GIF, PCX,
// PCD, PSD, PGM, TIFF, PNG and the end record.
extern const ImageFormatRecord* const kBuiltinImageFormats;

BOOL RegisterImageFormatModule(const WCHAR* libraryPath, const ImageFormatRecord* table, UINT_PTR parameter);
// The module of the name's extension (text after the last '.', or the whole
// name), or null; with requireSave, null for a format that cannot be saved.
ImageFormatModule* FindImageFormat(const WCHAR* fileName, BOOL requireSave, const ImageFormatRecord** record);
const ImageFormatRecord* GetImageFormatRecord(const WCHAR* fileName);
BOOL GetImageCodec(const WCHAR* fileName, ImageCodec** codec);
BOOL LoadImageFormatModule(ImageFormatRegistry* registry, ImageFormatModule* module);
// cursor: module index in the high 16 bits, next record in the low 16; start with 0.
const ImageFormatRecord* EnumImageFormats(DWORD* cursor);
void FreeImageFormatModule(ImageFormatModule* module);
void DestroyImageFormatRegistry();
