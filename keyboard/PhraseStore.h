#pragma once
// The phrase keys' texts: stored in the keyboard's settings key, subkey
// "Fx", value "0" to "41" (binary, UTF-16 with its terminator). Before a
// phrase is typed its "$DATE[picture]" and "$TIME[picture]" macros become
// the current date and time.

#include "platform/registry.h"
#include "platform/types.h"

// Reads phrase `index` (0 to 41) into `buffer` of `capacity` characters: a
// longer phrase is cut at capacity - 1 characters; the text is always
// terminated. With `expand` the date and time macros are replaced. `key`
// (may be null): an open store to use, or null in *key to have the store
// opened and handed back; without it the store is closed again. Answers
// the characters read including the terminator, 0 when there is no store
// or no such phrase.
int ReadPhrase(int index, WCHAR* buffer, int capacity, BOOL expand, HKEY* key);
// Writes phrase `index`, creating the store when needed (`key` as above).
BOOL WritePhrase(int index, const WCHAR* text, HKEY* key);

// Replace the first "$DATE[picture]" (or "$TIME[picture]") of the text, a
// buffer of `capacity` characters, by the current date (time) formatted
// with the picture for the user's locale. A macro without its "]" stays;
// the text is cut where it would outgrow the buffer.
void ExpandDateMacro(WCHAR* text, int capacity);
void ExpandTimeMacro(WCHAR* text, int capacity);
