/*
 * Loads a skin package, keeps its resource table and picture cache, and turns layout nodes and
 * resource ids into rectangles and drawing. Load opens the package, gives each entry an image slot
 * and reads the layout, which must leave a root node in place. An id then leads through GetEntry
 * to a binary record whose kind decides how its bytes are read; for pens, brushes, fonts and
 * images it holds an index into m_objects. LoadImage decodes pictures on request and counts users
 * in their slots until ReleaseImage or Reset frees them. Teardown has a fixed order: objects,
 * pictures, package, pool.
 */
#include "gui/Skin.h"

#include <cstdlib>
#include <new>

#include "base/Allocator.h"
#include "base/NameHash.h"
#include "base/SystemInfo.h"
#include "gui/Canvas.h"
#include "gui/Framework.h"
#include "gui/LayoutRect.h"
#include "gui/LayoutResources.h"
#include "gui/SkinBrush.h"
#include "gui/SkinFiles.h"
#include "gui/SkinFont.h"
#include "gui/SkinPen.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImageSurface.h"
#include "platform/display.h"

namespace {

// Marks an orientation's rectangle as not given; ComputeRect tests only the first of its four
// values.
constexpr SHORT kUnset = 32767;
constexpr DWORD kSkinLoadFlags = 0x8000;
constexpr DWORD kSkinLoadFlagExtra = 0x40;

// The failure marker is a shared pointer stored in place of a picture, so it must be ruled out
// before an image is used or deleted.
bool IsRealImage(const ImageSurface* image) { return image && image != SkinImageSlot::Failed(); }

// One segment span of a segment grid along an axis.
void SegmentSpan(const SkinEntry& grid, int firstSize, int count, int index, LONG start, LONG total,
                 LONG* outStart, LONG* outEnd) {
    // Each size is a word: with the high bit clear it is a fixed length, with it set the low 15
    // bits are a share of the remaining space in 4096ths. The fixed lengths are summed first,
    // since shares apply only to what they leave over. Example: total 300 with sizes 100 and
    // 0x8800 leaves 200, and the second segment runs from 100 to 200, as 2048 * 200 >> 12 is 100.
    LONG fixed = 0;
    for (int k = 0; k < count; ++k) {
        const WORD s = grid.GetWord(firstSize + 2 * k);
        if (!(s & 0x8000)) fixed += s;
    }
    // 64 bits, because a share of up to 32767 times a large length can exceed 32.
    const int64_t left = static_cast<int64_t>(total) - fixed;
    LONG fixedBefore = 0;
    int64_t sharesBefore = 0;
    for (int k = 0; k < index; ++k) {
        const WORD s = grid.GetWord(firstSize + 2 * k);
        if (s & 0x8000) sharesBefore += s & 0x7FFF;
        else fixedBefore += s;
    }
    *outStart = start + fixedBefore + static_cast<LONG>((sharesBefore * left) >> 12);
    const WORD own = grid.GetWord(firstSize + 2 * index);
    *outEnd = *outStart + ((own & 0x8000) ? static_cast<LONG>((static_cast<int64_t>(own & 0x7FFF) * left) >> 12)
                                          : static_cast<LONG>(own));
}

}  // namespace

// Creating a skin also makes it the framework's current one. The release callback given to
// m_objects is what frees the resource objects when that array is emptied.
Skin::Skin()
    : m_objects(ReleaseSkinResourceSlot, &m_heap),
      m_entries(nullptr, &m_heap),
      m_allocator(new Allocator(nullptr)),
      m_pool(16384, &m_heap),
      m_package(&m_heap) {
    m_objects.growStep = 64;
    m_entries.growStep = 256;
    Framework().SetLayoutScale(1);
    Framework().SetCurrentSkin(this);
}

