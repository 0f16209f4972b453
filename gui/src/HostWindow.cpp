/*
 * Runs a native window that shows a tree of elements. HostWindowProc finds the host object through
 * the window's user data and passes messages to WndProc, which offers many of them to the active
 * element before the host's own switch. Paint and RunAnimation share m_canvas: Paint draws the
 * active element and presents once, while RunAnimation blocks in a loop and presents after each
 * step. The focus manager keeps the active element, its background, the client rect and the
 * element timers, and Layout and WndProc work from these.
 */
#include "gui/HostWindow.h"

#include <new>

#include "base/HostWindowHandle.h"
#include "gui/AnimationCallback.h"
#include "gui/BitmapView.h"
#include "gui/DisplayRotation.h"
#include "gui/EditElement.h"
#include "gui/Element.h"
#include "gui/Framework.h"
#include "gui/HostAnimation.h"
#include "gui/LayoutNode.h"
#include "gui/Skin.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/imagelist.h"
#include "platform/rect.h"
#include "platform/registry.h"
#include "platform/shellui.h"
#include "platform/threads.h"
#include "platform/windows.h"

namespace {

constexpr UINT kSipChange = SPI_SETSIPINFO;   // WM_SETTINGCHANGE wParam of a SIP change
constexpr int kAnimationPriority = 250;

HWND CurrentHostHandle() {
    HostWindow* host = Framework().GetCurrentHostWindow();
    return host ? host->GetHandle() : nullptr;
}

// The list stores pointers, so slot is the address of a HostAnimation pointer, and the object
// behind it is what gets deleted.
void DeleteAnimation(void* slot, int) { delete *static_cast<HostAnimation**>(slot); }

HostAnimation* AnimationAt(DynArray* list, int index) { return reinterpret_cast<HostAnimation*>(*list->GetSlot(index)); }

// A bit given in both masks ends up cleared, as clear is applied last.
void SetUiBits(DWORD set, DWORD clear) {
    FrameworkState& f = Framework();
    f.SetUiState((f.GetUiState() | set) & ~clear);
}

// Steps every animation of the list, dropping those that end.
class AnimationListStep : public AnimationCallback {
public:
    explicit AnimationListStep(DynArray* list) : m_list(list) {}
    int Step(Canvas* canvas, DWORD now, DWORD start) override {
        // The index moves on only when the animation stays, because RemoveAt brings the next one
        // to the same place. If B ends in A, B, C, the index stays 1 and C is stepped next.
        for (int i = 0; i < m_list->GetCount();) {
            if (AnimationAt(m_list, i)->Step(canvas, now, start))
                ++i;
            else
                m_list->RemoveAt(i);
        }
        // Zero ends RunAnimation's loop once the list is empty.
        return m_list->GetCount() > 0;
    }

private:
    DynArray* m_list;
};

}  // namespace

HostWindow::HostWindow() : m_focus(this) {
    Framework().SetCurrentHostWindow(this);
    // No window exists yet, so a function is registered instead of a handle. It looks the handle
    // up at each call and gives null when there is no current host.
    SetHostWindowHandleSource(CurrentHostHandle);
    m_savedRotation = static_cast<int>(GetDisplayRotation());
}

HostWindow::~HostWindow() {
    // Comes first so that the timer and background clean-up below works without a window and only
    // frees what the focus manager holds.
    m_focus.SetWindow(nullptr);
    DeleteAnimations();
    m_focus.KillElementTimers(nullptr);
    m_canvas.FreeBuffer();
    // Another host may have registered itself since; that one must stay current.
    if (Framework().GetCurrentHostWindow() == this) Framework().SetCurrentHostWindow(nullptr);
    m_focus.DropBackground(0);
}

void HostWindow::DeleteAnimations() {
    // The member is cleared before the delete, so code run by an animation's destructor finds no
    // list instead of one half destroyed.
    DynArray* list = m_animations;
    m_animations = nullptr;
    delete list;
}

LRESULT HostWindow::OnCreate(CREATESTRUCTW*) {
    m_focus.SetWindow(m_window);
    return 0;
}

LRESULT HostWindow::Default(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_previousProc) return CallWindowProcW(m_previousProc, m_window, message, wParam, lParam);
    return DefWindowProcW(m_window, message, wParam, lParam);
}

