#pragma once
#include "platform/types.h"

struct LayoutNode;

// One row of the tables by which a window gives its named layout nodes
// command ids and texts; a table ends with a row of type 0.
struct BindingEntry {
    UINT type;                      // node type code (low 12 bits)
    const char* name;               // null = the unnamed node of that type
    UINT commandId;
    UINT stringId;                  // text of labels and buttons, 0 = none
    UINT32 nameHash;                // filled on first use
    BindingEntry* nested;           // table of the element's own child nodes, null = keep the current one
};

// The row of the table for the node, null when none matches.
// Rows are written to: the name hash is cached in them.
BindingEntry* FindBindingEntry(const LayoutNode* node, BindingEntry* table);
