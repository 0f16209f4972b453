/*
 * Shows a picture behind a crop frame and turns the frame's final place into a crop rectangle and
 * rotation in the caller's ImageExportOptions, plus a scale when an output size is given.
 * RunClipPicture loads and locks an item's image, RunClipPictureDlg runs the dialog on it, and the
 * view gets the bitmap from SurfacePictureSource under key 0. Commands arrive in OnCommand and
 * change the view, which holds the working zoom, rotation and frame until StoreResult reads them
 * back. With m_freeRatio 0 the frame has the output's proportions; with 1 the ratio menu decides.
 */
#include "browser/ClipPictureDlg.h"

#include <algorithm>
#include <cmath>

#include "base/Numbers.h"
#include "base/ResourceStrings.h"
#include "browser/MainBrowserWnd.h"
#include "browser/ViewerToolbars.h"
#include "gui/BindingEntry.h"
#include "gui/ButtonElement.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/ImageView.h"
#include "gui/PopupMenu.h"
#include "gui/Skin.h"
#include "gui/SliderElement.h"
#include "gui/TextElement.h"
#include "imaging/ImageExportOptions.h"
#include "imaging/ImageSurface.h"
#include "library/ImageItem.h"
#include "library/ItemCollection.h"
#include "library/LoaderThread.h"
#include "platform/display.h"
#include "platform/rect.h"
#include "platform/windows.h"

namespace {

constexpr UINT kLabel = 2073;
constexpr UINT kButton = ButtonElement::kType;
constexpr UINT kSlider = SliderElement::kType;
constexpr double kMinZoom = -4.0;
constexpr double kMaxZoom = 100.0;
// A request to fit, not a factor: ComputeZoom turns it into the factor for the present view. It
// lies within the limits, as kMinZoom is lower still.
constexpr double kFitZoom = -2.0;
constexpr double kMaxStepZoom = 20.0;
constexpr DWORD kViewRefine = IMAGEVIEW_REFINE_WHEN_IDLE;
constexpr DWORD kViewVeilSteady = 0x20;

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// The ratio of a menu choice; 0:0 frees the frame.
void RatioOf(UINT id, int* w, int* h) {
    // The row is the id minus CLIP_RATIO_1_1, so the ids must be consecutive and in this order:
    // two past the first gives 4:3.
    static const int kRatios[5][2] = {{1, 1}, {3, 4}, {4, 3}, {3, 5}, {5, 3}};
    if (id >= CLIP_RATIO_1_1 && id <= CLIP_RATIO_5_3) {
        *w = kRatios[id - CLIP_RATIO_1_1][0];
        *h = kRatios[id - CLIP_RATIO_1_1][1];
    } else {
        *w = *h = 0;
    }
}

// A rectangle of w x h centred in area.
RECT CentredIn(const RECT& area, int w, int h) {
    // Whole-pixel division leaves an odd pixel on the right or below: a width of 50 in an area of
    // 101 starts at 25 and leaves 26 after it.
    const int left = area.left + (Width(area) - w) / 2;
    const int top = area.top + (Height(area) - h) / 2;
    return {left, top, left + w, top + h};
}

}  // namespace

// ---- The picture source -------------------------------------------------------------

SurfacePictureSource::SurfacePictureSource(ImageSurface* image) : m_image(image) {}

bool SurfacePictureSource::HasPicture() const {
    return m_image && m_image->GetBitmap()->header && m_image->GetBitmap()->pixels && m_image->GetWidth() > 0;
}

PictureRecord* SurfacePictureSource::GetPicture(int key, double) {
    if (key != 0 || !HasPicture()) return nullptr;
    // The record is a member, so the pointer answered is good only while the source lives, and the
    // next call fills the same record again. The zoom argument is ignored; the same bitmap serves
    // at any zoom.
    m_record.bitmap.CopyFrom(*m_image->GetBitmap());
    return &m_record;
}

