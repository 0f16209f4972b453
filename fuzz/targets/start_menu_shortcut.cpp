// A Start menu registration (a ".lnk" file of the device) as the device
// shell reads it.
#include <string>

#include "deviceshell/Shortcut.h"
#include "fuzz/support/Fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16 * 1024) return -1;
    deviceshell::Shortcut s;
    if (!deviceshell::ParseShortcut(std::string(reinterpret_cast<const char*>(data), size), &s)) return 0;
    if (s.target.empty() || s.target.size() >= 260) __builtin_trap();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds)
{
    seeds.Add("quoted", std::string("32#\"\\Program Files\\GuiDemo\\guidemo\""));
    seeds.Add("arguments", std::string("30#\"\\Windows\\a b.exe\" -x \\My Documents\r\n"));
    seeds.Add("plain", std::string("14#\\Windows\\c.exe"));
}
