#pragma once
// An element factory for tests: plain elements for panels, windows and
// buttons, labels for label nodes, tab bars and edit fields for their nodes, each with its type as provisional id.
#include <vector>

#include "base/ResourceStrings.h"
#include "gui/Element.h"
#include "gui/EditElement.h"
#include "gui/ElementFactory.h"
#include "gui/TabBar.h"
#include "gui/TextElement.h"

class TestElementFactory : public ElementFactory {
public:
    Element* CreateElement(UINT type, UINT stringId, LayoutNode* node) override {
        made.push_back(type);
        switch (type) {
        case 2048:
        case 2070:
        case 2078: return new Element(nullptr, type, node);
        case TabBar::kType: return new TabBar(nullptr, type, node);
        case EditElement::kType: return new EditElement(nullptr, type, node, stringId);
        case 2073: {
            WCHAR text[256] = {};
            if (stringId) LoadResString(stringId, text, 256, nullptr);
            return new TextElement(node, nullptr, type, text);
        }
        default: return nullptr;
        }
    }
    std::vector<UINT> made;
};