Skin::~Skin() {
    // Done before Reset, which puts back whatever skin it finds current; otherwise the framework
    // would be left pointing at this dying object.
    if (Framework().GetCurrentSkin() == this) Framework().SetCurrentSkin(nullptr);
    Reset();
    m_package.Close();
    m_pool.FreeAll();
    m_objects.RemoveAll();
    m_entries.RemoveAll();
    // Comes last because LoadImage hands this allocator to the image decoder, so the pictures must
    // be gone first.
    m_allocator->Destroy();
}

DWORD DecodeSkinImage(ImageSurface* image, Stream* stream, const WCHAR* name, ImageLoadOptions* options) {
    return image->LoadFromStream(stream, name, options, TRUE);
}

DWORD Skin::DecodeImage(ImageSurface* image, Stream* stream, const WCHAR* name, ImageLoadOptions* options) {
    return DecodeSkinImage(image, stream, name, options);
}

void Skin::Reset() {
    // While set, ReleaseImage does nothing. Objects being destroyed may still ask to release their
    // pictures, and FreeImageCache then deletes each one once.
    m_busy = TRUE;
    SetLayout(nullptr, nullptr, nullptr);
    // Objects release their handles and pictures; the cache is emptied whole after them.
    Skin* current = Framework().GetCurrentSkin();
    // Makes this the current skin while its objects are destroyed, so that code asking the
    // framework for the current skin reaches the one being emptied; the previous one is restored
    // after.
    Framework().SetCurrentSkin(this);
    m_objects.RemoveAll();
    Framework().SetCurrentSkin(current);
    m_entries.RemoveAll();
    // Must precede the next two calls: the slots are found through the package's entries and live
    // in the pool's memory.
    FreeImageCache();
    m_package.Close();
    m_pool.FreeAll();
    m_busy = FALSE;
}

void Skin::SetLayout(LayoutNode* root, LayoutNode* extra0, LayoutNode* extra1) {
    m_root = root;
    m_extraRoots[0] = extra0;
    m_extraRoots[1] = extra1;
}

// Replaces whatever was loaded before. On failure the skin ends up empty, not with its old
// contents, since Reset has already run.
BOOL Skin::Load(const WCHAR* name, ElementFactory* factory) {
    Reset();
    WCHAR path[MAX_PATH] = {};
    GetSkinPackagePath(path, name);
    if (!path[0] || !m_package.Open(path)) return FALSE;
    for (int i = 0; i < m_package.GetEntryCount(); ++i) {
        void* slot = m_pool.AllocZeroed(sizeof(SkinImageSlot));
        if (!slot) {
            Reset();
            return FALSE;
        }
        // Slots are built in pool memory, so they are not deleted singly but vanish with FreeAll.
        // They have to exist before the layout is read, because LoadImage has nowhere to keep a
        // picture without one.
        m_package.SetEntryData(i, reinterpret_cast<UINT_PTR>(new (slot) SkinImageSlot{nullptr, 0}));
    }
    Stream* stream = nullptr;
    if (!m_package.OpenEntry(&stream, u"Default.xaml", FALSE, nullptr, FALSE)) {
        Reset();
        return FALSE;
    }
    m_factory = factory;
    const BOOL read = LoadLayoutResources(stream, this);
    m_package.CloseEntryStream(stream);
    // Reset cleared the root, so a null one here means the layout supplied none, which counts as
    // failure even if reading succeeded.
    if (!read || !m_root) {
        Reset();
        return FALSE;
    }
    return TRUE;
}

// Searches below the parent, or below the root if none is given; the starting node itself is not a
// candidate.
LayoutNode* Skin::FindChildNode(const char* name, UINT type, LayoutNode* parent, UINT mask) const {
    LayoutNode* from = parent ? parent : m_root;
    if (!from || !from->firstChild) return nullptr;
    return FindLayoutNode(from->firstChild, name, type, 0, mask);
}

LayoutNode* Skin::FindElementNode(const char* name, UINT type) const {
    if (!m_root) return nullptr;
    return FindChildNode(name, type, nullptr, type | LAYOUT_ELEMENT);
}

LayoutNode* FindSkinLayout(Skin* skin, const char* name) {
    if (!skin || !skin->GetRootNode()) return nullptr;
    return skin->FindChildNode(name, LAYOUT_WINDOW, nullptr, 4095);
}

