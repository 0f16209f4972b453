// The dialog-template reader: the bytes of a compiled RT_DIALOG resource as
// the dialog calls read them before they build any window.
#include <cstdint>

#include "fuzz/support/Fuzz.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/edit.h"
#include "platform/windowstyles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return -1;
    platform::DialogTemplate t;
    if (!platform::ParseDialogTemplate(data, size, &t)) return 0;
    // What was read writes back to bytes that read the same.
    const std::vector<BYTE> again = platform::EncodeDialogTemplate(t);
    platform::DialogTemplate u;
    if (!platform::ParseDialogTemplate(again.data(), again.size(), &u)) __builtin_trap();
    if (u.items.size() != t.items.size() || u.title != t.title || u.faceName != t.faceName) __builtin_trap();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds)
{
    platform::DialogTemplate empty;
    seeds.Add("empty.dlg", platform::EncodeDialogTemplate(empty));
    platform::DialogTemplate d;
    d.style = WS_POPUP | WS_VISIBLE;
    d.cx = 140;
    d.cy = 100;
    d.title = u"Encrypt file(s)";
    platform::DialogItemTemplate label;
    label.className = WC_STATIC;
    label.id = 740;
    label.text = u"Password:";
    platform::DialogItemTemplate field;
    field.className = WC_EDIT;
    field.id = 3835;
    field.style = ES_PASSWORD | WS_TABSTOP;
    platform::DialogItemTemplate icon;
    icon.className = WC_STATIC;
    icon.id = 3833;
    icon.style = SS_ICON;
    icon.text = u"#3804";
    d.items = {label, field, icon};
    seeds.Add("password.dlg", platform::EncodeDialogTemplate(d));
}
