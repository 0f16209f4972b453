/*
 * Keeps named entries in a table of pointers ordered by hash, so that a lookup is a binary search
 * and then a text comparison within the run of equal hashes. Add goes through Find first, both to
 * answer with an existing entry and to learn roughly where a new one belongs. Sort may leave the
 * table in another order; m_notInHashOrder records that, and Add sorts back before it searches.
 * The table is malloc memory while entries and names come from m_pool, so Clear can drop the
 * entries and keep the table.
 */
#include "base/NameMap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/NameHash.h"
#include "platform/memory.h"
#include "platform/wstring.h"

// Five user bytes make (5 + 3) / 4 = 2 words; zero bytes still make one.
NameMap::NameMap(DWORD userBytes, BOOL caseSensitiveHash)
    : m_caseSensitiveHash(caseSensitiveHash),
      m_userWords(std::max<int>(1, static_cast<int>((userBytes + 3) / 4))) {}

NameMap::~NameMap() { Clear(TRUE); }

UINT32 NameMap::HashOf(const WCHAR* name) const {
    return m_caseSensitiveHash ? HashName(name) : HashNameNoCase(name);
}

int NameMap::Find(const WCHAR* name, UINT32 hash, int* position) {
    if (!hash && name) hash = HashOf(name);
    if (position) *position = 0;
    if (m_count == 0) return -1;
    int lo = 0;
    int hi = m_count - 1;
    int hit = -1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        if (position) *position = mid;
        const UINT32 h = m_table[mid]->hash;
        if (hash < h) hi = mid - 1;
        else if (hash > h) lo = mid + 1;
        else {
            hit = mid;
            break;
        }
    }
    if (hit < 0) return -1;
    // The search may land anywhere in a run of equal hashes, so step back to its start before
    // comparing names.
    int first = hit;
    while (first > 0 && m_table[first - 1]->hash == hash) --first;
    if (!name) return first;
    // Equal hashes do not make equal names: the text decides, even for a run of one.
    for (int i = first; i < m_count && m_table[i]->hash == hash; ++i)
        if (_wcsicmp(m_table[i]->name, name) == 0) return i;
    return -1;
}

int NameMap::Add(const WCHAR* name, UINT32 hash, BOOL* added) {
    if (added) *added = FALSE;
    if (!name) return -1;
    // Find needs ascending hashes. Sorting here changes the indexes a caller got from the earlier
    // order.
    if (m_notInHashOrder) Sort(2);
    if (!hash) hash = *name ? HashOf(name) : 0;
    int position = 0;
    const int existing = Find(name, hash, &position);
    if (existing >= 0) return existing;

    if (m_count == m_capacity) {
        if (platform::AllocationShouldFail()) return -1;
        const int capacity = m_capacity + m_growStep;
        auto* table = static_cast<NameMapEntry**>(std::realloc(m_table, sizeof(NameMapEntry*) * capacity));
        if (!table) return -1;
        m_table = table;
        m_capacity = capacity;
    }
    // The struct declares one user word, so the size is counted from its offset to cover all
    // m_userWords.
    const SIZE_T bytes = offsetof(NameMapEntry, user) + sizeof(UINT_PTR) * m_userWords;
    auto* entry = static_cast<NameMapEntry*>(m_pool.AllocZeroed(bytes));
    if (!entry) return -1;
    entry->name = m_pool.StrDup(name);
    if (!entry->name) return -1;
    entry->hash = hash;

    // Before the entries of equal or greater hash.
    int at = std::min(std::max(position, 0), m_count);
    while (at > 0 && hash < m_table[at - 1]->hash) --at;
    while (at < m_count && hash > m_table[at]->hash) ++at;
    // With hashes 10, 20, 30, adding 15 probes 20 and then 10, so position is 0 and the loops
    // above move it to 1.
    std::memmove(m_table + at + 1, m_table + at, sizeof(NameMapEntry*) * (m_count - at));
    m_table[at] = entry;
    ++m_count;
    if (added) *added = TRUE;
    return at;
}

void NameMap::Sort(UINT flags) {
    if (m_count > 1) {
        const bool descending = (flags & 8) != 0;
        if (flags & 2) {
            std::sort(m_table, m_table + m_count, [descending](const NameMapEntry* a, const NameMapEntry* b) {
                return descending ? a->hash > b->hash : a->hash < b->hash;
            });
        } else {
            std::sort(m_table, m_table + m_count, [descending](const NameMapEntry* a, const NameMapEntry* b) {
                const int c = _wcsicmp(a->name, b->name);
                return descending ? c > 0 : c < 0;
            });
        }
    }
    // Only an ascending sort by hash restores the order Find relies on.
    m_notInHashOrder = (flags & 2) && !(flags & 8) ? FALSE : TRUE;
}

// The callback runs before the pool is emptied because the entries it receives live there.
void NameMap::Clear(BOOL freeTable) {
    if (m_elementFree && m_table)
        for (int i = 0; i < m_count; ++i) m_elementFree(m_table[i]);
    if (freeTable) {
        std::free(m_table);
        m_table = nullptr;
        m_capacity = 0;
    }
    m_pool.FreeAll();
    m_count = 0;
    m_notInHashOrder = FALSE;
}
