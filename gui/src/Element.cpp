/*
 * Implements a tree of elements inside a host window: building it from layout nodes, placing,
 * drawing, hit testing, focus and teardown. AttachToHost starts a tree and CreateChild recurses
 * through the nodes, while the binding table in force supplies command and string ids. A parent
 * owns its children through its array; m_parent and m_host are plain back pointers. Rectangles are
 * in window coordinates, so scrolling means laying the children out again against a shifted
 * rectangle. Children are drawn in list order and hit-tested in reverse, so the one on top is
 * found first.
 */
#include "gui/Element.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "base/ResourceStrings.h"
#include "gui/BindingEntry.h"
#include "gui/BitmapView.h"
#include "gui/Canvas.h"
#include "gui/ElementFactory.h"
#include "gui/ElementScroller.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "gui/Skin.h"
#include "gui/TextElement.h"
#include "platform/display.h"
#include "platform/rect.h"
#include "platform/windows.h"

namespace {

constexpr UINT kButtonType = 2070;
constexpr UINT kLabelType = 2073;

HWND HostHandle(const HostWindow* host) { return host ? host->GetHandle() : nullptr; }

// Nodes also have children that only describe them. The mask keeps the group bits: a label's 2073
// (0x819) gives 0x800 and becomes an element, a type such as 11 gives 0 and is passed over.
bool IsElementNode(const LayoutNode* node) { return (node->type & 0xF00) == LAYOUT_ELEMENT; }

// Puts a binding table in force for as long as it lives, then the one before.
class TableInForce {
public:
    explicit TableInForce(BindingEntry* table) : m_saved(Framework().GetBindingTable()) {
        Framework().SetBindingTable(table);
    }
    ~TableInForce() { Framework().SetBindingTable(m_saved); }
    // A copy would put the saved table back a second time, at the wrong moment.
    TableInForce(const TableInForce&) = delete;
    TableInForce& operator=(const TableInForce&) = delete;

private:
    BindingEntry* m_saved;
};

}  // namespace

// Handed to the child array in AddChild. It receives the address of a slot, not the element
// itself, hence the extra dereference.
void DeleteChildElement(void* slot, int) {
    Element* child = *static_cast<Element**>(slot);
    delete child;
}

// Without a node the element starts visible but lets pointer hits fall through to what lies behind
// it; with a node, the node's own bits decide.
Element::Element(const RECT* rect, UINT commandId, LayoutNode* node)
    : m_style(node ? node->style : ELEMENT_VISIBLE | ELEMENT_POINTER_TRANSPARENT), m_node(node), m_commandId(commandId) {
    if (rect) m_rect = *rect;
}

// Withdraws the pointers that the host and the parent's focus hold on this element before its
// memory goes. The parent's child array is not touched, so an element that sits in one must be
// taken out through its parent and not deleted directly. The children go last, because their
// destructors still read m_focusedChild of this element.
Element::~Element() {
    // The touch scroller of overflowing children is owned here.
    delete m_scroller;
    m_scroller = nullptr;
    if (m_host) {
        if (m_animationId) m_host->RemoveAnimation(m_animationId);
        FocusManager& focus = m_host->GetFocusManager();
        focus.KillElementTimers(this);
        if (focus.GetBackgroundElement() == this) focus.DropBackground(1);
        // A host never keeps a deleted element as its active one.
        if (focus.GetActiveElement() == this) focus.ForgetActiveElement();
    }
    if (m_backgroundSnapshot) {
        if (m_backgroundSnapshot->pixels || m_backgroundSnapshot->header) m_backgroundSnapshot->Free();
        delete m_backgroundSnapshot;
        m_backgroundSnapshot = nullptr;
    }
    if (m_parent && m_parent->m_focusedChild == this) m_parent->m_focusedChild = nullptr;
    DeleteChildren();
}

BOOL Element::RenderToBitmap(BitmapDescriptor*, const RECT*, int) { return 0; }

void Element::OnCreate(Element*) {}

Element* Element::GetChild(int index) const {
    if (!m_children || index < 0 || index >= m_children->GetCount()) return nullptr;
    return reinterpret_cast<Element*>(*m_children->GetSlot(index));
}

int Element::IndexOfChild(const Element* child) const {
    for (int i = 0; i < GetChildCount(); ++i)
        if (GetChild(i) == child) return i;
    return -1;
}

// ---- Tree building ---------------------------------------------------------------