BOOL SurfacePictureSource::GetPictureInfo(int key, PictureInfo* info) {
    if (!info) return 0;
    if (key != 0 || !HasPicture()) {
        // The fields are filled even when the answer is 0, with sides of 1 so that a ratio can be
        // formed without dividing by zero.
        info->width = info->height = 1;
        info->zoom = 1.0;
        info->rotation = 0;
        return 0;
    }
    info->width = m_image->GetWidth();
    // A top-down Windows bitmap carries a negative height, -600 for 600 rows; the info holds the
    // number of rows.
    info->height = std::abs(m_image->GetHeight());
    info->zoom = kFitZoom;
    info->rotation = 0;
    return 1;
}

BOOL SurfacePictureSource::IsPicture(int key, int) { return key == 0 && HasPicture(); }

// ---- The dialog -----------------------------------------------------------------------

ClipPictureDlg::Bindings::Bindings(UINT titleId)
    : rows{
          {kLabel, "Title", 0, titleId, 0, nullptr},
          {ImageView::kElementType, nullptr, CLIP_VIEW, 0, 0, nullptr},
          {LAYOUT_PICTURE, "Zoom", CLIP_ZOOM, 0, 0, nullptr},
          {kButton, "Back", IDCANCEL, 1126, 0, nullptr},
          {kButton, "Left", CLIP_LEFT, 0, 0, nullptr},
          {kButton, "OK", CLIP_CROP, 1544, 0, nullptr},
          {kButton, "Right", CLIP_RIGHT, 0, 0, nullptr},
          {kButton, "Ratio", CLIP_RATIO, 0, 0, nullptr},
          {kButton, "Back", IDCANCEL, 1126, 0, nullptr},
          {kSlider, "Transparency", CLIP_TRANSPARENCY, 0, 0, nullptr},
          {0, nullptr, 0, 0, 0, nullptr},
      } {}

ClipPictureDlg::ClipPictureDlg(ImageSurface* image, ImageExportOptions* options, const int32_t* outputSize)
    : Dialog("ClipPicture"), m_source(image), m_options(options), m_image(image) {
    // Both sides must be positive; a null pointer or one zero side selects the free frame instead.
    if (outputSize && outputSize[0] > 0 && outputSize[1] > 0) {
        m_frameWidth = outputSize[0];
        m_frameHeight = outputSize[1];
        m_freeRatio = 0;
    } else {
        // 4:3 on a landscape screen, 3:4 on a portrait one.
        const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
        // A 480 x 640 screen gives 320 wide and 427 high. PlaceFixedFrame scales this to the view,
        // so it mainly sets the proportions of the first frame.
        m_frameWidth = std::max(1, 2 * sw / 3);
        m_frameHeight = RoundToInt(m_frameWidth * (sw >= sh ? 0.75 : 1.3333333333333333));
        m_freeRatio = 1;
    }
}

ClipPictureDlg::~ClipPictureDlg() {
    // The view lives in the element tree, which goes after this body: it must
    // not ask the source that is about to go.
    if (m_view) m_view->SetPictureSource(nullptr);
}

// Collects the pointers that the other methods work with, and swaps in sliders where the layout
// built another kind of element. After a swap the new slider must be answered, because it is the
// child now in the tree.
Element* ClipPictureDlg::CreateChild(Element* parent, LayoutNode* node) {
    Element* element = Dialog::CreateChild(parent, node);
    if (!element || !parent) return element;
    switch (element->GetCommandId()) {
    case CLIP_ZOOM:
        // The zoom strip is a repeat slider: it sends its pen, drag and step
        // commands with this id.
        if (!dynamic_cast<RepeatSlider*>(element)) {
            auto* slider = new (std::nothrow) RepeatSlider(&element->GetRect(), CLIP_ZOOM, node);
            if (slider && parent->ReplaceChild(element, slider)) {
                element = slider;
            } else {
                // The slider did not get into the tree, so it is freed here and the layout's own
                // element stays in use.
                delete slider;
            }
        }
        // An element of another kind will do as well, since just its rectangle is read: the left
        // edge bounds the free area and the height scales the drag.
        m_zoomSlider = element;
        break;
    case CLIP_VIEW:
        if ((m_view = dynamic_cast<ImageView*>(element)) != nullptr) {
            m_view->SetZoomLimits(kMinZoom, kMaxZoom);
            m_view->SetPictureSource(&m_source);
        }
        break;
    case CLIP_TRANSPARENCY:
        m_transparencySlider = dynamic_cast<SliderElement*>(element);
        if (!m_transparencySlider) {
            auto* slider = new (std::nothrow) SliderElement(nullptr, CLIP_TRANSPARENCY, node);
            if (slider && parent->ReplaceChild(element, slider)) {
                m_transparencySlider = slider;
                element = slider;
            } else {
                delete slider;
            }
        }
        break;
    default:
        break;
    }
    return element;
}

