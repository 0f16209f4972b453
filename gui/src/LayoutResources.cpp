#include "gui/LayoutResources.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/Stream.h"
#include "base/LittleEndian.h"
#include "gui/Framework.h"
#include "gui/Skin.h"
#include "gui/SkinBrush.h"
#include "gui/SkinFont.h"
#include "gui/SkinPen.h"
#include "gui/SkinImage.h"

namespace {

constexpr DWORD kHeaderSize = 52;
constexpr DWORD kNodeHead = 44;
constexpr DWORD kMaxBlock = 0x1000000;   // 16 MB: more than any layout holds
constexpr SHORT kMaxFontHeight = 512;


BOOL ReadAt(Stream* stream, DWORD offset, void* buffer, DWORD size) {
    if (stream->Seek(static_cast<LONG>(offset), 0) != offset) return FALSE;
    return stream->Read(buffer, size) == size;
}

// A block lies inside the stream when its size is known; sizes beyond any
// layout are refused before memory is asked for.
BOOL BlockFits(DWORD offset, DWORD size, DWORD streamSize) {
    if (size > kMaxBlock) return FALSE;
    if (streamSize == 0xFFFFFFFF) return TRUE;
    return offset <= streamSize && size <= streamSize - offset;
}

// Detects a cycle in the graph of links (each node has up to two out-links).
bool HasCycle(const std::vector<int>& linkA, const std::vector<int>& linkB) {
    const size_t n = linkA.size();
    std::vector<int> inDegree(n, 0);
    for (size_t i = 0; i < n; ++i) {
        if (linkA[i] >= 0) ++inDegree[linkA[i]];
        if (linkB[i] >= 0) ++inDegree[linkB[i]];
    }
    std::vector<int> ready;
    for (size_t i = 0; i < n; ++i)
        if (inDegree[i] == 0) ready.push_back(static_cast<int>(i));
    size_t done = 0;
    while (!ready.empty()) {
        const int i = ready.back();
        ready.pop_back();
        ++done;
        for (int next : {linkA[i], linkB[i]})
            if (next >= 0 && --inDegree[next] == 0) ready.push_back(next);
    }
    return done != n;
}

}  // namespace

SkinResource* CreateSkinResource(Skin* skin, const BYTE* record, DWORD length, BOOL entriesCut) {
    if (length < 4) return nullptr;
    const WORD kind = ReadLe16(record);
    MemPool* pool = skin->GetPool();
    switch (kind) {
    case SKIN_PEN: {
        if (length < 10) return nullptr;
        void* memory = pool->AllocZeroed(sizeof(SkinPen));
        return memory ? new (memory) SkinPen(ReadLe32(record + 4), static_cast<SHORT>(ReadLe16(record + 8))) : nullptr;
    }
    case SKIN_BRUSH: {
        if (length < 8) return nullptr;
        void* memory = pool->AllocZeroed(sizeof(SkinBrush));
        return memory ? new (memory) SkinBrush(ReadLe32(record + 4)) : nullptr;
    }
    case SKIN_FONT: {
        if (length < 9) return nullptr;
        const SHORT faceId = static_cast<SHORT>(ReadLe16(record + 6));
        const WCHAR* face = nullptr;
        // A face name lost with the part of the entry block past the stream
        // leaves the system font's face.
        const bool lost = faceId > 0 && faceId >= skin->GetEntryTable()->GetCount() && entriesCut;
        if (faceId != 0 && !lost) {
            const SkinEntry entry = skin->GetEntry(faceId);
            WCHAR name[LF_FACESIZE];
            if (!entry.IsValid() || !entry.GetWideText(name, LF_FACESIZE)) return nullptr;
            WCHAR* copy = static_cast<WCHAR*>(pool->Alloc(sizeof(name)));
            if (!copy) return nullptr;
            std::memcpy(copy, name, sizeof(name));
            face = copy;
        }
        // No screen shows text of more than kMaxFontHeight pixels; a larger height
        // would only make shrinking to fit step through thousands of fonts.
        const SHORT height = static_cast<SHORT>(ReadLe16(record + 4));
        if (height < -kMaxFontHeight || height > kMaxFontHeight) return nullptr;
        void* memory = pool->AllocZeroed(sizeof(SkinFont));
        return memory ? new (memory) SkinFont(face, height, record[8]) : nullptr;
    }
    case SKIN_IMAGE: {
        if (length < 4 + 24) return nullptr;
        const BYTE* r = record + 4;
        SkinImageRecord image;
        image.colourKey = ReadLe32(r);
        image.fillColour = ReadLe32(r + 4);
        image.normalName = ReadLe16(r + 8);
        image.alternateName = ReadLe16(r + 10);
        image.bandWidth = ReadLe16(r + 12);
        image.bandHeight = ReadLe16(r + 14);
        image.stretchX = static_cast<SHORT>(ReadLe16(r + 16));
        image.stretchY = static_cast<SHORT>(ReadLe16(r + 18));
        image.columns = r[20];
        image.rows = r[21];
        // Names must be entries of the table; one lost with the part of the
        // entry block past the stream names no picture. The texts are checked
        // when loaded.
        for (WORD* id : {&image.normalName, &image.alternateName}) {
            if (*id == 0 || skin->GetEntry(*id).IsValid()) continue;
            if (!entriesCut || *id < skin->GetEntryTable()->GetCount()) return nullptr;
            *id = 0;
        }
        void* memory = pool->AllocZeroed(sizeof(SkinImage));
        return memory ? new (memory) SkinImage(&image) : nullptr;
    }
    default:
        return nullptr;
    }
}

