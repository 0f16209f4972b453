/*
 * Turns a command group number and the selection flags into menu rows. The rows are first
 * collected in a small local array, where the selection and the browser settings drop entries that
 * do not apply, and are then appended one by one to the menu's root page or to a new submenu. Sort
 * and view mode groups are radio groups, so one of their rows may also get a mark, taken from the
 * settings or from the flags argument. The settings are read anew for each menu, so a change shows
 * the next time one is built.
 */
#include "browser/BrowserMenus.h"

#include "gui/Framework.h"
#include "gui/PopupMenu.h"
#include "gui/Skin.h"
#include "library/BrowserServices.h"

namespace {

struct GroupEntry {
    UINT id;
    int icon;
    bool flagsZero;   // the row never takes the caller's item flags
};

// Missing settings count as 0, so no accessory is marked unsupported and the Send To and GPS rows
// all stay.
DWORD Accessories() {
    const BrowserSettings* s = GetBrowserSettings();
    return s ? s->NotSupportedAccessories : 0;
}

DWORD ShowFlags() {
    const BrowserSettings* s = GetBrowserSettings();
    return s ? s->ShowFlags : 0;
}

// The rows of a group for the selection flags, in order; the count.
int GroupEntries(UINT group, DWORD flags, GroupEntry* out) {
    const bool several = flags & SELECTION_SEVERAL, entry = flags & SELECTION_ALBUM_ENTRY,
               gps = flags & SELECTION_GPS;
    const DWORD accessories = Accessories();
    int n = 0;
    switch (group) {
    case GROUP_SEND_TO:
        if (!(accessories & ACCESSORY_NO_INFRARED)) out[n++] = {1108, 0, false};
        if (!(accessories & ACCESSORY_NO_BLUETOOTH)) out[n++] = {1109, 1, false};
        out[n++] = {1125, 2, false};
        out[n++] = {1110, 2, false};
        break;
    case GROUP_EDIT:
        if (!(accessories & ACCESSORY_NO_GPS)) out[n++] = {1285, 1, true};
        out[n++] = {1286, 1, true};
        if (!entry) out[n++] = {1280, 1, true};
        break;
    case GROUP_IMAGE:
        if (!several) {
            if (gps) out[n++] = {1283, 1, true};
            out[n++] = {1117, 17, false};
            out[n++] = {1116, 13, false};
        }
        out[n++] = {1534, 12, false};
        out[n++] = {1160, 12, false};
        if (!several) out[n++] = {1535, 12, false};
        break;
    case GROUP_FILE:
        out[n++] = {1119, 0, true};
        if (!entry) {
            out[n++] = {1120, 1, true};
            if (!several) out[n++] = {1122, 2, true};
        }
        out[n++] = {4325, 2, true};
        break;
    case GROUP_SORT:
        // Sort rows take neither an icon (-1) nor the caller's flags; the only flag they can carry
        // is the radio mark.
        for (UINT id = 1220; id <= 1223; ++id) out[n++] = {id, -1, true};
        break;
    case GROUP_VIEW_MODE:
        for (UINT id : {1398u, 1400u, 1401u, 1402u}) out[n++] = {id, -1, true};
        break;
    default: break;
    }
    return n;
}

// The row of a radio group that carries the mark.
bool IsCurrentChoice(UINT group, UINT id, DWORD flags) {
    if (group == GROUP_SORT) {
        // Bits 8 and 9 of ShowFlags hold the sort field as an index from 0 to 3. With 0x200 the
        // shift gives 2, so row 1221 is marked.
        static const UINT kByField[4] = {1223, 1220, 1221, 1222};   // type, name, date, size
        return kByField[(ShowFlags() >> 8) & 3] == id;
    }
    // Here flags is a view mode, not a selection: mode 0 marks 1398 and mode 2 marks 1400. Mode 1
    // would need row 1399, which the group does not have, so no row is marked.
    if (group == GROUP_VIEW_MODE) return id - 1398 == flags;
    return false;
}

}  // namespace

MenuItem* AppendCommandMenu(PopupMenu* menu, UINT group, const WCHAR* caption, int icon, DWORD itemFlags,
                            DWORD selectionFlags) {
    if (!menu) return nullptr;
    MenuItemList* target = menu->GetRoot();
    MenuItem* last = nullptr;
    bool submenu = false;
    if (itemFlags & MENU_SUBMENU) {
        MenuItem* opener = target->AddItemFromResource(group, itemFlags, icon, 0);
        if (!opener || !opener->submenu) return nullptr;
        last = opener;
        target = opener->submenu;
        // The bit belongs to the opener alone; left in, it would be passed on to the rows inside
        // the submenu.
        itemFlags &= ~MENU_SUBMENU;
        submenu = true;
    }
    if (caption) {
        if (MenuItem* title = target->AddItem(0, caption, MENU_TITLE, 14, 0)) last = title;
    }
    // Eight slots cover the largest group, Image, which yields six rows for a single picture with
    // GPS data. A group that grows past eight needs a larger array, as GroupEntries does not check
    // the bound.
    GroupEntry entries[8];
    const int count = GroupEntries(group, selectionFlags, entries);
    for (int i = 0; i < count; ++i) {
        DWORD flags = entries[i].flagsZero ? 0 : itemFlags;
        // The mark is added after the row's flags are chosen, so rows that ignore the caller's
        // flags can still carry it.
        if (IsCurrentChoice(group, entries[i].id, selectionFlags)) flags |= MENU_RADIO;
        if (MenuItem* row = target->AddItemFromResource(entries[i].id, flags, entries[i].icon, 0)) last = row;
    }
    if (submenu) {
        if (MenuItem* back = target->AddItemFromResource(ID_MENU_BACK, MENU_BACK, -1, 0)) last = back;
    }
    return last;
}

LayoutNode* BrowserMenuNode() {
    Skin* skin = Framework().GetCurrentSkin();
    return skin ? skin->FindChildNode("BrowserMenu", LAYOUT_MENU, nullptr, 0xFFF) : nullptr;
}