// Returns a view of the stored bytes, not a copy. Id 0 means no resource, so valid ids start at 1;
// others give an entry without a record, which callers detect with IsValid or by its kind.
SkinEntry Skin::GetEntry(int id) const {
    SkinEntry entry;
    if (id >= 1 && id < m_entries.GetCount()) entry.record = reinterpret_cast<BYTE*>(*m_entries.GetSlot(id));
    return entry;
}

SkinResource* Skin::GetObjectAt(int index) const {
    if (index < 0 || index >= m_objects.GetCount()) return nullptr;
    return reinterpret_cast<SkinResource*>(*m_objects.GetSlot(index));
}

SkinResource* Skin::GetResourceObject(int id) const {
    const SkinEntry entry = GetEntry(id);
    if (!entry.IsValid()) return nullptr;
    // The short at offset 4 is an index into m_objects. A negative or too large one gives null
    // through GetObjectAt.
    return GetObjectAt(entry.GetShort(4));
}

// Outlines and fills take the colour from their pen or brush object, while plain colour entries
// store it in the record. Other kinds, gradients included, give SKIN_NO_COLOUR.
COLORREF Skin::GetColor(int id) const {
    const SkinEntry entry = GetEntry(id);
    switch (entry.GetKind()) {
    case SKIN_ENTRY_OUTLINE:
    case SKIN_ENTRY_FILL: {
        SkinResource* object = GetResourceObject(id);
        if (object && (object->GetKind() == SKIN_PEN || object->GetKind() == SKIN_BRUSH)) return object->GetColor();
        return SKIN_NO_COLOUR;
    }
    case SKIN_ENTRY_COLOUR:
        return entry.GetDword(8);
    default:
        return SKIN_NO_COLOUR;
    }
}

