/*
 * Runs the viewer dialog, which shows one item at a time and moves between modes 0 to 9, most of
 * them with a main pane and companion panes around it. CreateChild swaps the viewer's own controls
 * into the skin's layout and records the panes. SetItem releases the previous item, storing its
 * rotation, before it loads drawings, colours and text for the next. OnCommand offers a command to
 * the drawing bar or the slide show first and then to HandleCommand. SetMode works only while the
 * viewer is the host's active element, so activation has to come before a mode change.
 */
#include "browser/ImageViewer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "base/MessagePump.h"
#include "browser/DrawingToolbar.h"
#include "browser/PicturePlayer.h"
#include "browser/ViewerAnimations.h"
#include "browser/ViewerGeometry.h"
#include "browser/ViewerToolbars.h"
#include "gui/ButtonElement.h"
#include "gui/Canvas.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "gui/PictureSource.h"
#include "gui/Skin.h"
#include "gui/SliderElement.h"
#include "gui/TextElement.h"
#include "imaging/ImageSurface.h"
#include "library/AlbumWriter.h"
#include "library/ImageItem.h"
#include "library/ImageNotes.h"
#include "platform/files.h"
#include "platform/rect.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

// CreateChild compares these with the low 12 bits of a layout node's type; the rows of the binding
// table use the same values.
constexpr UINT kTypePanel = 2048, kTypeButton = 2070, kTypeLabel = 2073, kTypeSlider = 2075, kTypePicture = 2076,
               kTypeImageView = 2077;
// Timer id asked for by RestartAutoHide. The WM_TIMER handler compares with the id SetTimer
// returned, not with this constant.
constexpr UINT kAutoHideTimerId = 16305;

// Companion bits of a pane group.
constexpr DWORD kCompanionZoom = 1, kCompanionNavigation = 2, kCompanionTiff = 4, kCompanionNotes = 8;
// In the order of the bits above: entry i belongs to bit 1 << i, so the TIFF pane at index 2
// answers to bit 4. The loops over companions rely on this.
constexpr UINT kCompanionIds[4] = {ID_PANE_ZOOM, ID_PANE_NAVIGATION, ID_PANE_TIFF, ID_PANE_NOTES};

// The main pane of each mode (0: none).
constexpr UINT kModePane[10] = {0,
                                ID_PANE_ON_OPEN,
                                ID_PANE_TOOLS,
                                ID_PANE_SLIDESHOW,
                                ID_PANE_EDIT_MENU,
                                ID_PANE_CAMERA,
                                ID_PANE_CONTRAST,
                                ID_PANE_DRAWING,
                                ID_PANE_CROP,
                                ID_PANE_CROP};

// Ties the type and name of a layout node to the command id its element gets. Several rows may
// share an id: "PrevImg" and "SlidePrev" both send 16021, so one handler serves both. The row of
// zeros closes the table and must stay last.
BindingEntry g_binding[] = {
    {kTypePanel, "Pane.Notes", 16311, 0, 0, nullptr},
    {kTypeLabel, "ImgNotes", 16006, 0, 0, nullptr},
    {kTypeLabel, "ImgTitle", 16007, 0, 0, nullptr},
    {kTypePanel, "Progress", 16102, 0, 0, nullptr},
    {kTypeImageView, nullptr, 16101, 0, 0, nullptr},
    {kTypePanel, "Pane.Zoom", 16307, 0, 0, nullptr},
    {kTypePicture, "Zoom", 16003, 0, 0, nullptr},
    {kTypeLabel, "ZoomInfo", 16106, 0, 0, nullptr},
    {kTypePicture, "Histogram", 16033, 0, 0, nullptr},
    {kTypeButton, "Left", 16000, 0, 0, nullptr},
    {kTypeButton, "Right", 16001, 0, 0, nullptr},
    {kTypePanel, "Pane.OnOpen", 16306, 0, 0, nullptr},
    {kTypeButton, "Back", 16008, 0, 0, nullptr},
    {kTypeButton, "Play", 16010, 0, 0, nullptr},
    {kTypePanel, "Pane.Navigation", 16309, 0, 0, nullptr},
    {kTypeButton, "PrevImg", 16021, 0, 0, nullptr},
    {kTypeButton, "NextImg", 16022, 0, 0, nullptr},
    {kTypePanel, "Pane.Tiff", 16310, 0, 0, nullptr},
    {kTypeLabel, "Page.Info", 16034, 0, 0, nullptr},
    {kTypeButton, "Page.Prev", 16035, 0, 0, nullptr},
    {kTypeButton, "Page.Next", 16036, 0, 0, nullptr},
    {kTypePanel, "Pane.SlideShow", 16301, 0, 0, nullptr},
    {kTypeButton, "SlideOptions", 16105, 0, 0, nullptr},
    {kTypeButton, "SlidePrev", 16021, 0, 0, nullptr},
    {kTypeButton, "SlidePlay", 1224, 0, 0, nullptr},
    {kTypeButton, "SlideNext", 16022, 0, 0, nullptr},
    {kTypeButton, "SlideClose", 16104, 0, 0, nullptr},
    {kTypePanel, "Pane.Tools", 16305, 0, 0, nullptr},
    {kTypePanel, "Pane.Camera", 16308, 0, 0, nullptr},
    {kTypeButton, "Send", 16004, 0, 0, nullptr},
    {kTypeButton, "Edit", 16005, 0, 0, nullptr},
    {kTypeButton, "Menu", 16009, 0, 0, nullptr},
    {kTypePanel, "Edit.Menu", 16300, 0, 0, nullptr},
    {kTypePanel, "Edit.Contrast", 16302, 0, 0, nullptr},
    {kTypePanel, "Edit.Drawing", 16303, 0, 0, nullptr},
    {kTypePanel, "Edit.Crop", 16304, 0, 0, nullptr},
    {kTypePicture, "Histogram", 16033, 0, 0, nullptr},
    {kTypeSlider, "Gamma", 16027, 0, 0, nullptr},
    {kTypeSlider, "Contrast", 16028, 0, 0, nullptr},
    {kTypeSlider, "Brightness", 16029, 0, 0, nullptr},
    {kTypeSlider, "RValue", 16030, 0, 0, nullptr},
    {kTypeSlider, "GValue", 16031, 0, 0, nullptr},
    {kTypeSlider, "BValue", 16032, 0, 0, nullptr},
    {kTypeButton, "CloseGamma", 16013, 0, 0, nullptr},
    {kTypeButton, "SetGamma", 16015, 0, 0, nullptr},
    {kTypeButton, "SetRGB", 16016, 0, 0, nullptr},
    {kTypeButton, "Negative", 16017, 0, 0, nullptr},
    {kTypeButton, "ResetGamma", 16018, 0, 0, nullptr},
    {kTypeButton, "CloseDrw", 16014, 0, 0, nullptr},
    {kTypeButton, "Sel", 4502, 0, 0, nullptr},
    {kTypeButton, "Line", 4503, 0, 0, nullptr},
    {kTypeButton, "Circ", 4505, 0, 0, nullptr},
    {kTypeButton, "Rect", 4504, 0, 0, nullptr},
    {kTypeButton, "Text", 4506, 0, 0, nullptr},
    {kTypeButton, "ColPen", 4510, 0, 0, nullptr},
    {kTypeButton, "ColFill", 4509, 0, 0, nullptr},
    {kTypeButton, "Clear", 4516, 0, 0, nullptr},
    {kTypeButton, "Crop", 16023, 1544, 0, nullptr},
    {kTypeButton, "Ratio", 16024, 1590, 0, nullptr},
    {kTypeButton, "Crop.Back", 16025, 1126, 0, nullptr},
    {kTypeButton, "CloseEdit", 16011, 0, 0, nullptr},
    {kTypeButton, "Contrast", 16012, 0, 0, nullptr},
    {kTypeButton, "Drawing", 16019, 0, 0, nullptr},
    {kTypeButton, "CropResize", 16026, 0, 0, nullptr},
    {kTypeButton, "Notes", 1286, 0, 0, nullptr},
    {kTypeButton, "Delete", 4325, 0, 0, nullptr},
    {kTypeButton, "EMenu", 16009, 0, 0, nullptr},
    {0, nullptr, 0, 0, 0, nullptr},
};

