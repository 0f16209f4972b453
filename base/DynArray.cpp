/*
 * Grows and edits arrays of fixed-size slots whose memory comes from a private heap or, without
 * one, from the C run-time. GrowArray does the work for any element size, and Append applies it to
 * the fields of a DynArray. Assign builds on RemoveAll and Append. Storage has to be released
 * through the same heap it was grown with.
 */
#include "base/DynArray.h"

#include <climits>
#include <cstdlib>

#include "base/PrivateHeap.h"
#include "platform/memory.h"

void* GrowArray(DWORD growStep, void* storage, int n, SIZE_T elementSize, int* count, int* capacity,
                PrivateHeap* heap) {
    // Also ensures that *count + n below cannot overflow an int.
    if (n < 0 || elementSize == 0 || *count < 0 || *count > INT_MAX - n) return nullptr;
    const int64_t step = growStep == 0 ? 1 : growStep;
    if (*capacity < *count + n) {
        // Adds whole steps, always more than n slots: capacity 10, n 5 and step 4 give 10 + 2 * 4
        // = 18.
        const int64_t newCapacity = *capacity + (n / step + 1) * step;
        if (newCapacity > INT_MAX || static_cast<uint64_t>(newCapacity) > SIZE_MAX / elementSize) return nullptr;
        const SIZE_T bytes = static_cast<SIZE_T>(newCapacity) * elementSize;
        void* grown;
        if (heap) {
            grown = heap->Realloc(storage, bytes, FALSE);
        } else {
            grown = platform::AllocationShouldFail() ? nullptr : std::realloc(storage, bytes);
        }
        // The count and capacity are still unchanged here, so the caller's array stays as it was.
        if (!grown) return nullptr;
        // Slots past the count are kept zero.
        std::memset(static_cast<BYTE*>(grown) + static_cast<SIZE_T>(*capacity) * elementSize, 0,
                    static_cast<SIZE_T>(newCapacity - *capacity) * elementSize);
        storage = grown;
        *capacity = static_cast<int>(newCapacity);
    }
    std::memset(static_cast<BYTE*>(storage) + static_cast<SIZE_T>(*count) * elementSize, 0,
                static_cast<SIZE_T>(n) * elementSize);
    *count += n;
    // The storage may have moved, so the caller must keep this pointer in place of its old one.
    return storage;
}

void FreeArrayData(void* storage, PrivateHeap* heap) {
    if (!storage) return;
    if (heap) {
        heap->Free(storage);
    } else {
        std::free(storage);
    }
}

void FreeSlotString(void* slot, int) {
    auto* text = reinterpret_cast<WCHAR**>(slot);
    // The slot must hold null or a string from the C run-time heap, whatever heap the array itself
    // uses.
    std::free(*text);
    *text = nullptr;
}

DynSlot* DynArray::Append(int n) {
    if (n < 1) return nullptr;
    void* grown = GrowArray(growStep, data, n, sizeof(DynSlot), &count, &capacity, heap);
    if (!grown) return nullptr;
    data = static_cast<DynSlot*>(grown);
    // The count already includes the new slots, so the first of them is n back. The pointer holds
    // only until the array next grows.
    return data + (count - n);
}

BOOL DynArray::RemoveAt(int i) {
    if (i < 0 || i >= count) return FALSE;
    // Lowered first, so count - i is the number of slots behind i. Removing index 1 of 5 moves
    // three slots down and clears slot 4.
    --count;
    if (freeCallback) freeCallback(data + i, i);
    std::memmove(data + i, data + i + 1, static_cast<SIZE_T>(count - i) * sizeof(DynSlot));
    data[count] = 0;
    return TRUE;
}

void DynArray::RemoveAll() {
    // An array that does not own its slots just forgets them, with no callback and no release.
    if (!notOwning) {
        if (freeCallback) {
            for (int i = 0; i < count; ++i) freeCallback(data + i, i);
        }
        FreeArrayData(data, heap);
    }
    count = 0;
    capacity = 0;
    data = nullptr;
}

int DynArray::FindIndex(void* context, SlotPredicate predicate, int start) const {
    if (start < 0 || !predicate) return -1;
    for (int i = start; i < count; ++i) {
        if (predicate(context, data + i)) return i;
    }
    return -1;
}

int DynArray::IndexOf(const DynSlot* value, int start) const {
    if (start < 0 || !value) return -1;
    for (int i = start; i < count; ++i) {
        if (data[i] == *value) return i;
    }
    return -1;
}

BOOL DynArray::Assign(const DynArray* source, BOOL clear) {
    if (clear) RemoveAll();
    if (!source || source == this || source->count == 0) return TRUE;
    const int n = source->count;
    const DynSlot* from = source->data;
    DynSlot* to = Append(n);
    if (!to) return FALSE;
    // Slots are copied as plain values. If they hold pointers, both arrays now refer to the same
    // objects, and only one may free them.
    std::memcpy(to, from, static_cast<SIZE_T>(n) * sizeof(DynSlot));
    return TRUE;
}
