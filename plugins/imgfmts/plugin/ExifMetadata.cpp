/*
 * Reads the EXIF and IPTC tags of an image file into memory, lets callers look up, change and
 * delete them there, and writes them into a copy of the file. Read fills the shared Data and sets
 * m_read, without which WriteImage refuses to run. The editing methods touch Data alone and record
 * the group they changed as a bit in m_modified, which IsModified reports and the next successful
 * read clears. Calls into libexiv2 that may throw are caught, so callers see a plain failure
 * value.
 */
#include "plugins/imgfmts/plugin/ExifMetadata.h"

#include <cmath>
#include <cstring>
#include <iterator>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include "plugins/imgfmts/plugin/Adapters.h"
#include "plugins/imgfmts/plugin/BigTiffTags.h"

namespace imgfmts {

// Held through a unique_ptr; the tag methods all work on these two containers, and nothing reaches
// a file until WriteImage or EncodeExif takes them from here.
struct ExifMetadata::Data {
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    // The byte order the file's EXIF data is written in (and written back in).
    Exiv2::ByteOrder byteOrder = Exiv2::littleEndian;
};

namespace {

constexpr size_t kMaxFile = size_t{256} << 20;

const char* GroupName(int group)
{
    switch (group) {
    case kMetaGroupImage: return "Image";
    case kMetaGroupThumbnail: return "Thumbnail";
    case kMetaGroupExif: return "Photo";
    case kMetaGroupGps: return "GPSInfo";
    case kMetaGroupInterop: return "Iop";
    default: return nullptr;
    }
}

// Inverse of GroupName, with -2 for a name it does not know. The loop needs the group numbers from
// 0 to kMetaGroupInterop to be without gaps, since comparing a string with a null name is
// undefined.
int GroupOf(const std::string& name)
{
    for (int g = 0; g <= kMetaGroupInterop; ++g)
        if (name == GroupName(g)) return g;
    return -2;
}

bool ReadStream(Stream* stream, std::vector<uint8_t>& bytes)
{
    if (!stream) return false;
    StreamSource source(stream);
    // The stream may have been read before, so it is rewound to take in the whole file.
    if (!source.Seek(0)) return false;
    return ReadAll(source, bytes, kMaxFile) && !bytes.empty();
}

// Gives the first match in the container's order, or end(). With kMetaGroupAny the tag number
// alone decides, so a number used in several directories yields whichever entry comes first.
Exiv2::ExifData::iterator FindExif(Exiv2::ExifData& exif, UINT tag, int group)
{
    for (auto it = exif.begin(); it != exif.end(); ++it) {
        if (it->tag() != tag) continue;
        if (group == kMetaGroupAny || GroupOf(it->groupName()) == group) return it;
    }
    return exif.end();
}

Exiv2::IptcData::iterator FindIptc(Exiv2::IptcData& iptc, UINT tag)
{
    // IPTC numbers repeat from record to record, so the record has to match as well.
    for (auto it = iptc.begin(); it != iptc.end(); ++it)
        if (it->tag() == tag && it->record() == Exiv2::IptcDataSets::application2) return it;
    return iptc.end();
}

double Rational(const Exiv2::Value& value, long n)
{
    Exiv2::Rational r = value.toRational(n);
    // A zero denominator, which files do contain, counts as 0 instead of dividing by zero.
    return r.second ? static_cast<double>(r.first) / r.second : 0.0;
}

// Adds up degrees, minutes and seconds: 48/1 30/1 36/1 gives 48 + 0.5 + 0.01 = 48.51. A reference
// letter equal to `negative` flips the sign; a missing or empty one leaves the value positive.
// `out` is already overwritten by then, but only once three components are known to exist.
bool ReadCoordinate(Exiv2::ExifData& exif, const char* key, const char* refKey, char negative, double& out)
{
    auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end() || it->count() < 3) return false;
    out = Rational(it->value(), 0) + Rational(it->value(), 1) / 60.0 + Rational(it->value(), 2) / 3600.0;
    auto ref = exif.findKey(Exiv2::ExifKey(refKey));
    if (ref != exif.end() && !ref->toString().empty() && ref->toString()[0] == negative) out = -out;
    return true;
}

std::string Coordinate(double value)
{
    value = std::fabs(value);
    int degrees = static_cast<int>(value);
    double minutesFull = (value - degrees) * 60.0;
    int minutes = static_cast<int>(minutesFull);
    long seconds = std::lround((minutesFull - minutes) * 60.0 * 1000.0);
    return std::to_string(degrees) + "/1 " + std::to_string(minutes) + "/1 " + std::to_string(seconds) + "/1000";
}

// A comment in the "UNICODE" character set holds UTF-16 code units, which is
// what our text is made of: they are taken and given as they stand. (Going
// through UTF-8 and the C library's two-byte character set loses every
// character beyond the first 65,536 and every lone surrogate.)
constexpr char kUnicodeCode[8] = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0};