Element* Element::CreateChild(Element* parent, LayoutNode* node) {
    // Builds the element for node, adds it to parent, then builds its subtree depth first.
    // OnCreate runs only once the children exist, so it can look them up. Null comes back if there
    // is no skin, no factory or no element for the type.
    if (!parent || !node) return nullptr;
    BindingEntry* table = Framework().GetBindingTable();
    UINT commandId = 0, stringId = 0;
    // A row without a nested table passes the current one down, so the descendants are looked up
    // in the same table as this node.
    BindingEntry* nested = table;
    if (table) {
        if (BindingEntry* row = FindBindingEntry(node, table)) {
            commandId = row->commandId;
            stringId = row->stringId;
            if (row->nested) nested = row->nested;
        }
    }
    Skin* skin = Framework().GetCurrentSkin();
    ElementFactory* factory = skin ? skin->GetFactory() : nullptr;
    if (!factory) return nullptr;
    const UINT type = node->type & 0xFFF;
    Element* element = factory->CreateElement(type, stringId, node);
    if (!element) return nullptr;

    // Starts hidden so that becoming visible is a real change, which ModifyStyle answers with
    // NOTIFY_SHOWN. Were the bit left set, Show would return early.
    element->m_style &= ~ELEMENT_VISIBLE;
    element->m_host = m_host;
    RECT computed;
    if (skin->ComputeRect(node, &computed, &parent->m_rect, Framework().GetOrientation())) element->m_rect = computed;
    element->m_commandId = commandId;
    element->m_node = node;
    DWORD set = node->style & ELEMENT_NODE_STYLE_MASK;
    // A panel without content draws no background, so InvalidateTree can skip it and repaint its
    // children alone.
    if (type == LAYOUT_PANEL && node->content == 0) set |= ELEMENT_TRANSPARENT_CONTAINER;
    element->ModifyStyle(0, set, 0);
    parent->AddChild(element, node->style & ELEMENT_VISIBLE);

    {
        TableInForce inForce(nested);
        for (LayoutNode* child = node->firstChild; child; child = child->nextSibling) {
            if (!IsElementNode(child)) continue;
            // Set again for each child, because building the one before may have left another
            // table in force; AttachToHost, for one, ends with none.
            Framework().SetBindingTable(nested);
            // Decides whose CreateChild builds the next level: that of the new element, or that of
            // the object already at work.
            if (element->m_style & ELEMENT_CREATES_CHILDREN)
                element->CreateChild(element, child);
            else
                CreateChild(element, child);
        }
        Framework().SetBindingTable(nested);
        element->OnCreate(parent);
    }

    // The bound string becomes the text of the button's first label, and the search ends there
    // even if that child is not a TextElement. Coming after OnCreate, it replaces a text set
    // there.
    if (type == kButtonType && stringId) {
        for (int i = 0; i < element->GetChildCount(); ++i) {
            Element* child = element->GetChild(i);
            if (!child->m_node || (child->m_node->type & 0xFFF) != kLabelType) continue;
            if (TextElement* label = dynamic_cast<TextElement*>(child)) {
                WCHAR text[128];
                LoadResString(stringId, text, 128, nullptr);
                label->SetText(text);
            }
            break;
        }
    }
    return element;
}

// Makes this element the root of a tree on host. Painting is suspended while the tree grows, so
// Invalidate returns early for half-built elements. parent is recorded and lends its rectangle,
// but this element is not put into the parent's child list here.
BOOL Element::AttachToHost(HostWindow* host, Element* parent, LayoutNode* node, BindingEntry* table, BOOL activate) {
    UpdateScreenMetrics();
    if (parent)
        m_rect = parent->m_rect;
    else if (host && host->GetHandle())
        ::GetClientRect(host->GetHandle(), &m_rect);
    m_host = host;
    m_node = node;
    m_parent = parent;
    if (host) host->SetFlags(host->GetFlags() | HOST_PAINT_SUSPENDED);
    {
        TableInForce inForce(table);
        if (node)
            for (LayoutNode* child = node->firstChild; child; child = child->nextSibling) {
                if (!IsElementNode(child)) continue;
                Framework().SetBindingTable(table);
                CreateChild(this, child);
            }
        // OnCreate must see the caller's table too, and the last child may have changed it.
        Framework().SetBindingTable(table);
        OnCreate(parent);
    }
    if (host) {
        // Painting resumes before activation, as an Invalidate made during it would otherwise be
        // dropped.
        host->SetFlags(host->GetFlags() & ~HOST_PAINT_SUSPENDED);
        host->GetFocusManager().SetActiveElement(this, activate, 1);
    }
    // The guard has just restored the table that was in force before; this leaves none, whatever
    // the caller had set.
    Framework().SetBindingTable(nullptr);
    return 1;
}

// A null name uses the node the element already holds. An unknown name, or no skin, gives 0 and
// changes nothing.
BOOL Element::AttachToHostByName(HostWindow* host, Element* parent, const char* name, BindingEntry* table,
                                 BOOL activate) {
    LayoutNode* node = m_node;
    if (name) {
        Skin* skin = Framework().GetCurrentSkin();
        node = skin ? FindSkinLayout(skin, name) : nullptr;
    }
    if (!node) return 0;
    return AttachToHost(host, parent, node, table, activate);
}

Element* Element::AddChild(Element* child, BOOL show) {
    if (!child) return nullptr;
    if (!m_children) {
        m_children = new (std::nothrow) DynArray(DeleteChildElement);
        if (!m_children) return nullptr;
    }
    // Both links are set before Show, because the repaint it asks for needs the host and walks up
    // the parents. The child is not in the list yet at that moment, so IndexOfChild does not find
    // it.
    child->m_parent = this;
    child->m_host = m_host;
    child->Show(show);
    if (!m_children->AddValue(&child)) return nullptr;
    return child;
}

