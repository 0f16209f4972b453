/*
 * Shows a picture that can be zoomed, turned, panned and cropped, with a glimpse of the next or
 * previous one beside it. The transform holds the requested and effective view; changes to it set
 * bit 0 of m_imageFlags, and the next DrawImage then rebuilds the scroll range before painting.
 * Painting goes from DrawContent through DrawImage to RenderPicture, which borrows a picture from
 * the source and gives it back. Below full size a quick pass can come first, and OnIdle then asks
 * for repaints until the filtered pass has finished.
 */
#include "gui/ImageView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/Allocator.h"
#include "gui/BitmapView.h"
#include "gui/Canvas.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "gui/Skin.h"
#include "gui/SkinEntry.h"
#include "imaging/DrawImage.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/rect.h"
#include "platform/windows.h"

namespace {

// Words of the view's layout node: the handle image entry, then (after a
// second entry id) the ARGB shade around the crop frame.
constexpr int kFrameHandleEntry = 44;
constexpr int kFrameShadeWord = 48;

// The remainder in C++ keeps the sign of a, so a second step brings it into 0 to m - 1: -90 with
// 360 gives 270.
int Mod(int a, int m) { return ((a % m) + m) % m; }
int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

BOOL InputIdleProgress(UINT, const LONG*, void*, void*) { return IsInputIdle(); }

}  // namespace

// The crop frame, when there is one, acts as the viewport. While the frame itself is being dragged
// the whole view is used instead.
void ImageViewTransform::GetViewRect(RECT* out) const {
    const RECT& frame = m_view->m_frame;
    if (frame.right > frame.left && m_view->m_gestureMode != IMAGEVIEW_MODE_FRAME_DRAG)
        *out = frame;
    else
        *out = m_view->GetRect();
}

void ImageViewTransform::GetPictureSize(SIZE* out) const {
    PictureInfo info;
    // Without picture information the size is 1 x 1, not 0 x 0, so ratios can still be formed from
    // it.
    if (m_view->m_source && m_view->m_source->GetPictureInfo(0, &info))
        *out = {info.width, info.height};
    else
        *out = {1, 1};
}

ImageView::ImageView(const RECT* rect, UINT commandId, LayoutNode* node)
    : ScrollView(rect, commandId, node), m_transform(this) {
    m_style |= 0x4C00000;
}

ImageView::~ImageView() = default;

void ImageView::OnCreate(Element* parent) {
    ScrollView::OnCreate(parent);
    // Done after the base call, so the bit is clear whatever the base class did with it.
    m_style &= ~ELEMENT_TRANSPARENT_CONTAINER;
}

void ImageView::Layout(const RECT* parentRect, DWORD flags) {
    ScrollView::Layout(parentRect, flags);
    // The requested values are applied again, not the effective ones, because an automatic
    // rotation or fitted zoom can come out differently in the new rectangle. Rotation goes first,
    // then zoom, then pan, as each limit depends on the step before.
    m_transform.SetRotation(m_transform.GetRequestedRotation());
    m_transform.SetZoom(m_transform.ClampZoom(m_transform.GetRequestedZoom()));
    m_transform.ClampPan();
    m_imageFlags |= 1;
}

void ImageView::Refresh() {
    m_imageFlags |= 1;
    Invalidate(nullptr);
}

void ImageView::SetZoom(double zoom) {
    // Both values must match to skip the work. If a fitted zoom currently comes to 0.5 and 0.5 is
    // asked for, the effective zoom is equal but the request is not, and it has to be stored so
    // that the next layout keeps 0.5.
    if (m_transform.ComputeZoom(zoom) == m_transform.GetZoom() && zoom == m_transform.GetRequestedZoom()) return;
    m_transform.SetZoom(m_transform.ClampZoom(zoom));
    Refresh();
}

