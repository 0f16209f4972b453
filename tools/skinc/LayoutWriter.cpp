/*
 * Turns a skin's layout into one byte buffer. Entries and objects are encoded as soon as they are
 * added, and the id or index answered is what later records and nodes use to refer to them, so the
 * thing referred to has to be added first. Nodes are kept as a tree instead, because their links
 * are offsets that are known only once all sizes and the order are fixed. Build works those out,
 * adds the node names as entries and joins header, entries, objects and nodes.
 */
#include "tools/skinc/LayoutWriter.h"

#include <stdexcept>

#include "base/LittleEndian.h"
#include "base/NameHash.h"

namespace skinc {

void PutU8(std::vector<uint8_t>* out, uint8_t v) { out->push_back(v); }
void PutU16(std::vector<uint8_t>* out, uint16_t v) {
    BYTE bytes[2];
    WriteLe16(bytes, v);
    out->insert(out->end(), bytes, bytes + 2);
}
void PutU32(std::vector<uint8_t>* out, uint32_t v) {
    BYTE bytes[4];
    WriteLe32(bytes, v);
    out->insert(out->end(), bytes, bytes + 4);
}
// Overwrites bytes in place and does not grow the vector, so the whole field must already lie
// within it.
void SetU16(std::vector<uint8_t>* out, size_t at, uint16_t v) { WriteLe16(out->data() + at, v); }
void SetU32(std::vector<uint8_t>* out, size_t at, uint32_t v) { WriteLe32(out->data() + at, v); }

namespace {

// The last header field starts at 48 and takes 4 bytes.
constexpr size_t kHeaderSize = 52;
// Fixed part of a node record; the payload starts right behind it.
constexpr size_t kNodeHead = 44;

std::vector<uint8_t> Words(std::initializer_list<uint16_t> words) {
    std::vector<uint8_t> out;
    for (uint16_t w : words) PutU16(&out, w);
    return out;
}

}  // namespace

LayoutWriter::LayoutWriter() {
    // Ids and node indexes are given out by position, so these two must come before anything else
    // is added.
    AddEntry(kEntryPlaceholder, {0, 0, 0, 0});   // id 0 means "none"
    m_nodes.push_back(PendingNode{});            // the root
}

// Record head: 16-bit length including the head, 8-bit kind, one zero byte. The text "ab" needs 4
// + 3 = 7 bytes and is stored as 8; "abcd" needs 4 + 5 = 9 and is stored as 10.
uint16_t LayoutWriter::AddEntry(uint8_t kind, const std::vector<uint8_t>& payload) {
    // The reader stops when fewer than 8 bytes remain, so no record is shorter;
    // even lengths keep UTF-16 payloads on even offsets.
    size_t length = 4 + payload.size();
    if (length < 8) length = 8;
    if (length & 1) ++length;
    // Both limits are checked before the first byte is appended, so a throw leaves the block and
    // the count as they were.
    if (length > 0xFFFF) throw std::runtime_error("entry record longer than 65535 bytes");
    // The count includes the placeholder, so the highest id is 32766, which still fits the signed
    // 16-bit fields of a NodeSpec.
    if (m_entryCount == 0x7FFF) throw std::runtime_error("more than 32767 entries");
    PutU16(&m_entries, static_cast<uint16_t>(length));
    PutU8(&m_entries, kind);
    PutU8(&m_entries, 0);
    m_entries.insert(m_entries.end(), payload.begin(), payload.end());
    // Fills the gap between payload and rounded length with zeros; without it the next record
    // would not start where this length says.
    m_entries.resize(m_entries.size() + (length - 4 - payload.size()), 0);
    return m_entryCount++;
}

uint16_t LayoutWriter::AddText(const std::string& text) {
    std::vector<uint8_t> payload(text.begin(), text.end());
    payload.push_back(0);
    return AddEntry(kEntryText, payload);
}

uint16_t LayoutWriter::AddWideText(const std::u16string& text) {
    std::vector<uint8_t> payload;
    for (char16_t c : text) PutU16(&payload, c);
    PutU16(&payload, 0);
    return AddEntry(kEntryWideText, payload);
}

// Finds only texts that were themselves added by interning; one added through AddText gets a
// second entry. The pair is remembered after AddText has succeeded, so a throw leaves no id
// without a record.
uint16_t LayoutWriter::InternText(const std::string& text) {
    for (const auto& t : m_texts)
        if (t.first == text) return t.second;
    const uint16_t id = AddText(text);
    m_texts.emplace_back(text, id);
    return id;
}

uint16_t LayoutWriter::InternWideText(const std::u16string& text) {
    for (const auto& t : m_wideTexts)
        if (t.first == text) return t.second;
    const uint16_t id = AddWideText(text);
    m_wideTexts.emplace_back(text, id);
    return id;
}

// A negative index keeps its two's complement bits: -1 is stored as 0xFFFF.
uint16_t LayoutWriter::AddOutline(int16_t pen) { return AddEntry(kEntryOutline, Words({uint16_t(pen), 0})); }
uint16_t LayoutWriter::AddFill(int16_t brush) { return AddEntry(kEntryFill, Words({uint16_t(brush), 0})); }

uint16_t LayoutWriter::AddColour(uint32_t colour) {
    // The two zero words put the colour at record offset 8, a multiple of four.
    std::vector<uint8_t> p = Words({0, 0});
    PutU32(&p, colour);
    return AddEntry(kEntryColour, p);
}

// Record offsets: image 4, draw flags 8, default cell 12, alpha 14 and a zero byte at 15, 16 bytes
// in all.
uint16_t LayoutWriter::AddImageEntry(int16_t image, uint32_t drawFlags, int16_t defaultCell, uint8_t alpha) {
    std::vector<uint8_t> p = Words({uint16_t(image), 0});
    PutU32(&p, drawFlags);
    PutU16(&p, static_cast<uint16_t>(defaultCell));
    PutU8(&p, alpha);
    PutU8(&p, 0);
    return AddEntry(kEntryImage, p);
}

uint16_t LayoutWriter::AddAnchoredRect(const AnchoredRect& r) {
    std::vector<uint8_t> p = Words({uint16_t(r.x), uint16_t(r.y), uint16_t(r.rightMargin), uint16_t(r.bottomMargin),
                                    r.width, r.height, r.row, r.column});
    PutU8(&p, r.anchors);
    PutU8(&p, 0);
    return AddEntry(kEntryAnchoredRect, p);
}

// The colours land at record offsets 8 and 12 and the direction at 16; that makes 17 bytes, which
// AddEntry rounds to 18.
uint16_t LayoutWriter::AddGradient(uint32_t first, uint32_t second, uint8_t direction) {
    std::vector<uint8_t> p = Words({0, 0});
    PutU32(&p, first);
    PutU32(&p, second);
    PutU8(&p, direction);
    return AddEntry(kEntryGradient, p);
}

uint16_t LayoutWriter::AddTextStyle(int16_t font, uint32_t colour, uint32_t shadow, uint32_t drawTextFlags) {
    std::vector<uint8_t> p = Words({uint16_t(font), 0});
    PutU32(&p, colour);
    PutU32(&p, shadow);
    PutU32(&p, drawTextFlags);
    return AddEntry(kEntryTextStyle, p);
}

uint16_t LayoutWriter::AddUniformGrid(uint16_t rows, uint16_t columns) {
    return AddEntry(kEntryUniformGrid, Words({rows, columns}));
}

// Both counts come first, since the column sizes start right after the last row size. Two rows and
// three columns give 4 + 4 + 4 + 6 = 18 bytes.
uint16_t LayoutWriter::AddSegmentGrid(const std::vector<uint16_t>& rows, const std::vector<uint16_t>& columns) {
    std::vector<uint8_t> p = Words({static_cast<uint16_t>(rows.size()), static_cast<uint16_t>(columns.size())});
    for (uint16_t s : rows) PutU16(&p, s);
    for (uint16_t s : columns) PutU16(&p, s);
    return AddEntry(kEntrySegmentGrid, p);
}

// rects is passed as a pointer, so the caller must supply four elements; they give 4 * 4 * 2 = 32
// payload bytes.
uint16_t LayoutWriter::AddOrientationRects(const LayoutCoordinates rects[4]) {
    std::vector<uint8_t> p;
    for (int i = 0; i < 4; ++i)
        for (int16_t w : rects[i].word) PutU16(&p, static_cast<uint16_t>(w));
    return AddEntry(kEntryOrientationRects, p);
}

uint16_t LayoutWriter::AddRawEntry(uint8_t kind, const std::vector<uint8_t>& payload) { return AddEntry(kind, payload); }

// Object records carry the kind before the length, the reverse of entries, and are padded to a
// multiple of 4. Indexes start at 0, with no placeholder, so 0 is a real object. A pen has 4 + 6 =
// 10 bytes and is stored as 12.
int16_t LayoutWriter::AddObject(uint16_t kind, const std::vector<uint8_t>& payload) {
    size_t length = 4 + payload.size();
    length = (length + 3) & ~size_t(3);
    PutU16(&m_objects, kind);
    PutU16(&m_objects, static_cast<uint16_t>(length));
    m_objects.insert(m_objects.end(), payload.begin(), payload.end());
    m_objects.resize(m_objects.size() + (length - 4 - payload.size()), 0);
    return m_objectCount++;
}

int16_t LayoutWriter::AddPen(uint32_t colour, int16_t width) {
    std::vector<uint8_t> p;
    PutU32(&p, colour);
    PutU16(&p, static_cast<uint16_t>(width));
    return AddObject(0, p);
}

int16_t LayoutWriter::AddBrush(uint32_t colour) {
    std::vector<uint8_t> p;
    PutU32(&p, colour);
    return AddObject(1, p);
}

// faceEntry is the id of an entry already added, not an object index.
int16_t LayoutWriter::AddFont(int16_t height, uint16_t faceEntry, uint8_t flags) {
    std::vector<uint8_t> p = Words({uint16_t(height), faceEntry});
    PutU8(&p, flags);
    return AddObject(2, p);
}

// The payload is 24 bytes: two colours (8), six words (12), two bytes and a zero word. The order
// of the words in the list is the order in the record.
int16_t LayoutWriter::AddImage(const ImageRecord& r) {
    std::vector<uint8_t> p;
    PutU32(&p, r.colourKey);
    PutU32(&p, r.fillColour);
    for (uint16_t w : {r.normalName, r.alternateName, r.bandWidth, r.bandHeight, uint16_t(r.stretchX),
                       uint16_t(r.stretchY)})
        PutU16(&p, w);
    PutU8(&p, r.columns);
    PutU8(&p, r.rows);
    PutU16(&p, 0);
    return AddObject(3, p);
}

// A parent must exist before its child, so its index is the smaller one and the tree can have no
// cycle. Adding a node may move m_nodes, which invalidates references obtained from Node().
int LayoutWriter::AddNode(int parent, const NodeSpec& node) {
    if (parent < 0 || parent >= static_cast<int>(m_nodes.size())) throw std::runtime_error("no such parent node");
    PendingNode pending;
    pending.spec = node;
    pending.parent = parent;
    m_nodes.push_back(pending);
    const int index = static_cast<int>(m_nodes.size()) - 1;
    m_nodes[parent].children.push_back(index);
    return index;
}

// Depth first, parent before children: if the root has children 1 and 2, and 3 is a child of 1,
// the order is 0, 1, 3, 2.
void LayoutWriter::Order(int node, std::vector<int>* order) const {
    order->push_back(node);
    for (int child : m_nodes[node].children) Order(child, order);
}

std::vector<uint8_t> LayoutWriter::Build() const {
    // Names become entries; a copy so that Build stays const.
    LayoutWriter names = *this;
    // Unnamed nodes keep id 0, the placeholder. Names are appended behind the existing entries, so
    // ids already given out stay valid.
    std::vector<uint16_t> nameIds(m_nodes.size(), 0);
    for (size_t i = 0; i < m_nodes.size(); ++i)
        if (!m_nodes[i].spec.name.empty()) nameIds[i] = names.InternText(m_nodes[i].spec.name);

    std::vector<int> order;
    Order(0, &order);
    // First pass: fix the position of each record, since a link can point forward to a node not
    // yet written.
    std::vector<size_t> offset(m_nodes.size(), 0);
    size_t at = 0;
    for (int n : order) {
        offset[n] = at;
        size_t length = kNodeHead + m_nodes[n].spec.payload.size();
        // Rounds up to a multiple of 4: a payload of 5 gives 49, stored as 52. The same sum is
        // used again below for the length field and must stay equal to this one.
        length = (length + 3) & ~size_t(3);
        if (length > 0xFFFF) throw std::runtime_error("node record longer than 65535 bytes");
        at += length;
    }
    std::vector<uint8_t> nodes(at, 0);
    // Links are distances from the record that holds them. A backward one wraps to its two's
    // complement: from 100 to 44 is -56, stored as 0xFFFFFFC8. As two different nodes cannot share
    // an offset, 0 is free to mean "none".
    auto relative = [&](int from, int to) -> uint32_t {
        if (to < 0) return 0;
        return static_cast<uint32_t>(static_cast<int64_t>(offset[to]) - static_cast<int64_t>(offset[from]));
    };
    for (int n : order) {
        const PendingNode& p = m_nodes[n];
        const size_t o = offset[n];
        // Stays -1 for the root and for the last child, whose link then becomes 0.
        int next = -1;
        if (p.parent >= 0) {
            const auto& siblings = m_nodes[p.parent].children;
            for (size_t k = 0; k + 1 < siblings.size(); ++k)
                if (siblings[k] == n) next = siblings[k + 1];
        }
        // Children of the root get 0 here too, so they look like nodes without a parent.
        SetU32(&nodes, o + 0, p.parent > 0 ? relative(n, p.parent) : 0);
        SetU32(&nodes, o + 4, p.children.empty() ? 0 : relative(n, p.children.front()));
        SetU32(&nodes, o + 8, relative(n, next));
        SetU32(&nodes, o + 12, nameIds[n]);
        SetU32(&nodes, o + 16, p.spec.name.empty() ? 0 : HashNameAnsiNoCase(p.spec.name.c_str()));
        SetU16(&nodes, o + 24, p.spec.type);
        size_t length = (kNodeHead + p.spec.payload.size() + 3) & ~size_t(3);
        SetU16(&nodes, o + 26, static_cast<uint16_t>(length));
        SetU16(&nodes, o + 28, static_cast<uint16_t>(p.spec.content));
        SetU16(&nodes, o + 30, static_cast<uint16_t>(p.spec.word30));
        SetU16(&nodes, o + 32, static_cast<uint16_t>(p.spec.geometry));
        SetU16(&nodes, o + 34, static_cast<uint16_t>(p.spec.grid));
        SetU32(&nodes, o + 36, p.spec.style);
        nodes[o + 40] = p.spec.dimAlpha;
        // Fields not set above and the padding behind the payload keep the zeros the buffer was
        // created with.
        std::copy(p.spec.payload.begin(), p.spec.payload.end(), nodes.begin() + static_cast<long>(o + kNodeHead));
    }

    // The header is reserved as zeros and patched at the end, when the block offsets are known.
    std::vector<uint8_t> out(kHeaderSize, 0);
    const size_t entryOffset = kHeaderSize;
    // These must be the entries of the copy; m_entries lacks the names that nameIds refers to.
    out.insert(out.end(), names.m_entries.begin(), names.m_entries.end());
    const size_t objectOffset = out.size();
    out.insert(out.end(), m_objects.begin(), m_objects.end());
    const size_t nodeOffset = out.size();
    out.insert(out.end(), nodes.begin(), nodes.end());
    SetU32(&out, 8, static_cast<uint32_t>(nodeOffset));
    SetU32(&out, 12, static_cast<uint32_t>(nodes.size()));
    SetU32(&out, 16, static_cast<uint32_t>(entryOffset));
    SetU32(&out, 20, static_cast<uint32_t>(names.m_entries.size()));
    // Without objects the offset is 0 rather than the place where the block would have started.
    SetU32(&out, 24, m_objects.empty() ? 0 : static_cast<uint32_t>(objectOffset));
    SetU32(&out, 28, static_cast<uint32_t>(m_objects.size()));
    SetU32(&out, 48, m_fixedScale ? 1u : 0u);
    return out;
}

}  // namespace skinc
