// The tree-view control, window class "SysTreeView32". Items live in a
// linked hierarchy owned by the window; handles are checked against the
// window's own items, so a stale or foreign handle is refused instead of
// being followed. The parent may do anything while it is notified (delete
// items, destroy the window): the control looks itself up again after every
// notification and stops when it is gone.

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/gdi.h"
#include "platform/treeview.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

std::atomic<size_t> g_liveItems{0};

// A press that moves farther than this scrolls instead of tapping.
constexpr int kDragSlop = 8;
constexpr int kDefaultIndent = 19;
constexpr int kButtonSize = 9;

// One item, linked to its parent, its siblings and its first and last child. Its address doubles
// as the HTREEITEM given to callers, so a node must stay where it was allocated for as long as it
// lives.
struct Node {
    Node* parent = nullptr;
    Node* first = nullptr;
    Node* last = nullptr;
    Node* next = nullptr;
    Node* prev = nullptr;
    std::u16string text;
    int image = 0;
    int selectedImage = 0;
    UINT state = 0;
    int children = 0;       // 0, 1 or I_CHILDRENCALLBACK
    LPARAM param = 0;
    int level = 0;          // 0 for roots

    Node() { ++g_liveItems; }
    ~Node() { --g_liveItems; }
    HTREEITEM Handle() { return reinterpret_cast<HTREEITEM>(this); }
};

// The state of one control. `items` holds the nodes that handles may name, without the sentinel
// root. The destructor frees only the bold font, so Delete must have emptied the tree first, as
// WM_NCDESTROY does.
struct Tree {
    HWND window = nullptr;
    Node root;                                  // sentinel; its children are the roots
    std::unordered_set<Node*> items;
    Node* caret = nullptr;
    HIMAGELIST normalImages = nullptr;
    HIMAGELIST stateImages = nullptr;
    HFONT font = nullptr;                       // the parent's, not owned
    HFONT boldFont = nullptr;                   // owned
    int customHeight = -1;
    int customIndent = -1;
    COLORREF bkColor = CLR_NONE;
    COLORREF textColor = CLR_NONE;
    bool redraw = true;
    int scrollX = 0;
    int scrollY = 0;
    // Pen tracking.
    bool pressed = false;
    bool dragging = false;
    POINT down{0, 0};
    int downScrollX = 0;
    int downScrollY = 0;
    // The item a tap began on. Delete clears it when that item goes, so it does not outlive the
    // node.
    Node* pressNode = nullptr;
    // Lifetime across notifications.
    int busy = 0;
    bool dead = false;

    ~Tree() {
        if (boldFont) DeleteObject(boldFont);
    }
};

// Slot 0 of the window's extra bytes holds the tree pointer; it is null before WM_NCCREATE and
// again after WM_NCDESTROY.
Tree* TreeOf(HWND window) { return reinterpret_cast<Tree*>(GetWindowLongW(window, 0)); }

// Keeps the tree alive while a message is being handled; the last holder of
// a destroyed tree frees it.
class Hold {
public:
    // Counts nested message handling. If the parent destroys the window while answering a
    // notification, `busy` is 2 during WM_NCDESTROY; the inner Hold brings it to 1 and frees
    // nothing, and the outer one reaches 0 and deletes the tree.
    explicit Hold(Tree* t) : m_tree(t) { ++m_tree->busy; }
    ~Hold() {
        if (--m_tree->busy == 0 && m_tree->dead) delete m_tree;
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    Tree* m_tree;
};

Node* Get(Tree* t, HTREEITEM item) {
    // The pointer is only looked up in the set, not followed, so a made-up or outdated handle
    // gives null without touching memory behind it.
    Node* n = reinterpret_cast<Node*>(item);
    return n && t->items.count(n) ? n : nullptr;
}

// TVI_ROOT and null name the invisible root; anything else must be an item.
Node* ParentOf(Tree* t, HTREEITEM item) {
    if (!item || item == TVI_ROOT) return &t->root;
    return Get(t, item);
}

bool Contains(Node* ancestor, Node* n) {
    // An item counts as containing itself; callers that mean strictly below must rule that case
    // out, as Expand does.
    for (; n; n = n->parent)
        if (n == ancestor) return true;
    return false;
}

// ---- Notifications ----------------------------------------------------------

LRESULT SendNotify(Tree* t, NMHDR* hdr, UINT code) {
    HWND parent = GetParent(t->window);
    // With no parent to ask, the answer is 0, which Select and Expand read as permission to go on.
    if (!parent) return 0;
    hdr->hwndFrom = t->window;
    hdr->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(t->window));
    hdr->code = code;
    // SendMessageW returns only after the parent has answered, so notification structures can live
    // on the caller's stack and carry results back.
    return SendMessageW(parent, WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
}

void Describe(Node* n, TVITEMW* item) {
    item->mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
    if (!n) return;
    item->hItem = n->Handle();
    item->state = n->state;
    item->stateMask = 0xFFFF;
    item->lParam = n->param;
}

LRESULT NotifyTree(Tree* t, UINT code, UINT action, Node* oldItem, Node* newItem) {
    NMTREEVIEWW nm{};
    nm.action = action;
    Describe(oldItem, &nm.itemOld);
    Describe(newItem, &nm.itemNew);
    return SendNotify(t, &nm.hdr, code);
}

// The children value of an item, asking the parent for a callback item.
// The item may be gone afterwards (the caller checks).
int AskChildren(Tree* t, Node* n) {
    // Real children settle the question without a message. Only an item marked I_CHILDRENCALLBACK
    // costs a round trip to the parent, and the answer is not stored, so it is asked again next
    // time.
    if (n->first) return 1;
    if (n->children != I_CHILDRENCALLBACK) return n->children ? 1 : 0;
    NMTVDISPINFOW di{};
    di.item.mask = TVIF_CHILDREN;
    di.item.hItem = n->Handle();
    di.item.state = n->state;
    di.item.lParam = n->param;
    di.item.cChildren = 0;
    SendNotify(t, &di.hdr, TVN_GETDISPINFOW);
    return di.item.cChildren ? 1 : 0;
}

// To be asked after everything that may run the parent's code. It reads `t` itself, so the caller
// must be inside a Hold; otherwise the tree could already be freed.
bool Alive(HWND window, Tree* t) { return !t->dead && TreeOf(window) == t; }

void Invalidate(Tree* t) {
    // While redrawing is off, requests are dropped, not remembered; WM_SETREDRAW makes up for it
    // by invalidating the whole window when it is switched on again.
    if (t->redraw) InvalidateRect(t->window, nullptr, FALSE);
}

// ---- Geometry ---------------------------------------------------------------

struct Metrics {
    int height = 16;
    int indent = kDefaultIndent;
    int imageWidth = 0;
    int imageHeight = 0;
    int stateWidth = 0;
};

HFONT FontOf(Tree* t) { return t->font ? t->font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT)); }

