// The drawing editor over the layer: the commands of the drawing bar and of
// the layer's menu, the pointer gesture with its modal tracking loop, hit
// testing, selection, order and the invalidation of what changed.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "base/MessagePump.h"
#include "base/Numbers.h"
#include "browser/DrawTextDlg.h"
#include "browser/DrawingGeometry.h"
#include "browser/DrawingLine.h"
#include "browser/DrawingObjects.h"
#include "browser/DrawingRect.h"
#include "browser/DrawingText.h"
#include "gui/Canvas.h"
#include "gui/ColorPicker.h"
#include "gui/Element.h"
#include "gui/HostWindow.h"
#include "gui/PopupMenu.h"
#include "platform/gdi.h"
#include "platform/display.h"
#include "platform/keys.h"
#include "platform/messages.h"
#include "platform/rect.h"
#include "platform/windows.h"

namespace {

// The ids for the fill and pen colour are written again as 4509 and 4510 in the ShowColorPicker
// calls below, and the menu ids are also resource ids for BuildMenu, so a changed number has to
// change there too.
constexpr UINT kOpenTools = 4500, kCloseTools = 4501, kSelectTool = 4502, kLineTool = 4503, kRectTool = 4504,
               kEllipseTool = 4505, kText = 4506, kDelete = 4507, kFillColor = 4509, kPenColor = 4510,
               kNothing = 4511, kToFront = 4512, kToBack = 4513, kForwardOne = 4514, kBackOne = 4515,
               kDeleteSelected = 4516, kProperties = 4517, kClearAll = 1478, kOrderMenu = 1565;

HWND HostWindowOf(const Element* host) {
    HostWindow* window = host ? host->GetHost() : nullptr;
    return window ? window->GetHandle() : nullptr;
}

}  // namespace

// ---- Commands ---------------------------------------------------------------------------------

bool DrawingObjects::OnCommand(UINT id) {
    switch (id) {
    case kOpenTools:
        tool = 2;
        drawingActive = 1;
        break;
    case kCloseTools:
        Select(-1);
        paintDC = nullptr;
        tool = 0;
        RepaintHost();
        drawingActive = 0;
        break;
    case kSelectTool:
    case kLineTool:
    case kRectTool:
    case kEllipseTool:
        // The tool numbers used by the pointer code: 0 selects, 2 draws a line, 4 a rectangle, 5
        // an ellipse. The handles are invalidated by hand below because RefreshSelection skips
        // them as soon as tool is not 0.
        tool = id == kSelectTool ? 0 : id == kLineTool ? 2 : id == kRectTool ? 4 : 5;
        InvalidateObject(current);
        if (current && transform) {
            RECT r = current->bounds;
            transform->RectToScreen(&r);
            InvalidateHandles(host, r);
        }
        break;
    case kText: EditText(); break;
    case kDelete:
    case kDeleteSelected:
        if (currentIndex < 0) {
            MessageBeep(0);
            break;
        }
        RemoveAt(currentIndex);
        modified = 1;
        RepaintHost();
        break;
    case kFillColor:
    case kPenColor: ChooseColor(id == kFillColor); break;
    case kNothing: break;
    case kToFront:
    case kToBack:
    case kForwardOne:
    case kBackOne: {
        if (currentIndex < 0) break;
        // The end of the list is the top, as HitTest searches from there. With five objects and
        // index 4, one step forward gives 5, which the range test turns into no move and no change
        // mark.
        const int to = id == kToFront ? GetCount() - 1 : id == kToBack ? 0 : id == kForwardOne ? currentIndex + 1
                                                                                               : currentIndex - 1;
        // Reordering changes the stored drawing, so it counts as a change.
        if (to >= 0 && to < GetCount() && to != currentIndex) {
            MoveObject(currentIndex, to);
            modified = 1;
        }
        RepaintHost();
        break;
    }
    case kProperties: Properties(); break;
    case kClearAll:
        // The selection goes first, as current would otherwise point at a deleted object.
        Select(-1);
        DeleteAll();
        modified = 1;
        RepaintHost();
        break;
    default: return false;
    }
    if (HWND window = HostWindowOf(host))
        if (GetUpdateRect(window, nullptr, FALSE)) host->UpdateHost();
    return true;
}

