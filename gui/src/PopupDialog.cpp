/*
 * Shows a popup described by the skin, centred on the screen rather than within its parent, and
 * runs it until one of the four answer buttons closes it. Run computes the rectangle, hides the
 * input panel and enters the modal loop, whose result it returns.
 */
#include "gui/PopupDialog.h"

#include <new>

#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "gui/Skin.h"
#include "platform/shellui.h"
#include "platform/windows.h"

PopupDialog::PopupDialog(LayoutNode* node) : Dialog(nullptr, 0, node) {}

// A missing layout still gives a dialog, only without a node; Run then refuses it with 0. Null
// means that memory ran out.
PopupDialog* PopupDialog::CreateFromSkin(const char* layoutName) {
    Skin* skin = Framework().GetCurrentSkin();
    LayoutNode* node = nullptr;
    if (layoutName && skin && skin->GetRootNode())
        node = skin->FindChildNode(layoutName, LAYOUT_POPUP, nullptr, LAYOUT_POPUP);
    return new (std::nothrow) PopupDialog(node);
}

void PopupDialog::DrawContent(Canvas* canvas, const RECT* clip) {
    Skin* skin = Framework().GetCurrentSkin();
    if (skin && m_node && m_node->content > 0) skin->DrawResource(canvas, m_node->content, &m_rect, -1);
    DrawChildren(canvas, clip);
}

void PopupDialog::Layout(const RECT*, DWORD flags) {
    const int width = Framework().GetScreenWidth(), height = Framework().GetScreenHeight();
    // An explicit rectangle keeps its size and is moved to the middle: 200 by 100 on a 240 by 320
    // screen lands at 20, 110.
    if (m_style & ELEMENT_EXPLICIT_RECT) {
        const int w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
        m_rect.left = (width - w) / 2;
        m_rect.top = (height - h) / 2;
        m_rect.right = m_rect.left + w;
        m_rect.bottom = m_rect.top + h;
    }
    const RECT screen{0, 0, width, height};
    Dialog::Layout(&screen, flags);
}

BOOL PopupDialog::OnCommand(WPARAM wParam, LPARAM) {
    const UINT id = LOWORD(wParam);
    // The button's id becomes the dialog's result.
    if (id == IDOK || id == IDCANCEL || id == IDYES || id == IDNO) {
        EndDialog(id);
        return 1;
    }
    return 0;
}

UINT PopupDialog::Run(Element* parent, BindingEntry* table) {
    // The low 12 bits hold the node's type; the higher bits are masked off before comparing.
    if (!m_node || (m_node->type & 0xFFF) != LAYOUT_POPUP) return 0;
    if (!parent)
        if (HostWindow* host = Framework().GetCurrentHostWindow()) parent = host->GetActiveElement();
    Skin* skin = Framework().GetCurrentSkin();
    const RECT screen{0, 0, Framework().GetScreenWidth(), Framework().GetScreenHeight()};
    RECT computed;
    // If the skin cannot compute a rectangle, the present one is kept.
    if (skin && skin->ComputeRect(m_node, &computed, &screen, Framework().GetOrientation())) m_rect = computed;
    SipShowIM(SIPF_OFF);
    return DoModal(parent, table, 0);
}
