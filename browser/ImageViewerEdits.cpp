// The viewer's pending edit of the shown picture: crop (with a fixed frame
// ratio), resize, colour corrections and the drawing; the modification test,
// discarding, the export options of the edit and saving it in place, as a
// new file or into the picture's album.
#include <cstdlib>
#include <cwchar>

#include "base/DynArray.h"
#include "base/Paths.h"
#include "base/ResourceStrings.h"
#include "base/ShowMessage.h"
#include "browser/BrowserMenus.h"
#include "browser/ImageViewer.h"
#include "browser/ResizeDlg.h"
#include "browser/SaveDlg.h"
#include "gui/ButtonElement.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/PopupMenu.h"
#include "gui/Skin.h"
#include "gui/SliderElement.h"
#include "gui/TextElement.h"
#include "library/BrowserServices.h"
#include "imaging/ImageFormatRegistry.h"
#include "imaging/ImageSaver.h"
#include "imaging/ViewerServices.h"
#include "library/AlbumEntryItem.h"
#include "library/AlbumWriter.h"
#include "library/ImageItem.h"
#include "library/ItemSaving.h"
#include "platform/display.h"
#include "platform/rect.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

// The menu shows the choices in this order. 1591 to 1595 must stay consecutive, because
// ChooseCropRatio turns them into an index into its ratio table; 1590 stands for no fixed ratio.
constexpr UINT kRatioChoices[] = {1591, 1592, 1593, 1594, 1595, 1590};
constexpr UINT kQuestionSave = 1541, kCaption = 101, kTitleSaveAs = 1114;

// The remainder of a negative number is negative in C++, hence the added turn: -90 gives 270 and
// 450 gives 90. The result lies in 0 to 359.
int Normalized(int degrees) { return ((degrees % 360) + 360) % 360; }

}  // namespace

// ---- The edit modes ---------------------------------------------------------------------------

BOOL ImageViewer::RunEditCommand(WORD id, WORD code, LPARAM lParam) {
    // Every id returns 1, unknown ones included, so the result tells the caller nothing about
    // whether a command ran.
    switch (id) {
    case 1535: ChooseCrop(); return 1;
    case 16023: ApplyCrop(); return 1;
    case 16024: ChooseCropRatio(); return 1;
    case 1160: ChooseResize(); return 1;
    case 16011: CloseEdit(); return 1;
    case 16015:
    case 16016: ShowColorSliders(id == 16015); return 1;
    case 16017:
    case 16018:
    case 16027:
    case 16028:
    case 16029:
    case 16030:
    case 16031:
    case 16032: EditColors(id, code, lParam); return 1;
    default: return 1;
    }
}

// Places the first crop frame centred on the visible picture, as large as fits at 4:3, or at 3:4
// when the usable area is higher than wide. The area is the viewer's rectangle less a margin of 10
// border widths, with 30 at the bottom.
void ImageViewer::SetInitialCropFrame() {
    if (!m_control) return;
    const int bx = GetSystemMetrics(SM_CXBORDER), by = GetSystemMetrics(SM_CYBORDER);
    RECT bounds = GetRect();
    bounds.left += 10 * bx;
    bounds.right -= 10 * bx;
    bounds.top += 10 * by;
    bounds.bottom -= 30 * by;
    RECT d;
    m_control->GetTransform().GetDisplayRect(&d);
    NormalizeClipRect(&d, &bounds);
    const LONG w = d.right - d.left, h = d.bottom - d.top;
    const bool portrait = bounds.right - bounds.left < bounds.bottom - bounds.top;
    RECT frame = d;
    const LONG fitWidth = portrait ? h * 3 / 4 : h * 4 / 3;
    // The full height is tried first. In a landscape area a picture shown at 480 x 240 needs a
    // width of 320, which fits, so the frame starts 80 from its left edge. At 300 x 300 the width
    // would be 400, so the full width is kept and the height becomes 225.
    if (fitWidth <= w) {
        frame.left = d.left + (w - fitWidth) / 2;
        frame.right = frame.left + fitWidth;
    } else {
        const LONG fitHeight = portrait ? w * 4 / 3 : w * 3 / 4;
        frame.top = d.top + (h - fitHeight) / 2;
        frame.bottom = frame.top + fitHeight;
    }
    m_control->SetPictureRect(&frame, 1);
}

void ImageViewer::ReadItemExportDefaults() {
    if (!m_item) return;
    LONG size[2] = {0, 0};
    // When the item cannot tell its dimensions, the source size already in the options stays.
    if (m_item->GetProperty(ImageItem::kPropertyDimensions, size, 0)) {
        m_editOptions.sourceWidth = size[0];
        m_editOptions.sourceHeight = size[1];
    }
}

