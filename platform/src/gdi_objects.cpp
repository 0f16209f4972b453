// The GDI handle table, the stock objects and the objects' creation,
// deletion and description.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/src/gdi_internal.h"
#include "platform/windows.h"

using namespace platform::gdi;

namespace platform::gdi {

namespace {

// Handles are handed out in sequence, four apart, so the slot of a handle is
// its sequence number in a power-of-two table: open addressing with linear
// probing, each live handle in or after its home slot with no empty slot
// between, and a removal shifting later entries back so that no tombstones
// are left. A lookup is a few compares instead of a node-based map's hashing
// and pointer chasing.
// The table's lock is held for a few compares (a table that grows allocates
// under it, rarely): a flag taken with one atomic exchange costs less than a
// mutex, and a waiter gives its time slice away instead of spinning on.
class TableLock {
public:
    // Named lock and unlock so that std::lock_guard can drive it. It is not recursive: a thread
    // that holds it and calls Register, Lookup, Unregister or HandleOf would wait for itself
    // forever.
    void lock() {
        // The acquire exchange pairs with the release store in unlock, so the new holder sees the
        // previous holder's table writes. Waiters poll with a plain load, which does not write to
        // the shared flag, and retry the exchange once it looks free.
        while (m_held.exchange(true, std::memory_order_acquire)) {
            while (m_held.load(std::memory_order_relaxed)) std::this_thread::yield();
        }
    }
    void unlock() { m_held.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_held{false};
};

struct Table {
    struct Slot {
        uintptr_t handle = 0;   // 0: empty
        std::shared_ptr<Object> object;
    };
    // Guards the slots, the count, the next handle and the handle field of registered objects.
    TableLock lock;
    std::vector<Slot> slots;   // empty or a power of two, at most half full
    size_t used = 0;
    uintptr_t next = 0x40000000;   // apart from kernel and window handles

    // Dropping the two low bits turns the step of four into a step of one: with 64 slots,
    // 0x40000000 lands in slot 0 and 0x40000104 in slot 1. The mask needs a non-empty table.
    size_t Home(uintptr_t handle) const { return (handle >> 2) & (slots.size() - 1); }

    // The returned pointer holds only while the lock is held and until the next Insert or Erase,
    // which may move entries.
    Slot* Find(uintptr_t handle) {
        // A null handle must be turned away here, as it would compare equal to an empty slot.
        if (!handle || slots.empty()) return nullptr;
        const size_t mask = slots.size() - 1;
        // Ends even for an absent handle, because a table at most half full has an empty slot to
        // stop at.
        for (size_t i = Home(handle);; i = (i + 1) & mask) {
            if (slots[i].handle == handle) return &slots[i];
            if (!slots[i].handle) return nullptr;
        }
    }

    // Expects a free slot and a handle that is not in the table yet. It leaves the count alone, so
    // Insert can also use it to rehash.
    void Place(uintptr_t handle, std::shared_ptr<Object> object) {
        const size_t mask = slots.size() - 1;
        size_t i = Home(handle);
        while (slots[i].handle) i = (i + 1) & mask;
        slots[i].handle = handle;
        slots[i].object = std::move(object);
    }

    void Insert(uintptr_t handle, std::shared_ptr<Object> object) {
        // Grows before the table would pass half full: 64 slots take 32 entries, and the 33rd (66
        // > 64) doubles them to 128. The first insertion makes the initial 64.
        if ((used + 1) * 2 > slots.size()) {
            std::vector<Slot> old = std::move(slots);
            slots = std::vector<Slot>(std::max<size_t>(64, old.size() * 2));
            // A new size means a new mask and so new home slots; the entries have to be placed
            // again, not copied across by index.
            for (Slot& s : old)
                if (s.handle) Place(s.handle, std::move(s.object));
        }
        Place(handle, std::move(object));
        ++used;
    }

