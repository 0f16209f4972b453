#pragma once
#include "platform/types.h"

// Type codes of layout nodes the framework itself looks for.
constexpr UINT LAYOUT_ELEMENT = 0x800;          // nodes of 0x800 | n become elements
constexpr UINT LAYOUT_ROW_TEMPLATE = 6;
constexpr UINT LAYOUT_COLOUR = 10;
constexpr UINT LAYOUT_TRANSITION = 21;
constexpr UINT LAYOUT_PANEL = 2048;
constexpr UINT LAYOUT_WINDOW = 2078;

// A node of the compiled layout, relocated: links are pointers, the name is
// the text of its name entry. The record as read stays reachable for the
// words a control reads beyond the common head.
struct LayoutNode {
    LayoutNode* parent;
    LayoutNode* firstChild;
    LayoutNode* nextSibling;
    const char* name;           // null = unnamed
    UINT32 nameHash;
    UINT_PTR runtime;           // cleared when loaded
    WORD type;                  // low 12 bits the code
    WORD length;                // of the record
    SHORT content;              // background entry, effect id, low half of a colour
    SHORT textEntry;            // text style entry, duration, high half of a colour
    SHORT geometry;             // entry of kind 7 or 12, 0 = none
    SHORT grid;                 // entry of kind 10 or 11 placing the children, 0 = none
    DWORD style;
    BYTE dimAlpha;
    const BYTE* record;         // length bytes

    // Little-endian words at record offsets; 0 beyond the record.
    SHORT GetShort(int offset) const;
    DWORD GetDword(int offset) const;
    // The 32-bit colour of a colour node (content and the word after it).
    COLORREF GetColour() const { return static_cast<COLORREF>(GetDword(28)); }
};

// FindLayoutNode over the node's children; null when it has none.
LayoutNode* FindChildLayoutNode(const LayoutNode* node, const char* name, UINT type, UINT32 hash, UINT mask);
