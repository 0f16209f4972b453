#pragma once
#include "base/BitmapDescriptor.h"
#include "base/DynArray.h"
#include "gui/InputEvent.h"
#include "platform/types.h"

class Canvas;
class ElementScroller;
class HostWindow;
struct BindingEntry;
struct LayoutNode;

// Style bits of elements.
constexpr DWORD ELEMENT_TRANSPARENT_CONTAINER = 0x100;   // invalidating it invalidates its children
constexpr DWORD ELEMENT_ACTIVATION = 0x200;              // set whenever the host (de)activates it
constexpr DWORD ELEMENT_SAVE_BACKGROUND = 0x400;
constexpr DWORD ELEMENT_TAKES_KEYS = 0x1000;
constexpr DWORD ELEMENT_ALL_MESSAGES = 0x2000;
constexpr DWORD ELEMENT_MODAL = 0x8000;
constexpr DWORD ELEMENT_OWNER_DRAWN = 0x10000;
constexpr DWORD ELEMENT_LONG_PRESS = 0x20000;
constexpr DWORD ELEMENT_DOUBLE_TAP = 0x40000;
constexpr DWORD ELEMENT_POINTER_TRANSPARENT = 0x80000;
constexpr DWORD ELEMENT_KEY_NAVIGABLE = 0x100000;
constexpr DWORD ELEMENT_CREATES_CHILDREN = 0x200000;
constexpr DWORD ELEMENT_SCROLL_X = 0x400000;
constexpr DWORD ELEMENT_SCROLL_Y = 0x800000;
constexpr DWORD ELEMENT_FOCUSED = 0x1000000;
constexpr DWORD ELEMENT_VISIBLE = 0x4000000;
constexpr DWORD ELEMENT_DISABLED = 0x8000000;
constexpr DWORD ELEMENT_EXPLICIT_RECT = 0x10000000;
// The style bits a child takes from its layout node.
constexpr DWORD ELEMENT_NODE_STYLE_MASK = 0x6C80000;

// Notification codes of OnNotify.
constexpr UINT NOTIFY_GOT_FOCUS = 1;
constexpr UINT NOTIFY_LOST_FOCUS = 2;
constexpr UINT NOTIFY_ACTIVATION = 3;
constexpr UINT NOTIFY_SHOWN = 4;
constexpr UINT NOTIFY_HIDDEN = 5;
constexpr UINT NOTIFY_PARENT_SCROLLED = 7;

// The node of the skinned user interface: drawing of its background and
// children through the host's canvas, layout from its layout node, hit
// testing, key navigation, timers, show and hide, and the end of dialogs.
class Element {
public:
    Element(const RECT* rect, UINT commandId, LayoutNode* node);
    virtual ~Element();

    // Builds the element of a child node of parent, with its own child nodes.
    virtual Element* CreateChild(Element* parent, LayoutNode* node);
    virtual void ClearAnimation() { m_animationId = 0; }
    virtual BOOL RenderToBitmap(BitmapDescriptor* target, const RECT* rect, int alpha);
    virtual void OnCreate(Element* parent);
    virtual void DrawBackground(Canvas* canvas, const RECT* clip);
    virtual void DrawContent(Canvas* canvas, const RECT* clip);
    virtual void Layout(const RECT* parentRect, DWORD flags);
    virtual LRESULT OnNotify(UINT code, LPARAM argument, DWORD flag);
    virtual DWORD OnInput(InputEvent* event);
    virtual LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual Element* HitTest(const POINT* point);
    virtual void OnScroll(Canvas* canvas, const POINT* delta);
    virtual void ModifyStyle(DWORD clear, DWORD set, BOOL redraw);
    virtual void SaveBackground(Canvas* canvas);
    virtual void RestoreBackground(Canvas* canvas, const RECT* clip);

    // Tree building.
    BOOL AttachToHost(HostWindow* host, Element* parent, LayoutNode* node, BindingEntry* table, BOOL activate);
    BOOL AttachToHostByName(HostWindow* host, Element* parent, const char* name, BindingEntry* table,
                            BOOL activate);
    Element* AddChild(Element* child, BOOL show);
    BOOL RemoveChild(Element* child);
    Element* ReplaceChild(Element* old, Element* replacement);
    void DeleteChildren();

