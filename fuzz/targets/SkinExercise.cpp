/*
 * Puts one loaded skin through two passes that share a scratch canvas and its device context. The
 * first calls the entry functions by id; the second takes layout nodes off a stack, computes their
 * rectangles and runs lookups around them. Nothing is checked here: making the calls is the test.
 */
#include "fuzz/targets/SkinExercise.h"

#include <vector>

#include "base/NameHash.h"
#include "gui/Canvas.h"
#include "gui/Skin.h"

namespace fuzz {

void ExerciseSkin(Skin& skin) {
    Canvas canvas;
    const RECT area{0, 0, 64, 48};
    HDC reference = CreateCompatibleDC(nullptr);
    HDC dc = canvas.GetDC(reference, &area);
    // With 5 entries the ids run from -1 to 5, so one below zero and one equal to the count go
    // through the same calls.
    for (int id = -1; id <= skin.GetEntryCount(); ++id) {
        skin.GetColor(id);
        skin.GetResourceObject(id);
        const RECT r{2, 2, 40, 30};
        skin.DrawResource(&canvas, id, &r, -1);
        RECT text{0, 0, 60, 40};
        if (skin.GetEntry(id).GetKind() == SKIN_ENTRY_TEXT_STYLE) {
            skin.DrawText(dc, id, u"Pictures and albums", -1, &text, DT_CALCRECT);
            skin.DrawText(dc, id, u"Pictures and albums", -1, &text, 0);
        }
        BitmapView normal{}, alternate{};
        skin.GetEntryImage(id, &normal, &alternate, -1, 0x00FF00);
        skin.ReleaseEntryImage(id);
    }
    // Every node reached from the root: rectangles in each orientation and lookups.
    std::vector<LayoutNode*> pending;
    if (skin.GetRootNode()) pending.push_back(skin.GetRootNode());
    size_t visited = 0;
    // No record is kept of visited nodes, so one reached twice is walked twice; the walk ends once
    // 100000 have been taken off the stack.
    while (!pending.empty() && visited < 100000) {
        LayoutNode* node = pending.back();
        pending.pop_back();
        ++visited;
        const RECT parent{0, 0, 240, 320};
        for (int orientation = 0; orientation < 4; ++orientation) {
            RECT out;
            skin.ComputeRect(node, &out, &parent, orientation);
        }
        if (node->name) skin.FindChildNode(node->name, 0, node->parent, 0);
        skin.FindChildNode(nullptr, 2073, node, 4095);
        FindLayoutNode(node->firstChild, "disabled", 10, 0, 4095);
        for (LayoutNode* child = node->firstChild; child; child = child->nextSibling) pending.push_back(child);
    }
    FindSkinLayout(&skin, "MainWnd");
    canvas.ReleaseDC(1);
    DeleteDC(reference);
}

}  // namespace fuzz
