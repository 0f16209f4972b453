#pragma once
// The input panel's side of an input method: the panel's geometry record and
// the callback through which an input method sends keys and characters to
// the program that has the keyboard focus.

#include "platform/com.h"
#include "platform/types.h"

// Flags of the panel (IMINFO and SIPINFO fdwFlags).
#define SIPF_OFF 0x00000000
#define SIPF_ON 0x00000001
#define SIPF_DOCKED 0x00000002
#define SIPF_LOCKED 0x00000004

struct IMINFO {
    DWORD cbSize;
    HANDLE hImageNarrow;
    HANDLE hImageWide;
    int iNarrow;
    int iWide;
    DWORD fdwFlags;
    RECT rcSipRect;
};

// Key-state flags of SendCharEvents and PostKeybdMessage.
#define KeyStateDownFlag 0x00000080u
#define KeyStatePrevDownFlag 0x00000040u
#define KeyShiftAnyCtrlFlag 0x40000000u
#define KeyShiftAnyShiftFlag 0x20000000u

// What an input method calls to type. SendVirtualKey(vk, 0) presses a key,
// SendVirtualKey(vk, KEYEVENTF_KEYUP) releases it; SendCharEvents delivers
// `count` characters for a key (none: the key alone, down or up by the
// KeyStateDownFlag of `keyFlags`).
struct IIMCallback : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetImInfo(IMINFO* info) = 0;
    virtual HRESULT STDMETHODCALLTYPE SendVirtualKey(BYTE virtualKey, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SendCharEvents(UINT virtualKey, UINT keyFlags, UINT count, UINT* shiftStates,
                                                     UINT* characters) = 0;
    virtual HRESULT STDMETHODCALLTYPE SendString(WCHAR* text, DWORD count) = 0;

protected:
    ~IIMCallback() = default;
};