// The window must be created with the HostWindow as its create parameter. WM_CREATE stores that
// pointer in the user data; until then, and after HOST_DETACH has cleared it, messages go to
// DefWindowProcW.
LRESULT HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* host = create ? static_cast<HostWindow*>(create->lpCreateParams) : nullptr;
        if (!host) return DefWindowProcW(window, message, wParam, lParam);
        host->m_window = window;
        SetWindowLongW(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(host));
        return host->OnCreate(create);
    }
    auto* host = reinterpret_cast<HostWindow*>(GetWindowLongW(window, GWL_USERDATA));
    if (message == HOST_DETACH) {
        if (!host) return 0;
        // A window procedure that was replaced is put back first, so the window can live on
        // without the host.
        if (host->m_previousProc)
            SetWindowLongW(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(host->m_previousProc));
        SetWindowLongW(window, GWL_USERDATA, 0);
        host->m_window = nullptr;
        host->WndProc(message, wParam, lParam);
        return 0;
    }
    if (!host) return DefWindowProcW(window, message, wParam, lParam);
    return host->WndProc(message, wParam, lParam);
}

// Routes in a fixed order. WM_NOTIFY and WM_TIMER are settled at the top. Other messages go to the
// active element: commands first, then keys to its focused child, then the rest if it asked for
// all messages. What nobody answered with a nonzero result reaches the switch, and after that
// mostly the previous or default window procedure.
LRESULT HostWindow::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    Element* active = m_focus.GetActiveElement();
    if (message == WM_NOTIFY) {
        // The element's answer is final here, even when it is 0.
        if (active && (active->GetStyle() & ELEMENT_ALL_MESSAGES)) return active->OnMessage(message, wParam, lParam);
        Framework().SetNotifyResult(0);
        LRESULT result = 0;
        if (OnNotify(wParam, lParam, &result)) {
            Framework().SetNotifyResult(result);
            return result;
        }
        return Default(message, wParam, lParam);
    }
    if (message == WM_TIMER) {
        // The animation timer fires once per start: it is killed before OnAnimationTimer, which
        // runs its own loop until the animations are done.
        if (m_animationTimer && wParam == m_animationTimer) {
            ::KillTimer(m_window, m_animationTimer);
            OnAnimationTimer();
            return 1;
        }
        if (Element* owner = m_focus.FindTimerElement(static_cast<UINT>(wParam)))
            if (LRESULT r = owner->OnMessage(WM_TIMER, wParam, lParam)) return r;
        return Default(message, wParam, lParam);
    }
    if (active) {
        if (message == WM_COMMAND) {
            // Stopped here so that the active element does not take the end signal of the modal
            // loop for a command.
            if (wParam == HOST_MODAL_END) return 0;
            if (active->OnCommand(wParam, lParam)) return 1;
        }
        Element* target = active->GetFocusedChild();
        // The active element stands in when no child has the focus. One that wants all messages is
        // left out, since it gets them further down and would otherwise see each key twice.
        if (!target && (active->GetStyle() & (ELEMENT_TAKES_KEYS | ELEMENT_ALL_MESSAGES)) == ELEMENT_TAKES_KEYS)
            target = active;
        if (target && !(target->GetStyle() & ELEMENT_DISABLED)) {
            if ((message >= WM_KEYFIRST && message <= 264) || message == WM_CAPTURECHANGED || message == WM_HOTKEY)
                if (LRESULT r = target->OnMessage(message, wParam, lParam)) return r;
            if (message == WM_GETDLGCODE && (target->GetStyle() & ELEMENT_TAKES_KEYS)) return 4;
        }
        if (active->GetStyle() & ELEMENT_ALL_MESSAGES)
            if (LRESULT r = active->OnMessage(message, wParam, lParam)) return r;
        if (message == WM_LBUTTONDOWN || (message == HOST_TWO_POINT_START && IsPinchGestureKeyPresent())) {
            // Set before OnPointer so that code run by it can see the bit. It stays set when the
            // press was handled and is cleared by the button's release.
            SetUiBits(kUiPointerTracked, 0);
            if (OnPointer(message, wParam, lParam)) return 1;
            SetUiBits(0, kUiPointerTracked);
        } else if (message == WM_LBUTTONUP) {
            SetUiBits(0, kUiPointerTracked);
            return Default(message, wParam, lParam);
        }
    }
    switch (message) {
    case WM_WINDOWPOSCHANGED: {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        FrameworkState& f = Framework();
        // SetFullScreen asks for this. The request is dropped before the call, so a position
        // change caused by SHFullScreen itself does not start it again.
        if (f.IsFullScreenFixPending() && f.IsFullScreen() && pos && (pos->flags & SWP_SHOWWINDOW)) {
            f.SetFullScreenFixPending(0);
            SHFullScreen(m_window, SHFS_HIDESIPBUTTON);
        }
        return Default(message, wParam, lParam);
    }
    case WM_COMMAND:
        if (OnCommand(wParam, lParam)) return 1;
        return Default(message, wParam, lParam);
    case WM_CTLCOLOREDIT: {
        // An edit element's platform window takes the element's skin colours.
        if (EditElement* element = EditElement::FromWindow(reinterpret_cast<HWND>(lParam)))
            if (HBRUSH brush = element->OnCtlColor(reinterpret_cast<HDC>(wParam)))
                return reinterpret_cast<LRESULT>(brush);
        return Default(message, wParam, lParam);
    }
    case HOST_DETACH:
        m_window = nullptr;
        OnDetach(HOST_DETACH, 0);
        return 0;
    case HOST_ORIENTATION: {
        if (wParam > 3) break;
        WPARAM code = wParam;
        MSG later;
        // Takes the queued orientation messages too and keeps only the newest, so the display
        // turns once. If 0 is being handled while 2 and then 1 wait, the code becomes 1 and the
        // angle 270.
        while (PeekMessageW(&later, m_window, HOST_ORIENTATION, HOST_ORIENTATION, PM_REMOVE)) {
            if (later.message == WM_QUIT) {   // every filter lets it through: it stays for the loop
                PostQuitMessage(static_cast<int>(later.wParam));
                break;
            }
            code = later.wParam;
        }
        m_orientationCode = static_cast<DWORD>(code);
        const int angle = OrientationToAngle(m_orientationCode);
        // The code is stored even when the window is not active, but the display is only turned by
        // the active one.
        if (m_active && angle >= 0) SetDisplayRotation(angle);
        return Default(message, wParam, lParam);
    }
    case WM_SETTINGCHANGE: {
        if (wParam != kSipChange) break;
        FrameworkState& f = Framework();
        // Makes sure a cache exists, so the comparison below has something to compare with.
        if (!f.GetSipCache(nullptr, nullptr)) f.SetSipCache(0, RECT{0, 0, 0, 0});
        Default(message, wParam, lParam);
        SIPINFO info{};
        info.cbSize = sizeof info;
        if (!SHSipInfo(SPI_GETSIPINFO, 0, &info, 0)) return 1;
        const bool on = (info.fdwFlags & SIPF_ON) != 0;
        SetUiBits(on ? 0 : kUiSipHidden, on ? kUiSipHidden : 0);
        DWORD cachedFlags = 0;
        RECT cachedRect{0, 0, 0, 0};
        f.GetSipCache(&cachedFlags, &cachedRect);
        // The message can come again with nothing changed; only new flags or a new visible area
        // cause a layout. The client rect is refreshed first because Layout reads it.
        if (cachedFlags != info.fdwFlags || !EqualRect(&cachedRect, &info.rcVisibleDesktop)) {
            f.SetSipCache(info.fdwFlags, info.rcVisibleDesktop);
            if (m_window) ::GetClientRect(m_window, m_focus.GetClientRect());
            Layout(on ? LAYOUT_SIP_SHOWN : LAYOUT_SIP_HIDDEN);
        }
        return 1;
    }
    case WM_DESTROY: {
        // The handle is kept because m_window may be cleared by the calls below. The detach
        // message goes last, after the default has seen WM_DESTROY. The host must still exist
        // after it, since m_window is written once more.
        HWND window = m_window;
        m_focus.ForgetActiveElement();
        m_focus.KillElementTimers(nullptr);
        OnDestroy();
        Default(message, wParam, lParam);
        if (window) SendMessageW(window, HOST_DETACH, 0, 0);
        m_window = nullptr;
        return 0;
    }
    case WM_SIZE:
    case HOST_CLIENT_SIZE: {
        Default(message, wParam, lParam);
        const int width = LOWORD(lParam), height = HIWORD(lParam);
        const RECT& client = m_focus.ClientRect();
        // A size equal to the stored client rect needs no work. Otherwise the metrics are updated
        // before Layout, which takes the orientation from them.
        if (width != client.right - client.left || height != client.bottom - client.top) {
            UpdateScreenMetrics();
            if (m_window) ::GetClientRect(m_window, m_focus.GetClientRect());
            Layout(message == HOST_CLIENT_SIZE ? LAYOUT_CLIENT_SIZE : 0);
        }
        return 1;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) {
            m_active = 1;
            // The rotation found on activation is the one put back on deactivation, so a turn made
            // by HOST_ORIENTATION does not outlast this window's time in front.
            m_savedRotation = static_cast<int>(GetDisplayRotation());
        } else {
            m_active = 0;
            if (static_cast<int>(GetDisplayRotation()) != m_savedRotation) SetDisplayRotation(m_savedRotation);
        }
        return Default(message, wParam, lParam);
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(m_window, &paint);
        if (!dc) return 0;
        // BeginPaint and EndPaint run even while painting is suspended, because they validate the
        // update region. Without them Windows would keep sending WM_PAINT.
        if (!(m_flags & HOST_PAINT_SUSPENDED)) {
            const RECT update = paint.rcPaint;
            Paint(dc, &update);
        }
        EndPaint(m_window, &paint);
        return 0;
    }
    case WM_CLOSE: {
        HWND window = m_window;
        DestroyWindow(window);
        // The window is gone: the default would only try again.
        if (m_window && IsWindow(m_window)) return Default(message, wParam, lParam);
        return 0;
    }
    // A nonzero answer tells Windows that the background is done, which avoids a flash before
    // Paint presents the canvas.
    case WM_ERASEBKGND: return 1;
    default: break;
    }
    return Default(message, wParam, lParam);
}

