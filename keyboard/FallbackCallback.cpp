/*
 * Stands in as the keyboard's callback with one static object that lives as long as the program.
 * That is why AddRef and Release return a constant and QueryInterface hands out the same pointer
 * for every interface id. Keys become keyboard events, while characters are posted to the window
 * with the focus.
 */
#include "keyboard/FallbackCallback.h"

#include "platform/keybd.h"

namespace {

class FallbackCallback final : public IIMCallback {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        if (object) *object = this;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SetImInfo(IMINFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SendVirtualKey(BYTE virtualKey, DWORD flags) override {
        keybd_event(virtualKey, virtualKey, flags, 0);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SendCharEvents(UINT virtualKey, UINT keyFlags, UINT count, UINT* shiftStates,
                                             UINT* characters) override {
        // Without characters the call is a plain key press or release: KeyStateDownFlag in
        // keyFlags chooses which, and only the low byte of virtualKey is used.
        if (count == 0 || !characters) {
            const BYTE key = static_cast<BYTE>(virtualKey & 0xFF);
            keybd_event(key, key, (keyFlags & KeyStateDownFlag) ? 0 : KEYEVENTF_KEYUP, 0);
            return S_OK;
        }
        // One message per character, so that each is typed once.
        const HWND target = GetForegroundKeyboardTarget();
        for (UINT i = 0; i < count; ++i)
            PostKeybdMessage(target, virtualKey, keyFlags, 1, shiftStates ? shiftStates + i : nullptr,
                             characters + i);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SendString(WCHAR*, DWORD) override { return E_NOTIMPL; }
};

FallbackCallback g_fallback;

}  // namespace

IIMCallback* GetFallbackCallback() { return &g_fallback; }
