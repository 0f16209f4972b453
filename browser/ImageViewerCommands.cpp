// The viewer's menus, its slideshow commands and the commands it hands on
// to the browser through its owner.
#include <new>

#include "browser/BrowserMenus.h"
#include "browser/DrawingToolbar.h"
#include "browser/ImageViewer.h"
#include "gui/PopupMenu.h"
#include "library/ImageItem.h"

namespace {

constexpr UINT kSlidePlay = 1224, kSlideClose = 16104, kSlideOptions = 16105, kMusicState = 19012;

// These ids stay in the viewer: RunMenuChoice hands them to HandleCommand and passes any other
// choice to the owner together with the item. A new menu entry that the viewer handles itself must
// be listed here too, or it ends up at the owner.
bool IsViewerMenuCommand(UINT id) {
    return id == 1571 || id == 1291 || id == 1360 || id == 1114 || id == 1535 || id == 1160;
}

}  // namespace

// A negative state means there is no slideshow and 1 means it is playing, so a state such as 0 or
// 2 counts as present but not playing. Without an owner both tests are false.
BOOL ImageViewer::HasSlideShow() const { return m_owner && m_owner->GetSlideShowState() >= 0; }

BOOL ImageViewer::IsSlideShowPlaying() const { return m_owner && m_owner->GetSlideShowState() == 1; }

void ImageViewer::SetSlideShowState(int state) {
    if (m_owner) m_owner->SetSlideShowState(state, 0);
}

BOOL ImageViewer::IsCommandLinePicture() const { return m_owner && m_owner->IsCommandLinePicture(); }

// The result says whether the id belongs to the slideshow, not whether anything was done: the
// known ids return 1 even when there is no owner to act on them.
BOOL ImageViewer::HandleSlideShowCommand(WORD id, WORD code, LPARAM) {
    switch (id) {
    case kSlidePlay: SetSlideShowState(code == 1 ? 3 : 2); return 1;
    case kSlideClose: SendToBrowser(ID_VIEWER_CLOSED_WITH_SLIDESHOW, 0); return 1;
    case kSlideOptions:
        if (m_owner) m_owner->ShowSlideShowMenu();
        return 1;
    case kMusicState:
        if (m_owner) m_owner->OnMusicStateChange(code);
        return 1;
    default: return 0;
    }
}

void ImageViewer::ExecuteForItem(UINT id) {
    if (m_owner && m_item) m_owner->ExecuteItemCommand(id, m_item);
}

void ImageViewer::DeleteSelection() {
    if (m_owner) m_owner->ExecuteImageCommand(4325);
}

void ImageViewer::EditNotes() {
    if (m_owner && m_item && m_owner->EditItemNotes(m_item)) UpdateInfoText(1);
}

// The owner reports the altered settings as bits in changed. ApplySettings runs only when the
// options call returns nonzero and at least one bit is set.
void ImageViewer::RunSettings() {
    DWORD changed = 0;
    if (m_owner && m_owner->RunViewerOptions(&changed) && changed) ApplySettings(changed);
}

void ImageViewer::RunMenuChoice(UINT id) {
    // 0 is the menu's answer when nothing was chosen.
    if (!id) return;
    if (IsViewerMenuCommand(id)) {
        HandleCommand(static_cast<WORD>(id), 0, 0);
        return;
    }
    ExecuteForItem(id);
}

void ImageViewer::ShowDrawingMenu() {
    if (!m_control) return;
    PopupMenu menu(BrowserMenuNode());
    m_control->GetDrawingLayer().BuildMenu(&menu);
    const UINT choice = menu.Track(this, nullptr, 0, 0, 1);
    // The bar runs the choice on the layer and checks the tool it leaves.
    if (DrawingToolbar* bar = GetDrawingToolbar(); bar && choice) bar->OnCommand(choice, 0);
}

