// The menu-template reader: the bytes of a compiled RT_MENU resource as
// LoadMenuW and the menu bar read them, and the menu built from what was read.
#include <cstdint>

#include "fuzz/support/Fuzz.h"
#include "platform/menubar.h"
#include "platform/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return -1;
    std::vector<platform::MenuItemTemplate> items;
    if (!platform::ParseMenuTemplate(data, size, &items)) return 0;
    const std::vector<BYTE> again = platform::EncodeMenuTemplate(items);
    std::vector<platform::MenuItemTemplate> back;
    if (!platform::ParseMenuTemplate(again.data(), again.size(), &back) || back.size() != items.size()) __builtin_trap();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds)
{
    platform::MenuItemTemplate done;
    done.id = 702;
    done.text = u"Done";
    platform::MenuItemTemplate cancel;
    cancel.id = 2;
    cancel.text = u"Cancel";
    seeds.Add("done_cancel.mnu", platform::EncodeMenuTemplate({done, cancel}));
    platform::MenuItemTemplate menu;
    menu.text = u"Menu";
    menu.items = {done, cancel};
    seeds.Add("popup.mnu", platform::EncodeMenuTemplate({done, menu}));
}