BOOL Element::RemoveChild(Element* child) {
    const int index = IndexOfChild(child);
    if (index < 0) return 0;
    // Cleared first, since removing the slot can delete the child.
    if (m_focusedChild == child) m_focusedChild = nullptr;
    return m_children->RemoveAt(index);
}

// Puts replacement into the slot of old, with its node, rectangle, command, children and focus,
// and deletes old. replacement should come without children, because its child array is
// overwritten.
Element* Element::ReplaceChild(Element* old, Element* replacement) {
    const int index = IndexOfChild(old);
    if (index < 0 || !replacement) return nullptr;
    // The upper 12 bits come from old and the lower 20 from replacement: 0x12345678 and 0x9ABCDEF0
    // give 0x123CDEF0.
    replacement->m_style = (old->m_style & ~0xFFFFFu) | (replacement->m_style & 0xFFFFF);
    replacement->m_node = old->m_node;
    replacement->m_rect = old->m_rect;
    replacement->m_commandId = old->m_commandId;
    replacement->m_host = old->m_host;
    replacement->m_parent = this;
    replacement->m_children = old->m_children;
    replacement->m_focusedChild = old->m_focusedChild;
    // The array has changed hands. If old still held it, deleting old would also delete the
    // children that now belong to replacement.
    old->m_children = nullptr;
    old->m_focusedChild = nullptr;
    for (int i = 0; i < replacement->GetChildCount(); ++i) replacement->GetChild(i)->m_parent = replacement;
    *m_children->GetSlot(index) = reinterpret_cast<DynSlot>(replacement);
    if (m_focusedChild == old) m_focusedChild = replacement;
    old->m_parent = nullptr;
    delete old;
    // Last, as in CreateChild, so that node, children and parent are in place.
    replacement->OnCreate(this);
    return replacement;
}

void Element::DeleteChildren() {
    m_focusedChild = nullptr;
    DynArray* children = m_children;
    // Cleared before the delete, so that code run by the children's destructors finds an element
    // without children and not a half-freed array.
    m_children = nullptr;
    delete children;
}

// ---- Searching -------------------------------------------------------------------

Element* Element::FindById(UINT id) {
    // The element itself comes first, then its children from last to first, so among siblings with
    // the same id the one added last is found.
    if (m_commandId == id) return this;
    for (int i = GetChildCount() - 1; i >= 0; --i)
        if (Element* found = GetChild(i)->FindById(id)) return found;
    return nullptr;
}

// Names are compared without regard to case, and a null name matches only a node that has none.
// Without recursive only this element is tested, not its children. Unlike FindById it goes from
// first to last.
Element* Element::FindByName(const char* name, UINT type, BOOL recursive) {
    if (m_node && (m_node->type & 0xFFF) == type) {
        if (name ? (m_node->name && strcasecmp(m_node->name, name) == 0) : !m_node->name) return this;
    }
    if (!recursive) return nullptr;
    for (int i = 0; i < GetChildCount(); ++i)
        if (Element* found = GetChild(i)->FindByName(name, type, 1)) return found;
    return nullptr;
}

LayoutNode* Element::FindTemplateNode(const char* name) const {
    return FindChildLayoutNode(m_node, name, LAYOUT_ROW_TEMPLATE, 0, 4095);
}

ElementScroller* Element::FindScroller() const {
    for (const Element* e = this; e; e = e->m_parent)
        if (e->m_scroller) return e->m_scroller;
    return nullptr;
}

// ---- State -----------------------------------------------------------------------

void Element::Show(BOOL show) {
    const bool visible = IsVisible() != 0;
    if (visible == (show != 0)) return;
    if (show)
        ModifyStyle(0, ELEMENT_VISIBLE, 1);
    else
        ModifyStyle(ELEMENT_VISIBLE, 0, 1);
}

// clear is applied after set, so a bit in both masks ends up cleared. A scrolling element has to
// receive the pointer itself, so asking for a scroll style also drops the pointer-transparent bit.
void Element::ModifyStyle(DWORD clear, DWORD set, BOOL redraw) {
    if (set & (ELEMENT_SCROLL_X | ELEMENT_SCROLL_Y)) clear |= ELEMENT_POINTER_TRANSPARENT;
    const DWORD old = m_style;
    DWORD style = (old | set) & ~clear;
    if (style == old) return;
    if ((clear & ELEMENT_VISIBLE) && (old & ELEMENT_VISIBLE)) {
        // The notification and the repaint come while the old style is still stored. Both skip
        // hidden elements, so once the bit was cleared neither would do anything. Changes a
        // handler makes to m_style of this element are overwritten below, because style was worked
        // out before.
        NotifyTree(NOTIFY_HIDDEN, 0, 1);
        if (m_parent && m_parent->m_focusedChild == this) {
            m_parent->m_focusedChild = nullptr;
            // The focus goes without NOTIFY_LOST_FOCUS; the subtree has just been told
            // NOTIFY_HIDDEN instead.
            style &= ~ELEMENT_FOCUSED;
        }
        if (redraw) Invalidate(nullptr);
        m_style = style;
        return;
    }
    // For showing the order is reversed: the visible bit must be stored first, or NotifyTree and
    // Invalidate would skip the element.
    m_style = style;
    if ((set & ELEMENT_VISIBLE) && !(old & ELEMENT_VISIBLE)) {
        NotifyTree(NOTIFY_SHOWN, 0, 1);
        if (redraw) Invalidate(nullptr);
    }
}