// Without settings every option bit reads as off, so callers need no null check of their own.
DWORD VFlags() {
    const ViewerSettings* s = GetViewerSettings();
    return s ? s->VFlags : 0;
}

bool HasText(const TextElement* label) { return label && label->GetText() && label->GetText()[0]; }

// The two step buttons count only while the navigation option is on; otherwise they would stretch
// the rectangle of a pane group that does not offer them.
bool IsToolbarControl(UINT id) {
    if (id == 16021 || id == 16022) return (VFlags() & kViewerNavigation) != 0;
    return (id >= 16000 && id <= 16036) || (id >= 4500 && id <= 4518) || id == 16301;
}

// Adds the rectangles of the toolbar controls below an element. A match ends the descent, since
// its rectangle stands for its children too. The caller starts with an empty rectangle, which
// UnionRect ignores, so the first control sets the result.
void UnionToolbarControls(Element* element, RECT* out) {
    for (int i = 0; element && i < element->GetChildCount(); ++i) {
        Element* child = element->GetChild(i);
        if (IsToolbarControl(child->GetCommandId())) {
            RECT r = child->GetRect();
            RECT u;
            UnionRect(&u, out, &r);
            *out = u;
        } else {
            UnionToolbarControls(child, out);
        }
    }
}

// The file's size by its path, 0 when unknown.
DWORD FileSizeOf(ImageItem* item) {
    WCHAR path[MAX_PATH] = {};
    if (!item->GetProperty(ImageItem::kPropertyPath, path, 0) || !path[0]) return 0;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return 0;
    // A DWORD cannot hold 4 GB or more, so such a file reports the largest value, which
    // UpdateInfoText prints as 4096.00M.
    return data.nFileSizeHigh ? 0xFFFFFFFFu : data.nFileSizeLow;
}

}  // namespace

BindingEntry* ImageViewer::BindingTable() { return g_binding; }

ImageViewer::ImageViewer(UINT commandId, Element* browser, ViewerOwner* owner)
    : Dialog(nullptr, commandId, nullptr), m_browser(browser), m_owner(owner) {
    m_style |= 0x1000;
    m_editOptions.flags = ImageExportOptions::kDerivedNames;
    m_editOptions.scale = 1.0;
    m_editOptions.jpegQuality = 90;
}

// The owner passed to the constructor is only borrowed; m_ownedOwner is the one deleted here. The
// drawing bytes come from malloc and therefore need free, not delete.
ImageViewer::~ImageViewer() {
    KillAutoHide();
    delete m_ownedOwner;
    std::free(m_drawingBlock.data);
    m_drawingBlock.data = nullptr;
}

// ---- Building ----------------------------------------------------------------------------

namespace {

// The viewer's own element in the place of the one the layout made (kept when memory ran out).
Element* ReplaceElement(Element* parent, Element* made, Element* replacement) {
    // Callers must go on with the returned pointer, since either element can be the one in place.
    // If the swap is refused the unused replacement is deleted; with a null replacement that
    // delete does nothing.
    if (replacement && parent->ReplaceChild(made, replacement)) return replacement;
    delete replacement;
    return made;
}

}  // namespace

// The binding row is looked up first because the image view needs its own path. Other nodes are
// built by the base class and then recognised by the command id they were given.
Element* ImageViewer::CreateChild(Element* parent, LayoutNode* node) {
    if (!parent || !node) return nullptr;
    BindingEntry* table = Framework().GetBindingTable();
    BindingEntry* row = table ? FindBindingEntry(node, table) : nullptr;
    const UINT id = row ? row->commandId : 0;
    const UINT type = node->type & 0xFFF;

    if (id == ID_VIEWER_CONTROL && type == kTypeImageView) {
        // The image-view node becomes the viewer's control whatever the
        // program's element factory makes of it.
        Element* made = Dialog::CreateChild(parent, node);
        auto* control = new (std::nothrow) ImageViewCtrl(this, nullptr, id, node);
        // Out of memory leaves the plain element in place and m_control null, which is why the
        // methods below test m_control before using it.
        if (!control) return made;
        if (made) {
            parent->ReplaceChild(made, control);
        } else {
            // With nothing to replace, the control is set up by hand: rectangle from the skin,
            // style bits from the node, then the parent. OnCreate comes last, when all of these
            // are in place.
            Skin* skin = Framework().GetCurrentSkin();
            RECT computed{0, 0, 0, 0};
            if (skin && skin->ComputeRect(node, &computed, &parent->GetRect(), Framework().GetOrientation()))
                control->SetRect(&computed);
            control->ModifyStyle(0, node->style & ELEMENT_NODE_STYLE_MASK, 0);
            parent->AddChild(control, node->style & ELEMENT_VISIBLE);
            control->OnCreate(parent);
        }
        m_control = control;
        control->SetZoomLimits(0.01, 100.0);
        control->ModifyStyle(0, IMAGEVIEWCTRL_VIEWER_STYLE | ((VFlags() & kViewerSmoothDrawing) ? 1 : 0), 0);
        return control;
    }

    Element* element = Dialog::CreateChild(parent, node);
    if (!element) return nullptr;
    const UINT made = element->GetCommandId();
    // These six are the colour sliders. Each runs from -127 to 127 and starts hidden; entering
    // mode 6 gives them values and shows the first three.
    if (made >= 16027 && made <= 16032) {
        SliderElement* slider = dynamic_cast<SliderElement*>(element);
        if (!slider) {
            slider = new (std::nothrow) SliderElement(nullptr, made, node);
            if (slider) element = parent->ReplaceChild(element, slider) ? slider : element;
        }
        if (slider) slider->SetRange(-127, 127);
        element->Show(0);
    } else if (made == ID_VIEWER_ZOOM) {
        if (!dynamic_cast<RepeatSlider*>(element))
            element = ReplaceElement(parent, element, new (std::nothrow) RepeatSlider(&element->GetRect(), made, node));
        m_zoomSlider = element;
    } else if (made == ID_VIEWER_PROGRESS) {
        if (!dynamic_cast<ViewerProgressBar*>(element))
            element = ReplaceElement(parent, element,
                                     new (std::nothrow) ViewerProgressBar(&element->GetRect(), made, node));
        m_progressBar = element;
    } else if (made == ID_VIEWER_NOTES) {
        m_notesLabel = dynamic_cast<TextElement*>(element);
    } else if (made == ID_VIEWER_TITLE) {
        m_titleLabel = dynamic_cast<TextElement*>(element);
    } else if (made >= ID_PANE_FIRST && made <= 16312) {
        if (made == ID_PANE_DRAWING && !dynamic_cast<DrawingToolbar*>(element)) {
            // The drawing bar takes the pane's place, its rectangle, id, node,
            // children and style.
            const DWORD own = element->GetStyle() & 0xFFFFF;
            auto* bar = new (std::nothrow) DrawingToolbar(this);
            if (bar && parent->ReplaceChild(element, bar)) {
                // Makes the low 20 style bits equal to those of the pane, which were read before
                // the swap: bits it lacked are cleared, bits it had are set. Higher bits stay the
                // bar's own.
                bar->ModifyStyle(0xFFFFF & ~own, own, 0);
                element = bar;
            } else {
                delete bar;
            }
        }
        if (made == ID_PANE_CONTRAST) element->ModifyStyle(ELEMENT_POINTER_TRANSPARENT, 0, 0);
        if (made == ID_PANE_NOTES) m_notesPane = element;
        // The distance from the first pane id is the slot in m_panes. The test keeps an id in the
        // accepted range from writing past the array when there are fewer slots.
        if (made - ID_PANE_FIRST < static_cast<UINT>(kPaneCount)) m_panes[made - ID_PANE_FIRST] = element;
        // Every pane starts hidden; ShowPaneGroup brings it up when its mode is entered.
        element->Show(0);
    }
    return element;
}

