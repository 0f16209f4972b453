/*
 * Keeps string and binary resources in memory and answers the Windows resource calls from them.
 * Compiled tables are registered under the image whose mapped segments contain an anchor address,
 * while a parsed language module is attached to a module handle. A lookup turns its handle into an
 * anchor, the anchor into an image key, and searches that image's tables. All maps share one lock,
 * which is not held while the loader is asked about images. Tables must be registered, and modules
 * attached, before lookups can find them.
 */
#include "platform/resources.h"

#include <link.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/wstring.h"

namespace {

// Compiled tables are kept per loaded image: key 0 is the main executable,
// any other key is the load address of a shared object.
struct CompiledTables {
    // Guards the four maps below. It isn't recursive, so a function holding it must not call
    // another that takes it.
    std::mutex lock;
    std::unordered_map<uintptr_t, std::map<UINT, const platform::StringResource*>> images;
    // Registration order is kept, and FindResourceW returns the first match.
    std::unordered_map<uintptr_t, std::vector<const platform::DataResource*>> data;
    std::unordered_map<HMODULE, std::shared_ptr<const platform::LanguageModule>> dataModules;
    std::unordered_map<HMODULE, const void*> codeModules;    // shared objects: an address inside each
};

// Built on the first call and never destroyed, so it can also be used while the process shuts
// down.
CompiledTables& Tables() {
    static CompiledTables* tables = new CompiledTables;  // used from static initialisers
    return *tables;
}

struct ImageSearch {
    uintptr_t address;
    bool found = false;
    uintptr_t key = 0;
    int index = 0;
};

// Goes through the loadable segments of one image, each covering start up to but not including
// start + p_memsz. A segment at 0x1000 with size 0x500 holds 0x14ff but not 0x1500. A non-zero
// return ends dl_iterate_phdr's walk.
int FindImageCallback(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<ImageSearch*>(data);
    const int index = search->index++;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        if (search->address >= start && search->address < start + ph.p_memsz) {
            search->found = true;
            // The loader reports the main program first. It gets key 0 whatever its load address,
            // which matches what ImageKey returns for a null anchor.
            search->key = index == 0 ? 0 : info->dlpi_addr;
            return 1;
        }
    }
    return 0;
}

uintptr_t ImageKey(const void* anchor) {
    if (!anchor) return 0;
    ImageSearch search{reinterpret_cast<uintptr_t>(anchor)};
    dl_iterate_phdr(FindImageCallback, &search);
    return search.found ? search.key : 0;
}

void PutU16(std::vector<BYTE>& out, uint32_t v) {
    out.push_back(static_cast<BYTE>(v));
    out.push_back(static_cast<BYTE>(v >> 8));
}

// Low half first: 0x12345678 is stored as 78 56 34 12, whatever the host's byte order.
void PutU32(std::vector<BYTE>& out, uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

uint32_t GetU16(const BYTE* p) { return p[0] | (p[1] << 8); }
uint32_t GetU32(const BYTE* p) { return GetU16(p) | (GetU16(p + 2) << 16); }

constexpr char kMagic[8] = {'S', 'U', 'I', 'T', 'E', 'M', 'U', 'I'};
// Eight bytes of magic, a 16-bit field that must be 1, a 16-bit language and a 32-bit entry count.
constexpr size_t kHeader = 16;
// Three 32-bit values: id, byte offset of the text from the start of the module, and length in
// UTF-16 units.
constexpr size_t kEntry = 12;

}  // namespace

