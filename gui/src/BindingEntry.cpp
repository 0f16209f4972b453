/*
 * Finds the table row that matches a layout node by the low 12 type bits and by name, ignoring
 * case.
 */
#include "gui/BindingEntry.h"

#include <strings.h>

#include "base/NameHash.h"
#include "gui/LayoutNode.h"

BindingEntry* FindBindingEntry(const LayoutNode* node, BindingEntry* table) {
    if (!node || !table) return nullptr;
    const UINT type = node->type & 0xFFF;
    for (BindingEntry* row = table; row->type; ++row) {
        if ((row->type & 0xFFF) != type) continue;
        // A nameless row matches nameless nodes alone.
        if (!row->name) {
            if (!node->name) return row;
            continue;
        }
        if (!node->name) continue;
        // Hashed on first use and kept in the caller's table.
        if (!row->nameHash) row->nameHash = HashNameAnsiNoCase(row->name);
        if (node->nameHash == row->nameHash && strcasecmp(node->name, row->name) == 0) return row;
    }
    return nullptr;
}
