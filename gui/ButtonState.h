#pragma once
// The skinned look of a button or a checkbox mark in its state: the node's
// checked, focused or checked-and-focused background, falling back to the
// normal one where the skin leaves a state out.
#include "platform/types.h"

class Canvas;
struct LayoutNode;

constexpr DWORD BUTTON_CHECKED = 0x4;
constexpr DWORD BUTTON_FOCUSED = 0x1000000;

// Node record offsets of the background entries.
constexpr int BUTTON_NORMAL_ENTRY = 28;
constexpr int BUTTON_CHECKED_ENTRY = 48;
constexpr int BUTTON_FOCUSED_ENTRY = 50;
constexpr int BUTTON_CHECKED_FOCUSED_ENTRY = 54;

// The entry drawn for the style (BUTTON_CHECKED, BUTTON_FOCUSED).
int ButtonStateEntry(const LayoutNode* node, DWORD style);
// Draws that entry of the current skin into rect; 0 without node or skin.
BOOL DrawButtonState(const LayoutNode* node, Canvas* canvas, const RECT* rect, DWORD style);