namespace platform {

// Stores pointers into the caller's table, which must therefore outlive every lookup. For a
// repeated id in one image the first registration stays, because emplace doesn't replace.
void RegisterStringTable(const void* anchor, const StringResource* table, size_t count) {
    const uintptr_t key = ImageKey(anchor);
    CompiledTables& t = Tables();
    std::lock_guard<std::mutex> guard(t.lock);
    auto& strings = t.images[key];
    for (size_t i = 0; i < count; ++i) strings.emplace(table[i].id, &table[i]);
}

void RegisterDataResources(const void* anchor, const DataResource* table, size_t count) {
    const uintptr_t key = ImageKey(anchor);
    CompiledTables& t = Tables();
    std::lock_guard<std::mutex> guard(t.lock);
    auto& resources = t.data[key];
    for (size_t i = 0; i < count; ++i) resources.push_back(&table[i]);
}

const StringResource* FindCompiledString(const void* anchor, UINT id) {
    const uintptr_t key = ImageKey(anchor);
    CompiledTables& t = Tables();
    std::lock_guard<std::mutex> guard(t.lock);
    auto image = t.images.find(key);
    if (image == t.images.end()) return nullptr;
    auto it = image->second.find(id);
    return it == image->second.end() ? nullptr : it->second;
}

// Returns null for malformed input. The result owns copies of its texts, so the input buffer may
// go afterwards.
std::shared_ptr<const LanguageModule> LanguageModule::Parse(const void* data, size_t size) {
    const BYTE* bytes = static_cast<const BYTE*>(data);
    if (!bytes || size < kHeader || std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return nullptr;
    if (GetU16(bytes + 8) != 1) return nullptr;
    auto module = std::make_shared<LanguageModule>();
    module->m_language = static_cast<LANGID>(GetU16(bytes + 10));
    const uint32_t count = GetU32(bytes + 12);
    // Dividing instead of multiplying avoids overflow and bounds the reserve below. With 40 bytes,
    // (40 - 16) / 12 allows 2 entries, so a count of 3 is refused.
    if (count > (size - kHeader) / kEntry) return nullptr;
    module->m_strings.reserve(count);
    // The texts of a sound module do not overlap, so together they are no
    // longer than the file; entries that all name one long text would
    // otherwise make the copies many times larger than the file.
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const BYTE* entry = bytes + kHeader + i * kEntry;
        const uint32_t id = GetU32(entry);
        const uint64_t offset = GetU32(entry + 4);
        const uint64_t length = GetU32(entry + 8);
        // The offset is tested first so that size - offset can't wrap; length is 64-bit, so
        // doubling it can't overflow.
        if (offset > size || length * 2 > size - offset) return nullptr;
        total += length * 2;
        if (total > size - kHeader) return nullptr;
        // Ids must rise strictly, since Find does a binary search; this also refuses duplicates.
        if (i > 0 && id <= module->m_strings.back().first) return nullptr;
        std::u16string text(length, u'\0');
        for (uint64_t k = 0; k < length; ++k)
            text[k] = static_cast<char16_t>(GetU16(bytes + offset + 2 * k));
        module->m_strings.emplace_back(id, std::move(text));
    }
    return module;
}

// The pointer belongs to this module and is valid only as long as it lives. The length excludes
// the terminator, and is left untouched when the id is missing.
const WCHAR* LanguageModule::Find(UINT id, UINT* length) const {
    auto it = std::lower_bound(m_strings.begin(), m_strings.end(), id,
                               [](const auto& entry, UINT key) { return entry.first < key; });
    if (it == m_strings.end() || it->first != id) return nullptr;
    if (length) *length = static_cast<UINT>(it->second.size());
    return it->second.c_str();
}

std::vector<BYTE> EncodeLanguageModule(LANGID language,
                                       std::vector<std::pair<UINT, std::u16string>> strings) {
    // The map gives the strictly rising ids that Parse demands. For a repeated id the last text
    // wins.
    std::map<UINT, std::u16string> sorted;
    for (auto& s : strings) sorted[s.first] = std::move(s.second);
    std::vector<BYTE> out(kMagic, kMagic + sizeof kMagic);
    PutU16(out, 1);
    PutU16(out, language);
    PutU32(out, static_cast<uint32_t>(sorted.size()));
    // Texts start right after the entries: with two strings the first is at 16 + 2 * 12 = 40, and
    // if it has 3 units the second is at 46.
    uint32_t offset = static_cast<uint32_t>(kHeader + kEntry * sorted.size());
    for (auto& [id, text] : sorted) {
        PutU32(out, id);
        PutU32(out, offset);
        PutU32(out, static_cast<uint32_t>(text.size()));
        offset += static_cast<uint32_t>(text.size() * 2);
    }
    // Must follow the same order as the entries, or the offsets already written would point at
    // other texts.
    for (auto& entry : sorted)
        for (char16_t c : entry.second) PutU16(out, c);
    return out;
}

bool WriteLanguageModuleFile(const std::string& hostPath, LANGID language,
                             std::vector<std::pair<UINT, std::u16string>> strings) {
    const std::vector<BYTE> bytes = EncodeLanguageModule(language, std::move(strings));
    FILE* f = std::fopen(hostPath.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write. Its result counts
    // because buffered bytes may only be written out then.
    return std::fclose(f) == 0 && written;
}

void AttachModuleStrings(HMODULE module, std::shared_ptr<const LanguageModule> strings) {
    CompiledTables& t = Tables();
    std::lock_guard<std::mutex> guard(t.lock);
    t.dataModules[module] = std::move(strings);
}

void DetachModuleStrings(HMODULE module) {
    CompiledTables& t = Tables();
    std::lock_guard<std::mutex> guard(t.lock);
    t.dataModules.erase(module);
    t.codeModules.erase(module);
}

// Only the address is stored; the image containing it is worked out at each lookup.
void AttachModuleImage(HMODULE module, const void* anchor) {
    CompiledTables& t = Tables();
    std::lock_guard<std::mutex> guard(t.lock);
    t.codeModules[module] = anchor;
}

}  // namespace platform

namespace {

// Windows passes a numeric id in place of a name pointer, as a value below 0x10000: 101 is an id.
bool IsId(const WCHAR* name) { return (reinterpret_cast<uintptr_t>(name) >> 16) == 0; }

// Ids match ids; texts match texts regardless of case.
bool SameResourceName(const WCHAR* a, const WCHAR* b) {
    // Ids are compared as values, since reading them as text would dereference a small number. An
    // id never equals a text.
    if (IsId(a) || IsId(b)) return a == b;
    return _wcsicmp(a, b) == 0;
}

}  // namespace

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    if (!name || !type) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Stays null for a handle without an attached image, and the search then uses the main
    // executable's tables.
    const void* image = nullptr;
    {
        CompiledTables& t = Tables();
        std::lock_guard<std::mutex> guard(t.lock);
        auto code = t.codeModules.find(module);
        if (code != t.codeModules.end()) image = code->second;
    }
    const uintptr_t key = ImageKey(image);
    CompiledTables& t = Tables();
    std::lock_guard<std::mutex> guard(t.lock);
    auto found = t.data.find(key);
    // Decides the error: a known type without this name reports a missing name, otherwise a
    // missing type.
    bool typeSeen = false;
    if (found != t.data.end()) {
        for (const platform::DataResource* r : found->second) {
            if (!SameResourceName(r->type, type)) continue;
            typeSeen = true;
            // The handle is the table entry's own address, which LoadResource and SizeofResource
            // cast back.
            if (SameResourceName(r->name, name)) return reinterpret_cast<HRSRC>(const_cast<platform::DataResource*>(r));
        }
    }
    SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    if (!resource) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return const_cast<void*>(reinterpret_cast<const platform::DataResource*>(resource)->data);
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
    if (!resource) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return reinterpret_cast<const platform::DataResource*>(resource)->size;
}

