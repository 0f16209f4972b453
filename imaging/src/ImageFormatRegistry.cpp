/*
 * Maps file names to picture codecs that live in separately loaded libraries. Registration stores
 * a module and enters the extensions of its format table in an index; a lookup takes the extension
 * from the name and yields the module and its record. The library itself is loaded when a codec is
 * first asked for, and its interface then creates the codec. The one registry comes into being
 * with the first registration, and until then lookups find nothing. The lock covers library
 * loading alone, so registering and destroying must not overlap with other calls.
 */
#include "imaging/ImageFormatRegistry.h"

#include <utility>
#include <vector>
#include <new>
#include <string>

#include "base/NameMap.h"
#include "base/ResourceStrings.h"
#include "imaging/ImageFormatTable.h"
#include "imaging/ImagingContext.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/wstring.h"

const ImageFormatRecord* const kBuiltinImageFormats = kImageFormatTable;

namespace {

// The array holds pointers, so the slot is the address of one. RegisterImageFormatModule relies on
// this callback when it calls RemoveAt, since it does not delete the module itself.
void FreeModuleSlot(void* slot, int)
{
    auto* module = *static_cast<ImageFormatModule**>(slot);
    FreeImageFormatModule(module);
    delete module;
}

}  // namespace

class ImageFormatRegistry {
public:
    // Both pointers are borrowed: the module belongs to the array, and the record sits in the
    // table passed at registration, which therefore has to outlive the registry.
    struct IndexEntry {
        ImageFormatModule* module;
        const ImageFormatRecord* record;
    };

    ImageFormatRegistry() : modules(FreeModuleSlot)
    {
        modules.growStep = 20;
        // The program folder, ending with a backslash.
        std::u16string program = platform::ProgramPath();
        size_t slash = program.rfind(u'\\');
        std::u16string folder = slash == std::u16string::npos ? u"\\" : program.substr(0, slash + 1);
        // The size must stay below MAX_PATH to leave room for the terminator. A longer folder
        // leaves the buffer empty, and relative library paths are then used as they are.
        if (folder.size() < MAX_PATH) {
            wcscpy(programFolder, folder.c_str());
            folderEnd = programFolder + folder.size();
        }
    }

    int Count() const { return modules.GetCount(); }
    ImageFormatModule* At(int i) const { return reinterpret_cast<ImageFormatModule*>(*modules.GetSlot(i)); }

    // The extension index (case-folding hash): two user words per entry, the
    // module and the record; a later registration wins. previous (when given)
    // collects what the entries held before, so that a failed registration
    // can put it back.
    void Index(ImageFormatModule* module, const WCHAR* extension, const ImageFormatRecord* record,
               std::vector<std::pair<int, IndexEntry>>* previous)
    {
        if (!extension || !*extension) return;
        int i = index.Add(extension, 0, nullptr);
        NameMapEntry* entry = index.GetEntry(i);
        if (!entry) return;
        if (previous) {
            previous->push_back({i, IndexEntry{reinterpret_cast<ImageFormatModule*>(entry->user[0]),
                                               reinterpret_cast<const ImageFormatRecord*>(entry->user[1])}});
        }
        entry->user[0] = reinterpret_cast<UINT_PTR>(module);
        entry->user[1] = reinterpret_cast<UINT_PTR>(record);
    }
    bool Find(const WCHAR* extension, IndexEntry* out)
    {
        NameMapEntry* entry = index.GetEntry(index.Find(extension, 0, nullptr));
        // Restore can put a null module back into an entry, so a name being present does not yet
        // make it a hit.
        if (!entry || !entry->user[0]) return false;
        *out = IndexEntry{reinterpret_cast<ImageFormatModule*>(entry->user[0]),
                          reinterpret_cast<const ImageFormatRecord*>(entry->user[1])};
        return true;
    }
    // Entries found by name, since indexes move when entries are added.
    void Restore(const std::vector<std::pair<std::u16string, IndexEntry>>& previous)
    {
        // Backwards, because one registration can enter the same extension twice, from the list
        // and as the default. If A held jpg and B registers it twice, the notes are A, then B;
        // undoing B first and A last brings A back.
        for (auto it = previous.rbegin(); it != previous.rend(); ++it) {
            NameMapEntry* entry = index.GetEntry(index.Find(it->first.c_str(), 0, nullptr));
            if (!entry) continue;
            entry->user[0] = reinterpret_cast<UINT_PTR>(it->second.module);
            entry->user[1] = reinterpret_cast<UINT_PTR>(it->second.record);
        }
    }