Metrics MetricsOf(Tree* t) {
    Metrics m;
    if (t->normalImages) ImageList_GetIconSize(t->normalImages, &m.imageWidth, &m.imageHeight);
    int stateHeight = 0;
    if (t->stateImages) ImageList_GetIconSize(t->stateImages, &m.stateWidth, &stateHeight);
    // A fixed height skips the font measurement. Zero and negative values mean automatic, which is
    // how -1 restores the default.
    if (t->customHeight > 0) {
        m.height = t->customHeight;
    } else {
        HDC dc = GetDC(t->window);
        HGDIOBJ old = SelectObject(dc, FontOf(t));
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        SelectObject(dc, old);
        ReleaseDC(t->window, dc);
        // The tallest part decides. A 16-pixel font with 16-pixel images gives max(20, 18, 2, 13)
        // = 20 when there are no state images.
        m.height = std::max({static_cast<int>(tm.tmHeight) + 4, m.imageHeight + 2, stateHeight + 2, kButtonSize + 4});
    }
    // Wide images push the indent out: 16 pixels still give 19, while 32 pixels give 35.
    m.indent = t->customIndent > 0 ? t->customIndent : std::max(kDefaultIndent, m.imageWidth + 3);
    return m;
}

DWORD StyleOf(Tree* t) { return static_cast<DWORD>(GetWindowLongW(t->window, GWL_STYLE)); }

// The rows shown when every collapsed item hides its children.
std::vector<Node*> VisibleRows(Tree* t) {
    std::vector<Node*> rows;
    // Walks the tree in display order without recursion: down into an expanded item, else on to
    // the next sibling, else up until an ancestor has one. Climbing stops at the sentinel, which
    // ends the list.
    Node* n = t->root.first;
    while (n) {
        rows.push_back(n);
        if ((n->state & TVIS_EXPANDED) && n->first) {
            n = n->first;
            continue;
        }
        while (n && !n->next) n = n->parent == &t->root ? nullptr : n->parent;
        if (n) n = n->next;
    }
    return rows;
}

