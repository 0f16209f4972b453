#pragma once
// The viewer's drawing bar (the "Edit.Drawing" pane): connects the drawing
// tool buttons to the image control's drawing layer. In drawing mode the
// viewer offers its commands here first; the bar keeps the tool buttons
// checked after the layer's tool, whichever way the tool was chosen.
#include "gui/Element.h"
#include "platform/types.h"

class ButtonElement;
class DrawingObjects;
class ImageViewCtrl;
class ImageViewer;

class DrawingToolbar : public Element {
public:
    static constexpr int kToolCount = 5;
    static constexpr UINT kFirstToolButton = 4502;   // "Sel"; 4503 "Line" ... 4506 "Text"
    static constexpr UINT kLineButton = 4503;
    static constexpr UINT kOpenTools = 4500, kCloseTools = 4501;
    static constexpr UINT kCancel = 2, kIgnored = 16;

    // Made without rectangle, id or node: it takes those of the layout's
    // element in whose place the viewer puts it.
    explicit DrawingToolbar(ImageViewer* viewer);
    ~DrawingToolbar() override;

    // With a control the bar takes its drawing layer, whose host becomes the
    // control. bind opens the layer's tools with "Line" checked; otherwise
    // they are closed.
    void Bind(ImageViewCtrl* control, BOOL bind);
    // byTool: value is a layer tool (0, 2, 3, 4, 5; others change nothing);
    // else a button id 4502 to 4506. That button is checked, the others not.
    void SetToolChecked(int value, BOOL byTool);
    // 2 (cancel) reloads the item's stored drawing; 16 is taken and does
    // nothing; other ids go to the bound layer (0 without one, or when the
    // layer does not know the id, so that the viewer handles it).
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    DrawingObjects* GetLayer() const { return m_layer; }
    ImageViewer* GetViewer() const { return m_viewer; }

    // The button id of a layer tool, 0 for none.
    static UINT ButtonOfTool(int tool);

private:
    ImageViewer* m_viewer;
    ButtonElement* m_buttons[kToolCount] = {};
    bool m_buttonsFound = false;
    DrawingObjects* m_layer = nullptr;
};
