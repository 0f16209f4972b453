// The viewer's drawing bar (see DrawingToolbar.h).
#include "browser/DrawingToolbar.h"

#include "browser/DrawingObjects.h"
#include "browser/ImageViewCtrl.h"
#include "browser/ImageViewer.h"
#include "gui/ButtonElement.h"
#include "library/ImageItem.h"

DrawingToolbar::DrawingToolbar(ImageViewer* viewer) : Element(nullptr, 0, nullptr), m_viewer(viewer) {}

DrawingToolbar::~DrawingToolbar() = default;

// Tool numbers do not follow the button order: text is tool 3 but has the last button. The 0 for
// an unknown tool lies outside the button range, so SetToolChecked ignores it.
UINT DrawingToolbar::ButtonOfTool(int tool) {
    switch (tool) {
    case 0: return 4502;   // select
    case 2: return 4503;   // line
    case 4: return 4504;   // rectangle
    case 5: return 4505;   // ellipse
    case 3: return 4506;   // text
    default: return 0;
    }
}

// A null control keeps the layer bound earlier, so the tools can be closed without naming the
// control again. The layer is part of the control and is only borrowed here.
void DrawingToolbar::Bind(ImageViewCtrl* control, BOOL bind) {
    if (control) {
        m_layer = &control->GetDrawingLayer();
        m_layer->host = control;
    }
    if (!m_layer) return;
    if (bind) {
        // The buttons are looked up once, at the first opening. An id without a ButtonElement
        // stays null and is skipped when the checks are set.
        if (!m_buttonsFound) {
            for (int i = 0; i < kToolCount; ++i)
                m_buttons[i] = dynamic_cast<ButtonElement*>(FindById(kFirstToolButton + i));
            m_buttonsFound = true;
        }
        SetToolChecked(kLineButton, 0);
        m_layer->OnCommand(kOpenTools);
    } else {
        m_layer->OnCommand(kCloseTools);
    }
}

void DrawingToolbar::SetToolChecked(int value, BOOL byTool) {
    const UINT id = byTool ? ButtonOfTool(value) : static_cast<UINT>(value);
    if (id < kFirstToolButton || id >= kFirstToolButton + kToolCount) return;
    for (int i = 0; i < kToolCount; ++i)
        if (m_buttons[i]) m_buttons[i]->SetChecked(kFirstToolButton + i == id);
}

BOOL DrawingToolbar::OnCommand(WPARAM wParam, LPARAM) {
    const UINT id = LOWORD(wParam);
    if (id == kCancel) {
        // The drawings made since the item's drawing was loaded are thrown away.
        ImageItem* item = m_viewer ? m_viewer->GetCurrentItem() : nullptr;
        if (item && m_layer) {
            ItemDrawing stored{};
            // An item without stored data passes null and 0, which just empties the layer.
            const bool has = item->GetProperty(ImageItem::kPropertyDrawing, &stored, 0) && stored.data && stored.length;
            m_layer->Load(m_viewer, has ? stored.data : nullptr, has ? stored.length : 0);
            m_layer->OnCommand(kCloseTools);
            if (ImageViewCtrl* control = m_viewer->GetControl()) control->Invalidate(nullptr);
        }
        return 1;
    }
    if (id == kIgnored) return 1;
    if (!m_layer) return 0;
    // Checks the pressed button at once; after the command the check is set again from the layer's
    // tool, so a command that ends with tool 2 shows 4503 whichever button was pressed.
    SetToolChecked(static_cast<int>(id), 0);
    const bool handled = m_layer->OnCommand(id);
    SetToolChecked(m_layer->tool, 1);
    return handled ? 1 : 0;
}