void DrawingObjects::RepaintHost() {
    if (!host) return;
    host->Invalidate(nullptr);
    host->UpdateHost();
}

void DrawingObjects::RemoveAt(int index) {
    if (index < 0 || index >= GetCount()) return;
    // Deselecting must come before the deletion, while the object's bounds can still be read for
    // the repaint.
    if (index == currentIndex) Select(-1);
    else InvalidateObject(GetAt(index));
    objects.RemoveAt(index);   // the array's callback deletes the object
    // Objects above the gap slide down one place: with index 3 selected, removing 1 makes it 2,
    // while current still points at the same object.
    if (currentIndex > index) --currentIndex;
    CountChanged();
}

void DrawingObjects::EditText() {
    // A selected text is edited in place; otherwise a new one is created and held by made until it
    // is appended, so cancelling or leaving it empty deletes it.
    DrawingText* edited = current && current->kind == kDrawingText ? static_cast<DrawingText*>(current) : nullptr;
    std::unique_ptr<DrawingText> made;
    if (!edited) {
        made.reset(new (std::nothrow) DrawingText());
        if (!made) return;
        made->color = textColor;
        // LOGFONT gives a character height as a negative number and a cell height as a positive
        // one; the magnitude is kept either way.
        made->textStyle.fontHeight = textFont.lfHeight < 0 ? -textFont.lfHeight : textFont.lfHeight;
        made->textStyle.style = static_cast<uint8_t>((textFont.lfWeight == 700 ? kTextBold : 0) |
                                                     (textFont.lfItalic ? kTextItalic : 0) |
                                                     (textFont.lfUnderline ? kTextUnderline : 0) |
                                                     (textFont.lfQuality == 6 ? kTextClearType : 0));
        made->textStyle.angle = static_cast<uint16_t>(UprightTextAngle(transform ? transform->rotation : 0));
        POINT at{100, 100};
        if (transform) {
            transform->PointToDrawing(&at);
            // A picture that does not fill the screen may lie beside that
            // point: the text then starts at the nearest place on the
            // picture, or the saved picture would not hold it.
            if (transform->referenceWidth > 0 && transform->referenceHeight > 0) {
                const LONG line = made->textStyle.fontHeight;
                // With a reference width of 80 and a line of 20 the limit is 60, so an x of 100
                // becomes 60. The inner max keeps the upper limit from dropping below the lower
                // one, which std::clamp does not allow.
                at.x = std::clamp<LONG>(at.x, 0, std::max<LONG>(0, transform->referenceWidth - line));
                at.y = std::clamp<LONG>(at.y, 0, std::max<LONG>(0, transform->referenceHeight - line));
            }
        }
        made->x = at.x;
        made->y = at.y;
        made->UpdateBounds();
    }
    DrawingText* text = edited ? edited : made.get();
    const bool confirmed = RunDrawTextDlg(host, text);
    const bool empty = !text->GetText() || !text->GetText()[0];
    if (confirmed) {
        text->UpdateBounds();
        modified = 1;
        if (made && !empty) {
            if (Append(made.release())) Select(GetCount() - 1);
        } else if (edited && empty) {
            // A text emptied in the dialog would be invisible and out of reach.
            RemoveAt(currentIndex);
        }
    }
    PumpMessages();
    tool = 0;
    RepaintHost();
}

void DrawingObjects::ChooseColor(bool fill) {
    // The picker writes straight into the selected object, or into the default colour when nothing
    // is selected. In that second case the drawing itself does not change, hence the return before
    // modified is set. A colour chosen for an object also becomes the default for the next shape.
    COLORREF* value = current ? (fill ? &current->fillColor : &current->color) : (fill ? &fillColor : &penColor);
    if (!ShowColorPicker(host, value, fill ? 4509 : 4510, FALSE)) return;
    if (!current) return;
    modified = 1;
    (fill ? fillColor : penColor) = *value;
    InvalidateObject(current);
}