void ImageViewer::OnCreate(Element* parent) {
    Dialog::OnCreate(parent);
    // The page label is looked up inside the TIFF pane, so the children must have been built and
    // recorded by CreateChild before this point.
    if (Element* tiff = GetPane(ID_PANE_TIFF))
        m_pageLabel = dynamic_cast<TextElement*>(tiff->FindById(ID_VIEWER_PAGE_INFO));
    const AppSettings* app = GetAppSettings();
    if (app && app->browser.DisplayGamma && m_control) m_control->SetGammaBias(static_cast<int>(app->browser.DisplayGamma));
    if (m_progressBar) m_progressBar->Show(0);
    // "SlidePlay" tells play (checked, high word 1) from pause by its check,
    // which the paused show clears: it toggles, so that a tap on the paused
    // show's Play checks it and plays.
    if (Element* pane = GetPane(ID_PANE_SLIDESHOW))
        if (auto* play = dynamic_cast<ButtonElement*>(pane->FindById(1224))) play->ModifyStyle(0, BUTTON_TOGGLE, 0);
}

// Returns null when the skin has no "ImageViewer" layout, memory runs out or attaching fails; in
// the last case the half-built viewer is deleted here. Without a browser the framework's current
// host window is used.
ImageViewer* CreateImageViewerFor(Element* browser, ViewerOwner* owner, UINT commandId, BOOL show) {
    Skin* skin = Framework().GetCurrentSkin();
    if (!skin || !FindSkinLayout(skin, "ImageViewer")) return nullptr;
    HostWindow* host = browser ? browser->GetHost() : Framework().GetCurrentHostWindow();
    auto* viewer = new (std::nothrow) ImageViewer(commandId, browser, owner);
    if (!viewer) return nullptr;
    Element* active = host ? host->GetActiveElement() : nullptr;
    if (!viewer->AttachToHostByName(host, nullptr, "ImageViewer", ImageViewer::BindingTable(), 0)) {
        delete viewer;
        return nullptr;
    }
    // Attaching makes the viewer the host's active element; the browser
    // stays in front until a picture is opened.
    if (host && active && active != viewer) host->GetFocusManager().SetActiveElement(active, 1, 0);
    viewer->Show(show);
    return viewer;
}

void ImageViewer::SetItemSource(PictureSource* source) {
    if (m_control) m_control->SetPictureSource(source);
}

Element* ImageViewer::GetPane(UINT id) const {
    // The lower bound is tested first because the unsigned subtraction would wrap for a smaller
    // id. A valid id whose pane the layout lacks gives null as well.
    if (id < ID_PANE_FIRST || id - ID_PANE_FIRST >= static_cast<UINT>(kPaneCount)) return nullptr;
    return m_panes[id - ID_PANE_FIRST];
}

DrawingToolbar* ImageViewer::GetDrawingToolbar() const {
    return dynamic_cast<DrawingToolbar*>(GetPane(ID_PANE_DRAWING));
}

void ImageViewer::BindDrawing(BOOL bind) {
    if (DrawingToolbar* bar = GetDrawingToolbar()) bar->Bind(m_control, bind);
}

BOOL ImageViewer::IsActive() const {
    const HostWindow* host = GetHost();
    return host && host->GetActiveElement() == this;
}

// ---- Items ---------------------------------------------------------------------------------

void ImageViewer::OpenItem(ImageItem* item, BOOL animate) {
    if (m_progressBar) m_progressBar->Show(0);
    SetItem(item, animate);
}

// Detaches the current item and leaves the viewer empty. The player stops first because it works
// on this item, and m_item is cleared last because the rotation is still written to it. Emptying
// the labels matters too: UpdateInfoText takes leftover text as belonging to the current item.
void ImageViewer::ReleaseItem() {
    PicturePlayer::Stop(this);
    m_animated = 0;
    if (m_notesPane) m_notesPane->Show(0);
    if (m_notesLabel) m_notesLabel->SetText(u"");
    if (m_titleLabel) m_titleLabel->SetText(u"");
    if (m_pageLabel) m_pageLabel->SetText(u"");
    if (Element* tiff = GetPane(ID_PANE_TIFF)) tiff->Show(0);
    if (m_item && m_control) {
        // The angle last asked for is stored, not the one on screen. A negative value goes into
        // the record too, but does not mark the item as changed.
        const int rotation = m_control->GetTransform().GetRequestedRotation();
        m_item->m_record.facts.rotation = static_cast<SHORT>(rotation);
        if (rotation >= 0) m_item->m_pendingChanges |= kPendingRotation;
    }
    DiscardEdits();
    m_item = nullptr;
}

// Also called again for the item already shown, for example once its picture has arrived; view and
// page are then kept and only the contents are refreshed. Returns 0 only when there is no control.
BOOL ImageViewer::SetItem(ImageItem* item, BOOL animate) {
    if (!m_control) return 0;
    const bool changed = item != m_item;
    if (changed) {
        ReleaseItem();
        m_page = 0;
        m_item = item;
        m_control->LoadDrawings();
        m_control->Invalidate(nullptr);
        m_control->ResetView();
    }
    if (!item) return 1;
    SIZE size{0, 0};
    item->GetImageSize(&size);
    // Without a size there is no picture to describe yet. The item is current already, so a later
    // call with the same item carries on from here.
    if (size.cx <= 0 || size.cy <= 0) return 1;

    UpdateInfoText(0);
    m_control->LoadDrawings();
    // Starts from zeros, so an item without stored colours does not inherit those of the picture
    // before it.
    ColorSettings colours{};
    item->GetProperty(ImageItem::kPropertyColors, &colours, 0);
    m_control->SetColorSettings(colours);

    if (!HasSlideShow()) {
        // Each surface LockImage hands out must go back through UnlockSurface, as at the end of
        // this block.
        if (ImageSurface* image = item->LockImage()) {
            DWORD pages = 0;
            item->GetProperty(ImageItem::kPropertyFrameCount, &pages, 0);
            if (pages >= 2) {
                if (m_pageLabel) {
                    WCHAR text[32];
                    swprintf(text, 32, u"%d\\%d", m_page + 1, static_cast<int>(pages));
                    // Page 0 of 5 reads "1\5". This text is also a signal: CompanionMask adds the
                    // TIFF pane only while the label is filled.
                    m_pageLabel->SetText(text);
                }
                if (Element* tiff = GetPane(ID_PANE_TIFF)) tiff->Show(1);
                if (m_notesPane) m_notesPane->Show(0);
            }
            m_animated = PicturePlayer::IsAnimated(item, image);
            item->UnlockSurface(image);
        }
    } else if (IsSlideShowPlaying()) {
        // While a show is playing, the repaint and the animation player below are skipped.
        return 1;
    }
    if (IsActive()) {
        if (animate) {
            // The same item drawn again gets the fast picture first and the smooth one after it; a
            // new item is painted straight away.
            if (!changed && (VFlags() & kViewerSmoothDrawing)) {
                m_control->Refresh(1);
            } else {
                m_control->Invalidate(nullptr);
                UpdateHost();
            }
        }
        // An animated picture made current (or shown at last) starts its player.
        if (m_animated && (changed || !m_frameTimer)) PicturePlayer::Start(this, 0);
    }
    return 1;
}

