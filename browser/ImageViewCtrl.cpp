/*
 * Joins the framework's image view to the viewer that owns it: keys and view events go to the
 * viewer, pen presses to the drawing layer while it is active, and the rest to the base class.
 * Painting lets the base draw the picture first and then lays the drawings over it with the same
 * zoom, rotation and crop. The smooth redraw is split in two: OnIdle posts a request as a command
 * of the viewer, and the viewer repaints when that command arrives. Colour settings and gamma bias
 * share one table, which is attached only while it alters the picture.
 */
#include "browser/ImageViewCtrl.h"

#include <cstdlib>
#include <cstring>

#include "browser/ImageViewer.h"
#include "gui/Canvas.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "library/ImageItem.h"
#include "platform/rect.h"
#include "platform/windows.h"

ImageViewCtrl::ImageViewCtrl(ImageViewer* viewer, const RECT* rect, UINT commandId, LayoutNode* node)
    : ImageView(rect, commandId, node), m_viewer(viewer) {
    m_drawing.host = this;
}

// The table is a member here and dies before the base part does, so the base must let go of the
// pointer first.
ImageViewCtrl::~ImageViewCtrl() { SetColorTable(nullptr); }

void ImageViewCtrl::OnCreate(Element* parent) {
    ImageView::OnCreate(parent);
    m_drawing.referenceWidth = m_drawing.referenceHeight = 0;
}

DWORD ImageViewCtrl::OnInput(InputEvent* event) {
    // The pen belongs to the drawing editor while its tools are open.
    if (event && m_drawing.drawingActive && (event->code & INPUT_PRESS)) {
        m_drawing.TrackPointer(POINT{event->x, event->y});
        return 0;
    }
    return ImageView::OnInput(event);
}

LRESULT ImageViewCtrl::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Key messages end here even without a viewer; the base class gets none of them.
    if (message >= WM_KEYDOWN && message <= 0x108) return m_viewer ? m_viewer->OnMessage(message, wParam, lParam) : 0;
    return ImageView::OnMessage(message, wParam, lParam);
}

BOOL ImageViewCtrl::OnViewEvent(int code, int argument) {
    if (!m_viewer) return ImageView::OnViewEvent(code, argument);
    return m_viewer->OnViewEvent(code, argument);
}

BOOL ImageViewCtrl::FinishSwipe(int startX, int startY, int x, int y) {
    // Mode and direction are read before the base call, because finishing the swipe can change
    // both.
    const bool swiping = GetGestureMode() == IMAGEVIEW_MODE_SWIPE;
    const int direction = GetSwipeDirection();
    if (ImageView::FinishSwipe(startX, startY, x, y)) return 1;
    PictureSource* source = GetPictureSource();
    if (!swiping || !source || source->IsPicture(direction)) return 0;
    // Past the first or last picture: the picture goes back to where the
    // drag found it instead of staying pulled aside.
    const POINT scroll = GetTransform().GetScroll();
    SetScrollOffset(&scroll, 1);
    SetGestureMode(IMAGEVIEW_MODE_NONE);
    Invalidate(nullptr);
    return 1;
}

BOOL ImageViewCtrl::DrawImage(Canvas* canvas, const RECT* clip) {
    const BOOL drew = ImageView::DrawImage(canvas, clip);
    if (!canvas || (m_drawing.GetObjectCount() == 0 && !m_drawing.drawingActive)) return drew;
    // Without a picture (it could not be read) the view's picture size is a
    // one-pixel stand-in: the drawings keep the transform of the picture they
    // belong to, or a new drawing would take that pixel as its frame.
    PictureInfo info;
    if (!GetPictureSource() || !GetPictureSource()->GetPictureInfo(0, &info)) return drew;
    const ViewTransform& t = GetTransform();
    // A remainder keeps the sign of its dividend: -90 gives -90, plus 360 is 270. For 90 the sum
    // is 450, and the last remainder brings it back to 90.
    const int r = ((t.GetRotation() % 360) + 360) % 360;
    RECT d;
    t.GetDisplayRect(&d);
    SIZE picture;
    t.GetPictureSize(&picture);
    const RECT c = t.GetClipRect();
    const POINT source = TurnedCropOrigin(c, picture, r);
    const RECT& bounds = canvas->GetBounds();
    // The memory DC starts at the corner of the canvas bounds: a display left of 120 with bounds
    // left at 100 gives an origin of 20.
    const POINT origin{d.left - bounds.left, d.top - bounds.top};
    m_drawing.SetViewTransform(picture, origin, source, t.GetZoom(), t.GetZoom(), r);
    RECT previous{};
    const bool clipped = c.right > 0;
    // A right edge above 0 marks a crop. The drawings then stay inside the display rectangle, and
    // the clip saved in previous is put back for whatever is painted next.
    if (clipped) canvas->SetClip(&d, &previous);
    if (HDC dc = canvas->GetMemoryDC()) m_drawing.Draw(dc);
    if (clipped) canvas->SetClip(&previous, nullptr);
    return drew;
}

