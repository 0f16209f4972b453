// The file shell's settings as another program or a copied registry may have
// left them: the recycle bin's "RecycleBinDisable" and "RecycleBinPercDrive"
// and the archive module's "Library" path. Input: one byte choosing the value,
// one its registry type, then its bytes. A bin's quota never exceeds its
// volume, and the archive module is only ever taken from the program's folder
// or "\Windows".
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/support/Fuzz.h"
#include "fuzz/targets/RegistryInput.h"
#include "fuzz/support/ScratchDevice.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "platform/wstring.h"
#include "shell/ArchiveHandler.h"
#include "shell/RecycleBin.h"

namespace {

using fuzz::Store;
using fuzz::Seed;

const WCHAR kModuleKey[] = u"Software\\Zuvex\\Explorer\\Modules\\ZIPShell";
constexpr ULONGLONG kVolume = 1ull << 40;   // a terabyte card: a percent of it is past 32 bits

void Start() {
    static const bool started = [] {
        fuzz::UseScratchDevice();
        const std::string root = fuzz::ScratchDirectory() + "/device";
        for (const char* folder : {"/Program Files", "/Program Files/Explorer", "/Windows", "/Other"})
            ::mkdir((root + folder).c_str(), 0700);
        for (const char* file : {"/Program Files/Explorer/ZZipShell.so", "/Program Files/Explorer/Other.so",
                                 "/Windows/ZZipShell.so", "/Other/Evil.so"})
            if (FILE* f = std::fopen((root + file).c_str(), "wb")) std::fclose(f);
        platform::SetProgramPath(u"\\Program Files\\Explorer\\explorer.exe");
        platform::SetVolumeSize(u"\\", kVolume, kVolume / 2);
        return true;
    }();
    (void)started;
}

bool InFolder(const std::u16string& path, const char16_t* folder) {
    const size_t slash = path.rfind(u'\\');
    return slash != std::u16string::npos && _wcsicmp(path.substr(0, slash).c_str(), folder) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return -1;
    Start();
    const int which = data[0] % 3;
    const DWORD type = data[1] % 8;
    if (which < 2) {
        Store(ShellSettingsKey, which == 0 ? u"RecycleBinDisable" : u"RecycleBinPercDrive", type, data + 2, size - 2);
        DWORD disabled = 7, percent = 7;
        ReadRecycleSettings(&disabled, &percent, FALSE);
        const ULONGLONG quota = RecycleQuota(u"\\~Recycled\\x.jpg", percent);
        if (quota > kVolume) __builtin_trap();
        // A larger percent never gives a smaller quota.
        if (percent > 0 && RecycleQuota(u"\\~Recycled\\x.jpg", percent - 1) > quota) __builtin_trap();
    } else {
        Store(kModuleKey, u"Library", type, data + 2, size - 2);
        ArchiveHandler handler;
        const std::u16string& path = handler.ModulePath();
        if (path.find(u'/') != std::u16string::npos) __builtin_trap();
        if (!InFolder(path, u"\\Program Files\\Explorer") && !InFolder(path, u"\\Windows")) __builtin_trap();
    }
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    const DWORD one = 1, percent = 25, huge = 0xFFFFFFFF;
    seeds.Add("disabled", Seed(0, REG_DWORD, &one, sizeof one));
    seeds.Add("percent", Seed(1, REG_DWORD, &percent, sizeof percent));
    seeds.Add("percent-huge", Seed(1, REG_DWORD, &huge, sizeof huge));
    const char16_t beside[] = u"\\Program Files\\Explorer\\Other.dll";
    seeds.Add("library-beside", Seed(2, REG_SZ, beside, sizeof beside));
    const char16_t windows[] = u"\\windows\\zzipshell.dll";
    seeds.Add("library-windows", Seed(2, REG_SZ, windows, sizeof windows));
    const char16_t elsewhere[] = u"\\Other\\Evil.dll";
    seeds.Add("library-elsewhere", Seed(2, REG_SZ, elsewhere, sizeof elsewhere));
    const char16_t dots[] = u"\\Program Files\\Explorer\\..\\..\\Other\\Evil.dll";
    seeds.Add("library-dots", Seed(2, REG_SZ, dots, sizeof dots));
}