    // The position in this array is the module number in the cursor of EnumImageFormats.
    DynArray modules;
    NameMap index{2 * sizeof(UINT_PTR), FALSE};
    WCHAR programFolder[MAX_PATH] = {};
    WCHAR* folderEnd = programFolder;
    std::mutex loadLock;                   // one library load at a time
};

namespace {

ImageFormatRegistry* g_registry = nullptr;

using Previous = std::vector<std::pair<std::u16string, ImageFormatRegistry::IndexEntry>>;

void IndexTable(ImageFormatRegistry* registry, ImageFormatModule* module, const ImageFormatRecord* table,
                Previous* previous = nullptr)
{
    // Tells LoadImageFormatModule that the extensions are in the index already.
    module->indexed = 1;
    std::vector<std::pair<int, ImageFormatRegistry::IndexEntry>> touched;
    auto add = [&](const WCHAR* extension, const ImageFormatRecord* r) {
        touched.clear();
        registry->Index(module, extension, r, previous ? &touched : nullptr);
        if (previous && !touched.empty()) previous->push_back({std::u16string(extension), touched.back().second});
    };
    for (const ImageFormatRecord* r = table; r && r->extensions; ++r) {
        // The list is a run of terminated strings closed by an empty one: for jpg, jpeg the
        // pointer moves on by 4, then by 5, and lands on the closing terminator.
        for (const WCHAR* e = r->extensions; *e; e += wcslen(e) + 1) add(e, r);
        if (r->defaultExtension && *r->defaultExtension) add(r->defaultExtension, r);
    }
}


// A name without a dot is returned whole, so a bare format name such as PNG can be looked up too.
// LoadFromResource depends on this.
const WCHAR* ExtensionOf(const WCHAR* name)
{
    const WCHAR* extension = name;
    for (const WCHAR* p = name; *p; ++p)
        if (*p == u'.') extension = p + 1;
    return extension;
}

}  // namespace

ImageFormatRegistry* GetImageFormatRegistry() { return g_registry; }

BOOL RegisterImageFormatModule(const WCHAR* libraryPath, const ImageFormatRecord* table, UINT_PTR parameter)
{
    if (!table) return FALSE;
    if (!g_registry) {
        g_registry = new (std::nothrow) ImageFormatRegistry;
        if (!g_registry) return FALSE;
    }
    auto* module = new (std::nothrow) ImageFormatModule;
    if (!module) return FALSE;
    // Once added, the module belongs to the array; before that it has to be deleted here.
    if (!g_registry->modules.AddValue(&module)) {
        delete module;
        return FALSE;
    }
    module->parameter = parameter;
    module->loadInterface.formats = table;
    Previous previous;
    IndexTable(g_registry, module, table, &previous);
    // Without a library the path stays empty, and LoadImageFormatModule refuses the module unless
    // it has been marked as loaded elsewhere.
    if (!libraryPath || !*libraryPath) return TRUE;

    std::u16string full = libraryPath;
    // A leading backslash or a drive letter with a colon marks a full path; anything else is taken
    // from the program folder.
    bool absolute = libraryPath[0] == u'\\' || (libraryPath[0] && libraryPath[1] == u':');
    if (!absolute) full = std::u16string(g_registry->programFolder) + full;
    if (full.size() >= MAX_PATH || !platform::ModuleFileExists(full.c_str())) {
        // The index is put back first, so that no entry points to the module when RemoveAt frees
        // it. The module just added is the last one.
        g_registry->Restore(previous);
        g_registry->modules.RemoveAt(g_registry->Count() - 1);
        return FALSE;
    }
    wcscpy(module->path, full.c_str());
    return TRUE;
}

// The record is written on a hit alone; with requireSave, a format that cannot be saved counts as
// not found.
ImageFormatModule* FindImageFormat(const WCHAR* fileName, BOOL requireSave, const ImageFormatRecord** record)
{
    if (!g_registry || !fileName) return nullptr;
    ImageFormatRegistry::IndexEntry entry{};
    if (!g_registry->Find(ExtensionOf(fileName), &entry)) return nullptr;
    if (requireSave && !(entry.record->flags & kFormatCanSave)) return nullptr;
    if (record) *record = entry.record;
    return entry.module;
}

