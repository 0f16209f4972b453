#pragma once
#include "platform/types.h"

// Event codes of InputEvent::code.
constexpr DWORD INPUT_PRESS = 0x10000000;
constexpr DWORD INPUT_PRESS_AGAIN = 0x12000000;       // a further two-point start while tracking
constexpr DWORD INPUT_TWO_POINT = 0x2000000;          // added to the press of a two-point gesture
constexpr DWORD INPUT_DRAG_START = 0x20000000;
constexpr DWORD INPUT_MOVE = 0x40000000;
constexpr DWORD INPUT_SECOND_MOVE = 0x42000000;
constexpr DWORD INPUT_RELEASE = 0x80000000;
constexpr DWORD INPUT_CLICK = 0x80000001;
constexpr DWORD INPUT_DOUBLE_TAP = 0x80000002;
constexpr DWORD INPUT_LONG_PRESS = 0x80000004;
constexpr DWORD INPUT_CONTEXT = 0x80000008;
// Drag directions, or-ed into drag, move and release codes.
constexpr DWORD INPUT_RIGHT = 0x10;
constexpr DWORD INPUT_LEFT = 0x20;
constexpr DWORD INPUT_DOWN = 0x40;
constexpr DWORD INPUT_UP = 0x80;
constexpr DWORD INPUT_DIRECTIONS = 0xF0;

// Bits of the gesture mask an element answers to a press.
constexpr DWORD GESTURE_CLICK = 0x1;
constexpr DWORD GESTURE_DOUBLE_TAP = 0x2;
constexpr DWORD GESTURE_LONG_PRESS = 0x4;
constexpr DWORD GESTURE_SHELL_HOLD = 0x8;
constexpr DWORD GESTURE_HORIZONTAL = 0x30;
constexpr DWORD GESTURE_VERTICAL = 0xC0;
constexpr DWORD GESTURE_RAW = 0x100;
constexpr DWORD GESTURE_FINE = 0x200;                // drag threshold of one pixel
constexpr DWORD GESTURE_SECOND_MOVES = 0x2000000;
constexpr DWORD GESTURE_IGNORED = 0x1000000;

// What the gesture recogniser reports to the element under the pen.
struct InputEvent {
    int x, y;                   // press point, client coordinates
    int previousX, previousY;   // before the latest move
    int currentX, currentY;
    DWORD pressTick;
    int secondX, secondY;       // second contact of a two-point gesture, at the press
    int secondPreviousX, secondPreviousY;
    int secondCurrentX, secondCurrentY;
    int reserved;
    DWORD code;
};