int RowOf(const std::vector<Node*>& rows, Node* n) {
    auto it = std::find(rows.begin(), rows.end(), n);
    return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

// Where the parts of one row lie, in content coordinates (before scrolling).
struct RowLayout {
    int buttonLeft = 0;     // the button column [buttonLeft, buttonLeft + indent)
    bool buttonColumn = false;
    int stateLeft = 0;
    int iconLeft = 0;
    int labelLeft = 0;
    int labelRight = 0;
};

bool RootsHaveColumn(DWORD style) {
    // Roots get a column of their own only when there is something to draw in it, that is, lines
    // or buttons.
    return (style & TVS_LINESATROOT) && (style & (TVS_HASLINES | TVS_HASBUTTONS));
}

RowLayout LayoutRow(Tree* t, const Metrics& m, DWORD style, Node* n, HDC measure) {
    RowLayout r;
    // With a root column and an indent of 19, a level 1 item has column 2: its button column
    // starts at 19 and its icon at 38. A 16-pixel image moves the label to 57, and a 50-pixel text
    // ends it at 111. Without a root column, level 0 has no button column at all.
    const int column = n->level + (RootsHaveColumn(style) ? 1 : 0);
    r.buttonColumn = column > n->level || n->level > 0;
    r.buttonLeft = (column - 1) * m.indent;
    int x = column * m.indent;
    r.stateLeft = x;
    // Room for a state image is made only for items that show one, so labels of neighbouring rows
    // may start at different places.
    if (t->stateImages && (n->state & TVIS_STATEIMAGEMASK)) x += m.stateWidth;
    r.iconLeft = x;
    if (t->normalImages) x += m.imageWidth + 3;
    r.labelLeft = x;
    SIZE size{0, 0};
    HGDIOBJ old = SelectObject(measure, (n->state & TVIS_BOLD) && t->boldFont ? t->boldFont : FontOf(t));
    GetTextExtentPoint32W(measure, n->text.c_str(), static_cast<int>(n->text.size()), &size);
    SelectObject(measure, old);
    r.labelRight = r.labelLeft + size.cx + 4;
    return r;
}

void ClampScroll(Tree* t, size_t rowCount, const Metrics& m) {
    RECT client{};
    GetClientRect(t->window, &client);
    // Thirty rows of 20 pixels in a client area of 200 can scroll down by 400; a list that fits
    // gets 0. The right-hand limit for scrollX is not applied here, because finding it means
    // measuring every row, which ScrollTo does.
    const int maxY = std::max(0, static_cast<int>(rowCount) * m.height - static_cast<int>(client.bottom));
    t->scrollY = std::clamp(t->scrollY, 0, maxY);
    if (t->scrollX < 0 || (StyleOf(t) & TVS_NOHSCROLL)) t->scrollX = 0;
}

int WidestRow(Tree* t, const std::vector<Node*>& rows, const Metrics& m) {
    const DWORD style = StyleOf(t);
    HDC dc = GetDC(t->window);
    int widest = 0;
    for (Node* n : rows) widest = std::max(widest, LayoutRow(t, m, style, n, dc).labelRight);
    ReleaseDC(t->window, dc);
    return widest;
}

bool EnsureRowShown(Tree* t, Node* n) {
    const Metrics m = MetricsOf(t);
    const std::vector<Node*> rows = VisibleRows(t);
    const int row = RowOf(rows, n);
    // An item below a collapsed ancestor has no row; EnsureVisible has to expand the ancestors
    // first.
    if (row < 0) return false;
    RECT client{};
    GetClientRect(t->window, &client);
    const int top = row * m.height;
    const int before = t->scrollY;
    // Scrolls by the least amount that shows the row. In a client height of 200, row 14 of height
    // 20 spans 280 to 300, so from 0 the view moves to 100; a row above the view is put at its top
    // edge.
    if (top < t->scrollY) t->scrollY = top;
    else if (top + m.height > t->scrollY + client.bottom) t->scrollY = top + m.height - static_cast<int>(client.bottom);
    ClampScroll(t, rows.size(), m);
    if (t->scrollY != before) Invalidate(t);
    return true;
}

// ---- Item operations ----------------------------------------------------------

void SetLevels(Node* n) {
    // Only the sentinel has no parent, so a node whose parent has none is a root and gets level 0.
    // The whole subtree is renumbered along with it.
    n->level = n->parent && n->parent->parent ? n->parent->level + 1 : 0;
    for (Node* c = n->first; c; c = c->next) SetLevels(c);
}

// Inserts behind `after`, or in front of all siblings when it is null. The next pointer is read
// before the neighbours are changed, and the parent's first and last are kept right at both ends.
void Link(Node* parent, Node* after, Node* n) {
    n->parent = parent;
    n->prev = after;
    n->next = after ? after->next : parent->first;
    if (n->next) n->next->prev = n;
    else parent->last = n;
    if (after) after->next = n;
    else parent->first = n;
    SetLevels(n);
}

void Unlink(Node* n) {
    Node* parent = n->parent;
    if (n->prev) n->prev->next = n->next;
    else parent->first = n->next;
    if (n->next) n->next->prev = n->prev;
    else parent->last = n->prev;
    // The node keeps its parent pointer and its children; only the sibling chain lets go of it.
    n->prev = n->next = nullptr;
}

bool TextLess(const Node* a, const Node* b) { return _wcsicmp(a->text.c_str(), b->text.c_str()) < 0; }

void CopyIn(Node* n, const TVITEMW& item) {
    if (item.mask & TVIF_TEXT) {
        // The text-callback marker is not a real string pointer and must not be read; such an item
        // gets an empty text.
        if (item.pszText && item.pszText != LPSTR_TEXTCALLBACKW) n->text = item.pszText;
        else n->text.clear();
    }
    if (item.mask & TVIF_IMAGE) n->image = item.iImage;
    if (item.mask & TVIF_SELECTEDIMAGE) n->selectedImage = item.iSelectedImage;
    // Only bits named in stateMask change. State 0x30 with mask 0x10 and new value 0 becomes 0x20.
    if (item.mask & TVIF_STATE) n->state = (n->state & ~item.stateMask) | (item.state & item.stateMask);
    if (item.mask & TVIF_CHILDREN) n->children = item.cChildren < 0 ? I_CHILDRENCALLBACK : (item.cChildren ? 1 : 0);
    if (item.mask & TVIF_PARAM) n->param = item.lParam;
}

HTREEITEM Insert(Tree* t, const TVINSERTSTRUCTW* in) {
    if (!in) return nullptr;
    Node* parent = ParentOf(t, in->hParent);
    if (!parent) return nullptr;
    Node* after = nullptr;
    // Owned by the smart pointer until the position has been accepted, so the early return for a
    // bad hInsertAfter frees the node again.
    auto n = std::make_unique<Node>();
    CopyIn(n.get(), in->item);
    // Selection and expansion are the control's to give.
    n->state &= ~static_cast<UINT>(TVIS_SELECTED | TVIS_EXPANDED | TVIS_EXPANDEDONCE);
    if (in->hInsertAfter == TVI_FIRST) {
        after = nullptr;
    } else if (in->hInsertAfter == TVI_SORT) {
        after = nullptr;
        // Steps over every sibling that is not greater, so an equal text goes behind those already
        // there. Inserting "b" among "a", "B" and "c" puts it after "B". This presumes that the
        // siblings are already in order.
        for (Node* c = parent->first; c && !TextLess(n.get(), c); c = c->next) after = c;
    } else if (in->hInsertAfter == TVI_LAST || !in->hInsertAfter) {
        after = parent->last;
    } else {
        after = Get(t, in->hInsertAfter);
        // The item to insert behind must be a child of the same parent, or the sibling chains of
        // two parents would be tied together.
        if (!after || after->parent != parent) return nullptr;
    }
    Node* raw = n.release();
    t->items.insert(raw);
    Link(parent, after, raw);
    Invalidate(t);
    return raw->Handle();
}

// Children are listed before their parent, which gives Delete the order in which it reports and
// frees items.
void Collect(Node* n, std::vector<Node*>* out) {
    for (Node* c = n->first; c; c = c->next) Collect(c, out);
    out->push_back(n);
}

// Deletes the item with all below it (all items for the root), telling the
// parent about each one, children first.
void Delete(HWND window, Tree* t, Node* n, bool notify) {
    std::vector<Node*> going;
    if (n == &t->root) {
        for (Node* c = t->root.first; c; c = c->next) Collect(c, &going);
        t->root.first = t->root.last = nullptr;
    } else {
        Collect(n, &going);
        Unlink(n);
    }
    // Cleared before the first notification goes out, so the parent cannot be told of a selection
    // that is on its way out.
    if (t->caret && std::find(going.begin(), going.end(), t->caret) != going.end()) t->caret = nullptr;
    if (t->pressNode && std::find(going.begin(), going.end(), t->pressNode) != going.end()) t->pressNode = nullptr;
    for (Node* g : going) {
        // If the window goes away part-way, the remaining items are still freed, only without
        // telling anyone. The tree itself outlasts this through the caller's Hold.
        if (notify && Alive(window, t)) {
            NMTREEVIEWW nm{};
            nm.itemOld.mask = TVIF_HANDLE | TVIF_PARAM;
            nm.itemOld.hItem = g->Handle();
            nm.itemOld.lParam = g->param;
            SendNotify(t, &nm.hdr, TVN_DELETEITEMW);
        }
        t->items.erase(g);
        delete g;
    }
    if (Alive(window, t)) {
        const Metrics m = MetricsOf(t);
        ClampScroll(t, VisibleRows(t).size(), m);
        Invalidate(t);
    }
}

// Moves the caret; false when the parent kept the old selection.
bool Select(HWND window, Tree* t, Node* n, UINT action) {
    if (n == t->caret) {
        if (n) EnsureRowShown(t, n);
        return true;
    }
    Node* old = t->caret;
    // Any answer but 0 from the parent vetoes the change, and nothing has been altered by then.
    if (NotifyTree(t, TVN_SELCHANGINGW, action, old, n) != 0) return false;
    if (!Alive(window, t)) return false;
    // The parent may have deleted either item while it was asked. Losing the new one cancels the
    // move; losing the old one only means there is no highlight to take off.
    if (n && !t->items.count(n)) return false;
    if (old && !t->items.count(old)) old = nullptr;
    if (old) old->state &= ~static_cast<UINT>(TVIS_SELECTED);
    if (n) n->state |= TVIS_SELECTED;
    t->caret = n;
    Invalidate(t);
    NotifyTree(t, TVN_SELCHANGEDW, action, old, n);
    // Delete sets the caret to null when its item goes, so a caret still equal to `n` shows that
    // the item is there to scroll to.
    if (Alive(window, t) && t->caret && t->caret == n) EnsureRowShown(t, n);
    return true;
}

// Expands, collapses or toggles an item. The parent hears about it when the
// user asked, or when the item is expanded for the first time.
bool Expand(HWND window, Tree* t, Node* n, UINT code, bool byUser) {
    // The expand and collapse bits together form the toggle value, so a toggle is recognised by
    // both being set and is turned into one of the two before anything else looks at it.
    UINT op = code & TVE_TOGGLE;
    if (op == TVE_TOGGLE) op = (n->state & TVIS_EXPANDED) ? TVE_COLLAPSE : TVE_EXPAND;
    if (op == 0) return false;
    const bool expanded = (n->state & TVIS_EXPANDED) != 0;
    if (op == TVE_EXPAND && expanded) return true;
    // A collapsed item normally needs no work, but a reset still has to remove its children.
    if (op == TVE_COLLAPSE && !expanded && !(code & TVE_COLLAPSERESET)) return true;
    if (op == TVE_EXPAND) {
        // An item without children refuses to expand, though one that only claims to have some
        // goes on: the parent can insert them while it handles TVN_ITEMEXPANDING.
        const int has = AskChildren(t, n);
        if (!Alive(window, t) || !t->items.count(n)) return false;
        if (!has) return false;
    }
    const bool notify = byUser || (op == TVE_EXPAND && !(n->state & TVIS_EXPANDEDONCE));
    if (notify) {
        if (NotifyTree(t, TVN_ITEMEXPANDINGW, op, nullptr, n) != 0) return false;
        if (!Alive(window, t) || !t->items.count(n)) return false;
    }
    if (op == TVE_EXPAND) {
        n->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    } else {
        n->state &= ~static_cast<UINT>(TVIS_EXPANDED);
        // The selection may not stay on a row that is about to vanish, so it moves up to the
        // collapsed item. The parent can still refuse that through TVN_SELCHANGING.
        if (t->caret && t->caret != n && Contains(n, t->caret)) {
            Select(window, t, n, TVC_UNKNOWN);
            if (!Alive(window, t) || !t->items.count(n)) return false;
        }
        if (code & TVE_COLLAPSERESET) {
            // Forgetting the first expansion makes the next one notify again, which gives the
            // parent the chance to fill in the children anew.
            n->state &= ~static_cast<UINT>(TVIS_EXPANDEDONCE);
            while (n->first && Alive(window, t)) Delete(window, t, n->first, true);
            if (!Alive(window, t) || !t->items.count(n)) return false;
        }
    }
    const Metrics m = MetricsOf(t);
    ClampScroll(t, VisibleRows(t).size(), m);
    Invalidate(t);
    if (notify) NotifyTree(t, TVN_ITEMEXPANDEDW, op, nullptr, n);
    return true;
}

// Expands every ancestor of the item and scrolls it into view.
bool EnsureVisible(HWND window, Tree* t, Node* n) {
    // Gathered from the inside out but expanded from the outermost inwards. After each step it is
    // enough to find `n` still present: deleting one of the ancestors would have deleted it as
    // well.
    std::vector<Node*> chain;
    for (Node* p = n->parent; p && p != &t->root; p = p->parent) chain.push_back(p);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!((*it)->state & TVIS_EXPANDED)) Expand(window, t, *it, TVE_EXPAND, false);
        if (!Alive(window, t) || !t->items.count(n)) return false;
    }
    return EnsureRowShown(t, n);
}

