/*
 * Chooses the skin resource for a button's checked and focused bits and draws it with the current
 * skin.
 */
#include "gui/ButtonState.h"

#include "gui/Framework.h"
#include "gui/LayoutNode.h"
#include "gui/Skin.h"

// Missing entries are 0 and fall back. A checked and focused button tries the combined entry, then
// the checked one, then normal; the focused entry is not tried while the button is checked.
int ButtonStateEntry(const LayoutNode* node, DWORD style) {
    if (!node) return 0;
    const int normal = node->GetShort(BUTTON_NORMAL_ENTRY);
    const bool checked = (style & BUTTON_CHECKED) != 0, focused = (style & BUTTON_FOCUSED) != 0;
    if (checked && focused)
        if (const int both = node->GetShort(BUTTON_CHECKED_FOCUSED_ENTRY)) return both;
    if (checked) {
        const int entry = node->GetShort(BUTTON_CHECKED_ENTRY);
        return entry ? entry : normal;
    }
    if (focused) {
        const int entry = node->GetShort(BUTTON_FOCUSED_ENTRY);
        return entry ? entry : normal;
    }
    return normal;
}

BOOL DrawButtonState(const LayoutNode* node, Canvas* canvas, const RECT* rect, DWORD style) {
    Skin* skin = Framework().GetCurrentSkin();
    if (!node || !canvas || !rect || !skin) return 0;
    const int entry = ButtonStateEntry(node, style);
    // With no entry at all nothing is drawn and the result is 0.
    return entry ? skin->DrawResource(canvas, entry, rect, -1) : 0;
}
