// The drawing block stored with a picture's edits: the input is loaded as a
// block; what loads is written again, must read back to as many objects,
// and is hit-tested through a turned, zoomed view.
#include <vector>

#include "browser/DrawingLine.h"
#include "browser/DrawingObjects.h"
#include "browser/DrawingRect.h"
#include "browser/DrawingText.h"
#include "fuzz/support/Fuzz.h"

// Loads the input as a block of drawing objects and takes whatever loads through hit-testing,
// bounds updates, a save and a reload, trapping when one step contradicts an earlier one. The same
// layer carries through these steps, and hit-testing needs the transform that SetViewTransform
// sets before the loop. FuzzSeeds saves a layer of four objects, so its seed comes from the same
// writer that the round trip uses.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 16) return 0;
    std::vector<BYTE> block(data, data + size);
    DrawingObjects layer;
    if (!layer.Load(nullptr, block.data(), static_cast<UINT>(block.size()))) {
        // A refused block must leave the layer empty, with no objects kept from a partial load.
        if (layer.GetCount() != 0) __builtin_trap();
        return 0;
    }
    // The low two bits of the last byte pick a quarter turn: 6 & 3 is 2, so 180 degrees. The size
    // test above keeps the index valid.
    const int rotation = (block[size - 1] & 3) * 90;
    layer.SetViewTransform(SIZE{layer.referenceWidth, layer.referenceHeight}, POINT{3, 4}, POINT{0, 0}, 1.5, rotation);
    for (int i = 0; i < layer.GetCount(); ++i) {
        DrawingObject* object = layer.GetAt(i);
        object->HitTest(POINT{10, 10}, layer.transform);
        object->UpdateBounds();
    }
    int written = 0;
    // Called without a buffer to get the byte count, which sizes the buffer for the second call.
    if (!layer.SaveToBuffer(nullptr, &written)) return 0;
    std::vector<BYTE> again(static_cast<size_t>(written));
    if (written > 0 && !layer.SaveToBuffer(again.data(), &written)) __builtin_trap();
    DrawingObjects back;
    if (!back.Load(nullptr, again.data(), static_cast<UINT>(written))) __builtin_trap();
    if (back.GetCount() < layer.GetCount()) __builtin_trap();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    DrawingObjects layer;
    layer.referenceWidth = 320;
    layer.referenceHeight = 240;
    auto* rect = new DrawingRect(0x0000FF, NoColor, 3);
    rect->SetSize(SIZE{40, 30});
    layer.Append(rect);
    layer.Append(new DrawingEllipse(NoColor, 0x00FF00, 2));
    auto* text = new DrawingText();
    text->SetText(u"Hello");
    layer.Append(text);
    auto* line = new DrawingLine(0, NoColor, 2);
    line->points = {{0, 0}, {10, 20}, {30, 5}};
    layer.Append(line);
    int size = 0;
    layer.SaveToBuffer(nullptr, &size);
    std::vector<uint8_t> block(static_cast<size_t>(size));
    layer.SaveToBuffer(block.data(), &size);
    seeds.Add("four_objects", block);
}