void ImageViewer::ChooseCrop() {
    if (!m_item || !m_control) return;
    RECT d;
    m_control->GetTransform().GetDisplayRect(&d);
    const RECT& r = GetRect();
    // A picture shown at less than half the view in both directions is enlarged by a fit code
    // first. In a 480 x 640 view, 200 x 300 qualifies, while 200 x 400 does not. This has to
    // precede SetInitialCropFrame, which measures the displayed picture.
    if (d.right - d.left < (r.right - r.left) / 2 && d.bottom - d.top < (r.bottom - r.top) / 2) m_control->SetZoom(-3.0);
    UpdateHost();
    ReadItemExportDefaults();
    // The two crop modes remember where the crop began: 8 returns to the edit in mode 4 with the
    // crop pending, 9 is a crop on its own that ApplyCrop saves at once.
    SetMode(m_mode == 4 ? 8 : 9, 1);
    SetInitialCropFrame();
    m_control->Invalidate(nullptr);
}

void ImageViewer::ChooseCropRatio() {
    if (!m_control) return;
    Skin* skin = Framework().GetCurrentSkin();
    LayoutNode* node = skin ? skin->FindChildNode("CenteredMenu", LAYOUT_MENU, nullptr, 0xFFF) : nullptr;
    // The skin's own centred menu layout is optional; without it the ordinary browser menu layout
    // serves.
    PopupMenu menu(node ? node : BrowserMenuNode());
    for (UINT choice : kRatioChoices) menu.GetRoot()->AddItemFromResource(choice, 0, -1, 0);
    const UINT chosen = menu.Track(this, nullptr, 0, 0, 1);
    // Closing the menu without a choice keeps the present ratio and the button's label.
    if (!chosen) return;
    static const int kRatios[][2] = {{1, 1}, {3, 4}, {4, 3}, {3, 5}, {5, 3}};
    // 1593 gives index 2 and so 4:3. Choice 1590 gives -1, which sets the size to 0 x 0 and the
    // label to the text of 1590. The rows of kRatios must stay in the order of the ids.
    const int i = chosen >= 1591 && chosen <= 1595 ? static_cast<int>(chosen - 1591) : -1;
    m_control->SetPictureSize(i >= 0 ? kRatios[i][0] : 0, i >= 0 ? kRatios[i][1] : 0);
    WCHAR text[32] = {};
    LoadResString(i >= 0 ? chosen : 1590, text, 32, nullptr);
    if (auto* button = dynamic_cast<ButtonElement*>(FindByName("Ratio", 2070, 1)))
        if (TextElement* label = button->GetLabel()) label->SetText(text);
}

void ImageViewer::ApplyCrop() {
    if (!m_control || !m_item) return;
    // A resize that is already pending is carried on as a percentage, using the factor that
    // ChooseResize left in scale.
    if (m_editOptions.scale != 1.0) m_editOptions.resizeMode = ImageExportOptions::kResizePercent;
    RECT crop = m_control->GetFrameRect();
    // The frame is in view coordinates, while the export and the clip rectangle work in picture
    // coordinates, so it is converted in place before it is compared with the whole picture.
    m_control->GetTransform().ViewToPicture(&crop);
    SIZE picture{0, 0};
    m_control->GetTransform().GetPictureSize(&picture);
    const RECT whole{0, 0, picture.cx, picture.cy};
    NormalizeClipRect(&crop, &whole);
    // An empty frame crops nothing.
    if (crop.right - crop.left < 1 || crop.bottom - crop.top < 1) return;
    // A crop whose right edge is above 0 is how IsModified and FillExportOptions recognise a
    // pending crop, which is why an empty frame must not get this far.
    m_editOptions.crop = crop;
    m_rotationAtCrop = Normalized(m_control->GetTransform().GetRotation());
    m_control->GetTransform().SetClipRect(&crop);
    Invalidate(nullptr);
    if (m_mode == 8) {
        SetMode(4, 1);
    } else if (m_mode == 9) {
        // A crop from mode 9 goes straight to the save-as dialog. The saving has to come before
        // DiscardEdits, which clears the crop that FillExportOptions reads.
        SaveEdits(1);
        DiscardEdits();
        SetMode(2, 1);
    }
}

