/*
 * Builds dialogs from the nodes of a skin, splits them into bars and a body, and runs them
 * modally. Open attaches the dialog to its host, creates the node's children and makes the dialog
 * active; OnCreate then adds the bars and moves those children into a body panel, and
 * RunTransition brings the result on screen. DoModal wraps Open and the host's modal loop and
 * afterwards restores focus and the element that was active before. Once a body exists, layout and
 * messages go through it; a dialog without bars behaves like a plain element.
 */
#include "gui/Dialog.h"

#include <new>

#include "base/Allocator.h"
#include "base/MessagePump.h"
#include "gui/Canvas.h"
#include "gui/EditElement.h"
#include "gui/ElementFactory.h"
#include "gui/FocusManager.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "gui/Skin.h"
#include "gui/TransitionAnimation.h"
#include "platform/gdi.h"
#include "platform/rect.h"
#include "platform/shellui.h"
#include "platform/windows.h"

namespace {

constexpr int kBarEntries = 44;   // four 16-bit entry ids of a window node
constexpr UINT kButtonType = 2070;

// Only bits 8 to 11 are compared, so nodes that differ in other bits of the type still count as
// elements.
bool IsElementNode(const LayoutNode* node) { return (node->type & 0xF00) == LAYOUT_ELEMENT; }

Element* Topmost(Element* element) {
    while (element && element->GetParent()) element = element->GetParent();
    return element;
}

}  // namespace

Dialog::Dialog(const RECT* rect, UINT commandId, LayoutNode* node) : Element(rect, commandId, node) {}

// Without a node the style keeps its default, and neither Open nor OnCreate builds any children.
Dialog::Dialog(const char* layoutName) : Element(nullptr, 0, nullptr) {
    Skin* skin = Framework().GetCurrentSkin();
    if (layoutName && skin && skin->GetRootNode()) SetNode(skin->FindChildNode(layoutName, kType, nullptr, kType));
    if (m_node) m_style = m_node->style;
}

Dialog* Dialog::CreateFromSkin(const char* layoutName) { return new (std::nothrow) Dialog(layoutName); }

Dialog::~Dialog() = default;

void Dialog::OnCreate(Element* parent) {
    Element::OnCreate(parent);
    // A dialog opened again keeps the bars and body of its first opening.
    if (m_built || !m_node) return;
    // Set before the checks that follow, so a dialog that ends up without bars is not tried again
    // at its next opening.
    m_built = true;
    Skin* skin = Framework().GetCurrentSkin();
    if (!skin) return;
    // Taken before the bars are created: the loop at the end moves just this many children, from
    // the front, and leaves the bars with the dialog.
    const int contentCount = GetChildCount();
    bool anyBar = false;
    for (int i = 0; i < 4; ++i) {
        const SHORT id = m_node->GetShort(kBarEntries + 2 * i);
        if (!id) continue;
        const char* name = skin->GetEntry(id).GetText();
        // Bars are looked up by name from the skin's root, not below this dialog, so several
        // dialogs can name the same bar.
        LayoutNode* barNode = name ? skin->FindChildNode(name, LAYOUT_PANEL, skin->GetRootNode(), LAYOUT_PANEL) : nullptr;
        if (!barNode) continue;
        Element* bar = CreateChild(this, barNode);
        if (!bar) continue;
        m_bars[i] = bar;
        anyBar = true;
        if (i == DIALOG_TOP_BAR && (m_node->style & DIALOG_HIDE_CLOSE))
            if (Element* close = bar->FindByName("Close", kButtonType, 1)) close->Show(0);
    }
    ElementFactory* factory = skin->GetFactory();
    if (!anyBar || !factory) return;
    Element* body = factory->CreateElement(LAYOUT_PANEL, 0, m_node);
    if (!body) return;
    // The reduced style is also what the body starts with, so this has to come before the
    // ModifyStyle call.
    m_style &= 0xFFFFF;
    // The body fills what the bars leave; its rectangle is set by the dialog's
    // layout, not computed again from the dialog's node.
    body->ModifyStyle(0, m_style | ELEMENT_EXPLICIT_RECT, 0);
    *body->GetRectPointer() = m_rect;   // the factory gave it the dialog's node
    body->SetCommandId(m_commandId);
    m_bars[DIALOG_BODY] = body;
    AddChild(body, 1);
    // The layout's own children move, in order, into the body.
    for (int i = 0; i < contentCount; ++i) {
        // Each removal brings the next child to slot 0. The slot is nulled first, so RemoveAt
        // finds no child there and this one can pass to the body.
        Element* child = GetChild(0);
        *reinterpret_cast<Element**>(m_children->GetSlot(0)) = nullptr;
        m_children->RemoveAt(0);
        // The dialog must not go on pointing its focus at a child that now belongs to the body.
        if (m_focusedChild == child) m_focusedChild = nullptr;
        body->AddChild(child, child->IsVisible());
    }
    // The dialog is hidden until it is shown, so the focus is given directly.
    if (m_focusedChild) m_focusedChild->ModifyStyle(ELEMENT_FOCUSED, 0, 0);
    m_focusedChild = body;
    body->ModifyStyle(0, ELEMENT_FOCUSED, 0);
    RECT client = m_host ? m_host->GetFocusManager().ClientRect() : m_rect;
    Layout(&client, 0);
}

