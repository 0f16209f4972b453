// Linked into every test program: unless SUITE_DEVICE_ROOT names a device,
// the program runs on a device of its own, made in a temporary directory and
// removed at its end. Test programs run side by side, and the programs of one
// device see each other's windows, foreground and shared memory.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/runtime.h"

namespace {

class PrivateDeviceRoot {
public:
    PrivateDeviceRoot() {
        const char* named = ::getenv("SUITE_DEVICE_ROOT");
        if (named && *named) return;
        char pattern[] = "/tmp/suite-test-device-XXXXXX";
        if (!::mkdtemp(pattern)) return;
        m_root = pattern;
        m_maker = ::getpid();
        ::setenv("SUITE_DEVICE_ROOT", m_root.c_str(), 1);
    }
    ~PrivateDeviceRoot() {
        if (m_root.empty() || ::getpid() != m_maker) return;   // a forked child leaves it to us
        // The runtime directory is named after the device root: take its name
        // before the root is reset, or another device's would be removed.
        const std::string runtime = platform::DeviceRuntimeDirectory();
        platform::SetDeviceRoot("");
        std::error_code ec;
        std::filesystem::remove_all(runtime, ec);
        std::filesystem::remove_all(m_root, ec);
    }
    PrivateDeviceRoot(const PrivateDeviceRoot&) = delete;
    PrivateDeviceRoot& operator=(const PrivateDeviceRoot&) = delete;

private:
    std::string m_root;
    pid_t m_maker = 0;
};

PrivateDeviceRoot g_privateDeviceRoot;

}  // namespace