BOOL ImageViewer::GoToItem(ImageItem* item, BOOL resetMode) {
    // The mode comes before the item because SetItem fills the information text according to
    // m_mode. With auto-hide on, the opening pane (1) is used, otherwise the tools (2).
    if (resetMode) SetMode((VFlags() & kViewerAutoHide) ? 1 : 2, 0);
    if (m_progressBar) m_progressBar->Show(0);
    SetItem(item, 1);
    // A picture fitted to the width can be taller than the screen, so it starts at its top edge: a
    // screen 480 wide asks for the point (240, 0).
    if (m_control && m_control->GetTransform().GetRequestedZoom() == ViewTransform::kFitWidthNoEnlarge) {
        const POINT top{Framework().GetScreenWidth() / 2, 0};
        m_control->CenterOn(&top);
    }
    return 1;
}

// Zooms the picture up from the rectangle it was opened from, then makes the item current and the
// viewer active. Returns 1 when there was a picture to animate and 0 when the item was merely
// opened.
BOOL ImageViewer::AnimateOpen(ImageItem* item, const RECT* from) {
    BOOL first = 0;
    PictureSource* source = m_control ? m_control->GetPictureSource() : nullptr;
    bool pictureChanged = false;
    if (source) {
        if (PictureRecord* picture = source->GetPicture(0, ViewTransform::kFitNoEnlarge)) {
            first = 1;
            if (!HasSlideShow()) SetMode(0, 0);
            PictureInfo info;
            source->GetPictureInfo(0, &info);
            // The view is set for the new picture before the geometry is taken from it.
            m_control->ResetView();
            ZoomAnimation zoom(m_control, picture, &info, from, kOpenAnimationDuration);
            HostWindow* host = GetHost();
            // Without a window, or when the animation does not run, one step at the full duration
            // takes the view straight to its end state.
            if (!host || !host->GetHandle() || !host->RunAnimation(&zoom, 1, &m_control->GetRect()))
                zoom.Step(nullptr, kOpenAnimationDuration, 0);
            // The descriptor is copied because the record may not be used after its release. A
            // different pixel pointer on the second fetch shows that the picture was exchanged
            // during the animation, and a smooth redraw is then requested.
            const BitmapDescriptor before = picture->bitmap;
            source->ReleasePicture(0, picture);
            if (PictureRecord* again = source->GetPicture(0, ViewTransform::kFitNoEnlarge)) {
                pictureChanged = again->bitmap.pixels != before.pixels;
                source->ReleasePicture(0, again);
            }
        }
    }
    GoToItem(item, !HasSlideShow());
    HostWindow* host = GetHost();
    if (host && host->GetActiveElement() != this) host->GetFocusManager().SetActiveElement(this, 1, 0);
    if (pictureChanged && (VFlags() & kViewerSmoothDrawing) && m_control) m_control->RequestRefine();
    // Repeated because SetMode refuses while the viewer is not active, and GoToItem ran before the
    // activation above.
    if (first && !HasSlideShow()) SetMode((VFlags() & kViewerAutoHide) ? 1 : 2, 0);
    if (m_control && !(m_control->GetStyle() & IMAGEVIEW_FULL_QUALITY) && !HasSlideShow()) {
        m_control->Refresh(1);
    } else {
        UpdateHost();
    }
    return first;
}

// Effect 0 shows the item at once. Otherwise the transition receives the item, and when Play
// returns 0 the viewer is just repainted. The mode is not reset on the direct path.
void ImageViewer::ShowItemWithEffect(ImageItem* item, int effect, DWORD duration) {
    if (effect) {
        SlideTransition transition(this, item, effect, duration);
        if (!transition.Play()) Invalidate(nullptr);
        return;
    }
    GoToItem(item, 0);
    Invalidate(nullptr);
    UpdateHost();
}

void ImageViewer::Close() {
    KillAutoHide();
    PicturePlayer::Stop(this);
    // The browser hears of the closing while the item is still set; ReleaseItem follows.
    if (HasSlideShow()) SendToBrowser(ID_VIEWER_CLOSED_WITH_SLIDESHOW, 0);
    ReleaseItem();
    // Mode 0 without animation, whether or not the viewer is in front.
    KillAutoHide();
    for (Element* pane : m_panes)
        if (pane) pane->Show(0);
    m_mode = 0;
}

void ImageViewer::Relayout(int mode) {
    DiscardEdits();
    UpdateHost();
    SetMode(mode, 1);
}

void ImageViewer::SetProgress(int percent) {
    if (!m_progressBar) return;
    // A negative percentage takes the bar away, and so does any value during a slide show.
    if (percent >= 0 && !HasSlideShow()) {
        if (auto* bar = dynamic_cast<ViewerProgressBar*>(m_progressBar)) bar->SetValue(percent);
        m_progressBar->Show(1);
        m_progressBar->Invalidate(nullptr);
    } else {
        m_progressBar->Show(0);
    }
}

// Tells whether notes are wanted: one option decides during a slide show, another outside it.
// Without a notes label the answer is 0.
BOOL ImageViewer::GetLoadModeFlag() const {
    if (!m_notesLabel) return 0;
    return (VFlags() & (HasSlideShow() ? kViewerSlideShowNotes : kViewerShowNotes)) != 0;
}

// ---- Information panes ---------------------------------------------------------------------