BOOL LoadLayoutResources(Stream* stream, Skin* skin) { return ReadLayoutResourceTable(skin, stream); }

BOOL ReadLayoutResourceTable(Skin* skin, Stream* stream) {
    BYTE header[kHeaderSize];
    stream->Seek(0, 0);
    if (stream->Read(header, kHeaderSize) != kHeaderSize) return FALSE;
    const DWORD streamSize = stream->GetSize();
    const DWORD nodeOffset = ReadLe32(header + 8), nodeSize = ReadLe32(header + 12);
    const DWORD entryOffset = ReadLe32(header + 16), entrySize = ReadLe32(header + 20);
    const DWORD objectOffset = ReadLe32(header + 24), objectSize = ReadLe32(header + 28);
    const DWORD secondRoot = ReadLe32(header + 36), firstRoot = ReadLe32(header + 40);

    DynArray* entries = skin->GetEntryTable();
    entries->RemoveAll();
    skin->SetFixedScale(header[48] & 1);
    Framework().SetLayoutScale((header[48] & 1) ? 1 : GetScreenScale());
    MemPool* pool = skin->GetPool();
    BOOL entriesCut = FALSE;

    // Entries: records of at least their head, inside the block. A block that
    // runs past the stream loses the records outside it: the ones that lie
    // wholly inside are kept, and what names a lost one goes without it.
    if (entryOffset && entrySize) {
        if (entrySize > kMaxBlock) return FALSE;
        DWORD inside = entrySize;
        if (streamSize != 0xFFFFFFFF) inside = entryOffset < streamSize ? std::min(entrySize, streamSize - entryOffset) : 0;
        BYTE* block = inside ? static_cast<BYTE*>(pool->Alloc(inside)) : nullptr;
        if (inside && !block) return FALSE;
        entriesCut = inside < entrySize;
        if (inside && ReadAt(stream, entryOffset, block, inside)) {
            for (DWORD at = 0; inside - at >= 8;) {
                const WORD length = ReadLe16(block + at);
                if (length == 0) break;
                if (length > inside - at && entriesCut) break;   // cut off by the end of the stream
                if (length < 4 || length > inside - at) {
                    entries->RemoveAll();
                    return FALSE;
                }
                BYTE* record = block + at;
                if (!entries->AddValue(&record)) {
                    entries->RemoveAll();
                    return FALSE;
                }
                at += length;
            }
        }
    }

    // Objects: read into a temporary buffer; each record inside the block.
    DynArray* objects = skin->GetObjectTable();
    objects->RemoveAll();
    if (objectOffset && objectSize) {
        if (!BlockFits(objectOffset, objectSize, streamSize)) return FALSE;
        BYTE* block = static_cast<BYTE*>(std::malloc(objectSize));
        if (!block) return FALSE;
        BOOL ok = ReadAt(stream, objectOffset, block, objectSize);
        for (DWORD at = 0; ok && objectSize - at >= 4;) {
            const WORD kind = ReadLe16(block + at), length = ReadLe16(block + at + 2);
            if (length == 0) break;
            if (length < 4 || length > objectSize - at) {
                ok = FALSE;
                break;
            }
            SkinResource* object = CreateSkinResource(skin, block + at, length, entriesCut);
            if (object) {
                if (!objects->AddValue(&object)) ok = FALSE;
            } else if (kind <= SKIN_IMAGE) {
                ok = FALSE;   // a drawing object that does not fit its record or names no entry
            }
            at += length;
        }
        std::free(block);
        if (!ok || objects->GetCount() == 0) {
            objects->RemoveAll();
            return FALSE;
        }
    }

    // Nodes.
    skin->SetLayout(nullptr, nullptr, nullptr);
    if (nodeSize == 0 || !BlockFits(nodeOffset, nodeSize, streamSize)) return FALSE;
    BYTE* block = static_cast<BYTE*>(pool->Alloc(nodeSize));
    if (!block || !ReadAt(stream, nodeOffset, block, nodeSize)) return FALSE;
    std::vector<DWORD> starts;
    for (DWORD at = 0; nodeSize - at > 28;) {
        const WORD length = ReadLe16(block + at + 26);
        if (length == 0) break;
        if (length < kNodeHead || length > nodeSize - at) return FALSE;
        starts.push_back(at);
        at += length;
    }
    if (starts.empty()) return FALSE;
    LayoutNode* nodes = static_cast<LayoutNode*>(pool->AllocZeroed(starts.size() * sizeof(LayoutNode)));
    if (!nodes) return FALSE;
    // A link is an offset relative to its record that must land on a record.
    auto find = [&](DWORD target) -> int {
        size_t lo = 0, hi = starts.size();
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (starts[mid] < target) lo = mid + 1;
            else hi = mid;
        }
        return lo < starts.size() && starts[lo] == target ? static_cast<int>(lo) : -1;
    };
    auto link = [&](size_t from, DWORD relative, int* out) -> bool {
        *out = -1;
        if (relative == 0) return true;
        const DWORD target = starts[from] + relative;   // wraps for backward links
        *out = find(target);
        return *out >= 0;
    };
    const size_t n = starts.size();
    std::vector<int> parent(n), child(n), next(n);
    for (size_t i = 0; i < n; ++i) {
        const BYTE* r = block + starts[i];
        if (!link(i, ReadLe32(r), &parent[i]) || !link(i, ReadLe32(r + 4), &child[i]) || !link(i, ReadLe32(r + 8), &next[i]))
            return FALSE;
        LayoutNode& node = nodes[i];
        const DWORD nameId = ReadLe32(r + 12);
        // A name lost with the part of the entry block past the stream leaves
        // the node unnamed.
        const bool lost = nameId >= static_cast<DWORD>(entries->GetCount()) && entriesCut;
        if (nameId != 0 && !lost) {
            if (nameId >= static_cast<DWORD>(entries->GetCount())) return FALSE;
            node.name = skin->GetEntry(static_cast<int>(nameId)).GetText();
            if (!node.name) return FALSE;
        }
        node.nameHash = ReadLe32(r + 16);
        node.type = ReadLe16(r + 24);
        node.length = ReadLe16(r + 26);
        node.content = static_cast<SHORT>(ReadLe16(r + 28));
        node.textEntry = static_cast<SHORT>(ReadLe16(r + 30));
        node.geometry = static_cast<SHORT>(ReadLe16(r + 32));
        node.grid = static_cast<SHORT>(ReadLe16(r + 34));
        node.style = ReadLe32(r + 36);
        node.dimAlpha = r[40];
        node.record = r;
    }
    // Walks over child and sibling chains and up the parents must end.
    if (HasCycle(child, next) || HasCycle(parent, std::vector<int>(n, -1))) return FALSE;
    for (size_t i = 0; i < n; ++i) {
        nodes[i].parent = parent[i] >= 0 ? &nodes[parent[i]] : nullptr;
        nodes[i].firstChild = child[i] >= 0 ? &nodes[child[i]] : nullptr;
        nodes[i].nextSibling = next[i] >= 0 ? &nodes[next[i]] : nullptr;
    }
    LayoutNode* extra[2] = {nullptr, nullptr};
    const DWORD rootOffsets[2] = {firstRoot, secondRoot};
    for (int k = 0; k < 2; ++k) {
        if (!rootOffsets[k]) continue;
        const int index = find(rootOffsets[k]);
        if (index < 0) return FALSE;
        extra[k] = &nodes[index];
    }
    skin->SetLayout(&nodes[0], extra[0], extra[1]);
    return TRUE;
}