void ClipPictureDlg::OnCreate(Element* parent) {
    Dialog::OnCreate(parent);
    if (m_transparencySlider) {
        // A negative opacity means that the caller wants no transparency choice, so the slider is
        // hidden.
        m_transparencySlider->Show(m_options && m_options->opacity >= 0);
        m_transparencySlider->SetRange(30, 255);
        if (m_options && m_options->opacity >= 0) m_transparencySlider->SetValue(m_options->opacity);
    }
    if (m_freeRatio) {
        SetRatio(CLIP_RATIO_OFF);
    } else if (Element* ratio = FindByName("Ratio", kButton, 1)) {
        ratio->Show(0);
    }
    // The limit for the frame is set before the frame itself is placed; scroll offset, zoom and
    // rotation follow last.
    ComputeFreeArea();
    if (m_view) PlaceFixedFrame();
    ApplyOptions();
    UpdateHost();
}

// The frame of the requested proportions, as wide as the view's current
// picture rectangle, centred in the view and kept inside it (a view too low
// for the proportions gets a lower frame of the same proportions).
void ClipPictureDlg::PlaceFixedFrame() {
    RECT current;
    m_view->GetTransform().GetViewRect(&current);
    const RECT& area = m_view->GetRect();
    // The frame's sides are divisors below, and a view without area would bring the scale down to
    // 0.
    if (m_frameWidth <= 0 || m_frameHeight <= 0 || Width(area) <= 0 || Height(area) <= 0) return;
    double s = static_cast<double>(Width(current)) / m_frameWidth;
    // For an output of 400 x 300, a current width of 300 and a view of 320 x 200 the three scales
    // are 0.75, 0.8 and 0.667; the smallest wins and the frame becomes 267 x 200.
    s = std::min({s, static_cast<double>(Width(area)) / m_frameWidth, static_cast<double>(Height(area)) / m_frameHeight});
    const int w = std::max(1, RoundToInt(m_frameWidth * s)), h = std::max(1, RoundToInt(m_frameHeight * s));
    RECT frame = CentredIn(area, w, h);
    IntersectRect(&frame, &frame, &area);
    m_view->SetPictureRect(&frame, m_freeRatio);
}

void ClipPictureDlg::ComputeFreeArea() {
    // Starts with the whole dialog, and each neighbour found trims one edge: with Left ending at
    // 40 and the zoom strip starting at 440, the area runs from 40 to 440. A missing element
    // leaves its edge alone. The rectangles move with the layout, so Layout computes this again.
    m_freeArea = m_rect;
    if (Element* e = FindByName("Left", kButton, 1)) m_freeArea.left = e->GetRect().right;
    if (Element* e = FindByName("Title", kLabel, 1)) m_freeArea.top = e->GetRect().bottom;
    if (m_zoomSlider) m_freeArea.right = m_zoomSlider->GetRect().left;
    if (Element* e = FindByName("Back", kButton, 1)) m_freeArea.bottom = e->GetRect().top;
    if (m_view) m_view->SetFrameLimit(m_freeArea);
}

