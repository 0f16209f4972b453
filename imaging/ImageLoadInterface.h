#pragma once
// The records and interfaces shared by the imaging engine and the picture-format
// plug-in library: the format table, the load request, the header record, the
// codec and metadata objects and the interface the plug-in exports.
#include "imaging/ImagingStatus.h"
#include "platform/types.h"

class Stream;
class Allocator;
struct BitmapDescriptor;
class ImageCodec;
class ImageMetadata;


// One picture format. Tables end with a record whose extension list is null.
struct ImageFormatRecord {
    const WCHAR* description;
    const WCHAR* defaultExtension;         // without the dot
    const WCHAR* extensions;               // double-NUL-terminated list, without dots
    UINT32 flags;
};

constexpr UINT32 kFormatCanSave = 0x80000000u;
constexpr UINT32 kFormatCanLoad = 0x40000000u;
constexpr UINT32 kFormatTransformScale = 0x01000000u;
constexpr UINT32 kFormatTransformCrop = 0x02000000u;
constexpr UINT32 kFormatTransformTurn = 0x04000000u;

// Progress of a long decode or encode: values[0] of values[1] done; 0 = stop.
typedef BOOL (*ImageProgressCallback)(UINT stage, const LONG* values, void* reserved, void* context);
// Answers nonzero when running codecs are to stop.
typedef DWORD (*ImageAbortCallback)();

// Load flags read by the codecs of our plug-in.
constexpr UINT32 kLoadDibSection = 0x1000;   // the bitmap is to be a DIB section

// The load (and save) request. Callers clear it and set the size.
struct ImageLoadOptions {
    UINT32 size;                           // sizeof(ImageLoadOptions)
    UINT32 flags;
    INT32 width;                           // wanted size; negative: fit inside |width| x |height|
    INT32 height;
    UINT32 background;                     // background colour of frames (COLORREF)
    Allocator* allocator;                  // pixel buffers; null = the plug-in's default
    ImageProgressCallback progress;
    UINT32 defaults;
    void* record;                          // decode: ImageFileInfo to fill; save: ImageSaveRecord
    void* transform;                       // decode/save: ImageTransformRequest or null; save: overlay
    void* progressContext;

    static void Init(ImageLoadOptions* options);
};

inline void ImageLoadOptions::Init(ImageLoadOptions* options)
{
    *options = ImageLoadOptions{};
    options->size = sizeof(ImageLoadOptions);
}

// What the engine hands the encoder in the record word when saving.
struct ImageSaveRecord {
    ImageMetadata* metadata;               // metadata to embed in the new file, or null
};

// The header of a picture (also the frame information of a frame decode).
struct ImageFileInfo {
    UINT32 tag;                            // the caller's
    WCHAR formatText[32];                  // e.g. "JPEG, 4:2:0"
    INT32 width;                           // byte 68
    INT32 height;                          // byte 72
    INT32 bitsPerPixel;                    // byte 76
    UINT32 frameCount;                     // 0 when unknown
    UINT32 frameDelay;                     // byte 84: delay of the decoded frame in ms
};
static_assert(sizeof(ImageFileInfo) == 88, "the header record is 88 bytes");

// Transform served while decoding (format flags bits 24-26).
struct ImageTransformRequest {
    UINT32 quarterTurn;                    // 0x10000 = 90, 0x20000 = 180, 0x30000 = 270; the codec
                                           // adds kTransformCropped when it cropped
    RECT crop;                             // used when right > 0
    double scale;                          // 1.0 = unchanged
};
constexpr UINT32 kTransformCropped = 0x1000000;

// A tag found in a picture's metadata, as the plug-in hands it out; callers
// pass it back to the plug-in and do not read it.
struct ImageTag {
    int group;
    UINT tag;
};

// Metadata groups (IFD numbers and the IPTC record).
constexpr int kMetaGroupImage = 0;      // IFD 0
constexpr int kMetaGroupThumbnail = 1;  // IFD 1
constexpr int kMetaGroupExif = 2;       // the EXIF IFD
constexpr int kMetaGroupGps = 3;
constexpr int kMetaGroupInterop = 4;
constexpr int kMetaGroupIptc = 5;
constexpr int kMetaGroupAny = -1;

// A picture's metadata, made by a codec. Slots in the order below.
class ImageMetadata {
public:
    virtual void Release() = 0;                                              // 0
    virtual BOOL Read(Stream* stream) = 0;                                   // 1
    virtual BOOL WriteImage(Stream* source, Stream* target) = 0;             // 2
    virtual BOOL Reserved3() = 0;                                            // 3
    virtual BOOL IsModified(int group) = 0;                                  // 4: -1 any group
    virtual BOOL Reserved5() = 0;                                            // 5
    virtual BOOL HasGroup(int reserved, int group) = 0;                      // 6
    virtual const ImageTag* FindTag(UINT tag, int group, int* foundGroup) = 0;  // 7
    virtual const WCHAR* GetTagName(UINT tag, int group) = 0;                // 8
    virtual BOOL GetTagText(const ImageTag* tag, WCHAR* buffer, int length) = 0;  // 9
    virtual BOOL SetTag(int group, UINT tag, const WCHAR* text) = 0;         // 10
    virtual BOOL Reserved11() = 0;                                           // 11
    virtual BOOL DeleteTag(int group, UINT tag) = 0;                         // 12
    virtual BOOL GetGpsPosition(double* latitudeLongitude) = 0;              // 13
    virtual BOOL SetGpsPosition(double latitude, double longitude) = 0;      // 14
    virtual BOOL Reserved15() = 0;                                           // 15
    virtual void RemoveThumbnail() = 0;                                      // 16
    virtual BOOL SetThumbnail(const BitmapDescriptor* bitmap, int kind) = 0;    // 17

protected:
    ~ImageMetadata() = default;
};

// A decoder/encoder of one format, made by the plug-in's factory.
class ImageCodec {
public:
    virtual ImageMetadata* CreateMetadata() = 0;                                            // 0
    virtual UINT32 Decode(Stream* stream, BitmapDescriptor* bitmap, ImageLoadOptions* options) = 0;  // 1
    virtual UINT32 DecodeFrame(Stream* stream, BitmapDescriptor* bitmap, ImageLoadOptions* options,
                               int frame) = 0;                                              // 2
    virtual BOOL ReadInfo(Stream* stream, ImageFileInfo* info, ImageLoadOptions* options) = 0;  // 3
    virtual UINT32 Encode(Stream* stream, const BitmapDescriptor* bitmap, ImageLoadOptions* options,
                          int quality) = 0;                                                 // 4
    virtual void CleanupFailedDecode() = 0;                                                 // 5
    virtual UINT32 Release() = 0;                                                           // 6

protected:
    ~ImageCodec() = default;
};

// What the plug-in's "ZGetImageLoadInterface" returns.
struct ImageLoadInterface {
    UINT32 size;                           // sizeof(ImageLoadInterface)
    UINT32 version;                        // kImageLoadInterfaceVersion
    const ImageFormatRecord* formats;
    BOOL (*CreateCodec)(ImageCodec** codec, const WCHAR* fileName);
    void (*Init)(UINT_PTR parameter);      // the Allocator for pixel buffers
    void (*SetAbortCallback)(ImageAbortCallback callback);
    void* reserved[4];
};
constexpr UINT32 kImageLoadInterfaceVersion = 300;

typedef const ImageLoadInterface* (*GetImageLoadInterfaceProc)();
typedef void (*SetLanguageProc)(LANGID language);
