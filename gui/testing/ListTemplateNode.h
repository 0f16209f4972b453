#pragma once
// A list template node for tests: rows of the view's width and 40 pixels, a
// picture of 32 x 32 at (4, 4) and the text beside it, view mode 2.
#include <cstring>

#include "gui/LayoutNode.h"

struct ListTemplateNode {
    ListTemplateNode() {
        std::memset(bytes, 0, sizeof bytes);
        const SHORT words[] = {0, 0, 0, 40, 4, 4, 32, 32, 40, 0, 0, 40};
        std::memcpy(bytes + 44, words, sizeof words);
        const DWORD more[] = {20, 0, 0, 2};   // header height, offsets, view mode 2
        std::memcpy(bytes + 68, more, sizeof more);
        node.type = 6;
        node.length = sizeof bytes;
        node.record = bytes;
    }
    BYTE bytes[120];
    LayoutNode node{};
};
