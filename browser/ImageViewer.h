#pragma once
// The viewer page of the photo browser: one picture at a time in the image
// control, with panes of buttons whose visibility follows the viewer's mode,
// the picture's information and notes, pages of multi-page pictures, zoom by
// keys, slider, double tap and pinch, and the commands that it hands on to
// the browser's command layer.
#include "browser/AppSettings.h"
#include "browser/ImageViewCtrl.h"
#include "gui/BindingEntry.h"
#include "gui/Dialog.h"
#include "imaging/ImageExportOptions.h"
#include "platform/types.h"

class DrawingToolbar;
class ImageItem;
class MainBrowserWnd;
class PictureSource;
class PopupMenu;
class TextElement;

// VFlags bits of the "Viewer" settings that the viewer tests.
constexpr DWORD kViewerSmoothDrawing = 0x20;
constexpr DWORD kViewerAutoHide = 0x40;
constexpr DWORD kViewerEnlargeFit = 0x100;
constexpr DWORD kViewerNavigation = 0x400;
constexpr DWORD kViewerShowNotes = 0x800;
constexpr DWORD kViewerSlideShowNotes = 0x1000;
constexpr DWORD kViewerShowInfo = 0x2000;
constexpr DWORD kViewerNoZoomPane = 0x4000;

// Command ids of the viewer's layout and of its notifications.
enum ViewerCommand : UINT {
    ID_VIEWER = 19002,
    ID_VIEWER_CONTROL = 16101,
    ID_VIEWER_PROGRESS = 16102,
    ID_VIEWER_ZOOM = 16003,
    ID_VIEWER_ZOOM_INFO = 16106,
    ID_VIEWER_NOTES = 16006,
    ID_VIEWER_TITLE = 16007,
    ID_VIEWER_PAGE_INFO = 16034,
    ID_PANE_FIRST = 16300,
    ID_PANE_EDIT_MENU = 16300,
    ID_PANE_SLIDESHOW = 16301,
    ID_PANE_CONTRAST = 16302,
    ID_PANE_DRAWING = 16303,
    ID_PANE_CROP = 16304,
    ID_PANE_TOOLS = 16305,
    ID_PANE_ON_OPEN = 16306,
    ID_PANE_ZOOM = 16307,
    ID_PANE_CAMERA = 16308,
    ID_PANE_NAVIGATION = 16309,
    ID_PANE_TIFF = 16310,
    ID_PANE_NOTES = 16311,
};

// Notifications of the viewer to the browser's command handler.
constexpr UINT ID_VIEWER_PICTURE_LOADED = 19003;
constexpr UINT ID_VIEWER_LEAVE = 19004;
constexpr UINT ID_VIEWER_START_SLIDESHOW = 19008;
constexpr UINT ID_VIEWER_CLOSED_WITH_SLIDESHOW = 19009;
// High words of the viewer's own command 19002.
constexpr WORD VIEWER_GO_TO_ITEM = 100;

// What the viewer asks of the browser page that owns it: its slideshow, the
// command-line flag and its command layer. The browser answers through
// MainBrowserWnd (BrowserViewerLink); a viewer without owner shows pictures
// and answers every browser command with nothing done.
class ViewerOwner {
public:
    // The running slideshow's state (1 playing, 2 paused, 3 resuming), -1 none.
    virtual int GetSlideShowState() = 0;
    virtual BOOL SetSlideShowState(int state, BOOL flag) = 0;
    virtual void ShowSlideShowMenu() = 0;
    virtual void OnMusicStateChange(int state) = 0;
    // The picture came from the command line.
    virtual BOOL IsCommandLinePicture() = 0;
    virtual int ExecuteItemCommand(UINT id, ImageItem* item) = 0;
    // The browser's selection (in the viewer: the picture shown).
    virtual int ExecuteImageCommand(UINT id) = 0;
    virtual BOOL BuildItemMenu(PopupMenu* menu, ImageItem* item) = 0;
    // The notes editor for the item; 1 when it changed the notes.
    virtual BOOL EditItemNotes(ImageItem* item) = 0;
    // The options dialog at the viewer's page; 1 with the changed VFlags bits.
    virtual BOOL RunViewerOptions(DWORD* changedBits) = 0;

    virtual ~ViewerOwner() = default;
};

class ImageViewer : public Dialog {
public:
    static constexpr int kPaneCount = 16;
    static constexpr UINT kAutoHideDelay = 5000;
    static constexpr DWORD kOpenAnimationDuration = 700;
    static constexpr double kMaxZoom = 20.0;

    // browser: the page whose command handler gets the viewer's notifications.
    ImageViewer(UINT commandId, Element* browser, ViewerOwner* owner);
    ~ImageViewer() override;

    Element* CreateChild(Element* parent, LayoutNode* node) override;
    void OnCreate(Element* parent) override;
    void DrawBackground(Canvas*, const RECT*) override {}
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    void SetItemSource(PictureSource* source);
    void OpenItem(ImageItem* item, BOOL animate);
    BOOL SetItem(ImageItem* item, BOOL animate);
    BOOL GoToItem(ImageItem* item, BOOL resetMode);
    BOOL AnimateOpen(ImageItem* item, const RECT* from);
    void ShowItemWithEffect(ImageItem* item, int effect, DWORD duration);
    BOOL SetMode(int mode, BOOL animate = 0);
    void Close();
    void Relayout(int mode);
    void SetProgress(int percent);
    BOOL GetLoadModeFlag() const;
    void UpdateInfoText(BOOL force);
    void ApplySettings(DWORD changedBits);
    BOOL ShowPage(int delta, BOOL absolute);
    BOOL OnViewEvent(int code, int argument);