void ImageView::SetRotation(int degrees) {
    // The two automatic modes are special values and must not go through the remainder; ordinary
    // angles are brought into 0 to 359.
    if (degrees != ViewTransform::kAutoRotate90 && degrees != ViewTransform::kAutoRotate270) degrees = Mod(degrees, 360);
    if (degrees == m_transform.GetRequestedRotation()) return;
    m_transform.SetRotation(degrees);
    // A negative request stands for a zoom worked out from the sizes, which a turn can change. A
    // fixed zoom stays as it is.
    if (m_transform.GetRequestedZoom() < 0) m_transform.SetZoom(m_transform.ClampZoom(m_transform.GetRequestedZoom()));
    m_transform.ClampPan();
    Refresh();
}

void ImageView::SetScrollOffset(const POINT* scroll, BOOL clamp) {
    const POINT old = m_transform.GetScroll();
    m_transform.PutScroll(*scroll);
    if (clamp) m_transform.ClampPan();
    const POINT now = m_transform.GetScroll();
    // Comparing after the clamp means that pushing against an edge causes no repaint.
    if (now.x != old.x || now.y != old.y) Refresh();
}

void ImageView::ScrollBy(const POINT* delta, BOOL clamp) {
    POINT scroll = m_transform.GetScroll();
    // The delta is in view directions while the scroll is kept in those of the unturned picture,
    // so it is turned back by the current rotation before it is added.
    ViewTransform::RotateOffset(&scroll, delta, -m_transform.GetRotation());
    SetScrollOffset(&scroll, clamp);
}

// Marks the scroll range as stale but does not invalidate, so the caller has to see to the
// repaint.
void ImageView::CenterOn(const POINT* viewPoint) {
    m_transform.SetPan(viewPoint);
    m_imageFlags |= 1;
}

void ImageView::ResetView() {
    if (!m_source) return;
    // The picture is held while its information is read and released at the end. A null record
    // does not stop the reset.
    PictureRecord* record = m_source->GetPicture(0, -1.0);
    PictureInfo info{};
    info.focusX = info.focusY = 0;
    info.width = info.height = 0;
    info.zoom = 0;
    m_source->GetPictureInfo(0, &info);
    const POINT focus{info.focusX, info.focusY};
    m_transform.Reset(info.zoom, info.rotation, &focus);
    m_transform.SetClipRect(nullptr);
    m_aspectW = m_aspectH = 0;
    m_imageFlags |= 1;
    if (record) m_source->ReleasePicture(0, record);
}

// A null rectangle removes the frame and its pan centre. Otherwise the picture is centred on the
// middle of the frame; in both cases the scroll starts again from zero.
void ImageView::SetPictureRect(const RECT* rect, BOOL handles) {
    if (rect) {
        m_frame = *rect;
        const POINT centre{rect->left + Width(*rect) / 2, rect->top + Height(*rect) / 2};
        m_transform.SetPan(&centre);
        m_frameHandles = handles;
    } else {
        m_frame = {0, 0, 0, 0};
        m_transform.SetPan(nullptr);
        m_frameHandles = 0;
    }
    m_transform.PutScroll({0, 0});
    Refresh();
    UpdateHost();
}

void ImageView::SetPictureSize(int width, int height) {
    // A size below 1 only forgets the aspect; a frame already set stays where it is.
    if (width < 1 || height < 1) {
        m_aspectW = m_aspectH = 0;
        return;
    }
    m_aspectW = width;
    m_aspectH = height;
    RECT display;
    m_transform.GetDisplayRect(&display);
    const int availW = std::min(Width(m_rect) - 60 * GetScreenScale(), Width(display));
    const int availH = std::min(Height(m_rect) - 100 * GetSystemMetrics(SM_CYBORDER), Height(display));
    // Finds the largest frame of the given shape, trying full height first. For 16:9 in 240 x 180
    // the width would be 320, too wide, so the width becomes 240 and the height 135. The space is
    // also limited to the displayed picture, so the frame is never larger than that.
    int h = availH, w = h * width / height;
    if (w > availW) {
        w = availW;
        h = w * height / width;
    }
    const int left = m_rect.left + (Width(m_rect) - w) / 2;
    // Centring in a height reduced by 40 scaled pixels puts the frame 20 above the true middle.
    const int top = m_rect.top + (Height(m_rect) - 40 * GetScreenScale() - h) / 2;
    const RECT frame{left, top, left + w, top + h};
    SetPictureRect(&frame, 1);
}

