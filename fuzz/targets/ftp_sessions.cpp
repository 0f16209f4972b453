// The saved FTP sessions: the input as the device's registry file, every
// subkey of "My FTP Locations" loaded as a session (values of any type and
// length, passwords that may or may not decrypt), then saved back.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "ftpshell/explorer/FtpSession.h"
#include "ftpshell/explorer/FtpSessionList.h"
#include "ftpshell/explorer/PasswordCrypto.h"
#include "fuzz/support/Fuzz.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/wstring.h"

namespace {

const std::string& Root() {
    static const std::string root = [] {
        std::string r = fuzz::ScratchDirectory() + "/device";
        ::mkdir(r.c_str(), 0700);
        platform::SetDeviceRoot(r);
        return r;
    }();
    return root;
}

void Replace(const std::string& path, const uint8_t* data, size_t size) {
    const std::string temp = path + ".new";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) __builtin_trap();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::rename(temp.c_str(), path.c_str());
}

std::string ReadAll(const std::string& path) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    char chunk[4096];
    for (size_t got; f && (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, got);
    if (f) std::fclose(f);
    return bytes;
}

void Check(const FtpSession& s) {
    if (wcsnlen(s.Name(), kSessionNameChars) >= static_cast<size_t>(kSessionNameChars) ||
        wcsnlen(s.host, kSessionHostChars) >= static_cast<size_t>(kSessionHostChars) ||
        wcsnlen(s.user, kSessionUserChars) >= static_cast<size_t>(kSessionUserChars) ||
        wcsnlen(s.password, kSessionPasswordChars) >= static_cast<size_t>(kSessionPasswordChars) ||
        wcsnlen(s.remoteFolder, kSessionFolderChars) >= static_cast<size_t>(kSessionFolderChars))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 100000) return 0;
    Replace(Root() + "/.registry", data, size);
    platform::ReloadRegistry();
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kFtpLocationsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return 0;
    char phrase[128];
    GetFtpPassPhrase(phrase, sizeof phrase);
    PasswordCrypto crypto(phrase);
    for (DWORD index = 0; index < 64; ++index) {
        WCHAR name[64];
        DWORD length = 64;
        if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        BOOL created = 0;
        FtpSession* session = GetOrCreateSession(name, &created);
        if (!session) continue;
        if (created && !session->Store(key, 0, &crypto)) {
            RemoveSession(session);
            continue;
        }
        Check(*session);
        session->Store(key, 1, &crypto);
    }
    RegCloseKey(key);
    FreeAllSessions();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    Replace(Root() + "/.registry", nullptr, 0);
    platform::ReloadRegistry();
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kFtpLocationsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    FtpSession work(u"Work");
    wcscpy(work.host, u"ftp.example.net");
    wcscpy(work.user, u"jane");
    wcscpy(work.password, u"secret");
    wcscpy(work.remoteFolder, u"/pub");
    work.Store(key, 1, nullptr);
    FtpSession other(u"Home server");
    wcscpy(other.host, u"192.168.1.2");
    other.security = 2;
    other.port = 2121;
    other.Store(key, 1, nullptr);
    RegCloseKey(key);
    seeds.Add("saved", ReadAll(platform::RegistryFilePath()));
}