void DrawingObjects::Properties() {
    if (!current) return;
    bool changed = false;
    if (current->kind == kDrawingLine) {
        changed = ShowColorPicker(host, &current->color, 4510, FALSE);
    } else if (current->kind == kDrawingRect || current->kind == kDrawingEllipse) {
        changed = ShowColorPicker(host, &current->fillColor, 4509, FALSE);
    } else if (current->kind == kDrawingText) {
        auto* text = static_cast<DrawingText*>(current);
        changed = RunDrawTextDlg(host, text);
        if (changed) {
            text->UpdateBounds();
            // RemoveAt deletes the object, so text must not be used after this.
            if (!text->GetText() || !text->GetText()[0]) RemoveAt(currentIndex);
        }
    }
    if (changed) modified = 1;
    PumpMessages();
    RepaintHost();
}

// ---- Selection and order ----------------------------------------------------------------------

int DrawingObjects::HitTest(POINT p, int* zone) {
    int found = 0;
    int index = -1;
    // The selected object's handles are tried before any body, so a handle can be gripped even
    // where another object lies over it. Fixed-size objects are left out because they cannot be
    // resized.
    if (current && transform && !current->IsFixedSize()) {
        RECT r = current->bounds;
        transform->RectToScreen(&r);
        found = HitTestHandles(p, r);
        if (found) index = currentIndex;
    }
    for (int i = GetCount() - 1; index < 0 && i >= 0; --i)
        if (GetAt(i)->HitTest(p, transform)) {
            found = kZoneBody;
            index = i;
        }
    if (zone) *zone = index < 0 ? 0 : found;
    return index;
}

int DrawingObjects::SelectAt(POINT p) {
    int zone = 0;
    Select(HitTest(p, &zone));
    return zone;
}

void DrawingObjects::Select(int index) {
    // Leaves at once when the index is unchanged, so a caller that has altered the list must reset
    // currentIndex first, as MoveObject does. The old object is invalidated before the switch and
    // the new one after it; an index out of range deselects.
    if (index == currentIndex) return;
    RefreshSelection(false);
    currentIndex = index >= 0 && index < GetCount() ? index : -1;
    current = currentIndex >= 0 ? GetAt(currentIndex) : nullptr;
    RefreshSelection(true);
}

void DrawingObjects::MoveObject(int from, int to) {
    const int count = GetCount();
    if (from < 0 || to < 0 || from >= count || to >= count || from == to) return;
    DynSlot* slots = objects.GetSlot(0);
    // Moves the raw slots, so no delete callback runs. From A B C D, moving 0 to 2 shifts B and C
    // down and puts A at 2: B C A D.
    const DynSlot moved = slots[from];
    if (from < to) std::memmove(slots + from, slots + from + 1, static_cast<size_t>(to - from) * sizeof(DynSlot));
    else std::memmove(slots + to + 1, slots + to, static_cast<size_t>(from - to) * sizeof(DynSlot));
    slots[to] = moved;
    // The selection follows the moved object to its new place.
    currentIndex = -1;
    current = nullptr;
    // Without the reset, a currentIndex that already equals the target would make Select return
    // early with current on another object.
    Select(to);
}

void DrawingObjects::BuildMenu(PopupMenu* menu) {
    if (!menu) return;
    MenuItemList* root = menu->GetRoot();
    if (current) {
        if (MenuItem* order = root->AddItemFromResource(kOrderMenu, MENU_SUBMENU, -1, 0)) {
            order->commandId = 0;
            if (MenuItemList* page = order->submenu)
                for (UINT id : {kToFront, kToBack, kForwardOne, kBackOne}) page->AddItemFromResource(id, 0, -1, 0);
        }
        root->AddItemFromResource(kProperties, 0, -1, 0);
    }
    root->AddItemFromResource(kClearAll, 0, -1, 0);
}

// ---- Invalidation -----------------------------------------------------------------------------

void DrawingObjects::InvalidateObject(DrawingObject* object) {
    if (!transform || !object || !host) return;
    RECT r = object->bounds;
    transform->RectToScreen(&r);
    // The margin is added after the change to screen units, so it does not shrink or grow with the
    // zoom: 12 pixels at a border of 2 for the selected object, 1 for others.
    const int grow = object == current ? 6 * GetSystemMetrics(SM_CXBORDER) : 1;
    InflateRect(&r, grow, grow);
    host->Invalidate(&r);
}

