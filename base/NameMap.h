#pragma once
// A table of named entries with a few user words each, kept sorted by name
// hash for binary search; names are compared only within a run of equal
// hashes. Entries and name copies live in one block pool and never move, so
// entry pointers stay valid until Clear.

#include "base/MemPool.h"
#include "platform/types.h"

struct NameMapEntry {
    WCHAR* name;        // copy in the pool
    UINT32 hash;
    UINT_PTR user[1];   // the map's user words, zero when made
};

class NameMap {
public:
    typedef void (*ElementFree)(NameMapEntry* entry);

    static constexpr int kGrowStep = 128;

    // userBytes: user data per entry (rounded up to words, at least one);
    // caseSensitiveHash: nonzero = HashName, 0 = HashNameNoCase.
    NameMap(DWORD userBytes, BOOL caseSensitiveHash);
    virtual ~NameMap();

    // The index of the name's entry, adding it when missing; -1 for a null
    // name or when memory ran out. *added (when given) tells which.
    int Add(const WCHAR* name, UINT32 hash, BOOL* added);
    // The index of the entry with that name (compared ignoring case) within
    // the run of its hash; -1 when none. *position receives the last index
    // probed. A null name matches on the hash alone.
    int Find(const WCHAR* name, UINT32 hash, int* position);
    // Flag 2 by hash, otherwise by name ignoring case; flag 8 descending.
    void Sort(UINT flags);
    // Hands each entry to the element-free callback, empties the pool; with
    // freeTable the table of pointers goes too.
    void Clear(BOOL freeTable);

    void SetElementFree(ElementFree callback) { m_elementFree = callback; }
    int GetCount() const { return m_count; }
    NameMapEntry* GetEntry(int index) const {
        return index >= 0 && index < m_count ? m_table[index] : nullptr;
    }
    int GetUserWords() const { return m_userWords; }
    UINT32 HashOf(const WCHAR* name) const;

    NameMap(const NameMap&) = delete;
    NameMap& operator=(const NameMap&) = delete;

private:
    ElementFree m_elementFree = nullptr;
    NameMapEntry** m_table = nullptr;
    BOOL m_notInHashOrder = FALSE;
    BOOL m_caseSensitiveHash;
    int m_userWords;
    int m_count = 0;
    int m_capacity = 0;
    int m_growStep = kGrowStep;
    MemPool m_pool{4096};
};