void ImageViewer::ChooseResize() {
    if (!m_item || !m_control) return;
    ReadItemExportDefaults();
    // The dialog works on a copy. Cancelling it, or a size that ComputeOutputSize rejects, leaves
    // the pending edit as it was.
    ImageExportOptions edited;
    edited.CopyFrom(m_editOptions);
    if (!RunResizeDlg(this, &edited)) return;
    const SIZE source{edited.sourceWidth, edited.sourceHeight};
    double scale = 1.0;
    int rotation = 0;
    RECT crop{0, 0, 0, 0};
    if (!ComputeOutputSize(&edited, &source, &scale, &rotation, &crop, nullptr)) return;
    m_editOptions.CopyFrom(edited);
    if (scale != 1.0) {
        m_editOptions.scale = scale;
        // Scaling the zoom as well lets the new size show on screen: a zoom of 0.5 with a scale of
        // 0.5 becomes 0.25.
        if (m_mode == 4) m_control->SetZoom(m_control->GetTransform().GetZoom() * scale);
    }
    if (crop.right > 0) m_editOptions.crop = crop;
    // Outside the edit mode there is no pending state to collect changes in, so the resized
    // picture is offered for saving as a new file immediately.
    if (m_mode != 4) {
        SaveEdits(1);
        return;
    }
    if (crop.right > 0) m_control->GetTransform().SetClipRect(&crop);
    Invalidate(nullptr);
}

// Loads all six sliders from the control but shows one group of three: 16027 to 16029 when gamma
// is nonzero, otherwise 16030 to 16032 for the single colour channels. Sliders missing from the
// skin are passed over.
void ImageViewer::ShowColorSliders(BOOL gamma) {
    if (!m_control) return;
    const ColorSettings& s = m_control->GetColorAdjustTable().GetSettings();
    // The order follows the slider ids, since id - 16027 is the index: 16028 reads the contrast.
    // The first value is the mean of the channels, so gammas of 30, 60 and 0 show as 30.
    const int values[6] = {(s.gammaRed + s.gammaGreen + s.gammaBlue) / 3, s.contrast, s.brightness, s.gammaRed,
                           s.gammaGreen, s.gammaBlue};
    for (UINT id = 16027; id <= 16032; ++id) {
        auto* slider = dynamic_cast<SliderElement*>(FindById(id));
        if (!slider) continue;
        slider->SetValue(values[id - 16027]);
        slider->Show(gamma ? id <= 16029 : id >= 16030);
    }
}

void ImageViewer::EditColors(WORD id, WORD code, LPARAM value) {
    if (!m_control) return;
    ColorSettings s = m_control->GetColorAdjustTable().GetSettings();
    // The value is limited before the cast because INT8 would wrap: 300 becomes 127 and -200
    // becomes -127. -128 is not used, which keeps the range symmetric.
    const INT8 v = static_cast<INT8>(value < -127 ? -127 : value > 127 ? 127 : value);
    if (id == 16017 || id == 16018) {
        if (id == 16017) s.invert = s.invert ? 0 : 1;
        else s = ColorSettings{};
        m_control->SetColorSettings(s);
        // The visible group is found from the red slider, so that inverting or resetting refreshes
        // the values without switching the group. A missing red slider counts as hidden.
        const bool gamma = [&] {
            auto* r = dynamic_cast<SliderElement*>(FindById(16030));
            return !r || !r->IsVisible();
        }();
        ShowColorSliders(gamma);
    } else {
        // Slider messages count only in the colour mode; the invert and reset commands above work
        // in any mode.
        if (m_mode != 6) return;
        if (code == 1) m_control->ModifyStyle(32, 0, 0);
        else if (code == 2) m_control->ModifyStyle(0, 32, 0);
        switch (id) {
        // The common gamma slider writes one value to all three channels, so differences set with
        // the single sliders are lost as soon as it moves.
        case 16027: s.gammaRed = s.gammaGreen = s.gammaBlue = v; break;
        case 16028: s.contrast = v; break;
        case 16029: s.brightness = v; break;
        case 16030: s.gammaRed = v; break;
        case 16031: s.gammaGreen = v; break;
        default: s.gammaBlue = v; break;
        }
        m_control->SetColorSettings(s);
    }
    m_control->Invalidate(nullptr);
    UpdateHost();
}

