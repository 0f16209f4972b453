#pragma once
// EXIF and IPTC data of a picture file (through libexiv2): read, changed tag by
// tag, and written into a copy of the picture.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "imaging/ImageLoadInterface.h"

namespace imgfmts {

class ExifMetadata final : public ImageMetadata {
public:
    ExifMetadata();

    void Release() override;
    BOOL Read(Stream* stream) override;
    BOOL WriteImage(Stream* source, Stream* target) override;
    BOOL Reserved3() override { return FALSE; }
    BOOL IsModified(int group) override;
    BOOL Reserved5() override { return FALSE; }
    BOOL HasGroup(int reserved, int group) override;
    const ImageTag* FindTag(UINT tag, int group, int* foundGroup) override;
    const WCHAR* GetTagName(UINT tag, int group) override;
    BOOL GetTagText(const ImageTag* tag, WCHAR* buffer, int length) override;
    BOOL SetTag(int group, UINT tag, const WCHAR* text) override;
    BOOL Reserved11() override { return FALSE; }
    BOOL DeleteTag(int group, UINT tag) override;
    BOOL GetGpsPosition(double* latitudeLongitude) override;
    BOOL SetGpsPosition(double latitude, double longitude) override;
    BOOL Reserved15() override { return FALSE; }
    void RemoveThumbnail() override;
    BOOL SetThumbnail(const BitmapDescriptor* bitmap, int kind) override;

    // The EXIF block (TIFF header onwards) for a new JPEG file; empty when there is nothing.
    void EncodeExif(std::vector<uint8_t>& out);
    // Reads the metadata of a picture held in memory.
    bool ReadBytes(const std::vector<uint8_t>& file);

private:
    ~ExifMetadata();
    struct Data;
    std::unique_ptr<Data> m_data;
    std::deque<ImageTag> m_tags;            // entries handed out by FindTag
    std::u16string m_name;                  // the last GetTagName text
    bool m_read = false;                    // the metadata of a file was read
    uint32_t m_modified = 0;                // bit per group
};

}  // namespace imgfmts
