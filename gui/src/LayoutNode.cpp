/*
 * Searches the sibling chain below a node; a null or childless node finds nothing.
 */
#include "gui/LayoutNode.h"

#include "base/NameHash.h"

LayoutNode* FindChildLayoutNode(const LayoutNode* node, const char* name, UINT type, UINT32 hash, UINT mask) {
    if (!node || !node->firstChild) return nullptr;
    return FindLayoutNode(node->firstChild, name, type, hash, mask);
}
