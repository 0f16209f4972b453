#pragma once
// Reading the services' XML-like answers without a parser (no entities, no
// nesting: the first closing tag ends an element), and the percent-encoding
// of texts for addresses and signatures.

#include "netpost/NetPostTypes.h"

class MemPool;
struct StringList;

// The content of the first element <tag> (or <tag ...>), copied into the
// pool; null when the element, its ">" or its closing tag is missing.
WCHAR* ExtractTagText(const WCHAR* text, const WCHAR* tag, MemPool* pool);
// Appends the content of every such element; false when one lacks its ">"
// or its closing tag (what was found before stays).
bool ExtractTagList(const WCHAR* text, const WCHAR* tag, StringList* list);
// Appends the attribute text of every "<tag " element; false when a ">" is missing.
bool ExtractTagAttributes(const WCHAR* text, const WCHAR* tag, StringList* list);
// Appends name and value alternately; false when the text ends inside a value.
bool ParseAttributes(const WCHAR* attributes, StringList* list);
// The value after the first name (even positions) equal to name regardless
// of case; a pool copy when a pool is given. The list is consumed.
const WCHAR* FindAttributeValue(StringList* list, const WCHAR* name, MemPool* pool);

// Percent-encodes the UTF-8 form of the text (RFC 3986: unreserved
// characters stay). With measure set the size needed (characters plus the
// terminator) is counted: without an output it is answered; with an output
// whose *capacity is smaller (or no capacity) the size goes to *capacity and
// -10 is answered. Otherwise writes the encoding and answers 1; -7 for a
// missing text (or output without measure), -11 without memory.
int PercentEncode(const WCHAR* text, WCHAR* out, int* capacity, bool measure);
// Decodes "%XX" escapes (two hexadecimal digits) into octets and reads them
// as UTF-8 (octets that are not UTF-8 stand for themselves). out holds the
// text's length + 1. 1, or -7 for a missing text or output.
int PercentDecode(const WCHAR* text, WCHAR* out);
// Sorts the pairs before the ending pair by name regardless of case
// (equal names keep their order).
void SortParams(NameValue* params);