    // Searching.
    Element* FindById(UINT id);
    Element* FindByName(const char* name, UINT type, BOOL recursive);
    LayoutNode* FindTemplateNode(const char* name) const;
    ElementScroller* FindScroller() const;
    ElementScroller* GetScroller() const { return m_scroller; }

    // State and drawing.
    void Show(BOOL show);
    void SetRect(const RECT* rect);
    void Invalidate(const RECT* rect);
    void InvalidateTree();
    BOOL IsOnScreen() const;
    BOOL UpdateHost() const;
    void DrawChildren(Canvas* canvas, const RECT* clip);
    BOOL GetChildrenBounds(RECT* out) const;
    void GetViewRect(RECT* out) const;
    // Scrolls the element's scroller so that rect comes into view.
    void ScrollIntoView(const RECT* rect);
    void NotifyTree(UINT code, LPARAM argument, BOOL visibleOnly);

    // Focus and timers.
    Element* SetFocus();
    BOOL KillFocus();
    UINT SetTimer(UINT timerId, UINT interval);
    void KillTimer(UINT* timerId);

    // Dialogs.
    void EndDialog(UINT code);

    LayoutNode* GetLayoutNode() const { return m_node; }
    DWORD IsVisible() const { return m_style & ELEMENT_VISIBLE; }
    DWORD GetStyle() const { return m_style; }
    const RECT& GetRect() const { return m_rect; }
    RECT* GetRectPointer() { return &m_rect; }
    UINT GetCommandId() const { return m_commandId; }
    void SetCommandId(UINT id) { m_commandId = id; }
    Element* GetParent() const { return m_parent; }
    HostWindow* GetHost() const { return m_host; }
    Element* GetFocusedChild() const { return m_focusedChild; }
    int GetChildCount() const { return m_children ? m_children->GetCount() : 0; }
    Element* GetChild(int index) const;
    int IndexOfChild(const Element* child) const;
    DWORD GetAnimationId() const { return m_animationId; }
    void SetAnimationId(DWORD id) { m_animationId = id; }
    BitmapDescriptor* GetBackgroundSnapshot() const { return m_backgroundSnapshot; }

    // A scroll frame's shortcut for the saved background. The scroll view
    // forgets what was restored, restores the rows that stay, moves the view's
    // rows by dy, and then lets the snapshot move its rows alike: they are
    // what the canvas shows there now, so the frame's save copies only the
    // rows that scrolled in. cover is what the frame's save will pass over;
    // false (nothing moved) when the snapshot does not qualify.
    void ForgetRestoredBackground() { m_restoredState = kNothingRestored; }
    bool MoveSavedBackground(int dy, const RECT& cover);
    void EndMovedBackground() { m_movedRows = false; }

    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

protected:
    void SetHostAndParent(HostWindow* host, Element* parent) {
        m_host = host;
        m_parent = parent;
    }
    void SetNode(LayoutNode* node) { m_node = node; }
    void SetStyleWord(DWORD style) { m_style = style; }

    Element* m_focusedChild = nullptr;
    DynArray* m_children = nullptr;
    Element* m_parent = nullptr;
    DWORD m_style = 0;
    DWORD m_paintSuspended = 0;
    ElementScroller* m_scroller = nullptr;
    HostWindow* m_host = nullptr;
    LayoutNode* m_node = nullptr;
    RECT m_rect{0, 0, 0, 0};
    UINT m_commandId = 0;
    DWORD m_animationId = 0;
    BitmapDescriptor* m_backgroundSnapshot = nullptr;

private:
    // The rectangle the element's children lay out in.
    void ChildLayoutRect(RECT* out) const;
    void NoteRestored(const RECT& part);

    enum RestoredState { kNothingRestored, kRestoredBand, kRestoredPieces };
    RestoredState m_restoredState = kNothingRestored;
    RECT m_restored{0, 0, 0, 0};     // one band of whole rows of the rectangle, restored since the scroll view forgot
    bool m_movedRows = false;        // the snapshot holds the canvas in rows [m_keptTop, m_keptBottom)
    LONG m_keptTop = 0;
    LONG m_keptBottom = 0;
};

// Element callback of a children array: deletes the child in the slot.
void DeleteChildElement(void* slot, int index);