void ClipPictureDlg::ApplyOptions() {
    if (!m_view) return;
    const POINT origin{0, 0};
    m_view->SetScrollOffset(&origin, 1);
    m_view->SetZoom(kFitZoom);
    // Equal left and right edges mean that the options hold no earlier crop, so their rotation is
    // not taken over. From an earlier crop just the rotation is restored, not the frame.
    if (m_options && m_options->crop.right != m_options->crop.left) m_view->SetRotation(m_options->rotation);
    // Read back from the transform rather than set to kFitZoom, because OnZoomCommand multiplies
    // and divides this base.
    m_baseZoom = m_view->GetTransform().GetZoom();
    m_view->SetZoomLimits(kMinZoom, kMaxZoom);
    m_view->Invalidate(nullptr);
    const int opacity = m_options ? m_options->opacity : -1;
    if (m_transparencySlider && opacity < 0) m_transparencySlider->Show(0);
    if (opacity >= 0 && m_source.IsPicture(0)) m_view->SetOverlayAlpha(opacity & 0xFF);
}

void ClipPictureDlg::Layout(const RECT* parentRect, DWORD flags) {
    Dialog::Layout(parentRect, flags);
    ComputeFreeArea();
    if (!m_view) return;
    if (!m_freeRatio) {
        PlaceFixedFrame();
        return;
    }
    RECT current;
    m_view->GetTransform().GetViewRect(&current);
    const RECT& area = m_view->GetRect();
    // The free frame keeps its size, cut to the view's: 300 x 200 in a view that is now 240 x 320
    // becomes 240 x 200, starting 60 below the view's top.
    const int w = std::min(Width(current), Width(area)), h = std::min(Height(current), Height(area));
    const RECT frame = CentredIn(area, w, h);
    if (!EqualRect(&frame, &current)) m_view->SetPictureRect(&frame, 1);
}

void ClipPictureDlg::SetRatio(UINT stringId) {
    // An id outside the ratios counts as CLIP_RATIO_OFF, for which RatioOf gives 0 x 0. The same
    // id is also the string shown on the button.
    if (stringId < CLIP_RATIO_1_1 || stringId > CLIP_RATIO_5_3) stringId = CLIP_RATIO_OFF;
    int w = 0, h = 0;
    RatioOf(stringId, &w, &h);
    if (m_view) m_view->SetPictureSize(w, h);
    auto* button = dynamic_cast<ButtonElement*>(FindByName("Ratio", kButton, 1));
    if (button && button->GetLabel()) {
        WCHAR text[64] = {};
        LoadResString(stringId, text, 64, nullptr);
        button->GetLabel()->SetText(text);
        button->Invalidate(nullptr);
    }
}

bool ClipPictureDlg::StoreResult() {
    if (!m_view || !m_options || !m_source.IsPicture(0)) return false;
    const ImageViewTransform& t = m_view->GetTransform();
    RECT crop;
    t.GetViewRect(&crop);
    t.ViewToPicture(&crop);
    SIZE picture;
    t.GetPictureSize(&picture);
    // The frame may reach past the picture, so the edges are cut to it: in a picture 800 wide, -20
    // to 500 becomes 0 to 500. A frame wholly beside it, 820 to 900, collapses to 800 to 800 and
    // is refused below, before crop and rotation are written.
    crop.left = std::clamp<LONG>(crop.left, 0, picture.cx);
    crop.right = std::clamp<LONG>(crop.right, 0, picture.cx);
    crop.top = std::clamp<LONG>(crop.top, 0, picture.cy);
    crop.bottom = std::clamp<LONG>(crop.bottom, 0, picture.cy);
    if (crop.right <= crop.left || crop.bottom <= crop.top) return false;
    // Brings the angle into 0 to 359 whatever its sign: -90 gives 270, and 360 gives 0.
    const int rotation = ((t.GetRotation() % 360) + 360) % 360;
    m_options->crop = crop;
    m_options->rotation = rotation;
    if (!m_freeRatio) {
        // The crop is in the coordinates of the unturned picture, so after a quarter turn the
        // output's width runs along the crop's height. For an output 320 wide and a crop of 640 x
        // 480 turned by 90, the scale is 320 / 480, about 0.67. The check above keeps the divisor
        // positive.
        const int across = (rotation == 90 || rotation == 270) ? Height(crop) : Width(crop);
        m_options->resizeMode = ImageExportOptions::kResizePercent;
        m_options->scale = static_cast<double>(m_frameWidth) / across;
    }
    return true;
}