// The mode decides the menu: 7 gives the drawing menu, 1 and 2 the item menu built by the owner, 4
// the menu of a pending edit. In the remaining modes nothing opens.
void ImageViewer::ShowContextMenu() {
    if (m_mode == 7) {
        ShowDrawingMenu();
        return;
    }
    // The pane a picture opens with (mode 1) has a "Menu" button too: it
    // offers the same item menu as the tools pane's.
    if (m_mode != 1 && m_mode != 2 && m_mode != 4) return;
    PopupMenu menu(BrowserMenuNode());
    MenuItemList* root = menu.GetRoot();
    if (m_mode == 1 || m_mode == 2) {
        // If the owner builds no item menu, nothing is shown at all, not even the viewer's own
        // entry 1291.
        if (!m_owner || !m_item || !m_owner->BuildItemMenu(&menu, m_item)) return;
        root->AddItemFromResource(1291, 0, -1, 0);
    } else {
        // Entries 1360 and 1571 are offered only while there is an edit, so the state is read once
        // and both follow the same answer.
        const BOOL modified = IsModified();
        if (modified) root->AddItemFromResource(1360, 0, -1, 0);
        root->AddItemFromResource(1114, 0, -1, 0);
        root->AddItemFromResource(ID_UPLOAD_TO, MENU_ITEM_ARROW, 2, 0);
        if (modified) root->AddItemFromResource(1571, 0, 1, 0);
    }
    RunMenuChoice(menu.Track(this, nullptr, 0, 0, 1));
}

void ImageViewer::ShowSendMenu() {
    if (!m_item) return;
    PopupMenu menu(BrowserMenuNode());
    menu.GetRoot()->AddItemFromResource(ID_UPLOAD_TO, MENU_ITEM_ARROW, 2, 0);
    AppendCommandMenu(&menu, GROUP_SEND_TO, nullptr, -1, MENU_SUBMENU, 0);
    const UINT choice = menu.Track(this, nullptr, 0, 0, 1);
    // The choice goes to the owner without the item, unlike the choices that RunMenuChoice passes
    // through ExecuteForItem.
    if (choice && m_owner) m_owner->ExecuteImageCommand(choice);
}

void ImageViewer::ShowCropResizeMenu() {
    PopupMenu menu(BrowserMenuNode());
    menu.GetRoot()->AddItemFromResource(1160, 0, -1, 0);
    menu.GetRoot()->AddItemFromResource(1535, 0, -1, 0);
    const UINT choice = menu.Track(this, nullptr, 0, 0, 1);
    // In RunEditCommand 1160 leads to ChooseResize and 1535 to ChooseCrop.
    if (choice) HandleCommand(static_cast<WORD>(choice), 0, 0);
}

// The bits in changed select the redraw, the auto-hide restart and the info text. The zoom and
// rotation at the end depend on no bit and are applied after any change, provided there is an
// item, a control and settings.
void ImageViewer::ApplySettings(DWORD changed) {
    if (!IsActive()) return;
    const ViewerSettings* settings = GetViewerSettings();
    const DWORD vflags = settings ? settings->VFlags : 0;
    if ((changed & 32) && m_control) {
        m_control->Invalidate(nullptr);
        // The first argument takes style bits away and the second adds them, so exactly one of the
        // two carries the flag.
        m_control->ModifyStyle((vflags & kViewerSmoothDrawing) ? 0 : IMAGEVIEW_REFINE_WHEN_IDLE,
                               (vflags & kViewerSmoothDrawing) ? IMAGEVIEW_REFINE_WHEN_IDLE : 0, 0);
    }
    if (changed & 64) RestartAutoHide();
    // The mask holds two bits, 0x2000 and 0x800; either one is enough.
    if (changed & 0x2800) UpdateInfoText(1);
    if (m_item && m_control && settings) {
        // A stored zoom of 0 means none was stored: the fit code stays.
        const double zoom = settings->ResolveZoom(m_item->m_zoom);
        // A negative requested zoom is a fit code. Only then does the resolved zoom replace it, so
        // a zoom factor already in use survives a settings change.
        if (m_control->GetTransform().GetRequestedZoom() < 0 && zoom != 0) m_control->SetZoom(zoom);
        m_control->SetRotation(settings->ResolveRotation(m_item->m_record.facts.rotation));
    }
}