void ImageViewer::UpdateInfoText(BOOL force) {
    // Chooses what the notes pane says. The item's notes win if title or text is filled; otherwise
    // name, dimensions and file size are used when that option is on. Outside a slide show only
    // modes 0 and 1 show either, and with nothing to say the pane is hidden.
    if (!m_notesPane) return;
    SIZE size{0, 0};
    if (m_item) m_item->GetImageSize(&size);
    if (!m_item || size.cx <= 0 || !m_notesLabel || !m_titleLabel) {
        m_notesPane->Show(0);
        return;
    }
    const DWORD vflags = VFlags();
    bool notes = false, info = false;
    if (HasSlideShow()) {
        notes = (vflags & kViewerSlideShowNotes) != 0;
    } else if (m_mode == 0 || m_mode == 1) {
        notes = (vflags & kViewerShowNotes) != 0;
        info = (vflags & kViewerShowInfo) != 0;
    } else if (force) {
        m_notesLabel->SetText(u"");
        m_titleLabel->SetText(u"");
    }
    // A visible page pane takes precedence, so both kinds of text are dropped for a picture with
    // several pages.
    if (Element* tiff = GetPane(ID_PANE_TIFF); tiff && tiff->IsVisible()) notes = info = false;
    if (!notes && !info) {
        m_notesPane->Show(0);
        return;
    }
    // Text already in the labels is taken as that of the current item, which holds because
    // ReleaseItem empties them. Whoever changes the notes of the shown item must pass force to
    // have them read again.
    if ((HasText(m_notesLabel) || HasText(m_titleLabel)) && !force) {
        m_notesPane->Show(1);
        return;
    }
    bool done = false;
    if (notes) {
        ImageNotes* n = nullptr;
        if (m_item->GetProperty(ImageItem::kPropertyNotes, &n, 0) && n &&
            ((n->GetTitle() && n->GetTitle()[0]) || (n->GetText() && n->GetText()[0]))) {
            m_titleLabel->SetText(n->GetTitle() ? n->GetTitle() : u"");
            m_notesLabel->SetText(n->GetText() ? n->GetText() : u"");
            m_notesLabel->FitHeight(nullptr);
            done = true;
        }
    }
    if (!done && info) {
        // Keeps what follows the last backslash: "\Photos\a.jpg" becomes "a.jpg". A name without
        // one is used whole.
        const WCHAR* name = m_item->m_name ? m_item->m_name : u"";
        for (const WCHAR* p = name; *p; ++p)
            if (*p == u'\\') name = p + 1;
        m_titleLabel->SetText(name);
        if (m_item->m_kind != kItemPicture) {
            m_notesLabel->SetText(u"");
        } else {
            WCHAR text[96];
            // The stored depth is preferred; only when it is 0 is the loaded surface asked, and
            // without a surface the text shows 0.
            int bpp = m_item->m_record.facts.bitsPerPixel;
            if (ImageSurface* image = m_item->LockImage()) {
                if (!bpp) bpp = image->GetBitsPerPixel();
                m_item->UnlockSurface(image);
            }
            // n is the length written, and the file size is appended there: 640 by 480 at 24 bits
            // with 153600 bytes reads "640 x 480 x 24, 150.00K". An unknown size of 0 leaves that
            // part off.
            int n = swprintf(text, 96, u"%d x %d x %d", static_cast<int>(size.cx), static_cast<int>(size.cy), bpp);
            const DWORD bytes = FileSizeOf(m_item);
            if (bytes && n > 0) {
                if (bytes < 1024)
                    swprintf(text + n, 96 - n, u", %dB", static_cast<int>(bytes));
                else if (bytes < 1048576)
                    swprintf(text + n, 96 - n, u", %.2fK", bytes / 1024.0);
                else
                    swprintf(text + n, 96 - n, u", %.2fM", bytes / 1048576.0);
            }
            m_notesLabel->SetText(text);
        }
        m_notesLabel->FitHeight(nullptr);
        done = true;
    }
    if (!done) {
        m_notesPane->Show(0);
        m_notesLabel->SetText(u"");
        m_titleLabel->SetText(u"");
    }
    if (HasText(m_notesLabel) || HasText(m_titleLabel)) m_notesPane->Show(1);
}

// Shows another page of the current file. With absolute set, delta is the page itself, counted
// from 0; otherwise it is a step from the current page. Returns 1 only when the page was loaded.
BOOL ImageViewer::ShowPage(int delta, BOOL absolute) {
    if (!m_item) return 0;
    DWORD count = 0;
    m_item->GetProperty(ImageItem::kPropertyFrameCount, &count, 0);
    if (count < 2) {
        if (m_pageLabel) m_pageLabel->SetText(u"");
        return 0;
    }
    const int target = absolute ? delta : m_page + delta;
    // Pages do not wrap around: on the last of 5 pages m_page is 4, a step of 1 gives 5, and that
    // is refused with a beep.
    if (target < 0 || target >= static_cast<int>(count)) {
        MessageBeep(0);
        return 0;
    }
    WCHAR path[MAX_PATH] = {};
    if (!m_item->GetProperty(ImageItem::kPropertyPath, path, 0)) return 0;
    HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    BOOL ok = 0;
    if (ImageSurface* image = m_item->LockImage()) {
        // The page is read into the item's own surface and replaces the picture shown so far; a
        // result of 0 means success. The wait cursor is put back whatever happens.
        ok = image->LoadFrameFromFile(path, nullptr, target) == 0;
        m_item->UnlockSurface(image);
    }
    SetCursor(old);
    if (!ok) return 0;
    // Changed only after a successful load, so the page number and label keep matching when the
    // file could not be read.
    m_page = target;
    if (m_pageLabel) {
        WCHAR text[32];
        swprintf(text, 32, u"%d\\%d", m_page + 1, static_cast<int>(count));
        m_pageLabel->SetText(text);
    }
    Invalidate(nullptr);
    if (m_control) m_control->Invalidate(nullptr);
    UpdateHost();
    RestartAutoHide();
    return 1;
}

// ---- Modes and panes -----------------------------------------------------------------------

Element* ImageViewer::PaneOfMode(int mode) const {
    // The range check protects the ten-entry table. Modes without a pane, such as 0, give null
    // like a pane the layout lacks.
    if (mode < 0 || mode > 9) return nullptr;
    return kModePane[mode] ? GetPane(kModePane[mode]) : nullptr;
}

// Works out which companion panes belong beside a main pane, from its id, the options and the
// current item. ShowPaneGroup and GetPaneGroupRect both use it, so what is shown and what is
// measured follow the same choice.
DWORD ImageViewer::CompanionMask(Element* pane) const {
    if (!pane) return 0;
    const UINT id = pane->GetCommandId();
    const DWORD vflags = VFlags();
    DWORD mask = 0;
    if (id == ID_PANE_EDIT_MENU || id == ID_PANE_TOOLS || id == ID_PANE_CAMERA) mask |= kCompanionZoom;
    if (id == ID_PANE_TOOLS || id == ID_PANE_ON_OPEN) {
        if (vflags & kViewerNavigation) mask |= kCompanionNavigation;
        if (m_notesPane && m_item && HasText(m_pageLabel)) mask |= kCompanionTiff;
    }
    // Zoom and navigation together make 3, so a larger mask means the page pane is in, and notes
    // are then left out. Tools with navigation and pages give 1 + 2 + 4 = 7 and return here.
    if (!m_titleLabel || !m_notesLabel || !m_item || mask > 3) return mask;
    const bool text = HasText(m_titleLabel) || HasText(m_notesLabel);
    if (HasSlideShow()) {
        if ((vflags & kViewerSlideShowNotes) && text) mask |= kCompanionNotes;
    } else if (id == ID_PANE_ON_OPEN || id == ID_PANE_NOTES) {
        // The information option needs no text yet, since it can be built from the file name;
        // notes count only when a label holds something.
        if ((vflags & kViewerShowInfo) || ((vflags & kViewerShowNotes) && text)) mask |= kCompanionNotes;
    }
    return mask;
}

