// The skin package reader: a ".zpk" file opened by the skin, its entries read
// with and without caching, and the layout inside it loaded and walked.
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/PrivateHeap.h"
#include "fuzz/support/Fuzz.h"
#include "fuzz/targets/SkinExercise.h"
#include "fuzz/targets/SkinSeeds.h"
#include "gui/Skin.h"
#include "gui/SkinPackage.h"
#include "platform/files.h"
#include "platform/wstring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536) return -1;   // layouts are a few kilobytes; walks are quadratic in siblings
    static bool rooted = false;
    if (!rooted) {
        platform::SetDeviceRoot(fuzz::ScratchDirectory());
        rooted = true;
    }
    const std::string file = fuzz::ScratchDirectory() + "/input.zpk";
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    PrivateHeap heap;
    {
        SkinPackage package(&heap);
        if (package.Open(u"\\input.zpk")) {
            for (int i = 0; i < package.GetEntryCount(); ++i) {
                const WCHAR* name = package.GetEntryName(i);
                const int found = package.FindEntry(name);
                if (found >= 0 && _wcsicmp(package.GetEntryName(found), name) != 0) __builtin_trap();
                Stream* stream = nullptr;
                if (package.OpenEntry(&stream, name, FALSE, nullptr, FALSE)) {
                    BYTE buffer[256];
                    while (stream->Read(buffer, sizeof(buffer)) > 0) {
                    }
                    package.CloseEntryStream(stream);
                }
                Stream* first = nullptr;
                Stream* second = nullptr;
                if (package.OpenEntry(&first, name, TRUE, nullptr, FALSE) &&
                    (!package.OpenEntry(&second, name, TRUE, nullptr, FALSE) || first != second))
                    __builtin_trap();   // a kept entry is shared
            }
        }
    }
    Skin skin;
    if (skin.Load(u"\\input.zpk", nullptr)) fuzz::ExerciseSkin(skin);
    skin.Reset();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds)
{
    seeds.Add("sample.zpk", fuzz::SamplePackage());
}