std::u16string UnicodeComment(const Exiv2::CommentValue& comment)
{
    const std::string& raw = comment.value_;
    bool big = comment.byteOrder_ == Exiv2::bigEndian;
    // The first eight bytes are the character set code; the text follows them.
    size_t at = 8;
    if (raw.size() >= at + 2) {
        unsigned char a = static_cast<unsigned char>(raw[at]), b = static_cast<unsigned char>(raw[at + 1]);
        if ((a == 0xFE && b == 0xFF) || (a == 0xFF && b == 0xFE)) {
            // A byte-order mark outranks the order the value was read with, and is skipped so that
            // it does not become part of the text.
            big = a == 0xFE;
            at += 2;
        }
    }
    std::u16string text;
    // An odd byte at the end is ignored, and a zero unit ends the text, which drops any padding
    // behind it.
    for (; at + 1 < raw.size(); at += 2) {
        unsigned char a = static_cast<unsigned char>(raw[at]), b = static_cast<unsigned char>(raw[at + 1]);
        char16_t unit = big ? static_cast<char16_t>(a << 8 | b) : static_cast<char16_t>(b << 8 | a);
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

// Builds the raw value UnicodeComment takes apart: the eight-byte code, perhaps a mark, then the
// units in the given order. In little-endian order "A" becomes the bytes 41 00. The text must not
// be null; the terminating zero is not stored.
Exiv2::CommentValue MakeUnicodeComment(const WCHAR* text, Exiv2::ByteOrder order)
{
    std::string raw(kUnicodeCode, sizeof kUnicodeCode);
    // A text that starts with what reads as a byte-order mark gets a real one
    // in front, so that its first character is not taken for the mark.
    const bool mark = *text == 0xFEFF || *text == 0xFFFE;
    if (mark) raw += order == Exiv2::bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const WCHAR* p = text; *p; ++p) {
        char hi = static_cast<char>(*p >> 8), lo = static_cast<char>(*p & 0xFF);
        if (order == Exiv2::bigEndian) raw += {hi, lo};
        else raw += {lo, hi};
    }
    Exiv2::CommentValue comment;
    comment.read(reinterpret_cast<const Exiv2::byte*>(raw.data()), static_cast<long>(raw.size()), order);
    return comment;
}

}  // namespace

ExifMetadata::ExifMetadata() : m_data(std::make_unique<Data>())
{
    // The log level belongs to the library as a whole, so this silences libexiv2 for other users
    // in the process too.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
}

// Defined here because the unique_ptr can destroy Data only where its type is complete.
ExifMetadata::~ExifMetadata() = default;

// The object destroys itself, so it must have been created with new and must not be used
// afterwards.
void ExifMetadata::Release() { delete this; }

bool ExifMetadata::ReadBytes(const std::vector<uint8_t>& file)
{
    // libexiv2 reads no BigTIFF: its tags are read from a classic copy.
    std::vector<uint8_t> classic;
    // A pointer picks the buffer to parse, which spares a copy of a file that may be up to 256
    // MiB; `classic` is declared outside the branch so that it outlives the parsing.
    const std::vector<uint8_t>* bytes = &file;
    if (IsBigTiff(file.data(), file.size())) {
        if (!ClassicTiffFromBigTiff(file.data(), file.size(), classic)) return false;
        bytes = &classic;
    }
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(bytes->data(), static_cast<long>(bytes->size()));
        if (!image.get()) return false;
        image->readMetadata();
        m_data->exif = image->exifData();
        m_data->iptc = image->iptcData();
        // The library can report an invalid order when the file has none; anything but big-endian
        // is then taken as little-endian.
        m_data->byteOrder = image->byteOrder() == Exiv2::bigEndian ? Exiv2::bigEndian : Exiv2::littleEndian;
        m_read = true;
        m_modified = 0;
        return true;
    } catch (...) {
        return false;
    }
}