// Widens a rectangle smaller than the viewport to its size, evenly on both sides. The far edge is
// set from the near one, so an odd difference still gives the exact size: 101 in 240 moves left by
// 69, and right lands 240 further on.
void ImageView::ExpandToView(RECT* d) const {
    RECT v;
    m_transform.GetViewRect(&v);
    if (Width(*d) < Width(v)) {
        const int grow = Width(v) - Width(*d);
        d->left -= grow / 2;
        d->right = d->left + Width(v);
    }
    if (Height(*d) < Height(v)) {
        const int grow = Height(v) - Height(*d);
        d->top -= grow / 2;
        d->bottom = d->top + Height(v);
    }
}

void ImageView::RebuildScrollRange() {
    const RECT saved = m_rect;
    RECT view;
    m_transform.GetViewRect(&view);
    // UpdateScroller is not given a viewport, so m_rect stands for it during the call and is put
    // back straight after.
    m_rect = view;
    m_imageFlags &= ~1u;
    RECT d;
    m_transform.GetDisplayRect(&d);
    const SIZE content{Width(d), Height(d)};
    UpdateScroller(&content, -1, -1);
    m_rect = saved;
    // A picture no taller than the viewport has nothing to scroll vertically, so only the
    // horizontal axis is left.
    if (Height(d) <= Height(view))
        m_viewScroller.SetAxisMode(m_viewScroller.GetAxisMode() &
                                   ~(KineticScroller::kVertical | KineticScroller::kBothAxesFree));
    ExpandToView(&d);
    // Uses the widened rectangle: a picture panned 50 pixels past the left edge gives 50, while a
    // small centred one gives 0 and not a negative position.
    const POINT position{view.left - d.left, view.top - d.top};
    m_viewScroller.PutPosition(position);
    OnScrollerPosition(position, KineticScroller::kChangeMove);
}

void ImageView::OnScroll(Canvas* canvas, const POINT* delta) {
    if (delta) {
        // The scroller's delta runs opposite to ScrollBy's. No clamp is applied, so the picture
        // may be carried beyond its edges.
        const POINT back{-delta->x, -delta->y};
        ScrollBy(&back, 0);
    }
    if (!canvas) {
        Invalidate(nullptr);
        return;
    }
    DrawContent(canvas, &m_rect);
    // ScrollBy may have invalidated the window. The area has just been painted, so validating it
    // avoids a second paint of the same content.
    if (m_host && m_host->GetHandle()) ValidateRect(m_host->GetHandle(), &m_rect);
}

BOOL ImageView::OnViewEvent(int code, int) {
    return code == IMAGEVIEW_MODE_FRAME_DRAG || code == IMAGEVIEW_MODE_PINCH || code == IMAGEVIEW_MODE_ROTATE;
}

