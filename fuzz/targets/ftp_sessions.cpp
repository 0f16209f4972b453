// The saved FTP sessions: the input as the device's registry file, every
// subkey of "My FTP Locations" loaded as a session (values of any type and
// length, passwords that may or may not decrypt), then saved back.
#include <cstdio>
#include <string>

#include "ftpshell/explorer/FtpSession.h"
#include "ftpshell/explorer/FtpSessionList.h"
#include "ftpshell/explorer/PasswordCrypto.h"
#include "fuzz/support/Fuzz.h"
#include "fuzz/support/ScratchDevice.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/wstring.h"

namespace {


// wcsnlen gives back the limit itself when it finds no terminator, so a result equal to the
// capacity means the text fills its array with no NUL. A 4-unit field holding four letters would
// give 4 and trap, while three letters and a NUL give 3 and pass.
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
    fuzz::UseRegistryFile(data, size);
    HKEY key = nullptr;
    // The call opens the key if the input's registry holds it and creates it otherwise, so an
    // input without saved sessions simply has nothing to enumerate.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kFtpLocationsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return 0;
    char phrase[128];
    GetFtpPassPhrase(phrase, sizeof phrase);
    PasswordCrypto crypto(phrase);
    for (DWORD index = 0; index < 64; ++index) {
        WCHAR name[64];
        // RegEnumKeyExW takes the capacity in and gives the name's length back through this
        // variable, so it must be 64 again on each pass. A name that does not fit with its
        // terminator fails the call and ends the loop.
        DWORD length = 64;
        if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        BOOL created = 0;
        FtpSession* session = GetOrCreateSession(name, &created);
        if (!session) continue;
        // A second argument of 0 loads the session and 1 saves it. Only a newly created session is
        // loaded; one that fails to load is taken out of the shared list again.
        if (created && !session->Store(key, 0, &crypto)) {
            RemoveSession(session);
            continue;
        }
        Check(*session);
        session->Store(key, 1, &crypto);
    }
    RegCloseKey(key);
    // The session list outlives this call. Left filled, it would make the next input's equal names
    // come back with created unset, and their values would never be loaded.
    FreeAllSessions();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    fuzz::UseRegistryFile(nullptr, 0);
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
    seeds.Add("saved", fuzz::RegistryFileBytes());
}