BOOL ExifMetadata::Read(Stream* stream)
{
    std::vector<uint8_t> bytes;
    // Cleared before anything can fail, so that after a failed read WriteImage refuses instead of
    // writing the tags of an earlier file.
    m_read = false;
    if (!ReadStream(stream, bytes)) return FALSE;
    return ReadBytes(bytes) ? TRUE : FALSE;
}

BOOL ExifMetadata::WriteImage(Stream* source, Stream* target)
{
    // Without the metadata of the file, writing would drop its tags.
    if (!m_read || !target) return FALSE;
    std::vector<uint8_t> bytes;
    if (!ReadStream(source, bytes)) return FALSE;
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
        if (!image.get()) return FALSE;
        // Loads what the file holds besides EXIF and IPTC, such as XMP; writeMetadata would
        // otherwise write the image without it.
        image->readMetadata();
        image->setExifData(m_data->exif);
        image->setIptcData(m_data->iptc);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        if (io.open() != 0) return FALSE;
        // The image was rewritten in memory. It is read back whole before the target is touched,
        // so a failure up to here leaves the target as it was.
        io.seek(0, Exiv2::BasicIo::beg);
        Exiv2::DataBuf all = io.read(static_cast<long>(io.size()));
        io.close();
        if (all.size_ <= 0) return FALSE;
        StreamSink sink(target);
        return sink.Write(all.pData_, static_cast<size_t>(all.size_)) ? TRUE : FALSE;
    } catch (...) {
        return FALSE;
    }
}

BOOL ExifMetadata::IsModified(int group)
{
    // A negative group asks whether anything changed at all; otherwise group 3, say, tests bit 3.
    // The limit of 32 keeps the shift within the width of the mask.
    if (group < 0) return m_modified != 0;
    return group < 32 && (m_modified >> group & 1);
}

BOOL ExifMetadata::HasGroup(int, int group)
{
    if (group == kMetaGroupIptc) return !m_data->iptc.empty();
    for (const auto& d : m_data->exif)
        if (GroupOf(d.groupName()) == group) return TRUE;
    return FALSE;
}

// Finds out which group really holds the tag, which matters when the caller asks for any group,
// and returns a small handle of group and number. The handle carries no value: GetTagText looks
// the tag up again.
const ImageTag* ExifMetadata::FindTag(UINT tag, int group, int* foundGroup)
{
    int found = -2;
    if (group == kMetaGroupIptc) {
        if (FindIptc(m_data->iptc, tag) != m_data->iptc.end()) found = kMetaGroupIptc;
    } else {
        auto it = FindExif(m_data->exif, tag, group);
        if (it != m_data->exif.end()) found = GroupOf(it->groupName());
    }
    if (found == -2) return nullptr;
    if (foundGroup) *foundGroup = found;
    // A handle made earlier is reused, so repeated lookups of one tag do not make the list grow.
    for (const ImageTag& t : m_tags)
        if (t.group == found && t.tag == tag) return &t;
    m_tags.push_back(ImageTag{found, tag});
    return &m_tags.back();
}

const WCHAR* ExifMetadata::GetTagName(UINT tag, int group)
{
    try {
        if (group == kMetaGroupIptc) {
            m_name = Utf16(Exiv2::IptcDataSets::dataSetTitle(static_cast<uint16_t>(tag), Exiv2::IptcDataSets::application2));
        } else {
            // A tag number has a name only within a group, so a negative group is looked up as a
            // main image tag.
            const char* name = GroupName(group < 0 ? kMetaGroupImage : group);
            if (!name) return nullptr;
            m_name = Utf16(Exiv2::ExifKey(static_cast<uint16_t>(tag), name).tagLabel());
        }
    } catch (...) {
        return nullptr;
    }
    // Points into m_name, so the text is good only until the next call replaces it.
    return m_name.c_str();
}