// Gives the rectangle this element is placed in, not one for its children: the parent's, the
// host's client area for a root, or its own when it has neither.
void Element::ChildLayoutRect(RECT* out) const {
    if (m_parent)
        *out = m_parent->m_rect;
    else if (m_host)
        *out = m_host->GetFocusManager().ClientRect();
    else
        *out = m_rect;
}

// A given rectangle pins the element, and Layout then keeps m_rect instead of computing it. Null
// removes the pin and lets the node decide again; without a node, null does nothing.
void Element::SetRect(const RECT* rect) {
    if (rect) {
        m_style |= ELEMENT_EXPLICIT_RECT;
        m_rect = *rect;
        Layout(rect, 0);
    } else {
        if (!m_node) return;
        m_style &= ~ELEMENT_EXPLICIT_RECT;
        RECT parent;
        ChildLayoutRect(&parent);
        Layout(&parent, 0);
    }
    if (IsVisible()) Invalidate(nullptr);
}

// Places the element, then adds or drops its scroller, then lays out the children against the
// scrolled view. Without a node, or when no rectangle can be computed, it stops before the
// children.
void Element::Layout(const RECT* parentRect, DWORD flags) {
    if (!m_node) return;
    if (!(m_style & ELEMENT_EXPLICIT_RECT)) {
        Skin* skin = Framework().GetCurrentSkin();
        RECT computed;
        if (!skin || !skin->ComputeRect(m_node, &computed, parentRect, Framework().GetOrientation())) return;
        m_rect = computed;
    }
    // Scrolling of overflowing children: a scroller while they overflow.
    if (m_style & (ELEMENT_SCROLL_X | ELEMENT_SCROLL_Y)) {
        RECT content;
        GetChildrenBounds(&content);
        // The children already stand shifted by the scroll position, so it is added back to get
        // the full extent. Children ending at 250 with position 100 reach 350 and still overflow a
        // bottom of 300; without the addition the scroller would be deleted in the middle of
        // scrolling.
        if (m_scroller) {
            const POINT position = m_scroller->GetPosition();
            OffsetRect(&content, position.x, position.y);
        }
        DWORD axes = 0;
        if (content.right > m_rect.right && (m_style & ELEMENT_SCROLL_X)) axes |= ELEMENT_SCROLL_X;
        if (content.bottom > m_rect.bottom && (m_style & ELEMENT_SCROLL_Y)) axes |= ELEMENT_SCROLL_Y;
        if (axes) {
            if (!m_scroller) m_scroller = new (std::nothrow) ElementScroller(this);
            if (m_scroller) m_scroller->SetGeometry(SIZE{content.right, content.bottom}, &m_rect, axes, -1, -1);
        } else {
            // The position goes with the scroller, so GetViewRect is m_rect again and the children
            // return to their unscrolled places below.
            delete m_scroller;
            m_scroller = nullptr;
        }
    }
    // Elements are cut at the screen edge unless the parent scrolls along that axis, where
    // children must be able to reach beyond it. A screen size of 0 leaves them uncut.
    const DWORD parentStyle = m_parent ? m_parent->m_style : 0;
    if (!(parentStyle & ELEMENT_SCROLL_X) && m_rect.right > Framework().GetScreenWidth() &&
        Framework().GetScreenWidth() > 0)
        m_rect.right = Framework().GetScreenWidth();
    if (!(parentStyle & ELEMENT_SCROLL_Y) && m_rect.bottom > Framework().GetScreenHeight() &&
        Framework().GetScreenHeight() > 0)
        m_rect.bottom = Framework().GetScreenHeight();
    if (!IsRectEmpty(&m_rect)) {
        RECT view;
        GetViewRect(&view);
        for (int i = 0; i < GetChildCount(); ++i) GetChild(i)->Layout(&view, flags);
    } else if (!KillFocus()) {
        for (int i = 0; i < GetChildCount(); ++i) GetChild(i)->KillFocus();
    }
}

// A given rectangle is cut to m_rect, and nothing is repainted if they do not meet. Null means the
// whole element. Requests are dropped while the host's painting is suspended or the element is not
// on screen.
void Element::Invalidate(const RECT* rect) {
    if (!m_host || !IsVisible() || (m_host->GetFlags() & HOST_PAINT_SUSPENDED) || !IsOnScreen()) return;
    HWND window = m_host->GetHandle();
    if (!window) return;
    if (rect) {
        RECT part;
        if (IntersectRect(&part, rect, &m_rect)) InvalidateRect(window, &part, FALSE);
        return;
    }
    FocusManager& focus = m_host->GetFocusManager();
    // While the background element has no snapshot pixels to draw from, the whole window is
    // repainted, not this element alone.
    if (focus.GetBackgroundElement() && !focus.GetBackgroundSnapshot()->pixels) {
        InvalidateRect(window, nullptr, TRUE);
        return;
    }
    InvalidateTree();
}

