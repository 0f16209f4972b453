#pragma once
// A temporary emulated device for the FTP tests, optionally trusting the test
// authority through the device's certificate setting.

#include <string>

namespace ftptesting {

class TestDevice {
public:
    TestDevice();
    ~TestDevice();
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;

    // Adds the authority of the test servers' certificates to the trusted ones.
    bool TrustTestAuthority();
    const std::string& Root() const { return m_root; }

private:
    std::string m_root;
};

}  // namespace ftptesting
