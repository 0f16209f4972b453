#pragma once
// Builds the compiled layout of a skin: the entry block of small typed
// records, the object block of drawing resources and the node block of the
// layout tree, laid out as the framework's layout reader expects them.
#include <cstdint>
#include <string>
#include <vector>

namespace skinc {

// Kinds of entry records.
enum EntryKind : uint8_t {
    kEntryPlaceholder = 0,
    kEntryText = 1,        // 8-bit text (node names, bar references)
    kEntryWideText = 2,    // UTF-16 text (package entry names, font faces)
    kEntryOutline = 3,
    kEntryFill = 4,
    kEntryColour = 5,
    kEntryImage = 6,
    kEntryAnchoredRect = 7,
    kEntryGradient = 8,
    kEntryTextStyle = 9,
    kEntryUniformGrid = 10,
    kEntrySegmentGrid = 11,
    kEntryOrientationRects = 12,
};

constexpr uint32_t kNoColour = 0x1FFFFFF;
constexpr int16_t kUnsetCoordinate = 32767;

// The 24-byte image record of an image object.
struct ImageRecord {
    uint32_t colourKey = kNoColour;
    uint32_t fillColour = kNoColour;
    uint16_t normalName = 0;       // entry id of the UTF-16 package entry name
    uint16_t alternateName = 0;
    uint16_t bandWidth = 1;
    uint16_t bandHeight = 1;
    int16_t stretchX = -1;
    int16_t stretchY = -1;
    uint8_t columns = 1;
    uint8_t rows = 1;
};

// One kind-7 geometry.
struct AnchoredRect {
    int16_t x = 0, y = 0, rightMargin = 0, bottomMargin = 0;
    uint16_t width = 0, height = 0;   // 0 = fill the parent less the margins
    uint16_t row = 0, column = 0;     // segment of the parent's segment grid
    uint8_t anchors = 0;              // bits 0-1 horizontal, bits 4-5 vertical
};

// Four encoded layout coordinates (left, top, right, bottom).
struct LayoutCoordinates {
    int16_t word[4] = {kUnsetCoordinate, 0, 0, 0};
};

// A layout node to be written; children are written after their parent.
struct NodeSpec {
    uint16_t type = 0;
    std::string name;                 // empty = unnamed
    int16_t content = 0;              // background entry / effect id / colour low half
    int16_t word30 = 0;               // text style / duration / colour high half
    int16_t geometry = 0;
    int16_t grid = 0;
    uint32_t style = 0;
    uint8_t dimAlpha = 255;
    std::vector<uint8_t> payload;     // bytes from record offset 44 on
};

class LayoutWriter {
public:
    LayoutWriter();

    // Entries; each answers its entry id (the first record is a placeholder,
    // so ids start at 1).
    uint16_t AddText(const std::string& text);
    uint16_t AddWideText(const std::u16string& text);
    uint16_t AddOutline(int16_t pen);
    uint16_t AddFill(int16_t brush);
    uint16_t AddColour(uint32_t colour);
    uint16_t AddImageEntry(int16_t image, uint32_t drawFlags, int16_t defaultCell, uint8_t alpha);
    uint16_t AddAnchoredRect(const AnchoredRect& rect);
    uint16_t AddGradient(uint32_t first, uint32_t second, uint8_t direction);
    uint16_t AddTextStyle(int16_t font, uint32_t colour, uint32_t shadow, uint32_t drawTextFlags);
    uint16_t AddUniformGrid(uint16_t rows, uint16_t columns);
    // Sizes: bit 15 clear = fixed pixels, set = share in 1/4096 of what is left.
    uint16_t AddSegmentGrid(const std::vector<uint16_t>& rows, const std::vector<uint16_t>& columns);
    uint16_t AddOrientationRects(const LayoutCoordinates rects[4]);
    // Any record: kind and payload from offset 4.
    uint16_t AddRawEntry(uint8_t kind, const std::vector<uint8_t>& payload);
    // The id of an 8-bit text entry with that text, added once.
    uint16_t InternText(const std::string& text);
    uint16_t InternWideText(const std::u16string& text);

    // Drawing objects; each answers its object index.
    int16_t AddPen(uint32_t colour, int16_t width);
    int16_t AddBrush(uint32_t colour);
    // flags: 1 ClearType quality, 2 bold, 4 italic, 8 underline, 0x40 shrink to fit.
    int16_t AddFont(int16_t height, uint16_t faceEntry, uint8_t flags);
    int16_t AddImage(const ImageRecord& record);

    // Nodes. The root is node 0 (made by the constructor); parent is a node index.
    int AddNode(int parent, const NodeSpec& node);
    NodeSpec& Node(int index) { return m_nodes[index].spec; }
    void SetFixedScale(bool fixed) { m_fixedScale = fixed; }

    // The whole layout: header, entry block, object block, node block.
    std::vector<uint8_t> Build() const;

private:
    struct PendingNode {
        NodeSpec spec;
        int parent = -1;
        std::vector<int> children;
    };
    uint16_t AddEntry(uint8_t kind, const std::vector<uint8_t>& payload);
    int16_t AddObject(uint16_t kind, const std::vector<uint8_t>& payload);
    void Order(int node, std::vector<int>* order) const;

    std::vector<uint8_t> m_entries;
    uint16_t m_entryCount = 0;
    std::vector<uint8_t> m_objects;
    int16_t m_objectCount = 0;
    std::vector<PendingNode> m_nodes;
    std::vector<std::pair<std::string, uint16_t>> m_texts;
    std::vector<std::pair<std::u16string, uint16_t>> m_wideTexts;
    bool m_fixedScale = false;
};

// Little-endian helpers shared by the writers.
void PutU8(std::vector<uint8_t>* out, uint8_t v);
void PutU16(std::vector<uint8_t>* out, uint16_t v);
void PutU32(std::vector<uint8_t>* out, uint32_t v);
void SetU16(std::vector<uint8_t>* out, size_t at, uint16_t v);
void SetU32(std::vector<uint8_t>* out, size_t at, uint32_t v);

}  // namespace skinc
