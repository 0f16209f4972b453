#pragma once
// The crop dialog: one picture behind a fixed crop frame that the user pans,
// zooms and turns under it, optionally with a chosen frame ratio and, for a
// wallpaper, a transparency. "Crop" writes the crop in picture pixels, the
// rotation, the transparency and, for a fixed output size, the scale that
// makes the crop exactly that wide into the caller's export options.
#include <cstdint>

#include "gui/BindingEntry.h"
#include "gui/Dialog.h"
#include "gui/PictureSource.h"
#include "platform/types.h"

class ImageSurface;
class ImageView;
class MainBrowserWnd;
class SliderElement;
struct ImageExportOptions;

// Commands and element ids of the crop dialog.
constexpr UINT CLIP_CROP = 100;
constexpr UINT CLIP_LEFT = 101;
constexpr UINT CLIP_RIGHT = 102;
constexpr UINT CLIP_RATIO = 103;
constexpr UINT CLIP_ZOOM = 104;
constexpr UINT CLIP_VIEW = 105;
constexpr UINT CLIP_TRANSPARENCY = 106;
// The ratio menu's choices (string ids).
constexpr UINT CLIP_RATIO_OFF = 1590;
constexpr UINT CLIP_RATIO_1_1 = 1591;
constexpr UINT CLIP_RATIO_5_3 = 1595;

// The picture source of a dialog that shows one picture: the caller's
// surface as key 0, nothing else.
class SurfacePictureSource : public PictureSource {
public:
    explicit SurfacePictureSource(ImageSurface* image);
    virtual ~SurfacePictureSource() = default;

    PictureRecord* GetPicture(int key, double zoom) override;
    BOOL GetPictureInfo(int key, PictureInfo* info) override;
    void ReleasePicture(int, PictureRecord*) override {}
    int SelectPicture(int, int) override { return 0; }
    BOOL IsPicture(int key, int reserved = 0) override;

private:
    bool HasPicture() const;

    ImageSurface* m_image;
    PictureRecord m_record{};
};

class ClipPictureDlg : public Dialog {
public:
    // outputSize: two int32 (width, height), or null for a free frame ratio.
    ClipPictureDlg(ImageSurface* image, ImageExportOptions* options, const int32_t* outputSize);
    ~ClipPictureDlg() override;

    // The element names, types, ids and texts of the dialog's layout, with
    // the caller's title (rows are written to: each run gets its own copy).
    struct Bindings {
        explicit Bindings(UINT titleId);
        BindingEntry* Table() { return rows; }
        BindingEntry rows[11];
    };

    Element* CreateChild(Element* parent, LayoutNode* node) override;
    void OnCreate(Element* parent) override;
    void Layout(const RECT* parentRect, DWORD flags) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // Puts the view back to the options' start: no scroll, fit zoom, the
    // stored rotation when the options carry a crop, the transparency veil.
    virtual void ApplyOptions();

    // The frame ratio of a menu choice (any unknown id is "Off").
    void SetRatio(UINT stringId);
    // Writes the view's crop into the options; false (nothing written) when
    // the view shows no picture or the frame covers none of it.
    bool StoreResult();

    ImageView* GetView() const { return m_view; }
    Element* GetZoomControl() const { return m_zoomSlider; }
    SliderElement* GetTransparencySlider() const { return m_transparencySlider; }
    int GetFrameWidth() const { return m_frameWidth; }
    int GetFrameHeight() const { return m_frameHeight; }
    BOOL IsFreeRatio() const { return m_freeRatio; }
    double GetBaseZoom() const { return m_baseZoom; }
    const RECT& GetFreeArea() const { return m_freeArea; }

private:
    void ComputeFreeArea();
    void PlaceFixedFrame();
    void OnZoomCommand(WORD code, LPARAM lParam);
    void OnTransparencyCommand(WORD code, LPARAM lParam);
    void ShowRatioMenu();

    SurfacePictureSource m_source;
    ImageView* m_view = nullptr;
    Element* m_zoomSlider = nullptr;
    ImageExportOptions* m_options;
    SliderElement* m_transparencySlider = nullptr;
    ImageSurface* m_image;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    BOOL m_freeRatio = 1;
    double m_baseZoom = 1.0;
    RECT m_freeArea{0, 0, 0, 0};
};

// Runs the crop dialog over parent (null: the current host's active element)
// on the picture; true when it ended with "Crop" and the options were written.
bool RunClipPictureDlg(Element* parent, ImageSurface* image, UINT titleId, ImageExportOptions* options,
                       const int32_t* outputSize);
// The same for a browser item: its full-size picture is loaded when needed
// (wait cursor; a beep and false when it cannot be), kept locked while the
// dialog runs, and the options are filled from the item first unless they
// already were.
bool RunClipPicture(MainBrowserWnd* browser, int index, UINT titleId, ImageExportOptions* options,
                    const int32_t* outputSize);