void ImageViewer::ShowPaneGroup(Element* pane, BOOL show) {
    // Hiding uses an empty mask, so all the other companions go, including those another group
    // shares. A switch must therefore hide the old group before it shows the new one.
    const DWORD mask = show ? CompanionMask(pane) : 0;
    if (pane) pane->Show(show);
    for (int i = 0; i < 4; ++i) {
        Element* companion = GetPane(kCompanionIds[i]);
        // The notes pane can be the main pane and a companion at once. It was handled above, and
        // the loop must not hide it again.
        if (!companion || companion == pane) continue;
        if (show && i == 0 && (VFlags() & kViewerNoZoomPane)) continue;
        companion->Show(show && (mask & (1u << i)));
    }
}

void ImageViewer::GetPaneGroupRect(Element* pane, RECT* out) const {
    *out = {0, 0, 0, 0};
    if (!pane) return;
    // Only the controls are measured, not the panes, whose own rectangles may be larger than what
    // is visible on them.
    UnionToolbarControls(pane, out);
    const DWORD mask = CompanionMask(pane);
    for (int i = 0; i < 4; ++i) {
        if (!(mask & (1u << i))) continue;
        if (i == 0 && (VFlags() & kViewerNoZoomPane)) continue;
        UnionToolbarControls(GetPane(kCompanionIds[i]), out);
    }
}

// Exchanges two pane groups, with an animation if asked for and a window exists. Either pane may
// be null. Returns 0 when the animation was interrupted and the old group is back, so that the
// caller can restore its mode.
BOOL ImageViewer::SwitchPanes(Element* oldPane, Element* newPane, BOOL animate) {
    BOOL ok = 1;
    if (animate && GetHost() && GetHost()->GetHandle()) {
        PaneTransition transition(this, oldPane, newPane);
        transition.Play();
        // Leaving the slide show is the exception: its pane does not come back after an
        // interruption, and the switch is completed.
        if (transition.WasInterrupted() && !(oldPane && oldPane->GetCommandId() == ID_PANE_SLIDESHOW)) {
            ShowPaneGroup(newPane, 0);
            ShowPaneGroup(oldPane, 1);
            ok = 0;
        } else {
            ShowPaneGroup(oldPane, 0);
            ShowPaneGroup(newPane, 1);
        }
    } else {
        ShowPaneGroup(oldPane, 0);
        ShowPaneGroup(newPane, 1);
    }
    Invalidate(nullptr);
    // Asks for the smooth picture now that the switch is over; OnIdle itself decides whether one
    // is needed.
    if (m_control) m_control->OnIdle();
    return ok;
}

// Changes the mode along with its panes, crop, swiping and drawing layer. An interrupted animation
// leads back to the old mode. Returns 0 when the viewer is not active and 1 at once when the mode
// is already set.
BOOL ImageViewer::SetMode(int mode, BOOL animate) {
    if (!IsActive()) {
        KillAutoHide();
        return 0;
    }
    if (mode == m_mode) return 1;
    KillAutoHide();
    const int old = m_mode;
    Element* oldPane = PaneOfMode(old);
    // Mode 0 has no pane in the table, but the notes may be showing alone; they then play the part
    // of the old pane.
    if (old == 0 && m_notesPane && m_notesPane->IsVisible()) oldPane = m_notesPane;
    // Set before UpdateInfoText, which reads m_mode to decide whether notes or information may
    // appear.
    m_mode = mode;

    Element* newPane = PaneOfMode(mode);
    if (mode == 0 || mode == 1 || mode == 3) UpdateInfoText(0);
    // UpdateInfoText has just shown or hidden the notes pane, and its visibility decides whether
    // mode 0 has a pane at all.
    if (mode == 0) newPane = (m_notesPane && m_notesPane->IsVisible()) ? m_notesPane : nullptr;

    if (mode == 6 && m_control) {
        const ColorSettings& s = m_control->GetColorAdjustTable().GetSettings();
        // In the order of ids 16027 to 16032. The single gamma slider takes the red value, as does
        // the first of the three channel sliders; 16031 reads entry 4, green. Only the first three
        // sliders are shown on entry.
        const int values[6] = {s.gammaRed, s.contrast, s.brightness, s.gammaRed, s.gammaGreen, s.gammaBlue};
        for (UINT id = 16027; id <= 16032; ++id) {
            auto* slider = dynamic_cast<SliderElement*>(FindById(id));
            if (!slider) continue;
            slider->SetValue(values[id - 16027]);
            slider->Show(id <= 16029);
        }
    }
    // Modes 8 and 9 share the crop pane, so going from one to the other keeps the crop rectangle;
    // leaving both removes it.
    if ((old == 8 || old == 9) && mode != 8 && mode != 9 && m_control) {
        m_control->SetPictureRect(nullptr, 0);
        m_control->Invalidate(nullptr);
    }
    if (m_control) {
        // From mode 4 up the picture is being worked on, and a swipe must not lead to the next
        // one. The same holds in mode 1 for a picture from the command line. The first argument of
        // ModifyStyle clears bits, the second sets them.
        bool noSwipe = mode >= 4 || (mode == 1 && IsCommandLinePicture());
        m_control->ModifyStyle(noSwipe ? 0 : IMAGEVIEW_NO_NEIGHBOURS, noSwipe ? IMAGEVIEW_NO_NEIGHBOURS : 0, 0);
    }

    if (mode != 0) {
        if (oldPane || newPane) {
            if (!SwitchPanes(oldPane, newPane, animate)) {
                // m_mode has to hold the new mode here: the call below returns at once if the old
                // one is already current, and the rest of the way back would not run.
                m_mode = mode;
                return SetMode(old, 0);
            }
        }
    } else if (!oldPane || !animate) {
        // Without an animation all panes are swept, companions included, before the notes pane
        // alone is shown again.
        for (Element* pane : m_panes)
            if (pane && pane->IsVisible()) pane->Show(0);
        if (newPane) newPane->Show(1);
        Invalidate(nullptr);
    } else if (!SwitchPanes(oldPane, newPane, animate)) {
        return SetMode(old, 0);
    }
    // The drawing layer is bound to its bar only during mode 7, and only once the panes have
    // really changed; an interrupted switch returns before this.
    if (old == 7) BindDrawing(0);
    if (mode == 7) BindDrawing(1);
    // Mode 0 has no toolbar left to hide, so no timer is started.
    if (mode != 0) RestartAutoHide();
    return 1;
}

void ImageViewer::KillAutoHide() {
    if (m_autoHideTimer) KillTimer(&m_autoHideTimer);
    m_autoHideTimer = 0;
}

// Starts the waiting time afresh. Only modes 1 and 2 disappear by themselves; editing and slide
// show panes stay until a command changes them.
void ImageViewer::RestartAutoHide() {
    KillAutoHide();
    if ((VFlags() & kViewerAutoHide) && (m_mode == 1 || m_mode == 2) && GetHost())
        m_autoHideTimer = SetTimer(kAutoHideTimerId, kAutoHideDelay);
}

// ---- View events, zoom and keys ------------------------------------------------------------