BOOL ExifMetadata::GetTagText(const ImageTag* tag, WCHAR* buffer, int length)
{
    // At least one unit is needed for the terminating zero.
    if (!tag || !buffer || length < 1) return FALSE;
    std::string text;
    std::u16string wide;
    try {
        if (tag->group == kMetaGroupIptc) {
            auto it = FindIptc(m_data->iptc, tag->tag);
            if (it == m_data->iptc.end()) return FALSE;
            text = it->toString();
        } else {
            auto it = FindExif(m_data->exif, tag->tag, tag->group);
            if (it == m_data->exif.end()) return FALSE;
            // A comment's value says it is one by its class (its type is "undefined").
            const auto* comment = dynamic_cast<const Exiv2::CommentValue*>(&it->value());
            // Unicode comments go straight to UTF-16; the other branches produce 8-bit text that
            // is converted further down.
            if (comment && comment->charsetId() == Exiv2::CommentValue::unicode) wide = UnicodeComment(*comment);
            else if (it->typeId() == Exiv2::comment) text = static_cast<const Exiv2::CommentValue&>(it->value()).comment();
            else if (it->typeId() == Exiv2::asciiString) text = it->toString();
            else text = it->print(&m_data->exif);
            // A comment read back from a file prints with its character set first.
            if (text.compare(0, 8, "charset=") == 0) {
                size_t space = text.find(' ');
                // "charset=Ascii Hello" becomes "Hello"; with no space there is no text behind the
                // prefix, and the result is empty.
                text = space == std::string::npos ? std::string() : text.substr(space + 1);
            }
        }
    } catch (...) {
        return FALSE;
    }
    if (wide.empty()) wide = Utf16(text);
    // `length` counts the terminating zero, so a buffer of 5 receives "Cano" from "Canon". Longer
    // text is cut off and still reported as success.
    size_t n = wide.size() < static_cast<size_t>(length - 1) ? wide.size() : static_cast<size_t>(length - 1);
    std::memcpy(buffer, wide.data(), n * sizeof(WCHAR));
    buffer[n] = 0;
    return TRUE;
}

// Stores the text as the tag's only value in the group, creating the tag if it is absent; null
// text deletes it. The library parses the text according to the tag's default type, and text it
// rejects by throwing gives FALSE without marking the group as changed.
BOOL ExifMetadata::SetTag(int group, UINT tag, const WCHAR* text)
{
    if (!text) return DeleteTag(group, tag);
    std::string value = Utf8(text);
    try {
        if (group == kMetaGroupIptc) {
            Exiv2::IptcKey key(static_cast<uint16_t>(tag), Exiv2::IptcDataSets::application2);
            m_data->iptc[key.key()] = value;
        } else {
            const char* name = GroupName(group);
            if (!name) return FALSE;
            Exiv2::ExifKey key(static_cast<uint16_t>(tag), name);
            // Comment tags need a character set in front of the text, so they cannot be assigned
            // as plain strings.
            if (key.defaultTypeId() == Exiv2::comment) {
                bool ascii = true;
                // In UTF-8 each character beyond ASCII consists of bytes from 0x80 up, so this
                // test on bytes decides for the whole text.
                for (unsigned char c : value) ascii = ascii && c < 0x80;
                if (ascii) m_data->exif[key.key()] = Exiv2::CommentValue("charset=Ascii " + value);
                else m_data->exif[key.key()] = MakeUnicodeComment(text, m_data->byteOrder);
            } else {
                m_data->exif[key.key()] = value;
            }
            // The value set is the first of the tag; copies a damaged file held behind it go.
            auto first = FindExif(m_data->exif, tag, group);
            // Starts behind the first match to keep the value just set; erase returns the
            // following entry, so the iterator is advanced only when nothing was removed.
            for (auto it = first == m_data->exif.end() ? first : std::next(first); it != m_data->exif.end();) {
                if (it->tag() == tag && GroupOf(it->groupName()) == group) it = m_data->exif.erase(it);
                else ++it;
            }
        }
    } catch (...) {
        return FALSE;
    }
    // One bit per group, which IsModified reads back; the mask keeps the shift below 32.
    m_modified |= 1u << (group & 31);
    return TRUE;
}