// Returns 1 once the picture has been passed to the drawing routine, 0 if there was nothing to
// draw. Each path that got a record must release it.
BOOL ImageView::RenderPicture(Canvas* canvas, int key, const ViewTransform& t, const RECT* clip,
                              const ColorSettings* settings) {
    PictureRecord* record = m_source->GetPicture(key, t.GetZoom());
    if (!record) return 0;
    BitmapDescriptor* bitmap = &record->bitmap;
    BitmapDescriptor* buffer = canvas->GetBuffer();
    RECT display, grown = *clip, area;
    t.GetDisplayRect(&display);
    InflateRect(&grown, 2, 2);
    if (!bitmap->header || !bitmap->pixels || !buffer->pixels || !IntersectRect(&area, &display, &grown)) {
        m_source->ReleasePicture(key, record);
        return 0;
    }
    const RECT& bounds = canvas->GetBounds();
    RECT target = *clip;
    const bool turning = m_gestureMode == IMAGEVIEW_MODE_EDGE_ROTATE || m_gestureMode == IMAGEVIEW_MODE_ROTATE;
    // During a free turn the whole view is the target, not just the clip.
    if (turning) target = m_rect;
    OffsetRect(&target, -bounds.left, -bounds.top);
    DrawParams params;
    // The drawing routine takes hundredths of a degree: 90 becomes 9000.
    params.rotation = 100 * (t.GetRotation() + (turning ? m_freeAngle : 0));
    params.clip = &target;
    params.settings = settings;
    if (key == 0 && m_colorTable) params.table = m_colorTable;
    params.progress = InputIdleProgress;
    params.progressContext = this;
    params.background = m_background & 0xFFFFFF;
    float zoom = static_cast<float>(t.GetZoom());
    if (m_gestureMode == IMAGEVIEW_MODE_EDGE_ROTATE && m_freeFitZoom > 0) {
        const double requested = t.GetRequestedZoom();
        if (m_freeFitZoom < zoom || requested == -3.0 || (requested == -1.0 && m_freeFitZoom <= 1)) zoom = m_freeFitZoom;
    }
    SIZE picture;
    t.GetPictureSize(&picture);
    // The source may supply a bitmap smaller than the picture, and the zoom is raised to make up
    // for it. A 500-pixel bitmap of a 2000-pixel picture has ratio 0.25, so zoom 0.2 becomes 0.8.
    // The height is made positive because a top-down bitmap stores it negative.
    const double ratio = std::min(static_cast<double>(bitmap->header->biWidth) / std::max<LONG>(picture.cx, 1),
                                  std::abs(static_cast<double>(bitmap->header->biHeight)) / std::max<LONG>(picture.cy, 1));
    if (ratio > 0 && ratio < 1) zoom = static_cast<float>(zoom / ratio);
    bool smooth = false;
    // At 1 or above there is nothing to refine, so the result counts as final at once. Below that
    // the flag stays clear until a filtered pass completes.
    if (zoom >= 1) {
        m_style |= IMAGEVIEW_FULL_QUALITY;
    } else {
        m_style &= ~IMAGEVIEW_FULL_QUALITY;
        smooth = (m_style & IMAGEVIEW_REFINE_WHEN_IDLE) != 0;
    }
    const POINT centre{display.left + Width(display) / 2 - bounds.left, display.top + Height(display) / 2 - bounds.top};
    RECT drawn = target;
    DWORD result = ::DrawImage(buffer, &drawn, bitmap, &centre, zoom, smooth ? DRAW_FILTERED : 0, &params);
    if (smooth) {
        // A nonzero result means the filtered pass does not count. The plain pass then covers the
        // whole target, with the rectangle set afresh, and OnIdle will see the flag still clear
        // and ask for another try.
        if (result) {
            drawn = target;
            ::DrawImage(buffer, &drawn, bitmap, &centre, zoom, 0, &params);
        } else {
            m_style |= IMAGEVIEW_FULL_QUALITY;
        }
    }
    m_source->ReleasePicture(key, record);
    return 1;
}

BOOL ImageView::DrawImage(Canvas* canvas, const RECT* clip) {
    if (m_imageFlags & 1) RebuildScrollRange();
    RECT display;
    m_transform.GetDisplayRect(&display);
    RECT d = display;
    ExpandToView(&d);
    int neighbour = 0;
    if (m_source && !(m_style & IMAGEVIEW_NO_NEIGHBOURS)) {
        const int b = 30 * GetScreenScale();
        // A neighbour is drawn only when the gap at that side exceeds 30 scaled pixels. If both
        // sides qualify, the right one is taken.
        if (d.left > m_rect.left + b && m_source->IsPicture(-1)) neighbour = -1;
        if (d.right < m_rect.right - b && m_source->IsPicture(1)) neighbour = 1;
    }
    const bool fast = (m_style & IMAGEVIEW_REFINE_WHEN_IDLE) && (neighbour || GetUiStateFlags());
    // The refine bit is taken away while a neighbour shows or the interface is busy, which keeps
    // RenderPicture on its quick pass. It must be put back before returning, or OnIdle would never
    // refine the picture.
    if (fast) m_style &= ~IMAGEVIEW_REFINE_WHEN_IDLE;
    const BOOL drew = m_source ? RenderPicture(canvas, 0, m_transform, clip, nullptr) : 0;
    // The surroundings are filled before the neighbour is drawn; later, the fill would cover it.
    if (drew) canvas->FillOutside(&m_rect, &display, m_background | 0xFF000000);
    if (neighbour) {
        StandaloneViewTransform* n = nullptr;
        BuildNeighbourTransform(&n, neighbour);
        if (n) {
            PictureInfo info{};
            m_source->GetPictureInfo(neighbour, &info);
            RenderPicture(canvas, neighbour, *n, clip, &info.colorSettings);
            delete n;
        }
    }
    // If no picture was drawn, an empty display rectangle has the whole clip filled; otherwise the
    // area where the picture belongs is left untouched.
    if (!drew) {
        if (IsRectEmpty(&display))
            canvas->FillRect(clip, m_background | 0xFF000000);
        else
            canvas->FillOutside(&m_rect, &display, m_background | 0xFF000000);
    }
    if (fast) m_style |= IMAGEVIEW_REFINE_WHEN_IDLE;
    return drew;
}

