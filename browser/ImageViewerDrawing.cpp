// The viewer's drawing mode: the drawing layer of the image control is bound
// to the drawing bar while the mode lasts, the bar's and the layer menu's
// commands go to the layer, and the tool buttons show the layer's tool.
#include "browser/BrowserMenus.h"
#include "browser/ImageViewer.h"
#include "gui/ButtonElement.h"
#include "gui/PopupMenu.h"

namespace {

constexpr UINT kToolButtons[] = {4502, 4503, 4504, 4505, 4506};

UINT ButtonOfTool(int tool) {
    switch (tool) {
    case 0: return 4502;
    case 2: return 4503;
    case 3: return 4506;
    case 4: return 4504;
    case 5: return 4505;
    default: return 0;
    }
}

}  // namespace

void ImageViewer::CheckToolButton(UINT id) {
    if (!id) return;
    for (UINT button : kToolButtons)
        if (auto* b = dynamic_cast<ButtonElement*>(FindById(button))) b->SetChecked(button == id);
}

void ImageViewer::BindDrawing(BOOL bind) {
    if (!m_control) return;
    DrawingObjects& layer = m_control->GetDrawingLayer();
    layer.host = m_control;
    if (bind) {
        CheckToolButton(4503);
        layer.OnCommand(4500);
    } else {
        layer.OnCommand(4501);
    }
}

BOOL ImageViewer::RunDrawingCommand(UINT id) {
    if (!m_control || m_mode != 7) return 1;
    DrawingObjects& layer = m_control->GetDrawingLayer();
    if (id >= 4502 && id <= 4506) CheckToolButton(id);
    const bool handled = layer.OnCommand(id);
    CheckToolButton(ButtonOfTool(layer.tool));
    return handled ? 1 : 0;
}

void ImageViewer::ShowDrawingMenu() {
    if (!m_control) return;
    PopupMenu menu(BrowserMenuNode());
    m_control->GetDrawingLayer().BuildMenu(&menu);
    if (const UINT choice = menu.Track(this, nullptr, 0, 0, 1)) RunDrawingCommand(choice);
}
