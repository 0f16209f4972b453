#pragma once
#include "platform/gdi.h"
#include "platform/types.h"

// Kinds of drawing objects of the compiled layout.
constexpr DWORD SKIN_PEN = 0;
constexpr DWORD SKIN_BRUSH = 1;
constexpr DWORD SKIN_FONT = 2;
constexpr DWORD SKIN_IMAGE = 3;

// The base of the skin's drawing objects. They live in the skin's memory
// pool and are never deleted one by one: the skin calls Release on each when
// it empties its object table, which gives back the GDI handle made on
// first use.
class SkinResource {
public:
    explicit SkinResource(DWORD kind) : m_kind(kind) {}

    virtual HGDIOBJ GetHandle(HDC dc);
    // Selects the handle into dc and remembers it as the selected object of
    // its kind; answers the previously selected object.
    virtual HGDIOBJ SelectInto(HDC dc);
    virtual void Release() {}
    virtual ~SkinResource() = default;

    DWORD GetKind() const { return m_kind; }
    // The colour of a pen or brush (the word after the kind).
    COLORREF GetColor() const { return m_colour; }

    // The object of a kind last selected by SelectInto (pen, brush, font).
    static HGDIOBJ GetSelected(DWORD kind);
    static void ForgetSelected(HGDIOBJ object);

    SkinResource(const SkinResource&) = delete;
    SkinResource& operator=(const SkinResource&) = delete;

protected:
    DWORD m_kind;
    COLORREF m_colour = 0;
};

// Element callback of the skin's object table: releases the object in the slot.
void ReleaseSkinResourceSlot(void* slot, int index);