void ImageViewer::CloseEdit() {
    if (IsModified()) {
        WCHAR path[MAX_PATH] = {};
        ImageItem* named = m_item;
        // For a picture inside an album the question names the album, because saving in place
        // rewrites the album and not a file of the picture's own.
        if (IsAlbumEntry(m_item))
            if (FileItem* album = m_item->GetParent()) named = album;
        if (named) named->GetProperty(ImageItem::kPropertyPath, path, 0);
        const WCHAR* slash = wcsrchr(path, u'\\');
        WCHAR format[256] = {}, text[MAX_PATH + 256] = {}, caption[64] = {};
        LoadResString(kQuestionSave, format, 256, nullptr);
        LoadResString(kCaption, caption, 64, nullptr);
        // Only the part after the last backslash is shown; a path without one is shown whole.
        swprintf(text, MAX_PATH + 256, format, slash ? slash + 1 : path);
        const int answer = ShowMessage(text, caption, MB_YESNOCANCEL | MB_ICONQUESTION);
        // Cancel leaves the edit open with everything pending, and so does Yes when the saving
        // fails or its dialog is dismissed. Only No or a successful save reaches DiscardEdits.
        if (answer == IDCANCEL) return;
        if (answer == IDYES && !SaveEdits(0)) return;
    }
    DiscardEdits();
    UpdateHost();
    SetMode(2, 1);
}

// ---- The edit state ---------------------------------------------------------------------------

BOOL ImageViewer::IsModified() const {
    if (!m_item) return 0;
    // The display gamma bias is the screen's, not an edit of the picture.
    const bool colours = m_control && !IsNeutralColorSettings(m_control->GetColorAdjustTable().GetSettings());
    // Any one of these is enough. The current rotation of the view is not tested, only the one
    // kept when a crop was applied.
    return m_editOptions.resizeMode != 0 || m_rotationAtCrop > 0 || m_editOptions.crop.right > 0 || colours ||
           (m_control && m_control->IsDrawingModified());
}

// Resets the stored edit but not the control. DiscardEdits and SaveEdits undo the colours, drawing
// and clip rectangle on the control themselves.
void ImageViewer::ClearEditState() {
    m_editOptions.Clear();
    m_editOptions.flags = ImageExportOptions::kDerivedNames;
    m_rotationAtCrop = 0;
    // m_drawingBlock owns the serialized drawing, and it is released with free. m_exportBlock only
    // borrows the same pointer, so it is blanked and must not be freed as well.
    std::free(m_drawingBlock.data);
    m_drawingBlock.data = nullptr;
    m_drawingBlock.size = 0;
    m_exportBlock = DrawingBlock{nullptr, 0};
}

void ImageViewer::DiscardEdits() {
    // The test has to come before ClearEditState, since it reads the very fields that call resets.
    // An unmodified picture is spared the reset and the redraw.
    if (IsModified() && m_control) {
        m_control->SetOverlayAlpha(-1);
        m_control->SetColorSettings(ColorSettings{});
        m_control->GetDrawingLayer().Load(this, nullptr, 0);
        m_control->GetTransform().SetClipRect(nullptr);
        Invalidate(nullptr);
    }
    ClearEditState();
}

// Gathers the edit from its separate places: sizes and crop from m_editOptions, rotation, colours
// and drawing from the control. It also marks the kinds of change on the item. A result of 0 stops
// SaveEdits before anything is written.
BOOL ImageViewer::FillExportOptions(ImageExportOptions* out) {
    if (!out || !m_item) return 0;
    // The block of an earlier call is released before the drawing is serialized again, and the
    // borrowed pointers to it are cleared along with it.
    std::free(m_drawingBlock.data);
    m_drawingBlock.data = nullptr;
    m_drawingBlock.size = 0;
    m_exportBlock = DrawingBlock{nullptr, 0};
    SIZE preset{0, 0};
    GetPresetSize(&m_editOptions, &preset);
    m_editOptions.drawing = nullptr;

    ImageExportOptions o(0, 0, 0);
    LONG size[2] = {0, 0};
    if (m_item->GetProperty(ImageItem::kPropertyDimensions, size, 0)) {
        o.sourceWidth = size[0];
        o.sourceHeight = size[1];
    }
    o.scale = m_editOptions.GetScale();
    o.customWidth = preset.cx;
    o.customHeight = preset.cy;
    o.resizeMode = m_editOptions.resizeMode;
    o.crop = m_editOptions.crop;
    o.drawing = nullptr;
    const int rotation = m_control ? m_control->GetTransform().GetRotation() : 0;
    // A negative rotation is taken as none instead of being wrapped: -90 exports as 0, while 450
    // exports as 90.
    o.rotation = rotation < 0 ? 0 : Normalized(rotation);
    if (m_control) o.colorSettings = m_control->GetColorAdjustTable().GetSettings();

    DWORD changes = 0;
    if (o.crop.right >= 1 || o.resizeMode != 0) changes |= kPendingPicture;
    if (o.rotation >= 1) changes |= kPendingRotation;
    if (!IsNeutralColorSettings(o.colorSettings)) changes |= kPendingColors;
    // Having no control counts as success with nothing drawn. An empty block also succeeds, but it
    // sets neither the drawing nor its change bit.
    const BOOL serialized = m_control ? m_control->SerializeDrawings(&m_drawingBlock) : 1;
    if (serialized && m_drawingBlock.data && m_drawingBlock.size) {
        m_exportBlock = DrawingBlock{m_drawingBlock.data, m_drawingBlock.size};
        // The options point into this viewer, so they can be used only until the next
        // FillExportOptions or ClearEditState releases the block.
        o.drawing = &m_exportBlock;
        changes |= kPendingDrawing;
    }
    o.flags |= ImageExportOptions::kFromItem;
    // The bits are added to those the item already carries; nothing here takes a bit away.
    m_item->m_pendingChanges |= changes;
    *out = o;
    return serialized;
}