// The bars take their share one after the other from the same rectangle and the body gets the
// rest. In a dialog 320 high with two bars of 26, the body runs from 26 to 294.
void Dialog::Layout(const RECT* parentRect, DWORD flags) {
    Element* body = m_bars[DIALOG_BODY];
    if (!body) {
        Element::Layout(parentRect, flags);
        return;
    }
    // An explicit rectangle is used as it stands. Otherwise the skin computes it, and if that
    // fails, everything keeps its earlier place.
    if (!(m_style & ELEMENT_EXPLICIT_RECT)) {
        Skin* skin = Framework().GetCurrentSkin();
        RECT computed;
        if (!m_node || !skin || !skin->ComputeRect(m_node, &computed, parentRect, Framework().GetOrientation())) return;
        m_rect = computed;
    }
    RECT r = m_rect;
    if (Element* top = m_bars[DIALOG_TOP_BAR]) {
        top->Layout(&r, flags);
        r.top += top->GetRect().bottom - top->GetRect().top;
    }
    if (Element* bottom = m_bars[DIALOG_BOTTOM_BAR]) {
        bottom->Layout(&r, flags);
        r.bottom -= bottom->GetRect().bottom - bottom->GetRect().top;
        // With bit 0 set and the input panel up, the body ends at the edge of the visible desktop,
        // whatever the bottom bar left.
        if (flags & 1) {
            SIPINFO sip{};
            sip.cbSize = sizeof sip;
            if (SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0) && (sip.fdwFlags & SIPF_ON)) r.bottom = sip.rcVisibleDesktop.bottom;
        }
    }
    *body->GetRectPointer() = r;
    body->Layout(&r, flags);
}

// On success the bitmap stays allocated in target; on failure after the allocation it is freed
// here.
BOOL Dialog::RenderToBitmap(BitmapDescriptor* target, const RECT* rect, int alpha) {
    if (!target || !rect) return 0;
    const int width = rect->right - rect->left, height = rect->bottom - rect->top;
    if (width <= 0 || height <= 0) return 0;
    if (!AllocBitmap(target, width, height, 16, nullptr, 0, 1)) return 0;
    Canvas* canvas = Canvas::CanvasOnBitmap(target, nullptr);
    HDC dc = canvas ? canvas->GetWindowDC(nullptr, nullptr) : nullptr;
    if (!dc) {
        // Nothing was drawn: a blank bitmap must not pass for the background.
        delete canvas;
        GetCurrentAllocator()->FreeBitmap(target);
        return 0;
    }
    SetBkMode(dc, TRANSPARENT);
    const RECT clip{0, 0, width, height};
    DrawBackground(canvas, &clip);
    DrawContent(canvas, &clip);
    // Comes last so that it lies over the finished picture: black with the given alpha, 128 giving
    // 0x80000000.
    canvas->FillRect(nullptr, static_cast<DWORD>(alpha & 0xFF) << 24);
    canvas->ReleaseDC(0);
    delete canvas;
    return 1;
}

LRESULT Dialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (Element* body = m_bars[DIALOG_BODY]) return body->OnMessage(message, wParam, lParam);
    return Element::OnMessage(message, wParam, lParam);
}

BOOL Dialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    if (id == IDOK || id == IDCANCEL) {
        EndDialog(id);
        return 1;
    }
    return Element::OnCommand(wParam, lParam);
}

