/*
 * Asks a registered function for the window on each call; the atomic pointer is loaded once, so
 * clearing it meanwhile cannot lead to a null call.
 */
#include "base/HostWindowHandle.h"

#include <atomic>

namespace {

std::atomic<HostWindowHandleSource> g_source{nullptr};

}  // namespace

void SetHostWindowHandleSource(HostWindowHandleSource source) { g_source.store(source); }

HWND GetHostWindowHandle() {
    HostWindowHandleSource source = g_source.load();
    return source ? source() : nullptr;
}