void ImageView::DrawContent(Canvas* canvas, const RECT* clip) {
    DrawImage(canvas, clip);
    if (m_frame.right > m_frame.left) DrawFrame(canvas);
    // The veil value becomes the alpha of a white fill: 128 gives 0x80FFFFFF. Children are drawn
    // after it and so stay on top.
    if (m_veil > 0 && m_frame.right > m_frame.left)
        canvas->FillRect(&m_frame, (static_cast<DWORD>(m_veil) << 24) | 0xFFFFFF);
    DrawChildren(canvas, clip);
}

// The crop frame: the element outside it shaded with the node's colour, the
// thirds lines, a white outline and, when the frame can be dragged, the
// handle pictures of the node's image entry. A view made without a node, or
// with a node too short to hold a shade, keeps a half-black shade.
void ImageView::DrawFrame(Canvas* canvas) {
    // The shade takes four bytes, so the node has to be at least 52 long before it is read.
    const bool shaded = m_node && m_node->length >= kFrameShadeWord + 4;
    const DWORD shade = shaded ? m_node->GetDword(kFrameShadeWord) : 0x80000000;
    canvas->FillOutside(&m_rect, &m_frame, shade);
    const int w = Width(m_frame), h = Height(m_frame), b = GetScreenScale();
    if (w / 3 > 20 * b && h / 3 > 20 * b) {
        // Two outlines make the four lines. In a frame 300 wide, the sides of the first fall at
        // 100 and 200, while its top and bottom lie on the frame's own edges.
        const RECT vertical{m_frame.left + w / 3, m_frame.top, m_frame.right - w / 3, m_frame.bottom};
        const RECT horizontal{m_frame.left, m_frame.top + h / 3, m_frame.right, m_frame.bottom - h / 3};
        canvas->DrawFrame(&vertical, 0xFFFFFF, b);
        canvas->DrawFrame(&horizontal, 0xFFFFFF, b);
    }
    canvas->DrawFrame(&m_frame, 0xFFFFFF, 2);
    if (m_frameHandles && m_node)
        if (const int entry = m_node->GetShort(kFrameHandleEntry)) DrawFrameHandles(canvas, entry);
}

namespace {

// A copy of part of a bitmap turned counter-clockwise by quarter turns
// (0..3); false for depths below 16 bits or when no memory is left.
bool TurnedCopy(const BitmapDescriptor& from, const RECT& part, int quarters, BitmapDescriptor* to) {
    const int bpp = from.header ? from.header->biBitCount : 0;
    if (bpp < 16 || !from.pixels) return false;
    const int w = Width(part), h = Height(part);
    const bool across = quarters % 2 != 0;
    to->Init(nullptr, nullptr, nullptr);
    // An odd number of quarter turns swaps width and height. On success the caller owns the copy
    // and has to free it.
    if (!AllocBitmap(to, across ? h : w, across ? w : h, bpp, nullptr, 0, FALSE)) return false;
    to->flags = from.flags;
    const int n = bpp / 8;
    for (int y = 0; y < h; ++y) {
        const BYTE* row = from.pixels + from.topRowOffset + static_cast<ptrdiff_t>(part.top + y) * from.stride;
        for (int x = 0; x < w; ++x) {
            int tx = x, ty = y;
            switch (quarters) {
                // In a part 4 wide and 2 high, one quarter turn takes the top-right pixel (3,0) to
                // (0,0) and the top-left one to (0,3).
                case 1: tx = y, ty = w - 1 - x; break;
                case 2: tx = w - 1 - x, ty = h - 1 - y; break;
                case 3: tx = h - 1 - y, ty = x; break;
                default: break;
            }
            BYTE* out = to->pixels + to->topRowOffset + static_cast<ptrdiff_t>(ty) * to->stride + n * tx;
            std::memcpy(out, row + n * (part.left + x), static_cast<size_t>(n));
        }
    }
    return true;
}

}  // namespace

