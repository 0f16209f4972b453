#pragma once
// String resources and system message texts.
//
// A program's own strings are compiled into it: the resource compiler
// (tools/rescomp) turns the program's string-table text files into a C++
// table that registers itself, at start-up, with the module (executable or
// shared library) that holds it. Translations are language modules: files in
// our own format (below) that LoadLibraryExW opens as data-only modules.
// LoadStringW reads either kind.

#include <cstdarg>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"

// Copies string `id` of the module into buffer (capacity characters, the
// terminator included) and answers the characters copied; 0 when the module
// has no such string. capacity 0 stores a read-only pointer to the string in
// *(const WCHAR**)buffer and answers its length. A null instance is the
// program's own executable.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int capacity);

// Data resources (pictures and other bytes) compiled into a module, found by
// name or id (MAKEINTRESOURCE) and type text or id, names and type texts
// regardless of case. A null module is the program's own executable.
// FindResourceW answers null with ERROR_RESOURCE_NAME_NOT_FOUND (1814) or
// ERROR_RESOURCE_TYPE_NOT_FOUND (1813); LoadResource and LockResource give
// the compiled bytes, which live as long as their module.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
DWORD SizeofResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);

#ifndef ERROR_RESOURCE_TYPE_NOT_FOUND
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#endif

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

// The system's text for a Win32 error code (FORMAT_MESSAGE_FROM_SYSTEM; the
// texts have no inserts and no line break at the end). Answers the characters
// written without the terminator; 0 with ERROR_MR_MID_NOT_FOUND (317) for an
// unknown code, ERROR_INSUFFICIENT_BUFFER when it does not fit, and
// ERROR_INVALID_PARAMETER for sources other than the system.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                     LPWSTR buffer, DWORD size, va_list* arguments);

#ifndef ERROR_MR_MID_NOT_FOUND
#define ERROR_MR_MID_NOT_FOUND 317L
#endif

namespace platform {

// One string of a compiled table.
struct StringResource {
    UINT id;
    const WCHAR* text;
    UINT length;
};

// The registration a generated string table makes at start-up; `anchor` is
// any address inside the module that holds the table.
void RegisterStringTable(const void* anchor, const StringResource* table, size_t count);

class StringTableRegistration {
public:
    StringTableRegistration(const StringResource* table, size_t count) {
        RegisterStringTable(table, table, count);
    }
};

// One data resource of a compiled table: type and name are texts or ids
// (MAKEINTRESOURCE); the bytes are static data of the module.
struct DataResource {
    const WCHAR* type;
    const WCHAR* name;
    const void* data;
    DWORD size;
};

// The registration a compiled resource table makes at start-up, as for
// string tables; the table must live as long as its module.
void RegisterDataResources(const void* anchor, const DataResource* table, size_t count);

class DataResourceRegistration {
public:
    DataResourceRegistration(const DataResource* table, size_t count) {
        RegisterDataResources(table, table, count);
    }
};

// The string `id` compiled into the module whose code lies at `anchor`
// (null = the main executable); null when there is none.
const StringResource* FindCompiledString(const void* anchor, UINT id);

// A language module: strings of one language in our own file format:
//   "SUITEMUI" magic (8 bytes), u16 format version 1, u16 language id,
//   u32 string count, then per string (ascending ids) u32 id, u32 offset of
//   the text from the file start, u32 length in UTF-16 units; then the texts
//   in UTF-16LE. Little-endian throughout.
class LanguageModule {
public:
    // Reads a module from its bytes; null when the bytes are not a sound module.
    static std::shared_ptr<const LanguageModule> Parse(const void* data, size_t size);

    LANGID Language() const { return m_language; }
    // The text of `id` and its length; null when the module lacks it.
    const WCHAR* Find(UINT id, UINT* length) const;
    size_t Count() const { return m_strings.size(); }

private:
    LANGID m_language = 0;
    std::vector<std::pair<UINT, std::u16string>> m_strings;   // ascending ids
};

// The bytes of a language module holding `strings` (ids need not be sorted;
// an id given twice keeps its last text).
std::vector<BYTE> EncodeLanguageModule(LANGID language,
                                       std::vector<std::pair<UINT, std::u16string>> strings);
// Writes such a module to a Linux path; false when the file cannot be written.
bool WriteLanguageModuleFile(const std::string& hostPath, LANGID language,
                             std::vector<std::pair<UINT, std::u16string>> strings);

// Data-only modules that hold a language module: the module layer attaches
// the parsed strings to the module handle it makes, and detaches them when
// the module is freed. LoadStringW looks here first.
void AttachModuleStrings(HMODULE module, std::shared_ptr<const LanguageModule> strings);
void DetachModuleStrings(HMODULE module);
// A loaded shared object: LoadStringW of its handle reads the string table
// compiled into it (anchor: any address inside its image).
void AttachModuleImage(HMODULE module, const void* anchor);

}  // namespace platform