void Element::InvalidateTree() {
    if (!IsVisible() || !m_host) return;
    // The container draws nothing of its own, so the gaps between its children need no repaint.
    if (m_style & ELEMENT_TRANSPARENT_CONTAINER) {
        for (int i = 0; i < GetChildCount(); ++i) GetChild(i)->InvalidateTree();
        return;
    }
    if (HWND window = m_host->GetHandle()) InvalidateRect(window, &m_rect, FALSE);
}

// True when a chain of visible elements leads from here up to the active element of the current
// host window. A tree outside the active one therefore causes no repaints.
BOOL Element::IsOnScreen() const {
    HostWindow* current = Framework().GetCurrentHostWindow();
    Element* active = current ? current->GetActiveElement() : nullptr;
    if (!active) return 0;
    for (const Element* e = this; e; e = e->m_parent) {
        if (!e->IsVisible()) return 0;
        if (e == active) return 1;
    }
    return 0;
}

// Paints what is already invalid now instead of waiting for the message loop, unless painting is
// suspended.
BOOL Element::UpdateHost() const {
    HWND window = HostHandle(m_host);
    if (!window || (m_host->GetFlags() & HOST_PAINT_SUSPENDED)) return 0;
    return UpdateWindow(window);
}

// ---- Drawing ---------------------------------------------------------------------

void Element::DrawBackground(Canvas* canvas, const RECT*) {
    if (!m_node || !m_node->content) return;
    if (Skin* skin = Framework().GetCurrentSkin()) skin->DrawResource(canvas, m_node->content, &m_rect, -1);
}

void Element::DrawContent(Canvas* canvas, const RECT* clip) {
    if (!m_paintSuspended) DrawChildren(canvas, clip);
}

// Later siblings are drawn over earlier ones. The canvas clip is narrowed at most once, at the
// first child that sticks out of clip, and is put back after the last.
void Element::DrawChildren(Canvas* canvas, const RECT* clip) {
    if (!canvas) return;
    bool clipChanged = false;
    RECT previousClip{0, 0, 0, 0};
    for (int i = 0; i < GetChildCount(); ++i) {
        Element* child = GetChild(i);
        // Saved before the child is drawn, so the snapshot holds what lies beneath it. This comes
        // ahead of the visibility test because a hidden child with an animation needs its
        // background too.
        if ((child->m_style & ELEMENT_SAVE_BACKGROUND) && (child->IsVisible() || child->m_animationId))
            child->SaveBackground(canvas);
        if (!child->IsVisible() || IsRectEmpty(&child->m_rect)) continue;
        RECT part = child->m_rect;
        if (clip && !IntersectRect(&part, &child->m_rect, clip)) continue;
        if ((child->m_style & ELEMENT_OWNER_DRAWN) && child->m_host && child->m_host->GetHandle()) {
            DRAWITEMSTRUCT item{};
            item.itemID = child->m_commandId;
            item.hDC = canvas->GetMemoryDC();
            item.rcItem = child->m_rect;
            item.itemData = reinterpret_cast<ULONG_PTR>(canvas);
            // The host receives the child in wParam and the canvas in itemData. An answer of 1
            // means it has drawn the item; with another answer the child draws itself as usual.
            if (SendMessageW(child->m_host->GetHandle(), WM_DRAWITEM, reinterpret_cast<WPARAM>(child),
                             reinterpret_cast<LPARAM>(&item)) == 1)
                continue;
        }
        if (!EqualRect(&part, &child->m_rect) && !clipChanged && clip) {
            canvas->SetClip(clip, &previousClip);
            clipChanged = true;
        }
        child->DrawBackground(canvas, &part);
        child->DrawContent(canvas, &part);
    }
    if (clipChanged) canvas->SetClip(&previousClip, nullptr);
}

void Element::SaveBackground(Canvas* canvas) {
    if (!canvas) return;
    if (!m_backgroundSnapshot) {
        m_backgroundSnapshot = new (std::nothrow) BitmapDescriptor;
        if (!m_backgroundSnapshot) return;
        m_backgroundSnapshot->Init(nullptr, nullptr, nullptr);
    }
    // Set by MoveSavedBackground. With m_rect from 0 to 100 and rows 0 to 80 kept, the first copy
    // covers no rows and the second only 80 to 100.
    if (m_movedRows) {
        // In a scroll frame the kept rows already hold what the canvas shows.
        canvas->CopyRowsToBitmap(m_backgroundSnapshot, &m_rect, m_rect.top, m_keptTop);
        canvas->CopyRowsToBitmap(m_backgroundSnapshot, &m_rect, m_keptBottom, m_rect.bottom);
        return;
    }
    Skin* skin = Framework().GetCurrentSkin();
    canvas->CopyToBitmap(m_backgroundSnapshot, &m_rect, skin ? skin->GetAllocator() : nullptr);
}

