#pragma once
#include "platform/types.h"

class Element;
struct LayoutNode;

// Makes the element of a layout node's type code; implemented by each
// program and handed to Skin::Load.
class ElementFactory {
public:
    // 0 when the type makes no element.
    virtual Element* CreateElement(UINT type, UINT stringId, LayoutNode* node) = 0;

protected:
    ~ElementFactory() = default;
};