void ClipPictureDlg::ShowRatioMenu() {
    Skin* skin = Framework().GetCurrentSkin();
    LayoutNode* node = skin ? skin->FindChildNode("CenteredMenu", LAYOUT_MENU, nullptr, 0xFFF) : nullptr;
    PopupMenu menu(node);
    for (UINT id : {1591u, 1592u, 1593u, 1594u, 1595u, 1590u}) menu.GetRoot()->AddItemFromResource(id, 0, -1, 0);
    const UINT choice = menu.Track(this, nullptr, 0, 0, 1);
    // The items' ids are string ids too, so the choice goes to SetRatio as it is; 0 leaves the
    // ratio unchanged.
    if (choice) SetRatio(choice);
}

void ClipPictureDlg::OnZoomCommand(WORD code, LPARAM lParam) {
    if (!m_view) return;
    switch (code) {
    case 1:   // the drag begins: draw fast until it ends
        m_view->ModifyStyle(kViewRefine, 0, 0);
        m_baseZoom = m_view->GetTransform().GetZoom();
        break;
    case 0: {   // the drag: lParam pixels from where it began
        const int height = m_zoomSlider ? Height(m_zoomSlider->GetRect()) : 0;
        // The drag in whole hundredths of the strip's height, cut towards zero; less than one
        // hundredth keeps the base zoom. A strip without height gives 0 instead of a division by
        // zero.
        const long long q = height > 0 ? 100LL * static_cast<long long>(lParam) / height : 0;
        // Each hundredth is a factor of 1.1: on a strip 200 high, -10 pixels give q = -5 and
        // 1.1^5, about 1.61 times the base. Working from the base of the drag's start keeps
        // rounding from adding up.
        m_view->SetZoom(q == 0 ? m_baseZoom : m_baseZoom * std::pow(1.1, -static_cast<double>(q)));
        break;
    }
    case 2:
        UpdateHost();
        m_view->ModifyStyle(0, kViewRefine, 0);
        // Called directly, so that the finer drawing need not wait for the next idle time.
        m_view->OnIdle();
        break;
    case 0x4000:
    case 0x2000: {
        // For these two codes lParam is a pointer to the step factor, not a number of pixels. The
        // negated test turns away NaN as well as zero and negative factors.
        const auto* factor = reinterpret_cast<const double*>(lParam);
        if (!factor || !(*factor > 0)) break;
        if (code == 0x4000) {
            // Steps stop at 20, well below the view's own limit: a base of 18 with a factor of
            // 1.25 would be 22.5 and becomes 20.
            m_baseZoom = std::min(m_baseZoom * *factor, kMaxStepZoom);
        } else {
            // Stepping down ends at the zoom that fits the picture, worked out anew for the
            // present view.
            m_baseZoom = std::max(m_baseZoom / *factor, m_view->GetTransform().ComputeZoom(kFitZoom));
        }
        m_view->SetZoom(m_baseZoom);
        break;
    }
    default:
        break;
    }
}

void ClipPictureDlg::OnTransparencyCommand(WORD code, LPARAM lParam) {
    if (!m_options) return;
    if (m_view) {
        if (code == 1) m_view->ModifyStyle(kViewVeilSteady, 0, 0);
        if (code == 2) m_view->ModifyStyle(kViewRefine, kViewVeilSteady, 0);
    }
    // Stored at once with each command, while crop and rotation wait for StoreResult. The value is
    // held to 0 to 254: 255 becomes 254, and a negative one becomes 0, as a negative opacity would
    // mean no transparency choice.
    m_options->opacity = lParam >= 255 ? 254 : static_cast<INT32>(std::max<LPARAM>(lParam, 0));
    if (m_view) m_view->SetOverlayAlpha(m_options->opacity & 0xFF);
    Invalidate(nullptr);
    UpdateHost();
}