void SortChildren(Node* parent, bool recurse) {
    std::vector<Node*> kids;
    for (Node* c = parent->first; c; c = c->next) kids.push_back(c);
    // Stable, so items whose texts differ only in case keep their present order.
    std::stable_sort(kids.begin(), kids.end(), TextLess);
    // The old ends must be cleared before relinking, because Link joins the first child to
    // whatever parent->first still names.
    parent->first = parent->last = nullptr;
    Node* after = nullptr;
    for (Node* c : kids) {
        c->prev = c->next = nullptr;
        Link(parent, after, c);
        after = c;
    }
    if (recurse)
        for (Node* c : kids) SortChildren(c, true);
}

BOOL GetItem(Tree* t, TVITEMW* item) {
    if (!item) return FALSE;
    Node* n = Get(t, item->hItem);
    if (!n) return FALSE;
    if (item->mask & TVIF_TEXT) {
        if (item->pszText && item->cchTextMax > 0) {
            // One place is kept for the terminator: with cchTextMax 5, "Folder" comes back as
            // "Fold".
            const size_t count = std::min(n->text.size(), static_cast<size_t>(item->cchTextMax - 1));
            std::copy_n(n->text.data(), count, item->pszText);
            item->pszText[count] = 0;
        }
    }
    if (item->mask & TVIF_IMAGE) item->iImage = n->image;
    if (item->mask & TVIF_SELECTEDIMAGE) item->iSelectedImage = n->selectedImage;
    if (item->mask & TVIF_STATE) item->state = n->state & item->stateMask;
    // Existing children win over the stored value. Without them the stored value is returned as it
    // is, possibly I_CHILDRENCALLBACK, and the parent is not asked.
    if (item->mask & TVIF_CHILDREN) item->cChildren = n->first ? 1 : n->children;
    if (item->mask & TVIF_PARAM) item->lParam = n->param;
    return TRUE;
}

BOOL SetItem(Tree* t, const TVITEMW* item) {
    if (!item) return FALSE;
    Node* n = Get(t, item->hItem);
    if (!n) return FALSE;
    TVITEMW copy = *item;
    if (copy.mask & TVIF_STATE) {
        // The caret is the control's; the rest of the state is the caller's.
        copy.stateMask &= ~static_cast<UINT>(TVIS_EXPANDEDONCE);
    }
    CopyIn(n, copy);
    Invalidate(t);
    return TRUE;
}

HTREEITEM NextItem(Tree* t, UINT code, HTREEITEM item) {
    switch (code) {
    case TVGN_ROOT: return t->root.first ? t->root.first->Handle() : nullptr;
    case TVGN_CARET: return t->caret ? t->caret->Handle() : nullptr;
    case TVGN_DROPHILITE: return nullptr;
    case TVGN_CHILD: {
        // Null and TVI_ROOT name the sentinel here, so both give the first root.
        Node* n = ParentOf(t, item);
        return n && n->first ? n->first->Handle() : nullptr;
    }
    case TVGN_FIRSTVISIBLE: {
        const std::vector<Node*> rows = VisibleRows(t);
        // With a scroll offset of 45 and rows of 20 this is row 2, even though that row is partly
        // cut off at the top.
        const size_t row = static_cast<size_t>(t->scrollY / std::max(1, MetricsOf(t).height));
        return row < rows.size() ? rows[row]->Handle() : nullptr;
    }
    case TVGN_LASTVISIBLE: {
        const std::vector<Node*> rows = VisibleRows(t);
        // The last row of the whole expanded list, whether or not it is scrolled into view.
        return rows.empty() ? nullptr : rows.back()->Handle();
    }
    default: break;
    }
    // The codes above work without a valid item; those below start from one, so a bad handle ends
    // here.
    Node* n = Get(t, item);
    if (!n) return nullptr;
    switch (code) {
    case TVGN_NEXT: return n->next ? n->next->Handle() : nullptr;
    case TVGN_PREVIOUS: return n->prev ? n->prev->Handle() : nullptr;
    case TVGN_PARENT: return n->parent != &t->root ? n->parent->Handle() : nullptr;
    case TVGN_NEXTVISIBLE:
    case TVGN_PREVIOUSVISIBLE: {
        const std::vector<Node*> rows = VisibleRows(t);
        // An item hidden under a collapsed ancestor has no neighbours on screen and gives null in
        // both directions.
        const int row = RowOf(rows, n);
        if (row < 0) return nullptr;
        const int to = row + (code == TVGN_NEXTVISIBLE ? 1 : -1);
        return to >= 0 && to < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(to)]->Handle() : nullptr;
    }
    default: return nullptr;
    }
}

HTREEITEM HitTest(Tree* t, TVHITTESTINFO* info) {
    if (!info) return nullptr;
    info->hItem = nullptr;
    RECT client{};
    GetClientRect(t->window, &client);
    const POINT pt = info->pt;
    // Directions add up: a point left of and above the client area carries both flags. No item is
    // looked for in that case.
    UINT outside = 0;
    if (pt.y < 0) outside |= TVHT_ABOVE;
    if (pt.y >= client.bottom) outside |= TVHT_BELOW;
    if (pt.x < 0) outside |= TVHT_TOLEFT;
    if (pt.x >= client.right) outside |= TVHT_TORIGHT;
    if (outside) {
        info->flags = outside;
        return nullptr;
    }
    const Metrics m = MetricsOf(t);
    const std::vector<Node*> rows = VisibleRows(t);
    // Client coordinates become content coordinates by adding the scroll offset: y 15 with an
    // offset of 30 and rows of 20 is 45 / 20, row 2.
    const int row = (pt.y + t->scrollY) / std::max(1, m.height);
    if (row < 0 || row >= static_cast<int>(rows.size())) {
        info->flags = TVHT_NOWHERE;
        return nullptr;
    }
    Node* n = rows[static_cast<size_t>(row)];
    const DWORD style = StyleOf(t);
    HDC dc = GetDC(t->window);
    const RowLayout r = LayoutRow(t, m, style, n, dc);
    ReleaseDC(t->window, dc);
    const int x = pt.x + t->scrollX;
    const bool button = r.buttonColumn && x >= r.buttonLeft && x < r.buttonLeft + m.indent;
    // The parts are tested from left to right, so each comparison needs only its right edge. A
    // button column without children falls through to the indent.
    if (button && (n->first || n->children != 0)) info->flags = TVHT_ONITEMBUTTON;
    else if (x < r.stateLeft) info->flags = TVHT_ONITEMINDENT;
    else if (x < r.iconLeft) info->flags = TVHT_ONITEMSTATEICON;
    else if (x < r.labelLeft) info->flags = TVHT_ONITEMICON;
    else if (x < r.labelRight) info->flags = TVHT_ONITEMLABEL;
    else info->flags = TVHT_ONITEMRIGHT;
    info->hItem = n->Handle();
    return info->hItem;
}