// Returns 1 only when the picture was written. An album entry is saved by rewriting its album, a
// file in its own format goes back to its path, and the rest passes through the save-as dialog.
BOOL ImageViewer::SaveEdits(BOOL saveAs) {
    if (!m_item) return 0;
    ImageExportOptions options(0, 0, 0);
    if (!FillExportOptions(&options)) return 0;   // the drawing could not be stored: nothing is written
    options.flags &= ~0x180u;
    BOOL saved = 0;
    bool inPlace = false;
    if (!saveAs && IsAlbumEntry(m_item)) {
        options.flags |= 0x120;
        inPlace = true;
        saved = CreateAlbum(GetItemHost(m_item), 128, m_item, nullptr, nullptr, nullptr) ? 1 : 0;
    } else {
        WCHAR own[MAX_PATH] = {};
        m_item->GetProperty(ImageItem::kPropertyPath, own, 0);
        const ImageFormatRecord* format = own[0] ? GetImageFormatRecord(own) : nullptr;
        WCHAR target[MAX_PATH] = {};
        // A plain save needs a path and a format that can be written. A picture in a format that
        // can only be read therefore gets the save-as dialog although saveAs is 0.
        if (!saveAs && format && (format->flags & kFormatCanSave)) {
            inPlace = true;
            lstrcpynW(target, own, MAX_PATH);
        } else {
            // The dialog starts with the picture's path, or its name if it has no path, or an
            // empty text if it has neither.
            lstrcpynW(target, own[0] ? own : (m_item->m_name ? m_item->m_name : u""), MAX_PATH);
            if (!RunSavePictureAsDlg(m_item, &options, target, nullptr, kTitleSaveAs, 1)) return 0;
            // The same file, however the name is spelt, is a save in place.
            inPlace = IsSameFile(target, own);
            // The user may have picked another type in the dialog, so the format is looked up
            // again from the target.
            format = GetImageFormatRecord(target);
        }
        if (inPlace) options.flags |= 0x120;
        ImageSaver saver(1);
        DynArray list;
        ImageItem* item = m_item;
        list.AddValue(&item);
        // A save in place was asked for with "Save": no overwrite question.
        int count = 0;
        SaveImagesAs(&saver, &list, &options, format, inPlace ? SAVE_NEVER_PROMPT : 0, target, &count);
        // The list holds one picture, so any other count means it was not written.
        saved = count == 1;
    }
    if (!saved) return 0;
    // Saving a copy leaves the edit pending on the shown picture; only a save in place ends it.
    // The state may be cleared only now, because the options used for writing point to the drawing
    // block that ClearEditState frees.
    if (inPlace) {
        ClearEditState();
        if (m_control) {
            m_control->SetColorSettings(ColorSettings{});
            m_control->GetDrawingLayer().Load(this, nullptr, 0);
            m_control->GetTransform().SetClipRect(nullptr);
        }
        // The shown picture is the old one: it is loaded again from the saved file.
        if (!IsAlbumEntry(m_item)) m_item->FreeImage();
        else if (m_control) m_control->LoadDrawings();
    }
    if (m_control) m_control->Invalidate(nullptr);
    SIZE loaded{0, 0};
    m_item->GetImageSize(&loaded);
    // A picture without a loaded image has no width, as after FreeImage above, and it is then
    // opened again through the browser.
    if (loaded.cx <= 0)
        if (BrowserServices* browser = GetItemHost(m_item)) browser->OpenFileInViewer(m_item, 0, 0);
    UpdateHost();
    return 1;
}
