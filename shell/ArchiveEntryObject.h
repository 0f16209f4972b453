#pragma once
// The object that an archive module keeps in the moduleData of the records
// it makes for its own items. The program calls three of its operations;
// the others belong to the module and keep their places in the table.

#include "platform/types.h"

class ArchiveEntryObject {
public:
    virtual UINT_PTR ModuleSlot0() { return 0; }
    virtual UINT_PTR ModuleSlot1() { return 0; }
    virtual UINT_PTR ModuleSlot2() { return 0; }
    // Bit 0 of the answer: the item may be a drop target.
    virtual DWORD GetDropCapabilities(DWORD* capabilities, DWORD requested) = 0;
    virtual UINT_PTR ModuleSlot4() { return 0; }
    // Asked before the archive file is deleted: non-zero when the module
    // holds the archive and can let go of it...
    virtual BOOL PrepareDetach() = 0;
    virtual UINT_PTR ModuleSlot6() { return 0; }
    virtual UINT_PTR ModuleSlot7() { return 0; }
    virtual UINT_PTR ModuleSlot8() { return 0; }
    virtual UINT_PTR ModuleSlot9() { return 0; }
    virtual UINT_PTR ModuleSlot10() { return 0; }
    virtual UINT_PTR ModuleSlot11() { return 0; }
    virtual UINT_PTR ModuleSlot12() { return 0; }
    virtual UINT_PTR ModuleSlot13() { return 0; }
    virtual UINT_PTR ModuleSlot14() { return 0; }
    virtual UINT_PTR ModuleSlot15() { return 0; }
    virtual UINT_PTR ModuleSlot16() { return 0; }
    virtual UINT_PTR ModuleSlot17() { return 0; }
    virtual UINT_PTR ModuleSlot18() { return 0; }
    // ...and then lets go: non-zero when it did.
    virtual BOOL Detach() = 0;

protected:
    ~ArchiveEntryObject() = default;
};