BOOL ItemRect(Tree* t, BOOL textOnly, RECT* rect) {
    if (!rect) return FALSE;
    // The caller passes the item handle in the first bytes of the rectangle that receives the
    // answer, so it has to be read before anything is written there.
    Node* n = Get(t, *reinterpret_cast<HTREEITEM*>(rect));
    if (!n) return FALSE;
    const Metrics m = MetricsOf(t);
    const std::vector<Node*> rows = VisibleRows(t);
    const int row = RowOf(rows, n);
    if (row < 0) return FALSE;
    RECT client{};
    GetClientRect(t->window, &client);
    const int top = row * m.height - t->scrollY;
    if (textOnly) {
        HDC dc = GetDC(t->window);
        const RowLayout r = LayoutRow(t, m, StyleOf(t), n, dc);
        ReleaseDC(t->window, dc);
        *rect = RECT{r.labelLeft - t->scrollX, top, r.labelRight - t->scrollX, top + m.height};
    } else {
        *rect = RECT{0, top, client.right, top + m.height};
    }
    return TRUE;
}

// ---- Painting -------------------------------------------------------------------

void DottedLine(HDC dc, int x0, int y0, int x1, int y1, COLORREF color) {
    // Handles upright and level lines only, both ends included. Which pixels are set depends on
    // the sum of their coordinates, not on where the line starts, so lines that meet keep one even
    // pattern.
    if (x0 == x1) {
        for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
            if (((x0 + y) & 1) == 0) SetPixel(dc, x0, y, color);
    } else {
        for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x)
            if (((x + y0) & 1) == 0) SetPixel(dc, x, y0, color);
    }
}

void DrawButton(HDC dc, int cx, int cy, bool expanded, COLORREF frame, COLORREF fill, COLORREF mark) {
    // With a size of 9, half is 4 and the box runs from cx - 4 to cx + 4. The bars cover five
    // pixels, cx - 2 to cx + 2, because the right edge of a rectangle is not filled. The upright
    // bar turns the minus into a plus.
    const int half = kButtonSize / 2;
    RECT box{cx - half, cy - half, cx + half + 1, cy + half + 1};
    HBRUSH back = CreateSolidBrush(fill);
    FillRect(dc, &box, back);
    DeleteObject(back);
    HBRUSH edge = CreateSolidBrush(frame);
    FrameRect(dc, &box, edge);
    DeleteObject(edge);
    HBRUSH sign = CreateSolidBrush(mark);
    RECT minus{cx - half + 2, cy, cx + half - 1, cy + 1};
    FillRect(dc, &minus, sign);
    if (!expanded) {
        RECT plus{cx, cy - half + 2, cx + 1, cy + half - 1};
        FillRect(dc, &plus, sign);
    }
    DeleteObject(sign);
}