BOOL ImageViewer::OnViewEvent(int code, int argument) {
    // The result answers the view: 0 refuses a turn gesture that is about to begin, 1 accepts the
    // event.
    switch (code) {
    case 1:
        if (m_notesPane && m_notesPane->IsVisible()) m_notesPane->Show(0);
        return 1;
    case IMAGEVIEW_MODE_EDGE_ROTATE: {
        if ((m_mode != 0 && m_mode != 1) || !m_control) return 0;
        RECT display;
        m_control->GetTransform().GetDisplayRect(&display);
        const RECT& own = GetRect();
        // Turning by the edge is allowed only while the whole picture lies inside the viewer; one
        // that is zoomed beyond it keeps the drag for moving.
        if (display.left < own.left || display.top < own.top || display.right > own.right ||
            display.bottom > own.bottom)
            return 0;
        // The smooth redraw is held back while the picture turns; event 5 switches it on again.
        m_control->ModifyStyle(IMAGEVIEW_REFINE_WHEN_IDLE, 0, 0);
        return 1;
    }
    case 5:
        if (m_control) {
            if (m_item) {
                m_item->m_record.facts.rotation = static_cast<SHORT>(m_control->GetTransform().GetRotation());
                m_item->m_pendingChanges |= kPendingRotation;
            }
            m_control->ModifyStyle(0, IMAGEVIEW_REFINE_WHEN_IDLE, 0);
            m_control->OnIdle();
        }
        return 1;
    default:
        (void)argument;
        return 1;
    }
}

// Smallest zoom the slider and the keys may reach, measured for the current angle because a
// quarter turn swaps the sides. The fallback equals the lower limit CreateChild sets on the
// control.
double ImageViewer::FitZoom() const {
    if (!m_control) return 0.01;
    const RECT& r = m_control->GetRect();
    return ComputeFitZoom(m_item, r.right - r.left, r.bottom - r.top, m_control->GetTransform().GetRotation());
}

// The label is searched for on first use and then kept. Percentages below 10 get one decimal: a
// zoom of 0.127 shows "12%", 0.0527 shows "5.3%".
void ImageViewer::ShowZoomInfo() {
    if (!m_zoomInfo) {
        if (Element* pane = GetPane(ID_PANE_ZOOM))
            m_zoomInfo = dynamic_cast<TextElement*>(pane->FindByName("ZoomInfo", kTypeLabel, 1));
    }
    if (!m_zoomInfo || !m_control) return;
    const double percent = m_control->GetTransform().GetZoom() * 100.0;
    WCHAR text[32];
    if (percent >= 10)
        swprintf(text, 32, u"%d%%", static_cast<int>(percent));
    else
        swprintf(text, 32, u"%.1f%%", percent);
    m_zoomInfo->SetText(text);
    m_zoomInfo->Show(1);
    m_zoomInfo->Invalidate(nullptr);
}

void ImageViewer::HideZoomInfo() {
    if (m_zoomInfo) m_zoomInfo->Show(0);
}

// Follows one slider gesture: code 1 opens it, 0 reports a drag, 0x4000 and 0x2000 multiply or
// divide by a factor, and 2 closes it. Any other code is ignored.
void ImageViewer::OnZoomSlider(WORD code, LPARAM lParam) {
    if (!m_control) return;
    const double fit = FitZoom();
    switch (code) {
    case 1:
        m_control->ModifyStyle(IMAGEVIEW_REFINE_WHEN_IDLE, 0, 0);
        // The starting zoom is the base for the entire drag. Each move is computed from it, so
        // going back to the start restores the first zoom exactly.
        m_gestureZoom = m_control->GetTransform().GetZoom();
        KillAutoHide();
        break;
    case 0: {
        const int height = m_zoomSlider ? m_zoomSlider->GetRect().bottom - m_zoomSlider->GetRect().top : 0;
        if (height <= 0) return;
        // The distance counts in hundredths of the slider's height, each worth a factor of 1.1. On
        // a height of 200, -20 gives -10 steps and enlarges about 2.59 times; 20 shrinks by the
        // same factor. The cast keeps the sign.
        const int steps = static_cast<int>(static_cast<LONG>(lParam) * 100 / height);
        if (steps == 0) break;
        double zoom = m_gestureZoom * std::pow(1.1, -steps);
        zoom = std::max(fit, std::min(kMaxZoom, zoom));
        m_control->SetZoom(zoom);
        break;
    }
    case 0x4000:
    case 0x2000: {
        // lParam is a pointer to the factor here, so the command must be handled while that double
        // still exists. The test below also turns away values that are not numbers.
        const double* factor = reinterpret_cast<const double*>(lParam);
        if (!factor || !(*factor > 0)) return;
        m_gestureZoom = code == 0x4000 ? std::min(kMaxZoom, m_gestureZoom * *factor)
                                       : std::max(fit, m_gestureZoom / *factor);
        m_control->SetZoom(m_gestureZoom);
        break;
    }
    case 2:
        HideZoomInfo();
        UpdateHost();
        m_control->ModifyStyle(0, (VFlags() & kViewerSmoothDrawing) ? IMAGEVIEW_REFINE_WHEN_IDLE : 0, 0);
        m_control->OnIdle();
        // Leaves without the call after the switch, which would show the percentage again.
        return;
    default: return;
    }
    ShowZoomInfo();
}

LRESULT ImageViewer::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN && (wParam == VK_UP || wParam == VK_DOWN) && m_control) {
        m_control->ModifyStyle(IMAGEVIEW_REFINE_WHEN_IDLE, 0, 0);
        KillAutoHide();
        // A held key speeds up: with m_keyStep at 1 the factor is 1.1, at the next repeat 1.2.
        // Releasing the key sets it back to 1.
        const double f = 1.0 + 0.1 * m_keyStep;
        const double zoom = m_control->GetTransform().GetZoom();
        m_control->SetZoom(wParam == VK_UP ? std::min(kMaxZoom, zoom * f) : std::max(FitZoom(), zoom / f));
        ++m_keyStep;
        UpdateHost();
        return 1;
    }
    if (message == WM_KEYUP) {
        HostWindow* host = GetHost();
        // Stepping waits for the release of the key, so holding it down moves by one picture only.
        if (wParam == VK_LEFT && host) host->PostMessage(WM_COMMAND, 16021, 0);
        if (wParam == VK_RIGHT && host) host->PostMessage(WM_COMMAND, 16022, 0);
        if ((wParam == VK_UP || wParam == VK_DOWN) && m_control) {
            m_control->ModifyStyle(0, (VFlags() & kViewerSmoothDrawing) ? IMAGEVIEW_REFINE_WHEN_IDLE : 0, 0);
            m_control->OnIdle();
            m_keyStep = 1;
        }
        return 1;
    }
    if (message >= WM_KEYDOWN && message <= 0x108) return 1;
    if (message == WM_TIMER) {
        // The timer is stopped before the mode change, so that it cannot fire again while the
        // panes are being animated away.
        if (m_autoHideTimer && wParam == m_autoHideTimer) {
            KillAutoHide();
            SetMode(0, 1);
            return 1;
        }
        if (m_frameTimer && wParam == m_frameTimer) PicturePlayer::OnFrameTimer(this);
        return 1;
    }
    return Dialog::OnMessage(message, wParam, lParam);
}

// ---- Commands ------------------------------------------------------------------------------

void ImageViewer::SendToBrowser(UINT id, LPARAM lParam) {
    if (m_browser) m_browser->OnCommand(id, lParam);
}