// Places a node within the parent rectangle, or within the screen if that is null. First the
// parent node's grid may narrow the area to one cell, then the node's own geometry is applied
// inside it. A result of 0 means no usable rectangle.
DWORD Skin::ComputeRect(LayoutNode* node, RECT* out, const RECT* parent, int orientation) {
    if (!node || !out) return 0;
    RECT area;
    if (parent) area = *parent;
    else area = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const SkinEntry geometry = GetEntry(node->geometry);

    // The parent's grid picks the cell of this node.
    LayoutNode* up = node->parent;
    if (up && (up->type & LAYOUT_ELEMENT) && up->grid > 0) {
        const SkinEntry grid = GetEntry(up->grid);
        const int rows = grid.GetWord(4), columns = grid.GetWord(6);
        if (grid.GetKind() == SKIN_ENTRY_UNIFORM_GRID && rows > 0 && columns > 0) {
            // The cell follows from the node's position among its siblings, row by row: with 3
            // columns, index 4 lands in column 1 of row 1. Division drops remainders, so up to
            // columns - 1 pixels stay free at the right.
            int index = 0;
            for (LayoutNode* c = up->firstChild; c && c != node; c = c->nextSibling) ++index;
            const LONG w = (area.right - area.left) / columns, h = (area.bottom - area.top) / rows;
            area.left += (index % columns) * w;
            area.top += (index / columns) * h;
            area.right = area.left + w;
            area.bottom = area.top + h;
        } else if (grid.GetKind() == SKIN_ENTRY_SEGMENT_GRID && (columns > 1 || rows >= 2) && geometry.IsValid() &&
                   8 + 2 * (rows + columns) <= grid.GetLength()) {
            // Only anchored geometry names a row and column; other kinds use the first cell. An
            // axis with a single segment, or an index past its end, leaves that axis of the area
            // unchanged.
            int row = 0, column = 0;
            if (geometry.GetKind() == SKIN_ENTRY_ANCHORED_RECT) {
                row = geometry.GetWord(16);
                column = geometry.GetWord(18);
            }
            if (columns > 1 && column < columns)
                SegmentSpan(grid, 8 + 2 * rows, columns, column, area.left, area.right - area.left, &area.left,
                            &area.right);
            if (rows > 1 && row < rows)
                SegmentSpan(grid, 8, rows, row, area.top, area.bottom - area.top, &area.top, &area.bottom);
        }
    }

    // Without geometry the node fills its area. The | 1 guarantees a non-zero result, which
    // callers take as success.
    if (node->geometry == 0) return ResolveLayoutRect(out, 0, 0, 0, 0, &area) | 1;
    SkinEntry g = geometry;
    switch (g.GetKind()) {
    case SKIN_ENTRY_ORIENTATION_RECTS: {
        // Four rectangles of four shorts after a 4 byte header make 36 bytes.
        if (g.GetLength() < 36) return 0;
        const int o = orientation >= 0 && orientation <= 3 ? orientation : 0;
        auto unset = [&](int k) { return g.GetShort(4 + 8 * k) == kUnset; };
        auto copy = [&](int to, int from) {
            for (int w = 0; w < 4; ++w) g.SetShort(4 + 8 * to + 2 * w, g.GetShort(4 + 8 * from + 2 * w));
        };
        // Fills a missing orientation from another one: 2 falls back to 1 and then 0, while 1 and
        // 3 fall back to 0, and a missing 0 becomes all zeros. The values are written into the
        // record that g refers to, so later calls find them set.
        if (unset(o)) {
            if (unset(0))
                for (int w = 0; w < 4; ++w) g.SetShort(4 + 2 * w, 0);
            if (o == 2) {
                if (unset(1)) copy(1, 0);
                copy(2, 1);
            } else if (o != 0) {
                copy(o, 0);
            }
        }
        if (unset(o)) {
            *out = RECT{0, 0, 0, 0};
            return 0;
        }
        const int at = 4 + 8 * o;
        return ResolveLayoutRect(out, g.GetShort(at), g.GetShort(at + 2), g.GetShort(at + 4), g.GetShort(at + 6),
                                 &area) | 1;
    }
    case SKIN_ENTRY_ANCHORED_RECT: {
        const LONG x = g.GetShort(4), y = g.GetShort(6), rightMargin = g.GetShort(8), bottomMargin = g.GetShort(10);
        const LONG areaW = area.right - area.left, areaH = area.bottom - area.top;
        // A size of 0 means stretch between the margins: an area 200 wide with x 10 and right
        // margin 20 gives 170.
        const LONG width = g.GetWord(12) ? g.GetWord(12) : areaW - x - rightMargin;
        const LONG height = g.GetWord(14) ? g.GetWord(14) : areaH - y - bottomMargin;
        const BYTE anchors = g.GetByte(20);
        LONG left, top;
        // The low bits anchor horizontally: 0 at the left, 2 at the right, otherwise centred. The
        // next switch does the same vertically with the bits in 0x30. Centring ignores the
        // margins, except where they went into a stretched size.
        switch (anchors & 0x03) {
        case 0: left = area.left + x; break;
        case 2: left = area.right - rightMargin - width; break;
        default: left = area.left + (areaW - width) / 2; break;
        }
        switch (anchors & 0x30) {
        case 0x00: top = area.top + y; break;
        case 0x20: top = area.bottom - bottomMargin - height; break;
        default: top = area.top + (areaH - height) / 2; break;
        }
        *out = RECT{left, top, left + width, top + height};
        return 1;
    }
    default:
        return 0;
    }
}

SkinImage* Skin::GetEntryImageObject(int id) const {
    // Both the entry's kind and the object's kind are checked, since the cast below is only valid
    // for a real SkinImage.
    if (GetEntry(id).GetKind() != SKIN_ENTRY_IMAGE) return nullptr;
    SkinResource* object = GetResourceObject(id);
    return object && object->GetKind() == SKIN_IMAGE ? static_cast<SkinImage*>(object) : nullptr;
}

