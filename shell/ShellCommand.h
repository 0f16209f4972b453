#pragma once
// The command object an item handler hands out for SHELL_IID_COMMAND: adds
// its entries to a context menu, says whether a command applies to the
// selection and runs it. Slot order shared with the explorer modules.

#include "platform/types.h"

struct ShellItem;

// AddMenuItems flags: the menu of the list's empty area.
constexpr DWORD SHELL_MENU_EMPTY_AREA = 0x20000;

class ShellCommand {
public:
    // Inserts the object's entries at position of the menu; 0.
    virtual HRESULT AddMenuItems(HMENU menu, UINT position, DWORD flags) = 0;
    // 0 when the command applies to the selection (and target), E_FAIL when not.
    virtual HRESULT QueryCommand(UINT commandId, ShellItem* target, DWORD flags) = 0;
    virtual HRESULT InvokeCommand(UINT commandId, ShellItem* target, DWORD flags) = 0;
    // Deletes the object; 0.
    virtual ULONG Release() = 0;

protected:
    ~ShellCommand() = default;
};
