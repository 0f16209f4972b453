#pragma once
// An ordered, reference-counted collection of shell item records that owns
// their memory: records are carved from the list's pool, so an enumeration
// is freed at once with the list, and records may point to parents in it.

#include "base/DynArray.h"
#include "base/MemPool.h"
#include "platform/types.h"

class PrivateHeap;
struct ShellItem;

typedef int (*ShellItemCompare)(const ShellItem* a, const ShellItem* b);

class ShellItemList {
public:
    virtual ULONG AddRef();
    // At 0 the list clears itself and is deleted.
    virtual ULONG Release();
    // A block from the pool, appended to the records; 0 when memory ran out.
    virtual void* Alloc(SIZE_T size);
    // The record at index under its new name (moved to a larger block when
    // the name grew), or 0.
    virtual ShellItem* RenameAt(int index, const WCHAR* newName);
    virtual void Clear();
    // The first index from start on whose detail text equals text
    // (regardless of case), or -1.
    virtual int FindByText(const WCHAR* text, UINT code, int start);
    virtual void SortWith(ShellItemCompare compare);
    // By the records' own handlers; direction +1 or -1 multiplies their answer.
    virtual void Sort(DWORD mode, int direction);

    int GetCount() const { return m_items.count; }
    ShellItem* GetAt(int index) const;                 // 0 outside 0..count-1
    ShellItem** GetData() const { return reinterpret_cast<ShellItem**>(m_items.data); }
    // Drops the pointer at index (its memory stays in the pool).
    BOOL RemoveAt(int index) { return m_items.RemoveAt(index); }
    // Moves the record at index to the end; nothing for the last index or beyond.
    void MoveToEnd(int index);

protected:
    ShellItemList(DWORD blockSize, PrivateHeap* heap);
    virtual ~ShellItemList();
    friend ShellItemList* CreateShellItemList(DWORD blockSize, PrivateHeap* heap);

private:
    DynArray m_items;
    LONG m_references = 1;
    MemPool m_pool;
};

// A list with one reference, or 0 when it cannot be allocated. heap 0 is the
// process heap.
ShellItemList* CreateShellItemList(DWORD blockSize, PrivateHeap* heap);