// Draws from back to front into the canvas: the dimmed background snapshot, the active element's
// background, then its content. Only the finished picture goes to the window.
void HostWindow::Paint(HDC dc, const RECT* update) {
    Element* active = m_focus.GetActiveElement();
    if (!active) return;
    if (!m_canvas.GetWindowDC(m_window, update)) return;
    if (active->IsVisible() && !IsRectEmpty(&active->GetRect())) {
        SetBkMode(m_canvas.GetMemoryDC(), TRANSPARENT);
        if (Element* background = m_focus.GetBackgroundElement()) {
            BitmapDescriptor* snapshot = m_focus.GetBackgroundSnapshot();
            LayoutNode* node = active->GetLayoutNode();
            // The snapshot is rendered once and reused by later paints until DropBackground frees
            // it.
            if (!snapshot->pixels && node && node->dimAlpha < 255) {
                SetUiBits(kUiDimmedSnapshot, 0);
                background->RenderToBitmap(snapshot, &m_focus.ClientRect(), node->dimAlpha);
                SetUiBits(0, kUiDimmedSnapshot);
            }
            if (snapshot->pixels && snapshot->header) {
                // A bitmap stored top-down has a negative height, so the sign is removed.
                const RECT all{0, 0, snapshot->header->biWidth, std::abs(static_cast<int>(snapshot->header->biHeight))};
                RECT part = all;
                // Only the part that needs repainting is drawn. With a 240 x 320 snapshot and an
                // update from y 300 to 400 across the full width, the part is y 300 to 320.
                if (!update || IntersectRect(&part, update, &all)) {
                    BitmapView view;
                    InitBitmapView(&view, snapshot, &part);
                    const POINT at{part.left, part.top};
                    m_canvas.DrawBitmap(&at, &view.bitmap, nullptr, 0, 0, 0);
                }
            }
        }
        active->DrawBackground(&m_canvas, update);
        active->DrawContent(&m_canvas, update);
    }
    if (!(m_flags & HOST_NO_PRESENT)) m_canvas.Present(dc);
    m_canvas.ReleaseDC(0);
}

