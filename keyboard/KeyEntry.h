#pragma once
#include "platform/types.h"

// What one key of the keyboard does: its code (a virtual key or a
// character) and the texts the language files give it. The texts belong to
// the engine's string pool (or its symbol table); null when absent.
struct KeyEntry {
    UINT code;
    const WCHAR* normal;            // typed on a tap, the key's label
    const WCHAR* alternate;         // typed on a long press, the small label
    const WCHAR* shifted;           // typed with shift (else the normal text)
    const WCHAR* alternatives;      // one character per cell of the alternatives pop-up
    const WCHAR* shiftedAlternatives;
};