const ImageFormatRecord* GetImageFormatRecord(const WCHAR* fileName)
{
    const ImageFormatRecord* record = nullptr;
    return FindImageFormat(fileName, FALSE, &record) ? record : nullptr;
}

BOOL LoadImageFormatModule(ImageFormatRegistry* registry, ImageFormatModule* module)
{
    if (!registry || !module) return FALSE;
    // Pairs with the release store at the end: a thread that sees true here also sees the finished
    // interface, without taking the lock.
    if (module->loaded.load(std::memory_order_acquire)) return TRUE;
    // Two threads asking for the first codec at once: the second waits and finds the library loaded.
    std::lock_guard<std::mutex> guard(registry->loadLock);
    if (module->loaded.load(std::memory_order_acquire)) return TRUE;
    // A library that is held but not marked as loaded had no CreateCodec on an earlier try, so it
    // is refused again.
    if (!module->path[0] || module->library) return FALSE;
    HMODULE library = LoadLibraryW(module->path);
    // The path is kept here, so a later request tries once more.
    if (!library) return FALSE;
    auto get = reinterpret_cast<GetImageLoadInterfaceProc>(GetProcAddressW(library, u"ZGetImageLoadInterface"));
    const ImageLoadInterface* found = get ? get() : nullptr;
    // Size and version are checked before the structure is copied, since a different layout would
    // be misread.
    if (!found || found->size != sizeof(ImageLoadInterface) || found->version != kImageLoadInterfaceVersion) {
        FreeLibrary(library);
        module->path[0] = 0;               // never tried again
        return FALSE;
    }
    module->library = library;
    if (auto setLanguage = reinterpret_cast<SetLanguageProc>(GetProcAddressW(library, u"ZSetLanguage")))
        setLanguage(GetLanguageId());
    // This also replaces the format table by the library's own. Enumeration then shows the new
    // table, while the index keeps pointing into the registered one.
    module->loadInterface = *found;
    if (module->parameter && module->loadInterface.Init) module->loadInterface.Init(module->parameter);
    if (module->loadInterface.SetAbortCallback) module->loadInterface.SetAbortCallback(GetImageAbortFlag);
    if (!module->indexed) IndexTable(registry, module, module->loadInterface.formats);
    if (!module->loadInterface.CreateCodec) return FALSE;
    module->loaded.store(true, std::memory_order_release);
    return TRUE;
}

// On success the caller owns the codec and has to call its Release.
BOOL GetImageCodec(const WCHAR* fileName, ImageCodec** codec)
{
    if (!g_registry || !codec) return FALSE;
    *codec = nullptr;
    ImageFormatModule* module = FindImageFormat(fileName, FALSE, nullptr);
    if (!module || !LoadImageFormatModule(g_registry, module)) return FALSE;
    return module->loadInterface.CreateCodec(codec, fileName) && *codec;
}

// The cursor starts at 0 and holds the module number in its upper 16 bits and the next record in
// the lower ones. From 0x00010002 it returns record 2 of module 1 and leaves 0x00010003; at the
// end of that table it goes on with 0x00020000.
const ImageFormatRecord* EnumImageFormats(DWORD* cursor)
{
    if (!g_registry || !cursor) return nullptr;
    for (;;) {
        int moduleIndex = static_cast<int>(*cursor >> 16), recordIndex = static_cast<int>(*cursor & 0xFFFF);
        if (moduleIndex >= g_registry->Count()) return nullptr;
        const ImageFormatRecord* table = g_registry->At(moduleIndex)->loadInterface.formats;
        // The limit keeps the increment from spilling into the module number.
        if (table && recordIndex < 0xFFFF && table[recordIndex].extensions) {
            *cursor = static_cast<DWORD>(moduleIndex) << 16 | static_cast<DWORD>(recordIndex + 1);
            return &table[recordIndex];
        }
        *cursor = static_cast<DWORD>(moduleIndex + 1) << 16;
    }
}

// Codecs of this library must be released before, as their code goes away with it. The path is
// kept, so the module can be loaded again.
void FreeImageFormatModule(ImageFormatModule* module)
{
    if (module && module->library) {
        FreeLibrary(module->library);
        module->library = nullptr;
        module->loaded.store(false);
    }
}

void DestroyImageFormatRegistry()
{
    delete g_registry;
    g_registry = nullptr;
}
