#pragma once
// Colour reduction of a picture into another of fewer colours.
#include "base/BitmapDescriptor.h"
#include "imaging/ImageLoadInterface.h"
#include "platform/types.h"

// What every colour converter does: prepare for a source and target, convert, destroy.
class ColorConverter {
public:
    virtual BOOL Prepare(BitmapDescriptor* source, BitmapDescriptor* target, int colorCount) = 0;
    virtual BOOL Convert() = 0;
    virtual void Destroy() = 0;
    // The last Convert stopped because the abort flag was set.
    BOOL WasAborted() const { return m_aborted; }

protected:
    explicit ColorConverter(ImageAbortCallback abort) : m_abort(abort) {}
    virtual ~ColorConverter() = default;
    BOOL AbortRequested() const { return m_abort && m_abort() != 0; }

    ImageAbortCallback m_abort;
    BOOL m_aborted = FALSE;
};

// Kind 1 DitherConverter, kind 2 NearestColorConverter; other kinds give 0 and
// a null pointer. abort is polled between rows (null: never stops).
BOOL CreateColorConverter(ColorConverter** converter, int kind, ImageAbortCallback abort = nullptr);