// Draws any drawable entry into rect; the entry's kind selects the method. FALSE means that
// nothing suitable was found or that the drawing call failed.
BOOL Skin::DrawResource(Canvas* canvas, int id, const RECT* rect, int cell) {
    const SkinEntry entry = GetEntry(id);
    if (!entry.IsValid() || !canvas || !rect) return FALSE;
    switch (entry.GetKind()) {
    case SKIN_ENTRY_IMAGE: {
        SkinImage* image = GetEntryImageObject(id);
        if (!image) return FALSE;
        DWORD flags = entry.GetDword(8);
        // -1 asks for the cell named in the record; other numbers pick a cell directly, as the
        // list icons do.
        if (cell == -1) cell = entry.GetShort(12);
        const BYTE alpha = entry.GetByte(14);
        // Only an opacity below 255 takes the alpha path; 255 is drawn as opaque.
        if (alpha < 255) return image->Draw(canvas, rect, cell, flags | SKIN_DRAW_ALPHA, SKIN_NO_COLOUR, alpha);
        return image->Draw(canvas, rect, cell, flags, 0, 0);
    }
    case SKIN_ENTRY_GRADIENT: {
        const COLORREF second = entry.GetDword(12);
        if (second == SKIN_NO_COLOUR) return FALSE;
        return canvas->FillGradient(rect, entry.GetDword(8), second, entry.GetByte(16)) ? TRUE : FALSE;
    }
    case SKIN_ENTRY_FILL: {
        SkinResource* brush = GetResourceObject(id);
        if (!brush || brush->GetKind() != SKIN_BRUSH) return FALSE;
        canvas->FillRect(rect, brush->GetColor());
        return TRUE;
    }
    case SKIN_ENTRY_OUTLINE: {
        SkinResource* pen = GetResourceObject(id);
        if (!pen || pen->GetKind() != SKIN_PEN) return FALSE;
        canvas->DrawFrame(rect, pen->GetColor(), static_cast<SkinPen*>(pen)->GetWidth());
        return TRUE;
    }
    default:
        return FALSE;
    }
}

// Works from a style record, so callers holding one need no id; DrawText is the variant that looks
// it up. The record's flags are ORed in and can add to the caller's, not remove any.
int Skin::DrawTextStyle(HDC dc, const SkinEntry& style, const WCHAR* text, int length, RECT* rect, UINT flags) {
    SkinResource* font = GetObjectAt(style.GetShort(4));
    if (!font || font->GetKind() != SKIN_FONT) return 0;
    return static_cast<SkinFont*>(font)->DrawText(dc, text, length, rect, flags | style.GetDword(16),
                                                  style.GetDword(8), style.GetDword(12));
}

int Skin::DrawText(HDC dc, int id, const WCHAR* text, int length, RECT* rect, UINT flags) {
    const SkinEntry style = GetEntry(id);
    if (!style.IsValid()) return 0;
    return DrawTextStyle(dc, style, text, length, rect, flags);
}

// Fills either or both views; null skips one. TRUE means at least one was filled, so a caller
// asking for both cannot tell from it which.
BOOL Skin::GetEntryImage(int id, BitmapView* normal, BitmapView* alternate, int cell, COLORREF colour) {
    SkinImage* image = GetEntryImageObject(id);
    if (!image) return FALSE;
    if (cell == -1) cell = GetEntry(id).GetShort(12);
    BOOL filled = FALSE;
    if (normal && image->GetCellBitmap(normal, cell, 0, colour, nullptr)) filled = TRUE;
    if (alternate && image->GetCellBitmap(alternate, cell, 1, colour, nullptr)) filled = TRUE;
    return filled;
}

ImageSurface* Skin::GetEntryBitmap(int id, int plane) {
    SkinImage* image = GetEntryImageObject(id);
    return image ? image->GetBitmap(plane) : nullptr;
}

void Skin::ReleaseEntryImage(int id) {
    SkinImage* image = GetEntryImageObject(id);
    if (image) image->Release();
}