BOOL ClipPictureDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const WORD id = LOWORD(wParam), code = HIWORD(wParam);
    switch (id) {
    case CLIP_CROP: {
        // Without a picture (or with a frame beside it) nothing was cropped:
        // the caller must not take the run as a crop.
        const bool stored = StoreResult();
        UpdateHost();
        EndDialog(stored ? IDOK : IDCANCEL);
        return 1;
    }
    case IDCANCEL:
        UpdateHost();
        EndDialog(IDCANCEL);
        return 1;
    case CLIP_LEFT:
    case CLIP_RIGHT:
        // Counts from the requested rotation, and the sum is not wrapped here; StoreResult brings
        // the final angle into 0 to 359.
        if (m_view)
            m_view->SetRotation(m_view->GetTransform().GetRequestedRotation() + (id == CLIP_LEFT ? 90 : -90));
        return Dialog::OnCommand(wParam, lParam);
    case CLIP_RATIO:
        ShowRatioMenu();
        return 1;
    case CLIP_ZOOM:
        OnZoomCommand(code, lParam);
        return 1;
    case CLIP_TRANSPARENCY:
        OnTransparencyCommand(code, lParam);
        return 1;
    default:
        return Dialog::OnCommand(wParam, lParam);
    }
}

// ---- Running it -------------------------------------------------------------------------

bool RunClipPictureDlg(Element* parent, ImageSurface* image, UINT titleId, ImageExportOptions* options,
                       const int32_t* outputSize) {
    if (!image || !options) return false;
    // Without a parent the dialog opens over the active element of the current host window; if
    // there is none, nothing is run.
    if (!parent) {
        HostWindow* host = Framework().GetCurrentHostWindow();
        parent = host ? host->GetActiveElement() : nullptr;
    }
    if (!parent) return false;
    ClipPictureDlg dialog(image, options, outputSize);
    if (!dialog.GetLayoutNode()) return false;
    // A table of its own for each run, since the title id differs by caller; it must live until
    // DoModal returns.
    ClipPictureDlg::Bindings bindings(titleId);
    return dialog.DoModal(parent, bindings.Table(), 1) == IDOK;
}

bool RunClipPicture(MainBrowserWnd* browser, int index, UINT titleId, ImageExportOptions* options,
                    const int32_t* outputSize) {
    if (!browser || index < 0 || !options) return false;
    ImageItem* item = browser->GetCollection()->GetItem(index);
    if (!item || item->m_kind != kItemPicture) return false;
    // Background loading is cancelled first, because the image may be loaded right here and is
    // then locked for the dialog.
    browser->GetLoader()->Cancel(TRUE, FALSE);
    if (!(item->m_flags & ImageItem::kFlagImageComplete) || !item->m_image || !item->m_image->HasBitmap()) {
        HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        const DWORD result = browser->LoadItemImage(index, nullptr, nullptr, nullptr, FALSE);
        const bool loaded = result == 0 && item->m_image && item->m_image->HasBitmap();
        // The old cursor comes back before the result is tested, so a failed load does not leave
        // the wait cursor showing.
        SetCursor(old);
        if (!loaded) {
            MessageBeep(1);
            return false;
        }
    }
    // The dialog and its picture source keep plain pointers to this surface, so the lock is held
    // for the whole modal run. Once it is taken, there must be no return before UnlockSurface.
    ImageSurface* image = item->LockImage();
    if (!image) return false;
    // Options not marked kFromItem are filled for this item before the dialog starts, as it reads
    // opacity, crop and rotation from them while it is being set up.
    if (!(options->flags & ImageExportOptions::kFromItem)) browser->GetItemExportInfo(item, options);
    const bool cropped = RunClipPictureDlg(nullptr, image, titleId, options, outputSize);
    item->UnlockSurface(image);
    return cropped;
}