void Paint(HWND window, Tree* t) {
    // Children values of callback items are asked for before anything is
    // drawn, since the parent may change the tree while it answers.
    const Metrics m = MetricsOf(t);
    RECT client{};
    GetClientRect(window, &client);
    std::vector<Node*> rows = VisibleRows(t);
    ClampScroll(t, rows.size(), m);
    const int firstRow = t->scrollY / std::max(1, m.height);
    const int lastRow = std::min(static_cast<int>(rows.size()) - 1, (t->scrollY + client.bottom) / std::max(1, m.height));
    std::vector<Node*> ask;
    for (int i = std::max(0, firstRow); i <= lastRow; ++i)
        if (!rows[static_cast<size_t>(i)]->first && rows[static_cast<size_t>(i)]->children == I_CHILDRENCALLBACK)
            ask.push_back(rows[static_cast<size_t>(i)]);
    // Kept as pairs for this one painting. The node pointers in it are only compared, so an entry
    // whose item has since been deleted does no harm.
    std::vector<std::pair<Node*, int>> answers;
    for (Node* n : ask) {
        if (!t->items.count(n)) continue;
        const int has = AskChildren(t, n);
        if (!Alive(window, t)) return;
        answers.emplace_back(n, has);
    }
    // The parent may have inserted or deleted items while it answered, which makes the first row
    // list unusable.
    if (!ask.empty()) {
        rows = VisibleRows(t);
        ClampScroll(t, rows.size(), m);
    }
    auto hasButton = [&](Node* n) {
        if (n->first) return true;
        if (n->children != I_CHILDRENCALLBACK) return n->children != 0;
        for (auto& [node, has] : answers)
            if (node == n) return has != 0;
        return false;
    };

    PAINTSTRUCT ps{};
    HDC screen = BeginPaint(window, &ps);
    if (!screen) return;
    const int width = std::max<int>(1, client.right), height = std::max<int>(1, client.bottom);
    // Everything is drawn into a bitmap and copied over in one go, so the window does not flicker
    // between background and rows.
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);

    // The parent may give the colours, as it does for an edit control.
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    HBRUSH parentBrush = nullptr;
    if (HWND parent = GetParent(window))
        parentBrush = reinterpret_cast<HBRUSH>(SendMessageW(parent, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                                                            reinterpret_cast<LPARAM>(window)));
    // Leaves before touching the tree's colours and items, but still returns every drawing object
    // and closes the paint. The parent's brush is not ours to delete.
    if (!Alive(window, t)) {
        SelectObject(dc, oldBitmap);
        DeleteObject(bitmap);
        DeleteDC(dc);
        EndPaint(window, &ps);
        return;
    }
    const COLORREF textColor = t->textColor != CLR_NONE ? t->textColor : GetTextColor(dc);
    // A colour set by message comes first, then the brush from the parent, then the system window
    // colour. Only a brush made here is deleted at the end.
    HBRUSH ownBrush = nullptr;
    if (t->bkColor != CLR_NONE) ownBrush = CreateSolidBrush(t->bkColor);
    else if (!parentBrush) ownBrush = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
    HBRUSH background = ownBrush ? ownBrush : parentBrush;
    FillRect(dc, &client, background);
    LOGBRUSH lb{};
    COLORREF backColor = GetSysColor(COLOR_WINDOW);
    // Reads the colour back from the brush, so the expand buttons get the same ground as the
    // window.
    if (GetObjectW(background, sizeof(lb), &lb) == static_cast<int>(sizeof(lb))) backColor = lb.lbColor;
    const COLORREF lineColor = GetSysColor(COLOR_GRAYTEXT);

    const DWORD style = StyleOf(t);
    const bool focused = GetFocus() == window;
    const bool showSelection = focused || (style & TVS_SHOWSELALWAYS);
    SetBkMode(dc, TRANSPARENT);
    HFONT normalFont = FontOf(t);
    // The range was worked out before the parent was asked, so it is checked against the size of
    // the current list as well.
    for (int i = std::max(0, firstRow); i <= lastRow && i < static_cast<int>(rows.size()); ++i) {
        Node* n = rows[static_cast<size_t>(i)];
        const int top = i * m.height - t->scrollY;
        const int mid = top + m.height / 2;
        const RowLayout r = LayoutRow(t, m, style, n, dc);
        const int dx = -t->scrollX;
        // Lines: the item's own stub and the columns of ancestors that go on below.
        if ((style & TVS_HASLINES) && r.buttonColumn) {
            const int cx = r.buttonLeft + m.indent / 2 + dx;
            DottedLine(dc, cx, mid, r.buttonLeft + m.indent - 2 + dx, mid, lineColor);
            // Only the very first root has nothing above it to connect to.
            const bool above = n->prev || n->level > 0;
            if (above) DottedLine(dc, cx, top, cx, mid, lineColor);
            if (n->next) DottedLine(dc, cx, mid, cx, top + m.height - 1, lineColor);
            // Goes outwards one column per ancestor and draws a full-height line where that
            // ancestor has a later sibling. For level 2 with an indent of 19 and a root column,
            // the parent's column starts at 19 and the root's at 0. Without a root column the
            // root's would start at -19, which ends the loop.
            int column = r.buttonLeft - m.indent;
            for (Node* a = n->parent; a && a != &t->root; a = a->parent, column -= m.indent) {
                if (column < 0 && !RootsHaveColumn(style)) break;
                if (a->next) DottedLine(dc, column + m.indent / 2 + dx, top, column + m.indent / 2 + dx, top + m.height - 1, lineColor);
            }
        }
        if ((style & TVS_HASBUTTONS) && r.buttonColumn && hasButton(n))
            DrawButton(dc, r.buttonLeft + m.indent / 2 + dx, mid, (n->state & TVIS_EXPANDED) && n->first, lineColor,
                       backColor, textColor);
        if (t->stateImages && (n->state & TVIS_STATEIMAGEMASK)) {
            int sw = 0, sh = 0;
            ImageList_GetIconSize(t->stateImages, &sw, &sh);
            // The image number sits in bits 12 to 15, so state 0x2000 draws image 2. Zero means no
            // state image and never gets this far.
            ImageList_Draw(t->stateImages, static_cast<int>((n->state & TVIS_STATEIMAGEMASK) >> 12), dc,
                           r.stateLeft + dx, top + (m.height - sh) / 2, ILD_TRANSPARENT);
        }
        const bool selected = (n->state & TVIS_SELECTED) != 0;
        if (t->normalImages) {
            const int image = selected ? n->selectedImage : n->image;
            if (image >= 0)
                ImageList_Draw(t->normalImages, image, dc, r.iconLeft + dx, top + (m.height - m.imageHeight) / 2,
                               ILD_TRANSPARENT);
        }
        RECT label{r.labelLeft + dx, top + 1, r.labelRight + dx, top + m.height - 1};
        COLORREF color = textColor;
        if (selected && showSelection) {
            HBRUSH highlight = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT));
            FillRect(dc, &label, highlight);
            DeleteObject(highlight);
            color = GetSysColor(COLOR_HIGHLIGHTTEXT);
        }
        SetTextColor(dc, color);
        HGDIOBJ oldFont = SelectObject(dc, (n->state & TVIS_BOLD) && t->boldFont ? t->boldFont : normalFont);
        // Two pixels of margin on the left and two on the right make up the 4 that LayoutRow adds
        // to the text width.
        RECT text{label.left + 2, top, label.right, top + m.height};
        DrawTextW(dc, n->text.c_str(), static_cast<int>(n->text.size()), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT);
        SelectObject(dc, oldFont);
    }
    if (ownBrush) DeleteObject(ownBrush);
    BitBlt(screen, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    EndPaint(window, &ps);
}

// ---- Input ----------------------------------------------------------------------

void ScrollTo(Tree* t, int x, int y) {
    const Metrics m = MetricsOf(t);
    const std::vector<Node*> rows = VisibleRows(t);
    RECT client{};
    GetClientRect(t->window, &client);
    // The widest shown row sets the limit: 320 pixels in a client width of 240 allow 80. With
    // horizontal scrolling switched off the rows are not measured.
    const int maxX = (StyleOf(t) & TVS_NOHSCROLL) ? 0 : std::max(0, WidestRow(t, rows, m) - static_cast<int>(client.right));
    const int beforeX = t->scrollX, beforeY = t->scrollY;
    t->scrollX = std::clamp(x, 0, maxX);
    t->scrollY = y;
    ClampScroll(t, rows.size(), m);
    if (t->scrollX != beforeX || t->scrollY != beforeY) Invalidate(t);
}

void KeyDown(HWND window, Tree* t, UINT key) {
    NMTVKEYDOWN kd{};
    kd.wVKey = static_cast<WORD>(key);
    SendNotify(t, &kd.hdr, TVN_KEYDOWN);
    // The parent can change anything on TVN_KEYDOWN, so the rows and the caret are read only after
    // it has returned.
    if (!Alive(window, t)) return;
    const std::vector<Node*> rows = VisibleRows(t);
    if (rows.empty()) return;
    Node* n = t->caret;
    // -1 stands for no caret as well as for a caret on a hidden item. Moving down from there gives
    // row 0, and the upward keys test for it explicitly.
    const int row = n ? RowOf(rows, n) : -1;
    RECT client{};
    GetClientRect(window, &client);
    const int page = std::max(1, static_cast<int>(client.bottom) / std::max(1, MetricsOf(t).height));
    auto selectRow = [&](int to) {
        // Steps past either end stop at the first or last row, so paging near the end selects the
        // last item.
        to = std::clamp(to, 0, static_cast<int>(rows.size()) - 1);
        Select(window, t, rows[static_cast<size_t>(to)], TVC_BYKEYBOARD);
    };
    switch (key) {
    case VK_UP: selectRow(row < 0 ? 0 : row - 1); break;
    case VK_DOWN: selectRow(row + 1); break;
    case VK_PRIOR: selectRow(row < 0 ? 0 : row - page); break;
    case VK_NEXT: selectRow(row + page); break;
    case VK_HOME: selectRow(0); break;
    case VK_END: selectRow(static_cast<int>(rows.size()) - 1); break;
    case VK_RIGHT:
    case VK_ADD:
        if (!n) break;
        // The arrow works in two stages: it first expands, and on an item already expanded it
        // moves to the first child. The plus key stops after the first stage. Left and minus
        // mirror this with collapsing and the parent.
        if (!(n->state & TVIS_EXPANDED)) Expand(window, t, n, TVE_EXPAND, true);
        else if (key == VK_RIGHT && n->first) Select(window, t, n->first, TVC_BYKEYBOARD);
        break;
    case VK_LEFT:
    case VK_SUBTRACT:
        if (!n) break;
        if (n->state & TVIS_EXPANDED) Expand(window, t, n, TVE_COLLAPSE, true);
        else if (key == VK_LEFT && n->parent != &t->root) Select(window, t, n->parent, TVC_BYKEYBOARD);
        break;
    default: break;
    }
}