    // The pending edit state (its editing commands come with the editor).
    BOOL FillExportOptions(ImageExportOptions* out);
    BOOL SaveEdits(BOOL saveAs);
    BOOL IsModified() const;
    void DiscardEdits();

    // Pane groups: the main pane with the companions of its mask.
    DWORD CompanionMask(Element* pane) const;
    void ShowPaneGroup(Element* pane, BOOL show);
    void GetPaneGroupRect(Element* pane, RECT* out) const;

    ImageViewCtrl* GetControl() const { return m_control; }
    ImageItem* GetCurrentItem() const { return m_item; }
    ImageItem* GetItem() const { return m_item; }
    int GetMode() const { return m_mode; }
    int GetPage() const { return m_page; }
    Element* GetPane(UINT id) const;
    // The drawing bar in the place of the "Edit.Drawing" pane, null without one.
    DrawingToolbar* GetDrawingToolbar() const;
    TextElement* GetNotesLabel() const { return m_notesLabel; }
    TextElement* GetTitleLabel() const { return m_titleLabel; }
    TextElement* GetPageLabel() const { return m_pageLabel; }
    TextElement* GetZoomInfo() const { return m_zoomInfo; }
    UINT GetAutoHideTimer() const { return m_autoHideTimer; }
    DWORD GetKeyStep() const { return m_keyStep; }
    Element* GetBrowser() const { return m_browser; }
    ViewerOwner* GetOwner() const { return m_owner; }
    void SetOwner(ViewerOwner* owner) { m_owner = owner; }
    // The viewer keeps the owner and deletes it with itself.
    void TakeOwner(ViewerOwner* owner) {
        m_owner = owner;
        m_ownedOwner = owner;
    }
    BOOL HasSlideShow() const;
    // The effective fit zoom of the zoom keys and the slider.
    double FitZoom() const;

    // Fills the layout binding table of the viewer (rows end with type 0).
    static BindingEntry* BindingTable();

private:
    friend class PicturePlayer;   // steps the frames of an animated picture with the frame timer
    BOOL IsSlideShowPlaying() const;
    void SetSlideShowState(int state);
    BOOL IsActive() const;
    BOOL IsCommandLinePicture() const;
    void ReleaseItem();
    void RestartAutoHide();
    void KillAutoHide();
    void SendToBrowser(UINT id, LPARAM lParam);
    BOOL SwitchPanes(Element* oldPane, Element* newPane, BOOL animate);
    Element* PaneOfMode(int mode) const;
    void ShowZoomInfo();
    void HideZoomInfo();
    void OnZoomSlider(WORD code, LPARAM lParam);
    void OnTapCommand(WORD code, LPARAM lParam);
    void ShowContextMenu();
    void ShowSendMenu();
    void ShowCropResizeMenu();
    void Rotate(int delta);
    // A choice of the viewer's menus: its own commands or the item's.
    void RunMenuChoice(UINT id);
    void ExecuteForItem(UINT id);
    void RunSettings();
    void DeleteSelection();
    void EditNotes();
    BOOL RunEditCommand(WORD id, WORD code, LPARAM lParam);
    BOOL HandleSlideShowCommand(WORD id, WORD code, LPARAM lParam);
    BOOL HandleCommand(WORD id, WORD code, LPARAM lParam);
    // The edit modes (ImageViewerEdits.cpp).
    void ChooseCrop();
    void ChooseCropRatio();
    void ApplyCrop();
    void ChooseResize();
    void SetInitialCropFrame();
    void ReadItemExportDefaults();
    void ShowColorSliders(BOOL gamma);
    void EditColors(WORD id, WORD code, LPARAM value);
    void CloseEdit();
    void ClearEditState();
    // Drawing mode: binds or unbinds the drawing bar to the control.
    void BindDrawing(BOOL bind);
    void ShowDrawingMenu();

    ViewerDrawingBlock m_drawingBlock;
    DrawingBlock m_exportBlock{nullptr, 0};   // the export options' view of m_drawingBlock
    ImageExportOptions m_editOptions{};
    int m_rotationAtCrop = 0;
    ImageViewCtrl* m_control = nullptr;
    Element* m_panes[kPaneCount] = {};
    TextElement* m_pageLabel = nullptr;
    Element* m_notesPane = nullptr;
    TextElement* m_notesLabel = nullptr;
    TextElement* m_titleLabel = nullptr;
    TextElement* m_zoomInfo = nullptr;
    Element* m_zoomSlider = nullptr;
    Element* m_progressBar = nullptr;
    ImageItem* m_item = nullptr;
    UINT m_autoHideTimer = 0;
    double m_gestureZoom = 1.0;
    int m_mode = 0;
    int m_page = 0;
    DWORD m_keyStep = 1;
    UINT m_frameTimer = 0;
    BOOL m_animated = 0;
    Element* m_browser;
    ViewerOwner* m_owner;
    ViewerOwner* m_ownedOwner = nullptr;
};

// Builds the viewer on the browser's host from the skin layout "ImageViewer"
// (none without it), not activated; shown when show is set.
ImageViewer* CreateImageViewerFor(Element* browser, ViewerOwner* owner, UINT commandId, BOOL show);
// The viewer of the browser page, answering to the browser's commands and
// slideshow (ImageViewerBrowser.cpp).
ImageViewer* CreateImageViewer(MainBrowserWnd* browser, UINT commandId, BOOL show);
