#pragma once
// The folder preview cache file ("Folder.pn_" and the "*.pn_" page caches):
// a 68-byte header ("ZF02", three entries of name hash and time, the
// picture and folder counts, the offsets of the two previews), then the
// large and the small preview as PNG streams.
#include "library/FolderPreview.h"
#include "platform/types.h"

class Stream;

constexpr DWORD kPreviewHeaderBytes = 68;
constexpr DWORD kPreviewCacheCannotOpen = 0x20000007;

// Sets the creation, access and write times of the stream's file to now; 0 without a file handle.
BOOL StampFileTime(Stream* stream);
// The header and one preview of an opened cache file of fileSize bytes
// (what ReadCache does once the file is open): 1 when the header is valid
// and either there are no entries or the preview decoded; *headerValid
// (when given) says whether the header was read into the record.
BOOL ReadPreviewCacheStream(FolderPreview* record, Stream* stream, DWORD fileSize, ImageSurface* surface,
                            const ImageLoadOptions* loadOptions, BOOL large, BOOL* headerValid = nullptr);