bool DrawingObjects::RefreshSelection(bool show) {
    // Callers pass false before a change and true after it. While tool is 0 both calls invalidate
    // the object and its handles, so the old and the new place are repainted; with a drawing tool
    // just the call with true acts, and without the handles.
    if (!current) return false;
    if (tool == 0) {
        InvalidateObject(current);
        if (transform && host) {
            RECT r = current->bounds;
            transform->RectToScreen(&r);
            InvalidateHandles(host, r);
        }
        return true;
    }
    if (!show) return false;
    InvalidateObject(current);
    return true;
}

// ---- The pointer gesture ----------------------------------------------------------------------

bool DrawingObjects::OpenPaintContext() {
    paintDC = nullptr;
    m_madeDC = false;
    HostWindow* window = host ? host->GetHost() : nullptr;
    HWND handle = window ? window->GetHandle() : nullptr;
    if (!handle) return false;
    m_windowDC = ::GetDC(handle);
    Canvas& canvas = window->GetCanvas();
    // The canvas's own memory DC is preferred and stays with the canvas. One obtained through
    // GetDC is marked in m_madeDC, so that ClosePaintContext gives back just that kind.
    paintDC = canvas.GetMemoryDC();
    if (!paintDC && m_windowDC) {
        const RECT r = host->GetRect();
        paintDC = canvas.GetDC(m_windowDC, &r);
        m_madeDC = paintDC != nullptr;
    }
    if (paintDC) SetBkMode(paintDC, TRANSPARENT);
    return paintDC != nullptr;
}

void DrawingObjects::ClosePaintContext() {
    HostWindow* window = host ? host->GetHost() : nullptr;
    if (paintDC) {
        if (m_madeDC && window) window->GetCanvas().ReleaseDC(FALSE);
        host->Invalidate(nullptr);
        paintDC = nullptr;
    }
    m_madeDC = false;
    // The window DC goes last, since the canvas may have built its DC on it. It can be set even
    // when OpenPaintContext failed, which is why OnPointer closes after a failure too.
    if (m_windowDC && window) ::ReleaseDC(window->GetHandle(), m_windowDC);
    m_windowDC = nullptr;
}

bool DrawingObjects::TrackPointer(POINT p) {
    if (!host) return false;
    OnPointer(WM_LBUTTONDOWN, p);
    host->UpdateHost();
    HWND window = HostWindowOf(host);
    if (!window) return true;
    SetCapture(window);
    MSG message;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            // The program is quitting: the loop that owns the quit sees it too.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (got < 0) break;
        bool end = false;
        if (message.message == WM_KEYDOWN) {
            end = message.wParam == VK_ESCAPE;   // other keys are dropped while the pen draws
        } else if (message.message == WM_MOUSEMOVE) {
            const POINT at{LOWORD(message.lParam), HIWORD(message.lParam)};
            if (!OnPointer(WM_MOUSEMOVE, at)) DispatchMessageW(&message);
        } else if (message.message == WM_LBUTTONUP) {
            OnPointer(WM_LBUTTONUP, POINT{LOWORD(message.lParam), HIWORD(message.lParam)});
            end = true;
        } else {
            DispatchMessageW(&message);
        }
        // Capture lost to another window means the button-up may not arrive here, so the loop must
        // not wait for it.
        if (end || GetCapture() != window) break;
    }
    ReleaseCapture();
    return true;
}

bool DrawingObjects::OnPointer(UINT message, POINT p) {
    if (!OpenPaintContext()) {
        ClosePaintContext();
        return false;
    }
    if (message == WM_LBUTTONDOWN) {
        savedTool = tool;
        int zone = 0;
        // Pressing a handle of the selected object resizes it even while a drawing tool is on:
        // tool is 0 for this gesture and savedTool brings it back on button-up.
        if (current && HitTest(p, &zone) == currentIndex && zone != 0 && zone != kZoneBody) {
            movingSelection = 1;
            tool = 0;
        } else if (tool == 2 || tool == 4 || tool == 5) {
            modified = 1;
            // lineWidth is in screen pixels: 4 at a zoom of 0.5 is stored as 8, which shows as 4
            // again.
            const int width = transform && transform->zoom > 0 ? RoundClamped(lineWidth / transform->zoom) : lineWidth;
            DrawingObject* made = nullptr;
            if (tool == 2) made = new (std::nothrow) DrawingLine(penColor, fillColor, width);
            else if (tool == 4) made = new (std::nothrow) DrawingRect(penColor, fillColor, width);
            else made = new (std::nothrow) DrawingEllipse(penColor, fillColor, width);
            if (made && Append(made)) Select(GetCount() - 1);
        }
    }
    // Runs before the tool is restored below, as it tells drawing from moving by tool and
    // movingSelection.
    const bool used = TrackCurrent(message, p);
    bool result = used || tool > 0;
    if (message == WM_LBUTTONUP) {
        if (savedTool != -1) {
            tool = savedTool;
            savedTool = -1;
        }
        dragZone = 0;
        movingSelection = 0;
        ReleaseCapture();
        if (host) host->Invalidate(nullptr);
        result = false;
    }
    ClosePaintContext();
    return result;
}

