#pragma once
// The binding of the other vendor's Bluetooth send library ("BTCESendTo"):
// its file-sender class, bound by the decorated names of its exports and
// constructed in storage of ours. Where the library is absent (as on every
// host without that vendor's stack) the binding fails once and the program's
// own OBEX sending is used for the rest of the run.
#include "platform/modules.h"
#include "platform/types.h"
#include "platform/windows.h"

class BtSender {
public:
    BtSender() = default;
    ~BtSender() { Unload(); }
    BtSender(const BtSender&) = delete;
    BtSender& operator=(const BtSender&) = delete;

    // False when the library failed in this run or lacks the names.
    bool Load(HWND window);
    int AddFile(const WCHAR* path);
    int Send();
    void Unload();
    bool IsBound() const { return m_module != nullptr; }

    // Forgets that the library failed (tests: each run starts untested).
    static void ResetForTests();

private:
    typedef void (*Constructor)(void* self, HWND window);
    typedef void (*Destructor)(void* self);
    typedef int (*AddFileFunction)(void* self, const WCHAR* path, int, const WCHAR* second, int fileType, int profile);
    typedef int (*SendFunction)(void* self, void* device);
    typedef int (*SendWithFunction)(void* self, void* device, int function, const WCHAR* path, int);

    alignas(16) BYTE m_object[1024] = {};
    HMODULE m_module = nullptr;
    Constructor m_constructor = nullptr;
    Destructor m_destructor = nullptr;
    AddFileFunction m_addFile = nullptr;
    SendFunction m_send = nullptr;
    SendWithFunction m_sendWithFunction = nullptr;
};