// The handle image is s pixels wide: its upper s x s square is the top-left
// corner handle, the rest the left edge handle; the other corners and edges
// get them turned by quarter turns, each placed inside the frame against
// its corner or at the middle of its edge.
void ImageView::DrawFrameHandles(Canvas* canvas, int imageEntry) {
    Skin* skin = Framework().GetCurrentSkin();
    BitmapView image{};
    if (!skin || !skin->GetEntryImage(imageEntry, &image, nullptr, -1, SKIN_NO_COLOUR) || !image.bitmap.header) return;
    const int s = image.bitmap.header->biWidth;
    const int total = std::abs(image.bitmap.header->biHeight);
    const int w = Width(m_frame), h = Height(m_frame);
    // Corners need more than their own size in each third of the frame: with s = 20, a side of at
    // least 63.
    if (s <= 0 || s > total || w / 3 <= s || h / 3 <= s) return;
    struct Handle {
        RECT part;
        int quarters;     // counter-clockwise
        POINT at;
    };
    const RECT corner{0, 0, s, s}, edge{0, s, s, total};
    const int e = total - s;   // the edge handle's length
    const RECT& f = m_frame;
    std::vector<Handle> handles{{corner, 0, {f.left, f.top}},
                                {corner, 3, {f.right - s, f.top}},
                                {corner, 1, {f.left, f.bottom - s}},
                                {corner, 2, {f.right - s, f.bottom - s}}};
    // Edge handles need still more room, so that they keep clear of the corners: with s = 20, a
    // side of at least 105.
    if (e > 0 && w / 5 > s && h / 5 > s) {
        const LONG midX = f.left + w / 2, midY = f.top + h / 2;
        handles.push_back({edge, 0, {f.left, midY - e / 2}});
        handles.push_back({edge, 2, {f.right - s, midY - e / 2}});
        handles.push_back({edge, 3, {midX - e / 2, f.top}});
        handles.push_back({edge, 1, {midX - e / 2, f.bottom - s}});
    }
    for (const Handle& handle : handles) {
        BitmapDescriptor turned;
        // A handle that cannot be turned is left out and the others are still drawn.
        if (!TurnedCopy(image.bitmap, handle.part, handle.quarters, &turned)) continue;
        canvas->DrawBitmap(&handle.at, &turned, nullptr, 0, 0, 0);
        turned.Free();
    }
}

BOOL ImageView::OnIdle() {
    // Asks for another paint only while refining is wanted, still outstanding and the interface is
    // at rest. It stops by itself once RenderPicture sets the full-quality bit.
    if ((m_style & IMAGEVIEW_REFINE_WHEN_IDLE) && !(m_style & IMAGEVIEW_FULL_QUALITY) && GetUiStateFlags() == 0 &&
        m_source && m_source->IsPicture(0)) {
        Invalidate(nullptr);
        return 1;
    }
    return 0;
}

// The queue is examined at most once every 101 ms; in between the answer is simply 1, which keeps
// frequent calls during drawing cheap. Waiting input can therefore go unnoticed for up to 100 ms.
// The stored time is shared by all callers.
BOOL IsInputIdle() {
    static DWORD lastAsked = 0;
    static bool asked = false;
    const DWORD now = GetTickCount();
    if (asked && now - lastAsked < 101) return 1;
    asked = true;
    lastAsked = now;
    MSG m;
    // Looks at the calling thread's queue for pen moves and key presses only, and leaves them
    // there.
    return !PeekMessageW(&m, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_NOREMOVE) &&
           !PeekMessageW(&m, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE);
}
