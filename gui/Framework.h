#pragma once
#include "platform/types.h"

class Application;
class HostWindow;
class Skin;
struct BindingEntry;

// Bits of the UI state word.
constexpr DWORD kUiPointerTracked = 0x1;
constexpr DWORD kUiAnimationLoop = 0x2;
constexpr DWORD kUiDimmedSnapshot = 0x4;
constexpr DWORD kUiSipHidden = 0x8;

// The framework's process-wide state, one instance.
struct FrameworkState {
    Application* currentApplication = nullptr;
    HostWindow* currentHostWindow = nullptr;
    Skin* currentSkin = nullptr;
    const BindingEntry* bindingTable = nullptr;
    int screenWidth = 0;
    int screenHeight = 0;
    int orientation = 0;            // 0 portrait, 1 landscape, 3 square
    int layoutScale = 1;
    DWORD uiState = 0;
    int fullScreen = 0;
    int fullScreenFixPending = 1;
    struct {
        DWORD flags = 0;
        RECT visibleDesktop{0, 0, 0, 0};
        bool valid = false;
    } sipCache;
    LRESULT notifyResult = 0;
    int pinchKeyState = -1;         // not yet tested
};

FrameworkState& Framework();

DWORD GetUiStateFlags();
// Reads the screen size into the state; answers the orientation.
int UpdateScreenMetrics();
// 2 when the shorter screen side has at least 480 pixels, else 1.
int GetScreenScale();
