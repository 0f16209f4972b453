/*
 * Gives a test its own device file system in a temporary folder: the constructor makes it the
 * device root, and the destructor resets the root before deleting the folder.
 */
#include "ftpshell/testing/TestDevice.h"

#include <stdlib.h>

#include <filesystem>
#include <vector>

#include "ftpshell/testing/FtpTestServer.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace ftptesting {

TestDevice::TestDevice() {
    char pattern[] = "/tmp/suite-ftp-device-XXXXXX";
    if (::mkdtemp(pattern)) m_root = pattern;
    platform::SetDeviceRoot(m_root);
}

TestDevice::~TestDevice() {
    platform::SetDeviceRoot("");
    std::error_code ec;
    if (!m_root.empty()) std::filesystem::remove_all(m_root, ec);
}

bool TestDevice::TrustTestAuthority() {
    std::error_code ec;
    std::filesystem::create_directories(m_root + "/Windows", ec);
    // Overwrites ec, but a folder that could not be made shows up here too, because the copy then
    // fails.
    std::filesystem::copy_file(FtpTestServer::AuthorityFile(), m_root + "/Windows/ftp-test-ca.pem",
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return false;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Comm\\Security", 0, nullptr, 0, 0, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const std::u16string path = u"\\Windows\\ftp-test-ca.pem";
    // The size is in bytes and includes the terminator: 24 characters plus one, at two bytes each,
    // make 50.
    const LONG r = RegSetValueExW(key, u"RootCertificateFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                  static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

}  // namespace ftptesting