// A typed letter selects the next shown item whose text starts with it.
void CharTyped(HWND window, Tree* t, WCHAR ch) {
    if (ch < 0x20) return;
    const std::vector<Node*> rows = VisibleRows(t);
    if (rows.empty()) return;
    const int start = t->caret ? RowOf(rows, t->caret) : -1;
    const WCHAR key[2] = {ch, 0};
    for (size_t k = 1; k <= rows.size(); ++k) {
        // Starts behind the caret and wraps round, trying the caret's own row last. With five rows
        // and the caret on row 3 the order is 4, 0, 1, 2, 3; without a caret it starts at row 0.
        Node* n = rows[(static_cast<size_t>(start + 1) + k - 1) % rows.size()];
        if (!n->text.empty() && _wcsnicmp(n->text.c_str(), key, 1) == 0) {
            Select(window, t, n, TVC_BYKEYBOARD);
            return;
        }
    }
}

// The given font stays the caller's, while the bold one is a copy owned here and rebuilt each
// time. If it cannot be made, bold items are drawn in the normal font.
void SetFont(Tree* t, HFONT font) {
    t->font = font;
    if (t->boldFont) DeleteObject(t->boldFont);
    t->boldFont = nullptr;
    LOGFONTW lf{};
    if (GetObjectW(FontOf(t), sizeof(lf), &lf) > 0) {
        lf.lfWeight = 700;
        t->boldFont = CreateFontIndirectW(&lf);
    }
}