// Deleting a tag that is not there returns FALSE and leaves m_modified alone.
BOOL ExifMetadata::DeleteTag(int group, UINT tag)
{
    try {
        if (group == kMetaGroupIptc) {
            auto it = FindIptc(m_data->iptc, tag);
            if (it == m_data->iptc.end()) return FALSE;
            m_data->iptc.erase(it);
        } else {
            // A damaged file can hold a tag twice in one directory: all go,
            // or the one behind would take the deleted one's place.
            auto it = FindExif(m_data->exif, tag, group);
            if (it == m_data->exif.end()) return FALSE;
            do {
                m_data->exif.erase(it);
                // The erased iterator can no longer be used, so the search starts afresh until no
                // copy is left.
                it = FindExif(m_data->exif, tag, group);
            } while (it != m_data->exif.end());
        }
    } catch (...) {
        return FALSE;
    }
    m_modified |= 1u << (group & 31);
    return TRUE;
}

BOOL ExifMetadata::GetGpsPosition(double* latitudeLongitude)
{
    if (!latitudeLongitude) return FALSE;
    double lat = 0, lon = 0;
    try {
        if (!ReadCoordinate(m_data->exif, "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef", 'S', lat) ||
            !ReadCoordinate(m_data->exif, "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef", 'W', lon))
            return FALSE;
    } catch (...) {
        return FALSE;
    }
    // Stored only once both coordinates were read, so a failure leaves the caller's array
    // untouched.
    latitudeLongitude[0] = lat;
    latitudeLongitude[1] = lon;
    return TRUE;
}

BOOL ExifMetadata::SetGpsPosition(double latitude, double longitude)
{
    // Written as negated comparisons so that NaN, which fails every comparison, is refused along
    // with values out of range.
    if (!(std::fabs(latitude) <= 90.0) || !(std::fabs(longitude) <= 180.0)) return FALSE;
    try {
        Exiv2::ExifData& exif = m_data->exif;
        Exiv2::DataValue version(Exiv2::unsignedByte);
        version.read("2 2 0 0");
        exif["Exif.GPSInfo.GPSVersionID"].setValue(&version);
        // The coordinates are unsigned rationals, so the hemisphere letter alone carries the sign
        // that ReadCoordinate applies again.
        exif["Exif.GPSInfo.GPSLatitudeRef"] = latitude < 0 ? "S" : "N";
        exif["Exif.GPSInfo.GPSLongitudeRef"] = longitude < 0 ? "W" : "E";
        Exiv2::URationalValue lat, lon;
        lat.read(Coordinate(latitude));
        lon.read(Coordinate(longitude));
        exif["Exif.GPSInfo.GPSLatitude"].setValue(&lat);
        exif["Exif.GPSInfo.GPSLongitude"].setValue(&lon);
    } catch (...) {
        return FALSE;
    }
    m_modified |= 1u << kMetaGroupGps;
    return TRUE;
}

// Changes the tags in memory only; a file loses its thumbnail when WriteImage runs.
void ExifMetadata::RemoveThumbnail()
{
    try {
        Exiv2::ExifThumb(m_data->exif).erase();
    } catch (...) {
    }
    m_modified |= 1u << kMetaGroupThumbnail;
}

BOOL ExifMetadata::SetThumbnail(const BitmapDescriptor* bitmap, int)
{
    PictureSource picture;
    if (!DescribePicture(bitmap, picture)) return FALSE;
    // The JPEG is made in memory first, because the library takes finished bytes; if encoding
    // fails, the old thumbnail stays.
    VectorSink sink;
    EncodeCall call{sink, picture, 85, nullptr};
    if (EncodeJpeg(call) != 0) return FALSE;
    try {
        Exiv2::ExifThumb thumb(m_data->exif);
        thumb.setJpegThumbnail(sink.bytes.data(), static_cast<long>(sink.bytes.size()));
    } catch (...) {
        return FALSE;
    }
    m_modified |= 1u << kMetaGroupThumbnail;
    return TRUE;
}

// Produces the bare EXIF block for embedding elsewhere, in little-endian order whatever order the
// file used. An empty result means either that there are no tags or that encoding failed.
void ExifMetadata::EncodeExif(std::vector<uint8_t>& out)
{
    out.clear();
    if (m_data->exif.empty()) return;
    try {
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, m_data->exif);
        out.assign(blob.begin(), blob.end());
    } catch (...) {
        // Leaves no partial block behind if something threw midway.
        out.clear();
    }
}

}  // namespace imgfmts
#pragma GCC diagnostic pop