    // Empties the slot and moves back each later entry of the run whose home
    // slot does not lie cyclically after the hole, so that every entry stays
    // reachable from its home slot.
    std::shared_ptr<Object> Erase(Slot* slot) {
        const size_t mask = slots.size() - 1;
        size_t hole = static_cast<size_t>(slot - slots.data());
        // Moved out and returned, so the caller decides when the last reference goes.
        std::shared_ptr<Object> removed = std::move(slot->object);
        slot->handle = 0;
        --used;
        for (size_t j = (hole + 1) & mask; slots[j].handle; j = (j + 1) & mask) {
            const size_t home = Home(slots[j].handle);
            // The second form serves a run that wraps past the table's end. With the hole at 62
            // and j at 1, homes 63, 0 and 1 stay, while an entry whose home is 62 moves into the
            // hole; left in place, it would be cut off from its home by the empty slot.
            const bool stays = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
            if (stays) continue;
            slots[hole].handle = slots[j].handle;
            slots[hole].object = std::move(slots[j].object);
            // The vacated slot becomes the new hole, and the scan goes on until the run ends at an
            // empty slot.
            slots[j].handle = 0;
            hole = j;
        }
        return removed;
    }
};

Table& Objects() {
    static Table* table = new Table;   // lives for the whole process
    return *table;
}

}  // namespace

// The table keeps a reference, so the object lives at least until Unregister. Registering one
// object twice gives two working handles, of which HandleOf reports the later.
HGDIOBJ Register(std::shared_ptr<Object> object) {
    Table& t = Objects();
    std::lock_guard<TableLock> guard(t.lock);
    uintptr_t value = t.next;
    // The step of four matches the shift in Home, so consecutive handles get neighbouring home
    // slots.
    t.next += 4;
    if (!t.next) t.next = 0x40000000;   // never the empty slot's 0
    // Has to come before the move below, which leaves the local pointer empty.
    if (object) object->handle = value;
    t.Insert(value, std::move(object));
    return reinterpret_cast<HGDIOBJ>(value);
}

// The reference is copied under the lock, so the caller's object stays alive even if another
// thread unregisters the handle right after.
std::shared_ptr<Object> Lookup(const void* handle) {
    Table& t = Objects();
    std::lock_guard<TableLock> guard(t.lock);
    Table::Slot* slot = t.Find(reinterpret_cast<uintptr_t>(handle));
    return slot ? slot->object : nullptr;
}

// Drops only the table's reference: a DC or a caller that still shares the object keeps it alive.
// An unknown handle is ignored.
void Unregister(const void* handle) {
    // Declared before the guard because locals are destroyed in reverse order: the lock is
    // released first, and only then may the object's destructor run.
    std::shared_ptr<Object> doomed;   // freed outside the lock
    Table& t = Objects();
    std::lock_guard<TableLock> guard(t.lock);
    if (Table::Slot* slot = t.Find(reinterpret_cast<uintptr_t>(handle))) {
        doomed = t.Erase(slot);
        // From here HandleOf answers null for an object that others still hold.
        if (doomed) doomed->handle = 0;
    }
}

std::shared_ptr<DC> LookupDC(HDC dc) { return LookupAs<DC>(dc); }
std::shared_ptr<Bitmap> BitmapOf(HBITMAP bitmap) { return LookupAs<Bitmap>(bitmap); }

HGDIOBJ HandleOf(const std::shared_ptr<Object>& object) {
    if (!object) return nullptr;
    Table& t = Objects();
    // The handle is a plain field that Register and Unregister write under this lock, so reading
    // it takes the lock too.
    std::lock_guard<TableLock> guard(t.lock);
    return reinterpret_cast<HGDIOBJ>(object->handle);
}

// Made on the first call and shared by all callers, pixel included. It is not entered in the
// handle table here.
std::shared_ptr<Bitmap> StockBitmap() {
    static std::shared_ptr<Bitmap>* stock = [] {
        auto b = std::make_shared<Bitmap>();
        b->width = b->height = 1;
        b->bpp = 1;
        // Rows are padded to 4 bytes, so even a single 1-bit pixel takes four.
        b->stride = 4;
        b->storage.assign(4, 0);
        b->bits = b->storage.data();
        // CreateCompatibleBitmap looks at this flag: for a memory DC still holding this bitmap it
        // makes a monochrome one.
        b->monoDdb = true;
        b->palette = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
        b->stock = true;
        return new std::shared_ptr<Bitmap>(b);
    }();
    return *stock;
}

namespace {

struct Stock {
    // Indices that Stocks does not fill stay null. The size is repeated as the bound in
    // StockHandle and GetStockObject, so the three change together.
    HGDIOBJ handles[20] = {};
};

// Builds and registers the set on first use. Register takes the table's lock, so this must not be
// called while holding it.
Stock& Stocks() {
    static Stock* stock = [] {
        auto* s = new Stock;
        auto brush = [](COLORREF c, int style) {
            auto b = std::make_shared<Brush>();
            b->color = c;
            b->style = style;
            // Makes DeleteObject report success and leave the object in the table.
            b->stock = true;
            return Register(b);
        };
        auto pen = [](COLORREF c, int style) {
            auto p = std::make_shared<Pen>();
            p->color = c;
            p->style = style;
            p->stock = true;
            return Register(p);
        };
        s->handles[WHITE_BRUSH] = brush(RGB(255, 255, 255), BS_SOLID);
        s->handles[LTGRAY_BRUSH] = brush(RGB(192, 192, 192), BS_SOLID);
        s->handles[GRAY_BRUSH] = brush(RGB(128, 128, 128), BS_SOLID);
        s->handles[DKGRAY_BRUSH] = brush(RGB(64, 64, 64), BS_SOLID);
        s->handles[BLACK_BRUSH] = brush(RGB(0, 0, 0), BS_SOLID);
        s->handles[NULL_BRUSH] = brush(0, BS_NULL);
        s->handles[WHITE_PEN] = pen(RGB(255, 255, 255), PS_SOLID);
        s->handles[BLACK_PEN] = pen(RGB(0, 0, 0), PS_SOLID);
        s->handles[NULL_PEN] = pen(0, PS_NULL);
        auto font = DefaultFont();
        s->handles[SYSTEM_FONT] = Register(font);
        // Both indices share one handle, hence one Font object.
        s->handles[DEFAULT_GUI_FONT] = s->handles[SYSTEM_FONT];
        auto pal = std::make_shared<Palette>();
        pal->stock = true;
        s->handles[DEFAULT_PALETTE] = Register(pal);
        auto dcBrush = std::make_shared<Brush>();
        // Marked by a flag, not a colour, since this one object is shared while each DcState
        // carries its own dcBrushColor; the pen below is the same with dcPenColor.
        dcBrush->dcBrush = true;
        dcBrush->stock = true;
        s->handles[DC_BRUSH] = Register(dcBrush);
        auto dcPen = std::make_shared<Pen>();
        dcPen->dcPen = true;
        dcPen->stock = true;
        s->handles[DC_PEN] = Register(dcPen);
        return s;
    }();
    return *stock;
}

}  // namespace

HGDIOBJ StockHandle(int which) {
    if (which < 0 || which >= 20) return nullptr;
    return Stocks().handles[which];
}

// Checks the header before anything is allocated, then fills in the layout, the palette or masks,
// and the pixels. The result is unregistered and flagged as a DIB; callers that want a device
// bitmap clear isDib themselves.
std::shared_ptr<Bitmap> MakeBitmap(const BITMAPINFO* info, UINT usage, void* externalBits) {
    if (!info) return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const int bpp = h.biBitCount;
    if (h.biWidth <= 0 || h.biHeight == 0 ||
        !(bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32))
        return nullptr;
    if (!(h.biCompression == BI_RGB || (h.biCompression == BI_BITFIELDS && (bpp == 16 || bpp == 32))))
        return nullptr;
    // Widened before the sign is changed, as the most negative 32-bit height has no positive
    // 32-bit counterpart.
    const int64_t height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    const int64_t stride = platform::DibStride(h.biWidth, bpp);
    // Both sides can be within limits and the product still too large: 65536 x 65536 at 32 bits
    // would need 2^34 bytes and is refused, while at 1 bit it needs 2^29 and passes.
    if (h.biWidth > 65536 || height > 65536 || stride * height > (int64_t(1) << 31)) return nullptr;
    auto b = std::make_shared<Bitmap>();
    b->width = h.biWidth;
    b->height = static_cast<int>(height);
    b->topDown = h.biHeight < 0;
    b->bpp = bpp;
    b->stride = static_cast<int>(stride);
    b->isDib = true;
    b->compression = h.biCompression;
    // The colour table or masks start after the header's own stated size, so longer headers are
    // skipped whole; a size of 0 counts as the plain header.
    const BYTE* after = reinterpret_cast<const BYTE*>(&info->bmiHeader) + (h.biSize ? h.biSize : sizeof h);
    if (bpp <= 8) {
        const size_t entries = 1u << bpp;
        // A count of 0 means a full table and a larger one is capped. The palette gets all its
        // entries either way, so every raw pixel value has one: 4 bits with 10 colours given
        // leaves the last 6 black. The caller must supply as many entries as are read here.
        size_t given = h.biClrUsed ? std::min<size_t>(h.biClrUsed, entries) : entries;
        b->palette.assign(entries, RGBQUAD{0, 0, 0, 0});
        if (usage == DIB_RGB_COLORS) {
            std::memcpy(b->palette.data(), after, given * sizeof(RGBQUAD));
        } else {
            // Palette indices into the (grey) default palette.
            const WORD* idx = reinterpret_cast<const WORD*>(after);
            for (size_t i = 0; i < given; ++i) {
                // Only the low byte of the index counts, so 300 becomes grey level 44.
                const BYTE v = static_cast<BYTE>(idx[i]);
                b->palette[i] = RGBQUAD{v, v, v, 0};
            }
        }
    } else if (h.biCompression == BI_BITFIELDS) {
        std::memcpy(b->masks, after, sizeof b->masks);
        // Each channel needs at least one bit in its mask.
        if (!b->masks[0] || !b->masks[1] || !b->masks[2]) return nullptr;
    } else if (bpp == 16) {
        // Without explicit masks 16 bits means 5-5-5, and 32 bits below means 8-8-8 with the top
        // byte unused. 24-bit bitmaps keep zero masks.
        b->masks[0] = 0x7C00; b->masks[1] = 0x03E0; b->masks[2] = 0x001F;
    } else if (bpp == 32) {
        b->masks[0] = 0xFF0000; b->masks[1] = 0xFF00; b->masks[2] = 0xFF;
    }
    if (externalBits) {
        // Nothing is copied or owned: the caller's pixels must outlive the bitmap and follow the
        // stride worked out above.
        b->bits = static_cast<BYTE*>(externalBits);
    } else {
        b->storage.assign(static_cast<size_t>(stride * height), 0);
        // Points into the vector, so resizing storage later would leave bits dangling.
        b->bits = b->storage.data();
    }
    return b;
}

namespace {

// MakeBitmap reads three masks straight after the header, more than the single colour entry
// BITMAPINFO declares, so the two are laid out together here.
struct BitmapInfo565 {
    BITMAPINFOHEADER header;
    DWORD masks[3];
};

}  // namespace

std::shared_ptr<Bitmap> MakeRgb565(int width, int height, bool topDown) {
    BitmapInfo565 info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = topDown ? -height : height;
    info.header.biPlanes = 1;
    info.header.biBitCount = 16;
    info.header.biCompression = BI_BITFIELDS;
    info.masks[0] = 0xF800; info.masks[1] = 0x07E0; info.masks[2] = 0x001F;
    auto b = MakeBitmap(reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, nullptr);
    // Makes GetObject describe it as a device bitmap, without a pixel pointer.
    if (b) b->isDib = false;
    return b;
}

}  // namespace platform::gdi

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
    // Cleared first so that each failure below leaves the caller with null.
    if (bits) *bits = nullptr;
    if (section) {   // sections over file mappings are not offered
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto b = MakeBitmap(info, usage, nullptr);
    if (!b) {
        SetLastError(info ? ERROR_INVALID_PARAMETER : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The pointer goes into the bitmap's own storage and is good only as long as the bitmap lives.
    if (bits) *bits = b->bits;
    return reinterpret_cast<HBITMAP>(Register(b));
}

namespace platform {
// The bitmap draws directly on the caller's memory, and deleting its handle does not free that
// memory.
HBITMAP CreateBitmapOnPixels(const BITMAPINFO* info, void* bits) {
    if (!bits) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto b = MakeBitmap(info, DIB_RGB_COLORS, bits);
    if (!b) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return reinterpret_cast<HBITMAP>(Register(b));
}
}  // namespace platform

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (width <= 0 || height <= 0 || planes != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<Bitmap> b;
    if (bitsPerPixel == 16) {
        b = MakeRgb565(width, height, false);
    } else {
        struct { BITMAPINFOHEADER h; RGBQUAD colors[2]; } info{};
        info.h.biSize = sizeof(BITMAPINFOHEADER);
        info.h.biWidth = width;
        info.h.biHeight = -height;   // device bitmaps take rows top first
        info.h.biPlanes = 1;
        info.h.biBitCount = static_cast<WORD>(bitsPerPixel);
        info.colors[1] = RGBQUAD{255, 255, 255, 0};
        b = MakeBitmap(reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, nullptr);
        if (b) {
            b->isDib = false;
            b->monoDdb = bitsPerPixel == 1;
        }
    }
    if (!b) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (bits) {
        // Device-bitmap rows are padded to 2 bytes.
        const int srcStride = ((width * static_cast<int>(bitsPerPixel) + 15) / 16) * 2;
        // Row finds where each image row is stored, so top-first input fits both the bottom-up
        // 16-bit bitmap and the top-down others. The shorter row length bounds the copy: 10 pixels
        // of 1 bit come as 2 bytes, and the other 2 of the 4-byte row stay zero.
        for (int y = 0; y < height; ++y)
            std::memcpy(b->Row(y), static_cast<const BYTE*>(bits) + static_cast<size_t>(y) * srcStride,
                        std::min(srcStride, b->stride));
    }
    return reinterpret_cast<HBITMAP>(Register(b));
}

// An unknown DC is not an error: the result is then a 16-bit bitmap, as for a window DC.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    auto d = LookupDC(dc);
    if (width <= 0 || height <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (d && d->type == OBJ_MEMDC && d->s.bitmap && d->s.bitmap->monoDdb)
        return CreateBitmap(width, height, 1, 1, nullptr);
    auto b = MakeRgb565(width, height, false);
    if (!b) return nullptr;
    return reinterpret_cast<HBITMAP>(Register(b));
}

UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors) {
    auto d = LookupDC(dc);
    if (!d || !d->s.bitmap || d->s.bitmap->bpp > 8 || !colors) return 0;
    auto& pal = d->s.bitmap->palette;
    if (start >= pal.size()) return 0;
    // Cut to what the palette holds: 10 entries asked from 250 of 256 give 6. The start was
    // checked above, so the subtraction cannot wrap.
    const UINT n = std::min<UINT>(count, static_cast<UINT>(pal.size()) - start);
    std::memcpy(colors, pal.data() + start, n * sizeof(RGBQUAD));
    return n;
}

UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colors) {
    auto d = LookupDC(dc);
    if (!d || !d->s.bitmap || d->s.bitmap->bpp > 8 || !colors) return 0;
    auto& pal = d->s.bitmap->palette;
    if (start >= pal.size()) return 0;
    const UINT n = std::min<UINT>(count, static_cast<UINT>(pal.size()) - start);
    std::memcpy(pal.data() + start, colors, n * sizeof(RGBQUAD));
    // The cached nearest index was found among the old colours and may be wrong for the new ones.
    d->s.bitmap->m_lastIndex = -1;
    return n;
}

HPEN CreatePen(int style, int width, COLORREF color) {
    auto p = std::make_shared<Pen>();
    // Keeps the line style and drops the end cap, join and type bits: 0x0201 becomes 1. Widths of
    // 0 or less become 1 on the next line.
    p->style = style & 0xF;
    p->width = std::max(1, width);
    p->color = color & 0xFFFFFF;
    return reinterpret_cast<HPEN>(Register(p));
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
    if (!pen) return nullptr;
    return CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto b = std::make_shared<Brush>();
    b->color = color & 0xFFFFFF;
    return reinterpret_cast<HBRUSH>(Register(b));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    auto bm = BitmapOf(bitmap);
    if (!bm) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto b = std::make_shared<Brush>();
    b->style = BS_PATTERN;
    // The brush keeps its own copy, as the bitmap may be deleted afterwards.
    auto copy = std::make_shared<Bitmap>();
    // Copied field by field, because a plain copy of the struct would leave bits pointing at the
    // original's pixels.
    copy->width = bm->width;
    copy->height = bm->height;
    copy->topDown = bm->topDown;
    copy->bpp = bm->bpp;
    copy->stride = bm->stride;
    copy->monoDdb = bm->monoDdb;
    std::memcpy(copy->masks, bm->masks, sizeof copy->masks);
    copy->palette = bm->palette;
    // Read through bits, as storage is empty when the original's pixels belong to a caller.
    copy->storage.assign(bm->bits, bm->bits + static_cast<size_t>(bm->stride) * bm->height);
    copy->bits = copy->storage.data();
    b->pattern = copy;
    return reinterpret_cast<HBRUSH>(Register(b));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
    if (!brush) return nullptr;
    if (brush->lbStyle == BS_NULL) {
        auto b = std::make_shared<Brush>();
        b->style = BS_NULL;
        return reinterpret_cast<HBRUSH>(Register(b));
    }
    // For a pattern the lbHatch field carries the bitmap's handle. Styles other than this and
    // BS_NULL end up as a solid brush of lbColor.
    if (brush->lbStyle == BS_PATTERN) return CreatePatternBrush(reinterpret_cast<HBITMAP>(brush->lbHatch));
    return CreateSolidBrush(brush->lbColor);
}

HGDIOBJ GetStockObject(int which) {
    if (which < 0 || which >= 20) return nullptr;
    return Stocks().handles[which];
}

// DCs are refused here. For the rest only the table's reference goes, so an object shared
// elsewhere outlives its handle.
BOOL DeleteObject(HGDIOBJ object) {
    auto o = Lookup(object);
    if (!o || o->type == OBJ_DC || o->type == OBJ_MEMDC) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Tested before the selection count, so a stock object reports success even while selected.
    if (o->stock) return TRUE;
    if (o->selections > 0) return FALSE;   // still selected into a DC
    Unregister(object);
    return TRUE;
}

DWORD GetObjectType(HGDIOBJ object) {
    auto o = Lookup(object);
    return o ? o->type : 0;
}

int GetObjectW(HGDIOBJ object, int size, void* buffer) {
    auto o = Lookup(object);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Shared by all kinds: a null buffer asks for the full size, otherwise as much as fits is
    // copied and that count returned, 0 for a size of 0 or less.
    auto answer = [&](const void* data, int full) {
        if (!buffer) return full;
        const int n = std::min(size, full);
        if (n <= 0) return 0;
        std::memcpy(buffer, data, static_cast<size_t>(n));
        return n;
    };
    switch (o->type) {
    case OBJ_BITMAP: {
        auto b = std::static_pointer_cast<Bitmap>(o);
        DIBSECTION ds{};
        ds.dsBm.bmType = 0;
        ds.dsBm.bmWidth = b->width;
        ds.dsBm.bmHeight = b->height;
        // Device bitmaps report rows padded to 2 bytes, the layout CreateBitmap takes, not the
        // stored stride: 10 pixels of 1 bit give 2.
        ds.dsBm.bmWidthBytes = b->isDib ? b->stride : ((b->width * b->bpp + 15) / 16) * 2;
        ds.dsBm.bmPlanes = 1;
        ds.dsBm.bmBitsPixel = static_cast<WORD>(b->bpp);
        ds.dsBm.bmBits = b->isDib ? b->bits : nullptr;
        // The long form needs room for all of it. A smaller size, including 0 with a null buffer,
        // gets the BITMAP part alone.
        if (b->isDib && size >= static_cast<int>(sizeof(DIBSECTION))) {
            ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
            ds.dsBmih.biWidth = b->width;
            ds.dsBmih.biHeight = b->topDown ? -b->height : b->height;
            ds.dsBmih.biPlanes = 1;
            ds.dsBmih.biBitCount = static_cast<WORD>(b->bpp);
            ds.dsBmih.biCompression = b->compression;
            // Multiplied as unsigned, since MakeBitmap allows exactly 2^31 bytes, one more than an
            // int holds.
            ds.dsBmih.biSizeImage = static_cast<DWORD>(b->stride) * b->height;
            ds.dsBmih.biClrUsed = b->bpp <= 8 ? static_cast<DWORD>(b->palette.size()) : 0;
            if (b->compression == BI_BITFIELDS) std::memcpy(ds.dsBitfields, b->masks, sizeof b->masks);
            return answer(&ds, sizeof ds);
        }
        return answer(&ds.dsBm, sizeof(BITMAP));
    }
    case OBJ_PEN: {
        auto p = std::static_pointer_cast<Pen>(o);
        LOGPEN lp{static_cast<UINT>(p->style), POINT{p->width, 0}, p->color};
        return answer(&lp, sizeof lp);
    }
    case OBJ_BRUSH: {
        auto b = std::static_pointer_cast<Brush>(o);
        // A pattern brush reports its style, but the hatch field stays 0, not a bitmap handle.
        LOGBRUSH lb{static_cast<UINT>(b->style), b->color, 0};
        return answer(&lb, sizeof lb);
    }
    case OBJ_FONT: {
        auto f = std::static_pointer_cast<Font>(o);
        return answer(&f->logfont, sizeof(LOGFONTW));
    }
    // DCs, regions and palettes have no description here and fail like an unknown handle.
    default:
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
}
