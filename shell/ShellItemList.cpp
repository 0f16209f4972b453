/*
 * Keeps shell item records as blocks in a memory pool and their order in a separate pointer array.
 * Sorting and moving touch only the pointers, while a rename may point a slot at a different
 * block. Sorts by mode, renames and text searches go through a record's own handler. The blocks
 * are freed together in Clear, which the destructor also runs, so a record pointer is good only
 * until then.
 */
#include "shell/ShellItemList.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/memory.h"
#include "platform/wstring.h"
#include "shell/FolderHandler.h"
#include "shell/ShellItem.h"

namespace {

constexpr int kGrowStep = 50;

// What a sort compares by; handed to the comparator with each call, so that
// sorts may run at the same time or inside one another.
struct SortRule {
    DWORD mode;
    int direction;
    ShellItemCompare compare;
};

// The array holds pointers, so a and b point to slots and are dereferenced once more to reach the
// records. The direction scales the handler's answer only; a function given to SortWith decides
// the order alone.
int CompareSlots(const void* a, const void* b, void* context) {
    const auto* rule = static_cast<const SortRule*>(context);
    const ShellItem* x = *static_cast<ShellItem* const*>(a);
    const ShellItem* y = *static_cast<ShellItem* const*>(b);
    if (rule->compare) return rule->compare(x, y);
    if (!x->handler) return 0;
    return x->handler->CompareItems(rule->mode, x, y) * rule->direction;
}

}  // namespace

ShellItemList::ShellItemList(DWORD blockSize, PrivateHeap* heap) : m_items(nullptr, heap), m_pool(blockSize, heap) {
    m_items.growStep = kGrowStep;
}

ShellItemList::~ShellItemList() { Clear(); }

ShellItemList* CreateShellItemList(DWORD blockSize, PrivateHeap* heap) {
    if (platform::AllocationShouldFail()) return nullptr;
    return new (std::nothrow) ShellItemList(blockSize, heap);
}

ULONG ShellItemList::AddRef() { return static_cast<ULONG>(__atomic_add_fetch(&m_references, 1, __ATOMIC_ACQ_REL)); }

ULONG ShellItemList::Release() {
    const LONG left = __atomic_sub_fetch(&m_references, 1, __ATOMIC_ACQ_REL);
    if (left <= 0) {
        delete this;
        return 0;
    }
    return static_cast<ULONG>(left);
}

// The block is listed before the caller has written to it, so its size, handler and path must be
// filled in before a sort, search or rename runs.
void* ShellItemList::Alloc(SIZE_T size) {
    void* block = m_pool.Alloc(size);
    if (!block) return nullptr;
    auto* record = static_cast<ShellItem*>(block);
    if (!m_items.AddValue(&record)) return nullptr;   // the block stays in the pool
    return block;
}

ShellItem* ShellItemList::GetAt(int index) const {
    if (index < 0 || index >= m_items.count) return nullptr;
    return GetData()[index];
}

void ShellItemList::MoveToEnd(int index) {
    const int last = m_items.count - 1;
    if (index < 0 || index >= last) return;
    ShellItem** slots = GetData();
    ShellItem* moved = slots[index];
    // With records A B C D and index 1, last is 3 and two pointers shift down, giving A C D B.
    std::memmove(slots + index, slots + index + 1, static_cast<size_t>(last - index) * sizeof(ShellItem*));
    slots[last] = moved;
}

ShellItem* ShellItemList::RenameAt(int index, const WCHAR* newName) {
    ShellItem* record = GetAt(index);
    if (!record || !record->handler || !newName) return nullptr;
    const WCHAR* oldName = record->handler->GetDetailText(record, SHELL_DETAIL_NAME, nullptr, 0);
    if (!oldName) return nullptr;
    const size_t oldLength = wcslen(oldName);
    const size_t newLength = wcslen(newName);
    // A longer name needs a larger record: going from 5 to 8 characters adds 2 * 3 = 6 bytes. The
    // old block stays in the pool until Clear, and pointers taken earlier still refer to it.
    if (newLength > oldLength) {
        const size_t size = record->size + 2 * (newLength - oldLength);
        // The size field is a WORD, so a larger record could not state its own size.
        if (size > 0xFFFF) return nullptr;
        auto* grown = static_cast<ShellItem*>(m_pool.Alloc(size));
        if (!grown) return nullptr;
        std::memcpy(grown, record, record->size);
        grown->size = static_cast<WORD>(size);
        GetData()[index] = grown;
        record = grown;
    }
    ShellItem* renamed = nullptr;
    if (record->handler->RenameItem(record, newName, 1, &renamed) != 0) return nullptr;
    if (renamed) GetData()[index] = renamed;
    return renamed;
}

void ShellItemList::Clear() {
    m_items.RemoveAll();
    m_pool.FreeAll();
}

int ShellItemList::FindByText(const WCHAR* text, UINT code, int start) {
    if (!text) return -1;
    for (int i = start < 0 ? 0 : start; i < m_items.count; ++i) {
        ShellItem* record = GetData()[i];
        if (!record->handler) continue;
        // Asked without a buffer first; only when that yields nothing is the text requested again,
        // into a local buffer.
        const WCHAR* detail = record->handler->GetDetailText(record, code, nullptr, 0);
        WCHAR rendered[MAX_PATH];
        if (!detail) detail = record->handler->GetDetailText(record, code, rendered, MAX_PATH);
        if (detail && _wcsicmp(detail, text) == 0) return i;
    }
    return -1;
}

void ShellItemList::SortWith(ShellItemCompare compare) {
    if (!compare || m_items.count < 2) return;
    SortRule rule{0, 1, compare};
    qsort_r(m_items.data, static_cast<size_t>(m_items.count), sizeof(ShellItem*), CompareSlots, &rule);
}

void ShellItemList::Sort(DWORD mode, int direction) {
    if (m_items.count < 2) return;
    // A direction of 0 becomes 1, so it cannot cancel the comparison.
    SortRule rule{mode, direction < 0 ? -1 : 1, nullptr};
    qsort_r(m_items.data, static_cast<size_t>(m_items.count), sizeof(ShellItem*), CompareSlots, &rule);
}