namespace {

// MoveSavedBackground counts 2 bytes per pixel, so only a 16-bit snapshot will do. The height is
// negative in a top-down bitmap, hence the absolute value.
bool SnapshotFits(const BitmapDescriptor* snapshot, const RECT& rect) {
    return snapshot && snapshot->pixels && snapshot->header && snapshot->header->biBitCount == 16 &&
           snapshot->header->biWidth == rect.right - rect.left &&
           std::abs(static_cast<int>(snapshot->header->biHeight)) == rect.bottom - rect.top;
}

}  // namespace

// Grows one band of rows from successive restores: 10 to 30 and then 30 to 50 make 10 to 50, while
// 70 to 80 after that leaves a gap and ends the tracking. MoveSavedBackground then refuses to
// reuse the snapshot.
void Element::NoteRestored(const RECT& part) {
    // Only whole rows of a snapshot of the rectangle's size, in one band, count.
    if (m_restoredState == kRestoredPieces) return;
    if (!SnapshotFits(m_backgroundSnapshot, m_rect) || part.left != m_rect.left || part.right != m_rect.right) {
        m_restoredState = kRestoredPieces;
        return;
    }
    if (m_restoredState == kNothingRestored) {
        m_restored = part;
        m_restoredState = kRestoredBand;
    } else if (part.top == m_restored.bottom) {
        m_restored.bottom = part.bottom;
    } else if (part.bottom == m_restored.top) {
        m_restored.top = part.top;
    } else {
        m_restoredState = kRestoredPieces;
    }
}

// Shifts the saved rows by dy in a scroll frame, so that SaveBackground copies only the rows that
// are new. It needs one restored band, a fitting snapshot and a cover that contains all of m_rect;
// otherwise it answers false, and the next save copies everything.
bool Element::MoveSavedBackground(int dy, const RECT& cover) {
    m_movedRows = false;
    RECT covered;
    if (m_restoredState != kRestoredBand || !SnapshotFits(m_backgroundSnapshot, m_rect) ||
        !IntersectRect(&covered, &m_rect, &cover) || !EqualRect(&covered, &m_rect))
        return false;
    // With m_rect from 0 to 100, all of it restored, and dy -20, rows 0 to 80 are kept. Below, to
    // is 0 and from is 20, so 80 rows move up by 20.
    const LONG top = std::max(m_restored.top + dy, m_rect.top), bottom = std::min(m_restored.bottom + dy, m_rect.bottom);
    if (top >= bottom) return false;
    // Snapshot row i takes row i - dy: one block, both ends laid out alike.
    BitmapDescriptor& b = *m_backgroundSnapshot;
    const int rows = static_cast<int>(bottom - top);
    const int to = static_cast<int>(top - m_rect.top), from = to - dy;
    auto row = [&](int i) { return b.pixels + b.topRowOffset + static_cast<ptrdiff_t>(i) * b.stride; };
    // With a negative stride later rows lie at lower addresses, so the block begins at its last
    // row.
    const BYTE* source = b.stride < 0 ? row(from + rows - 1) : row(from);
    BYTE* target = b.stride < 0 ? row(to + rows - 1) : row(to);
    // The last row counts only its pixels, not a full stride, which keeps the move from running
    // past the end of the bitmap.
    const size_t bytes = static_cast<size_t>(rows - 1) * std::abs(b.stride) +
                         static_cast<size_t>(m_rect.right - m_rect.left) * 2;
    // memmove is needed because the two blocks overlap whenever the shift is smaller than the
    // number of rows.
    std::memmove(target, source, bytes);
    m_keptTop = top;
    m_keptBottom = bottom;
    m_movedRows = true;
    return true;
}

void Element::RestoreBackground(Canvas* canvas, const RECT* clip) {
    if (!canvas || !m_backgroundSnapshot || !m_backgroundSnapshot->pixels) return;
    BitmapView view;
    if (!clip) {
        InitBitmapView(&view, m_backgroundSnapshot, nullptr);
        const POINT at{m_rect.left, m_rect.top};
        if (canvas->DrawBitmap(&at, &view.bitmap, nullptr, 0, 0, 0))
            NoteRestored(m_rect);
        else
            m_restoredState = kRestoredPieces;
        return;
    }
    RECT part;
    if (!IntersectRect(&part, &m_rect, clip)) return;
    // The snapshot's origin is the corner of m_rect, so the part is moved into its coordinates.
    const RECT source{part.left - m_rect.left, part.top - m_rect.top, part.right - m_rect.left,
                      part.bottom - m_rect.top};
    InitBitmapView(&view, m_backgroundSnapshot, &source);
    const POINT at{part.left, part.top};
    // The part drawn is the part restored only where the canvas clip lets it all through.
    RECT shown;
    const RECT& clipNow = canvas->GetClip();
    const POINT origin = canvas->GetOrigin();
    // The canvas keeps its clip with the origin added, while part is without it. A clip that
    // starts at 50 with an origin of 10 therefore starts at 40 here.
    const RECT clipCaller{clipNow.left - origin.x, clipNow.top - origin.y, clipNow.right - origin.x,
                          clipNow.bottom - origin.y};
    const bool whole = IntersectRect(&shown, &part, &clipCaller) && EqualRect(&shown, &part);
    if (canvas->DrawBitmap(&at, &view.bitmap, nullptr, 0, 0, 0) && whole)
        NoteRestored(part);
    else
        m_restoredState = kRestoredPieces;
}

