#pragma once
// What a list's owner tells the fast-scroll preview about its items, so that
// the preview can show an index of names, extensions or dates.
#include "platform/types.h"

class ListIndexSource {
public:
    static constexpr UINT32 kNames = 1;
    static constexpr UINT32 kDates = 2;
    static constexpr UINT32 kExtensions = 3;
    static constexpr UINT32 kDescending = 128;

    // Items to index; 0 switches the index off.
    virtual int GetItemCount() = 0;
    // Low 4 bits: kNames, kDates, kExtensions or 0 (none); + kDescending.
    virtual UINT32 GetIndexKind() = 0;
    // kNames and kExtensions: the key text (const WCHAR*); kDates: a
    // const FILETIME*; null when the item has no key.
    virtual const void* GetKey(int item, UINT32 kind) = 0;
    // Nonzero for folders, which stand first and are left out of the index.
    virtual BOOL IsContainer(int item, UINT32 kind) = 0;

protected:
    ~ListIndexSource() = default;
};