BOOL ImageViewCtrl::OnIdle() {
    PictureSource* source = GetPictureSource();
    if (!source || (m_style & IMAGEVIEW_FULL_QUALITY) || GetUiStateFlags() != 0 || !source->IsPicture(0) ||
        m_drawing.drawingActive)
        return 0;
    HostWindow* host = GetHost();
    if (!host || !host->GetHandle() || !m_viewer) return 0;
    ++m_refineRequests;
    // The low word addresses the viewer and the high word names the request;
    // ImageViewer::HandleCommand answers it with the smooth repaint.
    host->PostMessage(WM_COMMAND, MAKEWPARAM(m_viewer->GetCommandId() & 0xFFFF, kRefineRequest), 0);
    return 1;
}

void ImageViewCtrl::Refresh(BOOL refine) {
    Invalidate(nullptr);
    const ViewerSettings* settings = GetViewerSettings();
    if (refine && settings && (settings->VFlags & kViewerSmoothDrawing)) {
        // With this bit off, UpdateHost paints the fast version. The handler of the request posted
        // by OnIdle sets the bit again.
        m_style &= ~IMAGEVIEW_REFINE_WHEN_IDLE;
        UpdateHost();
        OnIdle();
    } else {
        UpdateHost();
    }
}

void ImageViewCtrl::LoadDrawings() {
    m_drawing.Load(m_viewer, nullptr, 0);
    m_drawing.referenceWidth = m_drawing.referenceHeight = 0;
    ImageItem* item = m_viewer ? m_viewer->GetCurrentItem() : nullptr;
    if (!item) return;
    ItemDrawing block{};
    if (item->GetProperty(ImageItem::kPropertyDrawing, &block, 0) && block.data && block.length)
        m_drawing.Load(m_viewer, block.data, block.length);   // a damaged block leaves the layer empty
}

BOOL ImageViewCtrl::SerializeDrawings(ViewerDrawingBlock* record) {
    if (!record) return 0;
    // Old bytes are freed and both fields cleared before anything can fail, so the record ends up
    // with complete data or with null and 0. On entry data must be null or come from malloc.
    std::free(record->data);
    record->data = nullptr;
    record->size = 0;
    int size = 0;
    // The call without a buffer only asks for the size. A size of 0 is a success with data left
    // null.
    if (!m_drawing.SaveToBuffer(nullptr, &size)) return 0;
    if (size == 0) return 1;
    BYTE* data = static_cast<BYTE*>(std::malloc(static_cast<size_t>(size)));
    if (!data) return 0;
    if (!m_drawing.SaveToBuffer(data, &size)) {
        std::free(data);
        return 0;
    }
    record->data = data;
    record->size = static_cast<DWORD>(size);
    return 1;
}

void ImageViewCtrl::RequestRefine() {
    if (GetTransform().GetZoom() < 1.0) m_style &= ~IMAGEVIEW_FULL_QUALITY;
}

void ImageViewCtrl::SetColorSettings(const ColorSettings& settings) {
    m_colorTable.Build(settings, 1);
    UpdateTableInUse();
}

void ImageViewCtrl::SetGammaBias(int bias) {
    m_colorTable.SetGammaBias(bias);
    m_colorTable.Build(m_colorTable.GetSettings(), 1);
    UpdateTableInUse();
}

void ImageViewCtrl::UpdateTableInUse() {
    // Both parts count: neutral settings with a gamma bias of 10 still need the table.
    const bool neutral = IsNeutralColorSettings(m_colorTable.GetSettings()) && m_colorTable.GetGammaBias() == 0;
    SetColorTable(neutral ? nullptr : &m_colorTable);
}