void ImageViewer::Rotate(int delta) {
    if (!m_control) return;
    // Adds to the angle asked for, not to the one on screen, so two calls with 90 request 180 even
    // if the first has not been drawn.
    m_control->SetRotation(m_control->GetTransform().GetRequestedRotation() + delta);
    if (m_item) {
        m_item->m_record.facts.rotation = static_cast<SHORT>(m_control->GetTransform().GetRequestedRotation());
        m_item->m_pendingChanges |= kPendingRotation;
    }
    m_control->Refresh(1);
}

// A single tap brings the toolbars up or takes them away, or acts on a running slide show. A
// double tap zooms between a reference size and the fitted picture, around the point that was hit.
void ImageViewer::OnTapCommand(WORD code, LPARAM lParam) {
    if (code == COMMAND_CLICK) {
        if (HasSlideShow()) {
            if (IsSlideShowPlaying()) {
                SetSlideShowState(2);
            } else if (Element* pane = GetPane(ID_PANE_SLIDESHOW); pane && !pane->IsVisible()) {
                SetMode(3, 1);
            }
        } else if (m_mode == 2) {
            SetMode(0, 1);
        } else if (m_mode == 0 || m_mode == 1) {
            SetMode(2, 1);
        }
        return;
    }
    if (code != COMMAND_DOUBLE_TAP || !m_control) return;
    // The casts through SHORT keep negative coordinates negative.
    const POINT at{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
    const RECT& r = m_control->GetRect();
    const int longSide = std::max(r.right - r.left, r.bottom - r.top);
    PictureInfo info;
    PictureSource* source = m_control->GetPictureSource();
    int larger = 0;
    if (source && source->GetPictureInfo(0, &info)) larger = std::max(info.width, info.height);
    // A picture without size has no reference zoom: nothing to zoom to.
    if (larger <= 0 || longSide <= 0) return;
    // At most three times the longer side of the control and never above full size: 4000 pixels on
    // a side of 320 give 960 / 4000 = 0.24, while 800 pixels are limited to 1.
    const double reference = std::min(1.0, 3.0 * longSide / larger);
    double target = reference;
    // Already within 0.1 of the reference, the tap leads back to the fitted view; in the crop
    // modes that is the filling one.
    if (std::fabs(m_control->GetTransform().GetZoom() - reference) < 0.1) {
        const bool enlarge = (VFlags() & kViewerEnlargeFit) != 0;
        if (m_mode == 8 || m_mode == 9)
            target = enlarge ? ViewTransform::kFill : ViewTransform::kFillNoEnlarge;
        else
            target = enlarge ? ViewTransform::kFit : ViewTransform::kFitNoEnlarge;
    }
    const ViewerSettings* settings = GetViewerSettings();
    m_control->AnimateZoom(target, &at, settings ? settings->DblClickZoomDuration : 0);
    // Pointer messages still queued after the zoom are thrown away, so that they are not taken for
    // new taps or drags.
    DiscardMessages(WM_MOUSEMOVE, 0x20D);
}

BOOL ImageViewer::OnCommand(WPARAM wParam, LPARAM lParam) {
    const WORD id = LOWORD(wParam), code = HIWORD(wParam);
    RestartAutoHide();
    // The menu command 16009 bypasses both the drawing bar and the slide show and reaches
    // HandleCommand in every mode.
    if (id != 16009 && m_mode == 7) {
        // The drawing bar and its layer come first; what they do not know is the viewer's.
        if (DrawingToolbar* bar = GetDrawingToolbar(); bar && bar->OnCommand(wParam, lParam)) return 1;
    } else if (id != 16009 && HasSlideShow() && HandleSlideShowCommand(id, code, lParam)) {
        return 1;
    }
    // A command can keep a menu open for a long time, and the timer must not change the mode
    // underneath it. It starts afresh when the command is done.
    KillAutoHide();
    const BOOL handled = HandleCommand(id, code, lParam);
    RestartAutoHide();
    return handled;
}

BOOL ImageViewer::HandleCommand(WORD id, WORD code, LPARAM lParam) {
    switch (id) {
    case 1102:
    case 16008:
        KillAutoHide();
        // Released before the browser is told, so the rotation is already in the item's record
        // when the browser takes over.
        ReleaseItem();
        SendToBrowser(ID_VIEWER_LEAVE, 0);
        return 1;
    case 1114: SaveEdits(1); return 1;
    case 1360: SaveEdits(0); return 1;
    case 1571: DiscardEdits(); return 1;
    case 1160:
    case 1535:
    case 16011:
    case 16015:
    case 16016:
    case 16017:
    case 16018:
    case 16023:
    case 16024:
        return RunEditCommand(id, code, lParam);
    case 16027:
    case 16028:
    case 16029:
    case 16030:
    case 16031:
    case 16032:
        // Slider changes outside the contrast mode are swallowed: they count as handled but alter
        // nothing.
        if (m_mode == 6) RunEditCommand(id, code, lParam);
        return 1;
    case 1280:
    case 1286:
    case 1654:
    case 4325:
        ExecuteForItem(id);
        return 1;
    case 1291: RunSettings(); return 1;
    case 16000: Rotate(90); return 1;
    case 16001: Rotate(-90); return 1;
    case 16002: DeleteSelection(); return 1;
    case ID_VIEWER_ZOOM: OnZoomSlider(code, lParam); return 1;
    case 16004: ShowSendMenu(); return 1;
    case 16005: SetMode(4, 1); return 1;
    case 16009: ShowContextMenu(); return 1;
    case 16010: SendToBrowser(ID_VIEWER_START_SLIDESHOW, 0); return 1;
    case 16012: SetMode(6, 1); return 1;
    case 16013:
    case 16014: SetMode(4, 1); return 1;
    case 16019: SetMode(7, 1); return 1;
    case 16020: EditNotes(); return 1;
    case 16021:
    case 16022:
        if (m_control) m_control->SlideToNext(id == 16021 ? -1 : 1);
        return 1;
    // Leads back to where cropping started from: mode 9 to the tools, mode 8 to the edit menu.
    case 16025: SetMode(m_mode == 9 ? 2 : 4, 1); return 1;
    case 16026: ShowCropResizeMenu(); return 1;
    case 16035: ShowPage(-1, 0); return 1;
    case 16036: ShowPage(1, 0); return 1;
    case ID_VIEWER_CONTROL: OnTapCommand(code, lParam); return 1;
    case PicturePlayer::kPictureReady: PicturePlayer::OnFrameTimer(this); return 1;
    // Passed on with both words and lParam intact, since the browser is the one that acts on it.
    case ID_VIEWER_PICTURE_LOADED: SendToBrowser(MAKEWPARAM(id, code), lParam); return 1;
    default:
        if (id == (GetCommandId() & 0xFFFF)) {
            if (code == VIEWER_GO_TO_ITEM) {
                // lParam carries the item itself, which must still exist when the command is
                // handled.
                GoToItem(reinterpret_cast<ImageItem*>(lParam), 1);
            } else if (code == ImageViewCtrl::kRefineRequest && m_control &&
                       !(m_control->GetStyle() & IMAGEVIEW_FULL_QUALITY)) {
                // Second half of the smooth redraw: sets the bit Refresh cleared and paints at
                // once. A request that comes after full quality was reached is dropped by the test
                // above.
                m_control->ModifyStyle(0, IMAGEVIEW_REFINE_WHEN_IDLE, 0);
                m_control->Invalidate(nullptr);
                UpdateHost();
            }
            return 1;
        }
        return 0;
    }
}

