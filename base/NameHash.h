#pragma once
// The h x 33 name hashes by which layouts, skins and tables find names
// before comparing any text, and the sibling-chain search of layout nodes.

#include <cstring>
#include <strings.h>

#include "platform/types.h"

// h = h * 33 + c over the wide characters, case-sensitive; 0 for an empty text.
UINT32 HashName(const WCHAR* name);
// h = h * 33 + b over the bytes, with only 'a'..'z' folded to upper case.
UINT32 HashNameAnsiNoCase(const char* name);
// h = h * 33 + c over the wide characters, with only 'a'..'z' folded to upper case.
UINT32 HashNameNoCase(const WCHAR* name);

// Searches the chain first, first->nextSibling, ... of compiled layout nodes.
// A node type provides nextSibling, name (8-bit text or null), nameHash and a
// 16-bit type. With a name and no type, the first node of that hash whose name
// equals with case; with a type, the first node whose (type & mask) equals
// (type & mask) and, given a name, whose name equals ignoring case, or, given
// no name, that has no name. Neither name nor type: null.
template <class Node>
Node* FindLayoutNode(Node* first, const char* name, UINT type, UINT32 hash, UINT mask) {
    if (name && !hash) hash = HashNameAnsiNoCase(name);
    if (name && type == 0) {
        for (Node* node = first; node; node = node->nextSibling)
            if (node->nameHash == hash && node->name && std::strcmp(node->name, name) == 0)
                return node;
        return nullptr;
    }
    if (type == 0) return nullptr;
    for (Node* node = first; node; node = node->nextSibling) {
        if ((static_cast<UINT>(node->type) & mask) != (type & mask)) continue;
        if (name) {
            if (node->nameHash == hash && node->name && strcasecmp(node->name, name) == 0)
                return node;
        } else if (!node->name) {
            return node;
        }
    }
    return nullptr;
}