LRESULT Handle(HWND window, Tree* t, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case TVM_INSERTITEMW: return reinterpret_cast<LRESULT>(Insert(t, reinterpret_cast<const TVINSERTSTRUCTW*>(lParam)));
    case TVM_DELETEITEM: {
        // Null and TVI_ROOT both stand for the sentinel, so either one empties the whole tree.
        Node* n = ParentOf(t, reinterpret_cast<HTREEITEM>(lParam));
        if (!n) return FALSE;
        Delete(window, t, n, true);
        return TRUE;
    }
    case TVM_EXPAND: {
        Node* n = Get(t, reinterpret_cast<HTREEITEM>(lParam));
        return n ? Expand(window, t, n, static_cast<UINT>(wParam), false) : FALSE;
    }
    case TVM_GETITEMRECT: return ItemRect(t, static_cast<BOOL>(wParam), reinterpret_cast<RECT*>(lParam));
    case TVM_GETCOUNT: return static_cast<LRESULT>(t->items.size());
    case TVM_GETINDENT: return MetricsOf(t).indent;
    case TVM_SETINDENT:
        t->customIndent = static_cast<int>(wParam);
        Invalidate(t);
        return 0;
    case TVM_GETIMAGELIST: return reinterpret_cast<LRESULT>(wParam == TVSIL_STATE ? t->stateImages : t->normalImages);
    case TVM_SETIMAGELIST: {
        HIMAGELIST& slot = wParam == TVSIL_STATE ? t->stateImages : t->normalImages;
        HIMAGELIST old = slot;
        slot = reinterpret_cast<HIMAGELIST>(lParam);
        Invalidate(t);
        return reinterpret_cast<LRESULT>(old);
    }
    case TVM_GETNEXTITEM: return reinterpret_cast<LRESULT>(NextItem(t, static_cast<UINT>(wParam), reinterpret_cast<HTREEITEM>(lParam)));
    case TVM_SELECTITEM: {
        HTREEITEM item = reinterpret_cast<HTREEITEM>(lParam);
        Node* n = item ? Get(t, item) : nullptr;
        if (item && !n) return FALSE;
        switch (wParam) {
        case TVGN_CARET:
            // Expanding the ancestors comes first, so the item has a row by the time it is
            // selected. It also runs the parent's code, hence the fresh handle lookup two lines
            // down.
            if (n && !EnsureVisible(window, t, n)) return FALSE;
            if (!Alive(window, t)) return FALSE;
            return Select(window, t, n ? Get(t, item) : nullptr, TVC_UNKNOWN);
        case TVGN_FIRSTVISIBLE: {
            if (!n) return FALSE;
            const int row = RowOf(VisibleRows(t), n);
            if (row < 0) return FALSE;
            // ScrollTo limits the offset, so an item close to the end may come to rest lower than
            // the top row.
            ScrollTo(t, t->scrollX, row * MetricsOf(t).height);
            return TRUE;
        }
        case TVGN_DROPHILITE: return TRUE;
        default: return FALSE;
        }
    }
    case TVM_GETVISIBLECOUNT: {
        RECT client{};
        GetClientRect(window, &client);
        return client.bottom / std::max(1, MetricsOf(t).height);
    }
    case TVM_HITTEST: return reinterpret_cast<LRESULT>(HitTest(t, reinterpret_cast<TVHITTESTINFO*>(lParam)));
    case TVM_SORTCHILDREN: {
        Node* n = ParentOf(t, reinterpret_cast<HTREEITEM>(lParam));
        if (!n) return FALSE;
        SortChildren(n, wParam != 0);
        Invalidate(t);
        return TRUE;
    }
    case TVM_ENSUREVISIBLE: {
        Node* n = Get(t, reinterpret_cast<HTREEITEM>(lParam));
        return n ? EnsureVisible(window, t, n) : FALSE;
    }
    case TVM_SETITEMHEIGHT: {
        const int old = MetricsOf(t).height;
        // Taken as a signed 16-bit number, so that -1 arrives as -1 and brings back the automatic
        // height.
        t->customHeight = static_cast<int>(static_cast<short>(LOWORD(wParam)));
        Invalidate(t);
        return old;
    }
    case TVM_GETITEMHEIGHT: return MetricsOf(t).height;
    case TVM_SETBKCOLOR:
    case TVM_SETTEXTCOLOR: {
        COLORREF& slot = message == TVM_SETBKCOLOR ? t->bkColor : t->textColor;
        const COLORREF old = slot;
        slot = static_cast<COLORREF>(lParam);
        Invalidate(t);
        // The old colour is returned, with -1 standing for "none set, the default applies".
        return static_cast<LRESULT>(old == CLR_NONE ? static_cast<COLORREF>(-1) : old);
    }
    case TVM_GETBKCOLOR: return static_cast<LRESULT>(t->bkColor == CLR_NONE ? static_cast<COLORREF>(-1) : t->bkColor);
    case TVM_GETTEXTCOLOR: return static_cast<LRESULT>(t->textColor == CLR_NONE ? static_cast<COLORREF>(-1) : t->textColor);
    case TVM_GETITEMSTATE: {
        Node* n = Get(t, reinterpret_cast<HTREEITEM>(wParam));
        return n ? static_cast<LRESULT>(n->state & static_cast<UINT>(lParam)) : 0;
    }
    case TVM_GETITEMW: return GetItem(t, reinterpret_cast<TVITEMW*>(lParam));
    case TVM_SETITEMW: return SetItem(t, reinterpret_cast<const TVITEMW*>(lParam));
    case WM_SETFONT:
        SetFont(t, reinterpret_cast<HFONT>(wParam));
        if (LOWORD(lParam)) Invalidate(t);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(t->font);
    case WM_SETREDRAW:
        t->redraw = wParam != 0;
        if (t->redraw) InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_SIZE:
    case WM_STYLECHANGED:
        // Scrolling to the present position changes nothing by itself but brings the offsets back
        // within the limits of the new size or style.
        ScrollTo(t, t->scrollX, t->scrollY);
        Invalidate(t);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        Invalidate(t);
        return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    // Claims the background as done, since Paint covers the whole client area itself.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT:
        Paint(window, t);
        return 0;
    case WM_VSCROLL:
    case WM_HSCROLL: {
        const Metrics m = MetricsOf(t);
        RECT client{};
        GetClientRect(window, &client);
        const bool vertical = message == WM_VSCROLL;
        const int line = vertical ? m.height : m.indent;
        const int pageSize = vertical ? client.bottom : client.right;
        int pos = vertical ? t->scrollY : t->scrollX;
        switch (LOWORD(wParam)) {
        case SB_LINEUP: pos -= line; break;
        case SB_LINEDOWN: pos += line; break;
        case SB_PAGEUP: pos -= pageSize; break;
        case SB_PAGEDOWN: pos += pageSize; break;
        case SB_TOP: pos = 0; break;
        // Far beyond any real content; ScrollTo cuts it down to the true end.
        case SB_BOTTOM: pos = 1 << 28; break;
        case SB_THUMBPOSITION:
        // The vertical thumb counts rows and the horizontal one pixels: position 5 with rows of 20
        // means an offset of 100.
        case SB_THUMBTRACK: pos = static_cast<int>(static_cast<short>(HIWORD(wParam))) * (vertical ? m.height : 1); break;
        default: return 0;
        }
        if (vertical) ScrollTo(t, t->scrollX, pos);
        else ScrollTo(t, pos, t->scrollY);
        return 0;
    }
    case WM_MOUSEWHEEL: {
        const int delta = static_cast<short>(HIWORD(wParam));
        // One notch is 120 and moves three rows: a delta of -120 with rows of 20 scrolls down by
        // 60 pixels, and positive values scroll up.
        ScrollTo(t, t->scrollX, t->scrollY - delta / 120 * 3 * MetricsOf(t).height);
        return 0;
    }
    case WM_LBUTTONDOWN: {
        if (GetFocus() != window) SetFocus(window);
        // Taking the focus sends messages to other windows, whose handlers may destroy this one.
        if (!Alive(window, t)) return 0;
        TVHITTESTINFO hit{};
        hit.pt = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        Node* n = Get(t, HitTest(t, &hit));
        t->pressed = true;
        t->dragging = false;
        t->down = hit.pt;
        t->downScrollX = t->scrollX;
        t->downScrollY = t->scrollY;
        t->pressNode = nullptr;
        SetCapture(window);
        // A button acts at once on the press, whereas an item is only remembered here and gets
        // selected on release.
        if (n && (hit.flags & TVHT_ONITEMBUTTON)) {
            Expand(window, t, n, TVE_TOGGLE, true);
        } else if (n && (hit.flags & TVHT_ONITEM)) {
            t->pressNode = n;
        }
        return 0;
    }
    case WM_MOUSEMOVE:
        if (t->pressed) {
            const int dx = GET_X_LPARAM(lParam) - t->down.x, dy = GET_Y_LPARAM(lParam) - t->down.y;
            // Once the pen has gone past the slop the press stays a drag, even if it comes back. A
            // shift of 8 pixels is still a tap, 9 is not.
            if (!t->dragging && (std::abs(dx) > kDragSlop || std::abs(dy) > kDragSlop)) t->dragging = true;
            // Measured from where the press began, not from the last move, so limits reached on
            // the way leave no lasting offset between pen and content.
            if (t->dragging) ScrollTo(t, t->downScrollX - dx, t->downScrollY - dy);
        }
        return 0;
    case WM_LBUTTONUP: {
        if (!t->pressed) return 0;
        // Cleared before the capture is released, because that brings WM_CAPTURECHANGED, which
        // would otherwise treat the press as broken off.
        t->pressed = false;
        Node* pressNode = t->pressNode;
        t->pressNode = nullptr;
        if (GetCapture() == window) ReleaseCapture();
        if (!Alive(window, t) || (pressNode && !t->items.count(pressNode))) return 0;
        if (t->dragging || !pressNode) return 0;
        TVHITTESTINFO hit{};
        hit.pt = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // The pen must come up on the same item it went down on.
        if (Get(t, HitTest(t, &hit)) == pressNode && (hit.flags & TVHT_ONITEM)) Select(window, t, pressNode, TVC_BYMOUSE);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Capture taken away during a press ends it without a tap.
        if (t->pressed) {
            t->pressed = false;
            t->pressNode = nullptr;
        }
        return 0;
    case WM_KEYDOWN:
        KeyDown(window, t, static_cast<UINT>(wParam));
        return 0;
    case WM_CHAR:
        CharTyped(window, t, static_cast<WCHAR>(wParam));
        return 0;
    case WM_DESTROY:
        // The parent hears about each item while the window still exists and its handle can be
        // used.
        Delete(window, t, &t->root, true);
        return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT TreeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        // Made with the window's first message here and stored at once, so later messages find it.
        // The null font sets up the bold copy of the default font.
        auto* t = new Tree;
        t->window = window;
        SetWindowLongW(window, 0, reinterpret_cast<LONG_PTR>(t));
        SetFont(t, nullptr);
        return DefWindowProcW(window, message, wParam, lParam);
    }
    Tree* t = TreeOf(window);
    if (!t) return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // Whatever a subclass kept from WM_DESTROY goes silently now.
        Hold hold(t);
        // Once the slot is cleared and the tree marked dead, Alive fails for every handler further
        // up the stack. The Hold declared above frees the tree if no such handler is left,
        // otherwise the outermost one does.
        Delete(window, t, &t->root, false);
        SetWindowLongW(window, 0, 0);
        t->dead = true;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    Hold hold(t);
    return Handle(window, t, message, wParam, lParam);
}

}  // namespace

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    if (!init || init->dwSize < sizeof(INITCOMMONCONTROLSEX)) return FALSE;
    // Requests for other control classes succeed without doing anything; only the tree view is
    // registered here.
    if (!(init->dwICC & ICC_TREEVIEW_CLASSES)) return TRUE;
    WNDCLASSW existing{};
    if (GetClassInfoW(nullptr, WC_TREEVIEWW, &existing)) return TRUE;
    WNDCLASSW wc{};
    wc.lpfnWndProc = TreeWindowProc;
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.lpszClassName = WC_TREEVIEWW;
    if (RegisterClassW(&wc)) return TRUE;
    // Registration can fail because another caller got there first, so finding the class now still
    // counts as success.
    return GetClassInfoW(nullptr, WC_TREEVIEWW, &existing);
}

namespace platform {

// Counts live nodes over all trees. Each tree's sentinel root is a node too, so an empty control
// contributes 1.
size_t LiveTreeItemCount() { return g_liveItems.load(); }

}  // namespace platform