void HostWindow::Layout(DWORD flags) {
    // The snapshot shows the old layout. The background element itself is kept, as it is laid out
    // further down.
    m_focus.DropBackground(0);
    Element* active = m_focus.GetActiveElement();
    if (!active || !active->GetLayoutNode()) return;
    Skin* skin = Framework().GetCurrentSkin();
    const RECT client = m_focus.ClientRect();
    const int orientation = Framework().GetOrientation();
    RECT computed{0, 0, 0, 0};
    const bool made = skin && skin->ComputeRect(active->GetLayoutNode(), &computed, &client, orientation);
    // An element with an explicit rect gets the whole client area. Others are laid out when the
    // skin computes a different rect, or whenever the SIP was shown or hidden, even if the rect
    // stays the same.
    if (active->GetStyle() & ELEMENT_EXPLICIT_RECT)
        active->SetRect(&client);
    else if ((flags & (LAYOUT_SIP_SHOWN | LAYOUT_SIP_HIDDEN)) || (made && !EqualRect(&computed, &active->GetRect())))
        active->Layout(&client, flags);
    if (Element* background = m_focus.GetBackgroundElement()) {
        RECT own{0, 0, 0, 0};
        if (background->GetLayoutNode() && skin &&
            skin->ComputeRect(background->GetLayoutNode(), &own, &client, orientation) &&
            !EqualRect(&own, &background->GetRect()))
            background->Layout(&client, flags);
    }
    active->Invalidate(nullptr);
}