// Dialog::OnCommand is called by its qualified name, so an override of OnCommand can call this
// method without being entered again.
BOOL Dialog::OnCommandWithSip(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    if (id == 0) return Dialog::OnCommand(wParam, lParam);
    if (id == IDOK || id == IDCANCEL) {
        ToggleSip(nullptr, 0);
        EndDialog(id);
        return 1;
    }
    if (id == COMMAND_TOGGLE_SIP) {
        ToggleSip(nullptr, 1);
        return 1;
    }
    return Dialog::OnCommand(wParam, lParam);
}

BOOL Dialog::Open(HostWindow* host, BindingEntry* table, BOOL update) {
    Element* parent = host ? host->GetActiveElement() : nullptr;
    // If this dialog is already the active element, it keeps its parent. Taking the active one
    // would make it its own parent, and Topmost would never end.
    SetHostAndParent(host, parent == this ? m_parent : parent);
    UpdateScreenMetrics();
    if (!m_parent && host) m_rect = host->GetFocusManager().ClientRect();
    if (host) host->SetFlags(host->GetFlags() | HOST_NO_PRESENT);
    // The visible style is set only while the children are created. It is cleared again before
    // activation, so that RunTransition is what shows the dialog.
    m_style |= ELEMENT_VISIBLE;
    BindingEntry* saved = Framework().GetBindingTable();
    // Children are created at the first opening only; a dialog opened again still has them.
    if (m_node && !m_built && GetChildCount() == 0)
        for (LayoutNode* child = m_node->firstChild; child; child = child->nextSibling) {
            if (!IsElementNode(child)) continue;
            // Set before each child, so that every one starts with the caller's table whatever the
            // one before left in place.
            Framework().SetBindingTable(table);
            CreateChild(this, child);
        }
    if (host) host->SetFlags(host->GetFlags() & ~(HOST_PAINT_SUSPENDED | HOST_NO_PRESENT));
    m_style &= ~ELEMENT_VISIBLE;
    if (host) host->GetFocusManager().SetActiveElement(this, 1, 0);
    Framework().SetBindingTable(table);
    OnCreate(m_parent);
    // The earlier table comes back, so a dialog opened from another one does not disturb its
    // bindings.
    Framework().SetBindingTable(saved);
    RunTransition(this, 1, nullptr);
    if (update) UpdateHost();
    return 1;
}

// The result is the code the modal loop ended with; 0 stands both for a missing host and for
// HOST_MODAL_END.
UINT Dialog::DoModal(Element* parent, BindingEntry* table, BOOL update) {
    Element* top = Topmost(parent);
    HostWindow* host = top ? top->GetHost() : m_host;
    if (!host) return 0;
    // Focus and active element are noted before Open, which changes both.
    Element* focused = parent ? parent->GetFocusedChild() : nullptr;
    if (IsRectEmpty(&m_rect)) m_rect = host->GetFocusManager().ClientRect();
    Element* previous = host->GetActiveElement();
    Open(host, table, 1);
    UINT code = host->RunModalLoop();
    if (code == HOST_MODAL_END) code = 0;
    // Input queued while the dialog ran was meant for it, not for what lies below.
    DiscardMessages(512, 525);
    DiscardMessages(256, 264);
    // The caller may destroy the dialog once this returns, so no timer of its elements may be left
    // running.
    host->GetFocusManager().KillElementTimers(this);
    if (focused) focused->SetFocus();
    if (previous && previous != this) {
        host->GetFocusManager().SetActiveElement(previous, 1, 0);
        RunTransition(previous, 1, nullptr);
    }
    if (update) UpdateHost();
    return code;
}

// A transition passed in wins over the "show" or "hide" node of the element's layout; with
// neither, visibility is switched at once.
void Dialog::RunTransition(Element* element, BOOL show, LayoutNode* transition) {
    if (!element) return;
    LayoutNode* node = element->GetLayoutNode();
    if (!transition && node)
        transition = FindChildLayoutNode(node, show ? "show" : "hide", LAYOUT_TRANSITION, 0, 4095);
    if (!transition) {
        element->Show(show);
        return;
    }
    // The effect plays between what the area shows now and the element's new
    // state; the element's visibility stays as it is.
    TransitionAnimation animation(element, static_cast<WORD>(transition->content),
                                  static_cast<WORD>(transition->textEntry));
    animation.Play();
}