bool DrawingObjects::TrackCurrent(UINT message, POINT p) {
    const bool creating = movingSelection == 0 && tool != 0;
    if (!current && message != WM_LBUTTONDOWN) return false;
    // Points left of or above the window arrive as large unsigned values.
    if (p.x > 32000) p.x = 0;
    // A point 5 pixels above the window arrives as 65531 and is taken as 0, the top edge.
    if (p.y > 32000) p.y = 0;
    if (message == WM_LBUTTONDOWN) {
        RefreshSelection(false);
        m_pressPoint = p;
        m_lastPoint = p;
        if (transform) transform->ScaleToDrawing(&m_lastPoint);
        m_gestureZone = 0;
        if (!creating) {
            // Selects what lies under the pen, or nothing; the zone found is kept and becomes
            // dragZone at the first real move.
            m_gestureZone = SelectAt(p);
            return false;
        }
        if (!current) return false;
        if (current->OnPointer(paintDC, message, p, transform)) return false;
        POINT at = p;
        if (transform) transform->PointToDrawing(&at);
        current->x = at.x;
        current->y = at.y;
        current->UpdateBounds();
        m_gestureZone = kZoneRight | kZoneBottom;   // a new shape is drawn out by its bottom-right corner
        return false;
    }
    if (message == WM_MOUSEMOVE) {
        // Swallows one move at the very point of the press, so a plain tap does not mark the
        // drawing as modified. Setting x to -1 lets a later move through the same point count.
        if (m_pressPoint.x != -1 && p.x == m_pressPoint.x && p.y == m_pressPoint.y) {
            m_pressPoint.x = -1;
            return true;
        }
        if (creating && current->OnPointer(paintDC, message, p, transform)) return true;
        RefreshSelection(true);
        if (m_gestureZone != 0 && dragZone != m_gestureZone) {
            if (HWND window = HostWindowOf(host)) SetCapture(window);
            modified = 1;
            dragZone = m_gestureZone;
        }
        POINT at = p;
        if (transform) transform->ScaleToDrawing(&at);
        // Both points went through ScaleToDrawing, so their difference is the step since the last
        // move in drawing units; RotateDragDelta then adapts it to the view's rotation.
        POINT d{ClampedDifference(m_lastPoint.x, at.x), ClampedDifference(m_lastPoint.y, at.y)};
        const int rotation = transform ? transform->rotation : 0;
        RotateDragDelta(rotation, &d);
        m_lastPoint = at;
        if (dragZone == kZoneBody) {
            current->x = ClampedSum(current->x, d.x);
            current->y = ClampedSum(current->y, d.y);
            current->UpdateBounds();
        } else if (dragZone != 0) {
            POINT position{current->x, current->y};
            SIZE size{current->width, current->height};
            const int zone = ResizeByZone(rotation, dragZone, &position, d, &size);
            current->x = position.x;
            current->y = position.y;
            // ResizeByZone can return another zone than it was given. Both fields take it, or the
            // test above would set dragZone back to the old one at the next move.
            if (zone != dragZone) dragZone = m_gestureZone = zone;
            current->SetSize(size);
        }
        RefreshSelection(true);
        return true;
    }
    if (message == WM_LBUTTONUP) {
        dragZone = 0;
        return creating && current->OnPointer(paintDC, message, p, transform);
    }
    return false;
}