LPVOID LockResource(HGLOBAL data) { return data; }

// Returns the number of units without the terminator, or 0 with the last error set on failure.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int capacity) {
    if (!buffer || capacity < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const WCHAR* text = nullptr;
    UINT length = 0;
    // Shared ownership keeps the texts alive during the copy, even if another thread detaches the
    // module once the lock is released.
    std::shared_ptr<const platform::LanguageModule> data;
    const void* image = nullptr;
    {
        CompiledTables& t = Tables();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.dataModules.find(instance);
        if (it != t.dataModules.end()) data = it->second;
        auto code = t.codeModules.find(instance);
        if (code != t.codeModules.end()) image = code->second;
    }
    // An attached language module is the sole source for its handle: an id it lacks isn't looked
    // up in compiled tables. The lock has been released by now because FindCompiledString takes it
    // itself.
    if (data) {
        text = data->Find(id, &length);
    } else if (const platform::StringResource* s = platform::FindCompiledString(image, id)) {
        text = s->text;
        length = s->length;
    }
    if (!text) {
        if (capacity > 0) buffer[0] = 0;
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    // With no capacity, buffer receives a pointer to the text instead of characters.
    if (capacity == 0) {
        // Language modules stay loaded while their handle is open, so the
        // pointer lives as long as the caller's module.
        *reinterpret_cast<const WCHAR**>(buffer) = text;
        return static_cast<int>(length);
    }
    // One unit is kept for the terminator: a text of 10 with capacity 4 copies 3 and returns 3.
    // Capacity 0 has already returned, so the subtraction can't go below zero.
    const UINT copied = std::min<UINT>(length, static_cast<UINT>(capacity - 1));
    std::memcpy(buffer, text, copied * sizeof(WCHAR));
    buffer[copied] = 0;
    return static_cast<int>(copied);
}
