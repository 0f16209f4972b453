#pragma once
#include <cstring>

#include "platform/types.h"

class PrivateHeap;

// One slot of a DynArray: pointer-sized, since slots mostly hold pointers.
typedef UINT_PTR DynSlot;

// Called for each slot before the storage goes away, with the ADDRESS of
// the slot and its index.
typedef void (*ElementFreeCallback)(void* slot, int index);
// Predicate of FindIndex: nonzero for a match.
typedef int (*SlotPredicate)(void* context, const void* slot);

// The plain growable array of the system: slots grow in steps (20 by
// default), not by doubling; storage comes from a private heap or the C
// run-time heap.
struct DynArray {
    static constexpr int kDefaultGrowStep = 20;

    PrivateHeap* heap = nullptr;                // null = the C run-time heap
    ElementFreeCallback freeCallback = nullptr;
    DWORD notOwning = 0;                        // nonzero: RemoveAll only forgets the storage
    int count = 0;
    int capacity = 0;
    DWORD growStep = kDefaultGrowStep;
    DynSlot* data = nullptr;

    explicit DynArray(ElementFreeCallback callback = nullptr, PrivateHeap* fromHeap = nullptr)
        : heap(fromHeap), freeCallback(callback) {}
    ~DynArray() { RemoveAll(); }
    DynArray(const DynArray&) = delete;
    DynArray& operator=(const DynArray&) = delete;

    int GetCount() const { return count; }
    DynSlot* GetSlot(int i) const { return data + i; }     // no bound check: stay below the count

    DynSlot* Append(int n);                     // n zeroed slots; null when memory ran out
    // Appends one slot holding *value (a pointer or a value no wider than a slot).
    template <class T>
    DynSlot* AddValue(const T* value) {
        static_assert(sizeof(T) <= sizeof(DynSlot), "a slot holds at most a pointer");
        DynSlot* slot = Append(1);
        if (slot) std::memcpy(slot, value, sizeof(T));
        return slot;
    }
    BOOL RemoveAt(int i);
    void RemoveAll();
    int FindIndex(void* context, SlotPredicate predicate, int start) const;
    // The first index at or after start whose slot holds *value; -1 when none.
    int IndexOf(const DynSlot* value, int start) const;
    // Optionally empties the array (through the callback), then appends the
    // source's slot values (not copies of what they point to). 0 when memory
    // ran out; what was appended so far stays.
    BOOL Assign(const DynArray* source, BOOL clear);
};

// The shared growth routine of every array, whatever its element size: makes
// room for n more elements (capacity + (n / step + 1) x step when short),
// zeroes them and adds n to *count. Answers the storage (possibly moved), or
// null with everything unchanged when memory ran out.
void* GrowArray(DWORD growStep, void* storage, int n, SIZE_T elementSize, int* count, int* capacity,
                PrivateHeap* heap);
void FreeArrayData(void* storage, PrivateHeap* heap);
// The element-free callback of string lists: frees the string in the slot.
void FreeSlotString(void* slot, int index);