// Pumps messages until EndModal sets a code, HOST_MODAL_END is taken from the queue, the window
// goes away or WM_QUIT comes. Returns EndModal's code, or 0 for the other endings.
UINT HostWindow::RunModalLoop() {
    m_modalEndCode = 0;
    HWND focus = GetFocus();
    // Focus stays where it is if the window or a direct child of it has it.
    if (m_window && focus != m_window && (!focus || GetParent(focus) != m_window)) ::SetFocus(m_window);
    if (Element* active = m_focus.GetActiveElement()) active->ModifyStyle(0, ELEMENT_MODAL, 0);
    MSG msg;
    while (m_window && IsWindow(m_window) && m_modalEndCode == 0) {
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            // GetMessageW has taken WM_QUIT from the queue, so it is posted again for the outer
            // loop to end as well.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (msg.message == WM_COMMAND && msg.wParam == HOST_MODAL_END) {
            msg.wParam = 0;
            DispatchMessageW(&msg);
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        if (!m_window) break;
    }
    const UINT code = m_modalEndCode;
    m_modalEndCode = 0;
    return code == HOST_MODAL_END ? 0 : code;
}

void HostWindow::EndModal(UINT code) {
    // Zero means that the loop is still running, so a code of 0 is stored as HOST_MODAL_END and
    // turned back by RunModalLoop. EndModal(0) yields 0 and EndModal(2) yields 2.
    m_modalEndCode = code ? code : static_cast<UINT>(HOST_MODAL_END);
    if (m_window) SendMessageW(m_window, WM_COMMAND, HOST_MODAL_END, 0);
}

// Returns 1 when the change was carried out and 0 when the stored state already matched. With
// force the shell is told again whatever that state says.
BOOL HostWindow::SetFullScreen(BOOL enter, BOOL force, DWORD) {
    FrameworkState& f = Framework();
    if (!enter) {
        if (!force && !f.IsFullScreen()) return 0;
        SHFullScreen(m_window, SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON | SHFS_SHOWSTARTICON);
        f.SetFullScreen(0);
        return 1;
    }
    if (!force && f.IsFullScreen()) return 0;
    SHFullScreen(m_window, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON);
    f.SetFullScreenFixPending(1);
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    RECT r{0, 0, 0, 0};
    if (m_window) ::GetWindowRect(m_window, &r);
    const RECT screen{0, 0, width, height};
    if (m_window && !EqualRect(&r, &screen)) MoveWindow(m_window, 0, 0, width, height, TRUE);
    f.SetFullScreen(1);
    return 1;
}

// Blocks until the callback's Step returns 0. The loop takes no messages from the queue, so a
// callback that should give way to input has to look for it, as HostedScroller::OnFrame does.
BOOL HostWindow::RunAnimation(AnimationCallback* callback, DWORD interval, const RECT* rect) {
    if (!callback || !m_canvas.GetWindowDC(m_window, rect)) return 0;
    HDC windowDC = ::GetDC(m_window);
    // Keeps Paint and ElementScroller::SetPosition from presenting while this loop does so.
    m_flags |= HOST_NO_PRESENT;
    SetBkMode(m_canvas.GetMemoryDC(), TRANSPARENT);
    HANDLE thread = GetCurrentThread();
    const int oldPriority = CeGetThreadPriority(thread);
    CeSetThreadPriority(thread, kAnimationPriority);
    SetUiBits(kUiAnimationLoop, 0);
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD now = GetTickCount();
        const int more = callback->Step(&m_canvas, now, start);
        // Presented before the test, so the last frame is shown too.
        if (windowDC) m_canvas.Present(windowDC);
        if (!more) break;
        const DWORD due = now + interval;
        // The signed difference stays right when the tick count wraps. With t 0xFFFFFFF0 and due
        // 0x10 it is -32, so the thread sleeps 32 ms. A step that took longer than the interval is
        // followed by no sleep.
        for (DWORD t = GetTickCount(); static_cast<int>(t - due) < 0; t = GetTickCount()) Sleep(due - t);
    }
    m_flags &= ~HOST_NO_PRESENT;
    m_canvas.ReleaseDC(0);
    if (windowDC) ::ReleaseDC(m_window, windowDC);
    SetUiBits(0, kUiAnimationLoop);
    return CeSetThreadPriority(thread, oldPriority);
}

