#pragma once
// Finds OBEX devices on a thread of its own: the network peers of the
// setting, then the devices in Bluetooth or infrared range, pass after pass
// until told to stop or until the radio cannot search. Each device found is
// a new transport posted to the window in WM_OBEX_DEVICE (lParam; the
// receiver owns it), also when an earlier pass posted the same device.

#include <atomic>

#include "base/Event.h"
#include "platform/types.h"
#include "platform/windows.h"

class ObexTransport;

#define WM_OBEX_DEVICE 0x485
#define OBEX_KIND_INFRARED 0
#define OBEX_KIND_BLUETOOTH 1

class ObexDiscovery {
public:
    explicit ObexDiscovery(int kind);
    virtual ~ObexDiscovery();
    ObexDiscovery(const ObexDiscovery&) = delete;
    ObexDiscovery& operator=(const ObexDiscovery&) = delete;

    // What the window's owner does with a posted device; this one discards it.
    virtual void OnDeviceFound(ObexTransport* transport);

    void SetWindow(HWND window) { m_window = window; }
    HWND GetWindow() const { return m_window; }
    int GetKind() const { return m_kind; }
    bool Start();
    // Asks the thread to stop and waits until its current pass has ended.
    void Stop();
    bool IsRunning() const { return m_running.load(); }
    // Tells the thread to stop without waiting for it.
    void RequestStop() { m_stop.Set(); }

    // The pause between passes (milliseconds).
    static DWORD s_passPause;

private:
    static DWORD ThreadMain(void* self);
    bool Post(HWND window, HANDLE stop, ObexTransport* transport);
    bool PostNetworkPeers(HWND window, HANDLE stop);
    bool SearchBluetooth(HWND window, HANDLE stop);
    bool SearchInfrared(HWND window, HANDLE stop);

    HANDLE m_thread = nullptr;
    Event m_stop;
    int m_kind;
    HWND m_window = nullptr;
    // Set from Start until the thread has ended: each discovery has its own.
    std::atomic<bool> m_running{false};
};
