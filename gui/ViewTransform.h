#pragma once
// The geometry of a zoomable, rotatable, pannable picture view: maps between
// picture coordinates and view coordinates. It knows nothing of pixels; the
// owner answers the view rectangle and the picture size.
#include "gui/PictureSource.h"
#include "platform/types.h"

class ViewTransform {
public:
    // Negative requested zooms are fit modes.
    static constexpr double kFitNoEnlarge = -1.0;
    static constexpr double kFillNoEnlarge = -2.0;
    static constexpr double kFit = -3.0;
    static constexpr double kFill = -4.0;
    static constexpr double kFitWidthNoEnlarge = -5.0;
    static constexpr double kFitWidth = -6.0;
    // Requested rotations that pick portrait or landscape by themselves.
    static constexpr int kAutoRotate90 = -1;
    static constexpr int kAutoRotate270 = -2;
    // The smallest effective zoom the transform divides by.
    static constexpr double kMinimumZoom = 1.0 / 65536;

    ViewTransform() = default;
    virtual ~ViewTransform() = default;

    virtual void GetViewRect(RECT* out) const = 0;
    virtual void GetPictureSize(SIZE* out) const = 0;

    double ComputeZoom(double requested) const;
    double ClampZoom(double requested) const;
    void SetZoom(double requested);
    void SetRotation(int degrees);
    void Reset(double zoom, int rotation, const POINT* focus);
    void CopyFrom(const ViewTransform* other);
    void SetClipRect(const RECT* rect);
    POINT GetCenter() const;
    void SetPan(const POINT* viewPoint);
    POINT GetZoomedAnchor() const;
    void PictureToView(RECT* rect) const;
    void ViewToPicture(RECT* rect) const;
    void GetDisplayRect(RECT* out) const;
    void ClampPan();
    static void RotateOffset(POINT* point, const POINT* offset, int degrees);

    double GetRequestedZoom() const { return m_requestedZoom; }
    int GetRequestedRotation() const { return m_requestedRotation; }
    double GetZoom() const { return m_zoom; }
    int GetRotation() const { return m_rotation; }
    POINT GetPan() const { return m_pan; }
    void PutPan(POINT pan) { m_pan = pan; }
    POINT GetScroll() const { return m_scroll; }
    void PutScroll(POINT scroll) { m_scroll = scroll; }
    RECT GetClipRect() const { return m_clip; }
    void SetZoomLimits(double minimum, double maximum) { m_minZoom = minimum; m_maxZoom = maximum; }
    double GetMinZoom() const { return m_minZoom; }
    double GetMaxZoom() const { return m_maxZoom; }

protected:
    ViewTransform(const ViewTransform&) = default;
    ViewTransform& operator=(const ViewTransform&) = default;

private:
    bool HasClip() const { return m_clip.right >= 1; }
    double Divisor() const;

    double m_requestedZoom = 1.0;
    int m_requestedRotation = 0;
    POINT m_pan = {0, 0};
    POINT m_scroll = {0, 0};
    RECT m_clip = {0, 0, 0, 0};
    double m_zoom = 1.0;
    int m_rotation = 0;
    double m_minZoom = -2.0;
    double m_maxZoom = 1.0;
};

// A transform over a view rectangle and picture size of its own: the
// neighbouring picture, zoom animations.
class StandaloneViewTransform : public ViewTransform {
public:
    StandaloneViewTransform(const RECT* view, const PictureInfo* info);
    StandaloneViewTransform(const RECT& view, SIZE picture);

    void GetViewRect(RECT* out) const override { *out = m_view; }
    void GetPictureSize(SIZE* out) const override { *out = m_picture; }

    void SetView(const RECT& view) { m_view = view; }
    void SetPicture(SIZE picture) { m_picture = picture; }

private:
    RECT m_view;
    SIZE m_picture;
};

// Fixed-angle geometry (multiples of 90 degrees only; results truncated).
int RightAngleSine(int degrees);
void BuildRotationMatrix(double matrix[9], int degrees);
void TransformPoint(POINT* point, const double matrix[9]);
void RotatePoints(POINT* points, int count, int degrees, const POINT* centre);
void LerpInts(int* out, const int* from, const int* to, int count, double t);
void LerpRect(RECT* out, const RECT* from, const RECT* to, double t);
