// The compiled layout reader: the bytes of a "Default.xaml" as the skin reads
// them from its package, then every entry drawn and every node laid out.
#include <cstdint>

#include "base/MemoryStream.h"
#include "fuzz/support/Fuzz.h"
#include "fuzz/targets/SkinExercise.h"
#include "fuzz/targets/SkinSeeds.h"
#include "gui/LayoutResources.h"
#include "gui/Skin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536) return -1;   // layouts are a few kilobytes; walks are quadratic in siblings
    Skin skin;
    MemoryStream stream(const_cast<uint8_t*>(data), static_cast<DWORD>(size));
    if (!ReadLayoutResourceTable(&skin, &stream)) {
        if (skin.GetRootNode()) __builtin_trap();   // a refused layout leaves no root
        return 0;
    }
    fuzz::ExerciseSkin(skin);
    skin.Reset();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds)
{
    seeds.Add("sample.xaml", fuzz::SampleLayout());
}