// Returns the slot holding the named picture, decoding it if needed, and counts one more user. A
// non-null result should be matched by one ReleaseImage. Null covers a missing entry, a failed
// decode and a file with no slot.
SkinImageSlot* Skin::LoadImage(const WCHAR* name, BOOL loadFlag, BOOL keep) {
    Stream* stream = nullptr;
    int index = -1;
    if (!m_package.OpenEntry(&stream, name, keep, &index, TRUE)) return nullptr;
    auto close = [&] {
        // Streams the package keeps open stay its own; the others must be closed on each way out.
        if (!m_package.IsKeptStream(stream)) m_package.CloseEntryStream(stream);
    };
    SkinImageSlot* slot = index >= 0 ? reinterpret_cast<SkinImageSlot*>(m_package.GetEntryData(index)) : nullptr;
    // An earlier attempt failed, so the answer is null at once without decoding again.
    if (slot && slot->image == SkinImageSlot::Failed()) {
        ++slot->references;
        close();
        return nullptr;
    }
    if (slot && slot->image && slot->image->HasBitmap()) {
        ++slot->references;
        close();
        return slot;
    }
    // A surface already in the slot but without a bitmap is reused, so its address stays the same;
    // otherwise a new one is made.
    ImageSurface* image = slot && slot->image ? slot->image : new (std::nothrow) ImageSurface;
    if (!image) {
        close();
        return nullptr;
    }
    ImageLoadOptions options;
    ImageLoadOptions::Init(&options);
    options.flags = kSkinLoadFlags | (loadFlag ? kSkinLoadFlagExtra : 0);
    options.allocator = m_allocator;
    const DWORD status = DecodeImage(image, stream, name, &options);
    close();
    if (status != 0 || !image->HasBitmap()) {
        delete image;
        // Marked so that it is not decoded again in this load.
        if (slot) slot->image = SkinImageSlot::Failed();
        DebugTrace(u"\"%s\" loading FAILED \n", name);
        return nullptr;
    }
    // Scaling happens once, before the picture is stored; cached hits above return it already
    // shrunk.
    if (m_scale < 1.0) image->ScaleRotate(m_scale, 0, nullptr, nullptr, 0, nullptr, nullptr);
    if (!slot) {
        delete image;   // a loose file without a packaged entry has no slot to live in
        return nullptr;
    }
    // A reused surface adds to the existing count, while a new one starts it at 1.
    if (slot->image == image) ++slot->references;
    else {
        slot->image = image;
        slot->references = 1;
    }
    DebugTrace(u"\"%s\" loaded\n", name);
    return slot;
}

void Skin::ReleaseImage(SkinImageSlot* slot) {
    // Skipped during Reset, which frees the pictures in bulk, and for the shared placeholders,
    // which belong to no single user.
    if (m_busy || !slot || slot == SkinImage::NoImage() || !IsRealImage(slot->image)) return;
    for (int i = 0; i < m_package.GetEntryCount(); ++i) {
        SkinImageSlot* held = reinterpret_cast<SkinImageSlot*>(m_package.GetEntryData(i));
        // Matches by picture rather than by slot address, so the count that drops is the one held
        // in the package. At zero the picture goes and the emptied slot stays, ready for LoadImage
        // to decode it again.
        if (held && held->image == slot->image) {
            if (--held->references <= 0) {
                DebugTrace(u"Deleted image: %s\n", m_package.GetEntryName(i));
                delete held->image;
                held->image = nullptr;
                held->references = 0;
            }
            return;
        }
    }
    // No package entry holds this picture, so it has no shared count and is deleted outright.
    delete slot->image;
    slot->image = nullptr;
}

void Skin::FreeImageCache() {
    for (int i = 0; i < m_package.GetEntryCount(); ++i) {
        SkinImageSlot* slot = reinterpret_cast<SkinImageSlot*>(m_package.GetEntryData(i));
        if (!slot) continue;
        // Ignores the counts, so it may run only when no user remains. Failure markers are cleared
        // without being deleted.
        if (IsRealImage(slot->image)) delete slot->image;
        slot->image = nullptr;
        slot->references = 0;
    }
}