// Hidden children do not count. Without a visible child the result is an empty rectangle and 0.
// Right and bottom start at 0, so they do not come out negative.
BOOL Element::GetChildrenBounds(RECT* out) const {
    RECT bounds{100000, 100000, 0, 0};
    bool any = false;
    for (int i = 0; i < GetChildCount(); ++i) {
        const Element* child = GetChild(i);
        if (!child->IsVisible()) continue;
        const RECT& r = child->m_rect;
        bounds.left = std::min(bounds.left, r.left);
        bounds.top = std::min(bounds.top, r.top);
        bounds.right = std::max(bounds.right, r.right);
        bounds.bottom = std::max(bounds.bottom, r.bottom);
        any = true;
    }
    if (!any) {
        *out = RECT{0, 0, 0, 0};
        return 0;
    }
    // Leaves room below the last child: with a border 1 pixel wide the content grows by 10, and
    // Layout counts that when it looks for overflow.
    bounds.bottom += 10 * GetSystemMetrics(SM_CXBORDER);
    *out = bounds;
    return 1;
}

// Scrolling down moves the view up: from 0 to 200 at position 40 it becomes -40 to 160, and
// children laid out against it follow.
void Element::GetViewRect(RECT* out) const {
    *out = m_rect;
    if (m_scroller) {
        const POINT position = m_scroller->GetPosition();
        OffsetRect(out, -position.x, -position.y);
    }
}

// Moves this element's own scroller by the smallest vertical step. A rectangle ending at 330 in an
// element ending at 300 adds 30 to the position. When it sticks out at both ends, the top is
// brought into view.
void Element::ScrollIntoView(const RECT* rect) {
    if (!m_scroller || !rect) return;
    POINT position = m_scroller->GetPosition();
    if (rect->top < m_rect.top)
        position.y -= m_rect.top - rect->top;
    else if (rect->bottom > m_rect.bottom)
        position.y += rect->bottom - m_rect.bottom;
    else
        return;
    m_scroller->SetPosition(position, 1);
}

// The element hears the code before its children. With visibleOnly, a hidden element cuts off its
// whole subtree, including children whose own visible bit is set.
void Element::NotifyTree(UINT code, LPARAM argument, BOOL visibleOnly) {
    if (visibleOnly && !IsVisible()) return;
    OnNotify(code, argument, 0);
    for (int i = 0; i < GetChildCount(); ++i) GetChild(i)->NotifyTree(code, argument, visibleOnly);
}

// Draws one scroll frame: the children move to their new places, the background is repainted
// inside the scroller's view, and the children are drawn on top. Without a canvas or scroller it
// only asks for a repaint.
void Element::OnScroll(Canvas* canvas, const POINT*) {
    Element* root = this;
    while (root->m_parent) root = root->m_parent;
    if (root->m_style & ELEMENT_DISABLED) return;
    if (!canvas || !m_scroller) {
        Invalidate(nullptr);
        return;
    }
    RECT view;
    GetViewRect(&view);
    for (int i = 0; i < GetChildCount(); ++i) {
        Element* child = GetChild(i);
        // Told before the layout moves it, so that an edit field can read back and hide its native
        // control first.
        child->OnNotify(NOTIFY_PARENT_SCROLLED, 0, 0);
        child->Layout(&view, 0);
    }
    RECT previous;
    canvas->SetClip(&m_scroller->GetViewRect(), &previous);
    // Background and own content are redrawn with painting suspended, so
    // that DrawContent leaves the children to DrawChildren below.
    const DWORD suspended = m_paintSuspended;
    m_paintSuspended = 1;
    DrawBackground(canvas, &m_scroller->GetViewRect());
    DrawContent(canvas, &m_scroller->GetViewRect());
    m_paintSuspended = suspended;
    canvas->SetClip(&previous, nullptr);
    DrawChildren(canvas, &m_rect);
}

// KillFocus takes 0 as a refusal, so the 1 given here is what lets an ordinary element lose the
// focus.
LRESULT Element::OnNotify(UINT code, LPARAM, DWORD) {
    if (code == NOTIFY_GOT_FOCUS || code == NOTIFY_LOST_FOCUS) {
        Invalidate(nullptr);
        return 1;
    }
    return 0;
}

// ---- Input, messages, dialogs ----------------------------------------------------

Element* Element::HitTest(const POINT* point) {
    // A child is reached only through its parent's rectangle, so a part that sticks out cannot be
    // hit. A pointer-transparent element still offers its children and only refuses to be the
    // target itself.
    if (!IsVisible() || !point || !PtInRect(&m_rect, *point)) return nullptr;
    for (int i = GetChildCount() - 1; i >= 0; --i)
        if (Element* hit = GetChild(i)->HitTest(point)) return hit;
    if (m_style & ELEMENT_POINTER_TRANSPARENT) return nullptr;
    return this;
}

