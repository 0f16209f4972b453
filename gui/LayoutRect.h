#pragma once
#include "platform/types.h"

constexpr DWORD LAYOUT_CENTRED_X = 0x20000000;
constexpr DWORD LAYOUT_CENTRED_Y = 0x10000000;

// Decodes the four layout coordinates of a layout node (low 12 bits value,
// 0x1000 percent of the parent, 0x8000 from the far edge, 0x2000 in the left
// or top word centres) inside parent (or plain without one). Answers the
// centring flags; a first word of 0x7FFF gives an empty rectangle and 0.
DWORD ResolveLayoutRect(RECT* out, SHORT left, SHORT top, SHORT right, SHORT bottom, const RECT* parent);
