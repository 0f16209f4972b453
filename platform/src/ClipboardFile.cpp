/*
 * Turns a clipboard's generation and items into one string of bytes and back. Write appends the
 * head and then each item in order, and Read walks the same layout with a single offset, refusing
 * the whole input at the first value that does not fit. Read builds its result aside, so refused
 * input leaves the caller's object as it was.
 */
#include "platform/src/ClipboardFile.h"

#include "platform/src/littleendian.h"

namespace platform {

namespace {

constexpr uint32_t kMagic = 0x50494C43;   // "CLIP"
constexpr uint32_t kVersion = 1;
constexpr size_t kHead = 20, kItemHead = 12;

void Add32(std::string& out, uint32_t v) {
    uint8_t b[4];
    le::Put32(b, v);
    out.append(reinterpret_cast<const char*>(b), 4);
}

}  // namespace

bool ClipboardFile::Read(const std::string& bytes, ClipboardFile* out) {
    if (!out || bytes.size() < kHead || bytes.size() > kLargest) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    if (le::Get32(p) != kMagic || le::Get32(p + 4) != kVersion) return false;
    ClipboardFile file;
    file.generation = le::Get64(p + 8);
    const uint32_t count = le::Get32(p + 16);
    if (count > kMostItems) return false;
    size_t at = kHead;
    for (uint32_t i = 0; i < count; ++i) {
        // at never passes the end of bytes, so this subtraction cannot wrap.
        if (bytes.size() - at < kItemHead) return false;
        ClipboardItem item;
        item.format = le::Get32(p + at);
        const uint32_t kind = le::Get32(p + at + 4), length = le::Get32(p + at + 8);
        at += kItemHead;
        if (kind > 1 || item.format == 0 || length > bytes.size() - at) return false;
        // A format may occur only once; kMostItems keeps this nested scan short.
        for (const ClipboardItem& seen : file.items)
            if (seen.format == item.format) return false;
        if (kind == 1) {
            if (length < 8) return false;
            const uint32_t w = le::Get32(p + at), h = le::Get32(p + at + 4);
            // The product is taken in 64 bits so that it cannot overflow: a 2 by 3 bitmap needs a
            // length of 8 + 2 * 3 * 4 = 32.
            if (w == 0 || h == 0 || w > kLargestBitmap || h > kLargestBitmap ||
                static_cast<uint64_t>(length) != 8 + static_cast<uint64_t>(w) * h * 4)
                return false;
            item.bitmap = true;
            item.width = static_cast<int>(w);
            item.height = static_cast<int>(h);
            item.bytes = bytes.substr(at + 8, length - 8);
        } else {
            item.bytes = bytes.substr(at, length);
        }
        at += length;
        file.items.push_back(std::move(item));
    }
    // Bytes left over after the last item also make the file malformed.
    if (at != bytes.size()) return false;
    *out = std::move(file);
    return true;
}

std::string ClipboardFile::Write() const {
    std::string out;
    Add32(out, kMagic);
    Add32(out, kVersion);
    // Low half first, so that Read gets the two words back as one u64.
    Add32(out, static_cast<uint32_t>(generation));
    Add32(out, static_cast<uint32_t>(generation >> 32));
    Add32(out, static_cast<uint32_t>(items.size()));
    for (const ClipboardItem& item : items) {
        Add32(out, item.format);
        Add32(out, item.bitmap ? 1 : 0);
        // A bitmap's length counts its width and height too: 24 bytes of pixels give 32.
        Add32(out, static_cast<uint32_t>(item.bytes.size() + (item.bitmap ? 8 : 0)));
        if (item.bitmap) {
            Add32(out, static_cast<uint32_t>(item.width));
            Add32(out, static_cast<uint32_t>(item.height));
        }
        out += item.bytes;
    }
    return out;
}

}  // namespace platform