// Once added, the animation belongs to the list, which was made with DeleteAnimation. A return of
// 0 means that it was not added.
BOOL HostWindow::AddAnimation(HostAnimation* animation) {
    if (!animation) return 0;
    if (!m_animations) {
        m_animations = new (std::nothrow) DynArray(DeleteAnimation);
        if (!m_animations) return 0;
    }
    if (!m_animations->AddValue(&animation)) return 0;
    // Setting the timer with the same id replaces the one still waiting, so several animations
    // added together start with one tick.
    if (m_window) m_animationTimer = ::SetTimer(m_window, kAnimationTimerId, kAnimationInterval, nullptr);
    return 1;
}

// Removes the first animation with this id. The empty list is kept for the next AddAnimation; only
// the timer stops.
BOOL HostWindow::RemoveAnimation(DWORD animationId) {
    if (!m_animations) return 0;
    for (int i = 0; i < m_animations->GetCount(); ++i) {
        if (AnimationAt(m_animations, i)->GetAnimationId() != animationId) continue;
        m_animations->RemoveAt(i);
        if (m_animations->GetCount() == 0) {
            if (m_window && m_animationTimer) ::KillTimer(m_window, m_animationTimer);
            m_animationTimer = 0;
        }
        return 1;
    }
    return 0;
}

void HostWindow::OnAnimationTimer() {
    if (m_animations && m_animations->GetCount() > 0) {
        AnimationListStep step(m_animations);
        RunAnimation(&step, kAnimationInterval, nullptr);
    }
    // An animation added during the run is stepped by the same loop, so the timer AddAnimation set
    // for it is stopped here.
    if (m_window && m_animationTimer) ::KillTimer(m_window, m_animationTimer);
}

void HostWindow::SetIcons(UINT resourceId) {
    DestroyIcons();
    if (!m_window) return;
    // LoadImageW takes a resource number in place of a name when it is passed as a pointer value.
    const auto name = reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(resourceId));
    m_smallIcon = static_cast<HICON>(LoadImageW(m_instance, name, IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                GetSystemMetrics(SM_CYSMICON), 0));
    if (m_smallIcon) SendMessageW(m_window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon));
    m_largeIcon = static_cast<HICON>(
        LoadImageW(m_instance, name, IMAGE_ICON, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    if (m_largeIcon) SendMessageW(m_window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_largeIcon));
}

// Bits in set win over bits in clear: old 5, clear 1 and set 3 give 7. Returns 0 when the value
// would not change. Flags such as SWP_FRAMECHANGED make the window take up a new style.
BOOL HostWindow::ModifyWindowLong(int index, DWORD clear, DWORD set, UINT flags) {
    const DWORD old = static_cast<DWORD>(GetWindowLongW(m_window, index));
    const DWORD value = (old & ~clear) | set;
    if (value == old) return 0;
    SetWindowLongW(m_window, index, static_cast<LONG_PTR>(static_cast<LONG>(value)));
    if (flags)
        SetWindowPos(m_window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return 1;
}

// Codes above 3 give -1, which WndProc relies on: it checks the range of the first orientation
// message but not of the queued ones.
int OrientationToAngle(DWORD code) {
    switch (code) {
    case 0: return 90;
    case 1: return 270;
    case 2: return 0;
    case 3: return 180;
    default: return -1;
    }
}

BOOL IsPinchGestureKeyPresent() {
    FrameworkState& f = Framework();
    // A negative state means not looked up yet, so the registry is read once. Only the key's
    // existence counts, not its values.
    if (f.GetPinchKeyState() < 0) {
        HKEY key = nullptr;
        const bool present =
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\HTC\\TouchGL\\Pinch", 0, 0, &key) == ERROR_SUCCESS;
        if (key) RegCloseKey(key);
        f.SetPinchKeyState(present ? 1 : 0);
    }
    return f.GetPinchKeyState() == 1;
}