// Timer messages go to all visible children. Of the keys, up and down move the focus among the
// children here, and the others are passed to the focused child.
LRESULT Element::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) {
        for (int i = GetChildCount() - 1; i >= 0; --i) {
            Element* child = GetChild(i);
            if (child->IsVisible()) child->OnMessage(message, wParam, lParam);
        }
        return 0;
    }
    if (message != WM_KEYDOWN) return 0;
    const int count = GetChildCount();
    if (count == 0) return 0;
    constexpr DWORD kReachable = ELEMENT_VISIBLE | ELEMENT_KEY_NAVIGABLE;
    auto reachable = [](const Element* e) { return (e->m_style & kReachable) == kReachable; };
    if (wParam == VK_DOWN || wParam == VK_UP) {
        // A focused child that is hidden or no longer navigable counts as none: Down then begins
        // at the first child and Up at the last.
        const int current = m_focusedChild && reachable(m_focusedChild) ? IndexOfChild(m_focusedChild) : -1;
        if (wParam == VK_DOWN) {
            // On the last child Down answers -1 and moves nothing, while Up on the first answers
            // 1. If no reachable child follows, the focus stays where it is.
            if (current == count - 1) return -1;
            for (int i = current + 1; i < count; ++i)
                if (reachable(GetChild(i))) {
                    GetChild(i)->SetFocus();
                    break;
                }
            return 1;
        }
        if (current == 0) return 1;
        for (int i = (current < 0 ? count : current) - 1; i >= 0; --i)
            if (reachable(GetChild(i))) {
                GetChild(i)->SetFocus();
                break;
            }
        return 1;
    }
    return m_focusedChild ? m_focusedChild->OnMessage(message, wParam, lParam) : 0;
}

BOOL Element::OnCommand(WPARAM wParam, LPARAM) {
    const UINT id = LOWORD(wParam);
    if (id == IDOK || id == IDCANCEL) {
        EndDialog(id);
        return 1;
    }
    return 0;
}

// A modal element only tells its host to end. Otherwise the element takes itself off the host: the
// parent's focus is cleared, the parent becomes active if this element was, and the children are
// deleted. The object itself is not deleted, and with m_host null its repaints and timers do
// nothing.
void Element::EndDialog(UINT code) {
    if (!m_host) return;
    if (m_style & ELEMENT_MODAL) {
        m_host->EndModal(code);
        return;
    }
    HostWindow* host = m_host;
    host->SetModalEndCode(code);
    if (m_parent && m_parent->m_focusedChild) {
        m_parent->m_focusedChild->m_style &= ~ELEMENT_FOCUSED;
        m_parent->m_focusedChild = nullptr;
    }
    FocusManager& focus = host->GetFocusManager();
    // Must come before the links are cleared, since m_parent names the element that takes over.
    if (focus.GetActiveElement() == this) focus.SetActiveElement(m_parent, 1, 1);
    DeleteChildren();
    focus.SetBackgroundElement(nullptr);
    m_host = nullptr;
    m_parent = nullptr;
}

// ---- Focus and timers ------------------------------------------------------------

Element* Element::SetFocus() {
    // The result is the child that had the focus before, and it is the same whether that child
    // gave way or refused. Null means that there was none or that the parent does not allow focus;
    // the element itself means it already had it.
    if (!m_parent) return nullptr;
    // Of the three bits in the mask, the parent may have only the visible one set.
    if ((m_parent->m_style & 0xC080000) != ELEMENT_VISIBLE) return nullptr;
    Element* previous = m_parent->m_focusedChild;
    if (previous == this) return this;
    if (previous && !previous->KillFocus()) return previous;
    // Pointer and style are set before the notification, so the handler already sees the element
    // as focused.
    m_parent->m_focusedChild = this;
    m_style |= ELEMENT_FOCUSED;
    OnNotify(NOTIFY_GOT_FOCUS, reinterpret_cast<LPARAM>(previous), 0);
    return previous;
}

// Gives up the focus only if OnNotify consents with a nonzero answer. The handler runs while the
// element is still its parent's focused child. An element without the focus answers 0.
BOOL Element::KillFocus() {
    if (!m_parent || m_parent->m_focusedChild != this) return 0;
    if (!OnNotify(NOTIFY_LOST_FOCUS, reinterpret_cast<LPARAM>(this), 0)) return 0;
    OnNotify(NOTIFY_LOST_FOCUS, reinterpret_cast<LPARAM>(this), 0);
    m_parent->m_focusedChild = nullptr;
    m_style &= ~ELEMENT_FOCUSED;
    return 1;
}

// Timers are kept by the host's focus manager, so an element without a host gets none and the
// answer is 0.
UINT Element::SetTimer(UINT timerId, UINT interval) {
    if (!m_host) return 0;
    return m_host->GetFocusManager().SetElementTimer(this, timerId, interval);
}

void Element::KillTimer(UINT* timerId) {
    // Without a host there is no timer to stop, but the caller's id is zeroed all the same.
    if (!m_host) {
        if (timerId) *timerId = 0;
        return;
    }
    m_host->GetFocusManager().KillElementTimer(this, timerId);
}
