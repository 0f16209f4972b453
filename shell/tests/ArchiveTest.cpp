/*
 * Drives the archive handler through the states its module can be in: absent, present, placed by a
 * registry value, disabled, not working, and asked to let go of a file. A test usually puts a
 * module file in place, restarts the shell, and then builds item records whose attributes and
 * handler show how a path was classified. Binding a folder is the step that needs the module
 * itself, so tests bind before they look up its exports. Counters read through those exports show
 * whether a call reached the module.
 */
#include <string>

#include "base/RegKey.h"
#include "platform/registry.h"
#include "shell/ArchiveEntryObject.h"
#include "shell/ArchiveHandler.h"
#include "shell/FileFolder.h"
#include "shell/ShellFolder.h"
#include "shell/ShellItem.h"
#include "shell/ShellItemList.h"
#include "shell/tests/ShellFixture.h"

namespace {

// The Library value under this key names the module file to use.
const WCHAR kModuleKey[] = u"Software\\Zuvex\\Explorer\\Modules\\ZIPShell";

class Archives : public ShellTest {
protected:
    void TearDown() override {
        FreeRecords();
        ShellTest::TearDown();
    }
    // Records go before the handlers they point to.
    void FreeRecords() {
        for (ShellItem* item : m_items) FreeShellItem(item);
        // Emptying the list lets Restart and TearDown both run this without freeing a record
        // twice.
        m_items.clear();
    }
    // Pointers returned by Record are dead after this call, so tests make new records afterwards.
    void Restart() {
        FreeRecords();
        RestartShell();
    }
    // The fixture owns the result, so a test must not free it. The path need not exist on disk;
    // many cases name files that were never created.
    ShellItem* Record(const WCHAR* path) {
        ShellItem* item = CreateShellItem(path, nullptr, nullptr, TRUE, FALSE, nullptr);
        m_items.push_back(item);
        return item;
    }
    // Reads the archive flag and also checks that flag and handler agree: an item has the archive
    // handler exactly when it has the flag.
    bool IsArchive(const WCHAR* path) {
        ShellItem* item = Record(path);
        const bool archive = (item->attributes & SHELL_ATTR_ARCHIVE_FOLDER) != 0;
        EXPECT_EQ(archive, item->handler == static_cast<FolderHandler*>(GetArchiveHandler())) << platform::ToUtf8(path);
        return archive;
    }
    template <class T>
    T ModuleEntry(const char* name) {
        // GetModuleHandleW neither loads the module nor adds a reference, so the result is null
        // until the handler has loaded it, and an entry is usable only while the module stays
        // loaded.
        HMODULE module = GetModuleHandleW(u"ZZipShell.dll");
        return module ? reinterpret_cast<T>(GetProcAddress(module, name)) : nullptr;
    }
    // Owned records in creation order. Tests also push records they got from PathToShellItem, to
    // have them freed here.
    std::vector<ShellItem*> m_items;
};

TEST_F(Archives, WithoutTheModuleArchivesArePlainFiles) {
    EXPECT_FALSE(GetArchiveHandler()->IsAvailable());
    EXPECT_FALSE(IsArchive(u"\\Storage Card\\x.zip"));
    EXPECT_EQ(Record(u"\\x.zip")->handler, static_cast<FolderHandler*>(GetFileSystemHandler()));
    EXPECT_EQ(GetArchiveHandler()->ModulePath(), u"\\Program Files\\Marovel\\ZZipShell.dll");
    // The non-null start value proves that a failed bind writes null to the output instead of
    // leaving it untouched.
    ShellFolder* folder = reinterpret_cast<ShellFolder*>(0x1);
    EXPECT_EQ(GetArchiveHandler()->BindToFolder(nullptr, &folder), E_FAIL);
    EXPECT_EQ(folder, nullptr);
}

TEST_F(Archives, ExtensionsWhileTheModuleIsPresent) {
    InstallArchiveModule("Program Files/Marovel/ZZipShell.so");
    Restart();
    ASSERT_TRUE(GetArchiveHandler()->IsAvailable());
    // The extension alone decides, in either case: zip, zipx, rar, or r with exactly two digits.
    // So x.r07 passes, while x.rx7, a.r5 and f.r7a do not, and \zip has no extension at all.
    struct Case { const char16_t* path; bool archive; } cases[] = {
        {u"\\Storage Card\\x.zip", true}, {u"\\a.ZIP", true},  {u"\\x.r07", true}, {u"\\a.r05", true},
        {u"\\x.rx7", false},              {u"\\a.r5", false},  {u"\\b.rar", true}, {u"\\c.zipx", true},
        {u"\\d.zi", false},               {u"\\e.txt", false}, {u"\\zip", false},  {u"\\f.r7a", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsArchive(c.path), c.archive) << platform::ToUtf8(c.path);
    // IsArchive adds one record per call and Restart emptied the list, so the first entry is
    // \Storage Card\x.zip.
    EXPECT_EQ(GetShellIconCode(m_items[0]->typeFlags, m_items[0]->attributes, m_items[0]->iconIndex),
              SHELL_ICON_ARCHIVE);
    // A folder named like an archive is a folder.
    MakeFolder("Folder.zip");
    ShellItem* folder = nullptr;
    // The folder has to exist on disk for this check; by its name alone the path would count as an
    // archive, as the cases above show.
    ASSERT_EQ(PathToShellItem(u"\\Folder.zip", &folder), S_OK);
    EXPECT_EQ(folder->attributes & SHELL_ATTR_ARCHIVE_FOLDER, 0u);
    FreeShellItem(folder);
}

TEST_F(Archives, AnArchiveOpensThroughTheModule) {
    InstallArchiveModule("Program Files/Marovel/ZZipShell.so");
    Put("Docs/photos.zip", "PK");
    Restart();
    ShellItem* zip = nullptr;
    ASSERT_EQ(PathToShellItem(u"\\Docs\\photos.zip", &zip), S_OK);
    m_items.push_back(zip);
    ASSERT_EQ(zip->handler, static_cast<FolderHandler*>(GetArchiveHandler()));
    ShellFolder* folder = nullptr;
    ASSERT_EQ(zip->handler->BindToFolder(nullptr, &folder), S_OK);
    EXPECT_TRUE(GetArchiveHandler()->IsLoaded());
    EXPECT_EQ(folder->GetBufferSize(), 4096u);   // the module's folder object
    folder->Release();
    // The bind above has loaded the module, so its exports can be found now. Taking the count here
    // keeps earlier binds out of the comparison.
    auto binds = ModuleEntry<int (*)()>("ZTestArchiveBinds");
    ASSERT_NE(binds, nullptr);
    const int before = binds();
    ASSERT_EQ(zip->handler->BindToFolder(nullptr, &folder), S_OK);
    EXPECT_EQ(binds(), before + 1);
    folder->Release();

    // Everything else about the record is the file system's.
    WCHAR name[MAX_PATH];
    EXPECT_EQ(std::u16string(zip->handler->GetDetailText(zip, SHELL_DETAIL_DISPLAY_NAME, name, MAX_PATH)), u"photos");
    // The mask goes in as the question and comes back as the answer: of the two bits asked for,
    // only SFGAO_FOLDER is left for an archive.
    DWORD caps = SFGAO_FOLDER | SFGAO_CANLINK;
    zip->handler->GetAttributesOf(1, &zip, &caps);
    EXPECT_EQ(caps, SFGAO_FOLDER);

    // Folders that hold archives have "subfolders".
    ShellItem* docs = nullptr;
    ASSERT_EQ(PathToShellItem(u"\\Docs", &docs), S_OK);
    m_items.push_back(docs);
    // Docs holds photos.zip and no real folder, so the archive alone accounts for this bit.
    caps = SFGAO_HASSUBFOLDER;
    docs->handler->GetAttributesOf(1, &docs, &caps);
    EXPECT_EQ(caps, SFGAO_HASSUBFOLDER);
    EXPECT_TRUE(GetArchiveHandler()->FolderHasArchives(u"\\Docs"));
    EXPECT_FALSE(GetArchiveHandler()->FolderHasArchives(u"\\Program Files"));

    // In a folders-only enumeration archives pass as folders when asked to.
    ShellFolder* files = nullptr;
    ASSERT_EQ(GetFileSystemHandler()->BindToFolder(nullptr, &files), S_OK);
    // With photos.zip as the only entry, the count is 0 for plain SHELL_ENUM_FOLDERS and 1 once
    // archives may pass as folders.
    for (DWORD flags : {SHELL_ENUM_FOLDERS, SHELL_ENUM_FOLDERS | SHELL_ENUM_ARCHIVES_AS_FOLDERS}) {
        ShellItemList* list = CreateShellItemList(2048, nullptr);
        files->EnumBegin(flags, 1, &docs, list, nullptr, nullptr);
        ShellItem* record = nullptr;
        int count = 0;
        while (files->EnumNext(&record) == S_OK) ++count;
        EXPECT_EQ(count, (flags & SHELL_ENUM_ARCHIVES_AS_FOLDERS) ? 1 : 0);
        list->Release();
    }
    files->Release();
}

TEST_F(Archives, ModulePathFromTheRegistryOnlyInTrustedFolders) {
    // Each row gives the file put on disk, the registry value, and the path the handler must
    // settle on. The first two values are followed. The rest fall back to the default path: one
    // lies in My Documents, one in a subfolder of Windows, one leaves Windows through "..", and
    // one names a file that does not exist.
    struct Case { const char* install; const char16_t* value; const char16_t* used; } cases[] = {
        {"Windows/ZZipShell.so", u"\\Windows\\ZZipShell.dll", u"\\Windows\\ZZipShell.dll"},
        {"Program Files/Marovel/Zip2.so", u"\\Program Files\\Marovel\\Zip2.dll", u"\\Program Files\\Marovel\\Zip2.dll"},
        {"My Documents/ZZipShell.so", u"\\My Documents\\ZZipShell.dll", u"\\Program Files\\Marovel\\ZZipShell.dll"},
        {"Windows/Sub/ZZipShell.so", u"\\Windows\\Sub\\ZZipShell.dll", u"\\Program Files\\Marovel\\ZZipShell.dll"},
        {"Windows/x.so", u"\\Windows\\..\\My Documents\\ZZipShell.dll", u"\\Program Files\\Marovel\\ZZipShell.dll"},
        {"Windows/y.so", u"\\Windows\\missing.dll", u"\\Program Files\\Marovel\\ZZipShell.dll"},
    };
    for (const Case& c : cases) {
        InstallArchiveModule(c.install);
        ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, kModuleKey, u"Library", c.value));
        // The restart comes after both the file and the value are in place, so the path is worked
        // out from this row's state.
        Restart();
        EXPECT_EQ(GetArchiveHandler()->ModulePath(), c.used) << c.install;
    }
    // An untrusted module is never loaded, even though its file exists.
    std::filesystem::remove(L("Windows/ZZipShell.so"));
    // The value from the last row still names a missing file and no row installed anything at the
    // default path, so there is no module to find.
    EXPECT_FALSE(GetArchiveHandler()->IsAvailable());
    ShellFolder* folder = nullptr;
    EXPECT_EQ(GetArchiveHandler()->BindToFolder(nullptr, &folder), E_FAIL);
    EXPECT_EQ(GetModuleHandleW(u"\\My Documents\\ZZipShell.dll"), nullptr);
}

TEST_F(Archives, DisablingEndsArchiveSupportForTheRun) {
    InstallArchiveModule("Program Files/Marovel/ZZipShell.so");
    Restart();
    ShellItem* before = Record(u"\\a.zip");
    ASSERT_TRUE(before->attributes & SHELL_ATTR_ARCHIVE_FOLDER);
    // Records made earlier are affected too: the old one keeps its handler, but its bind now
    // fails.
    GetArchiveHandler()->SetArchivesEnabled(FALSE);
    EXPECT_FALSE(IsArchive(u"\\b.zip"));
    ShellFolder* folder = nullptr;
    EXPECT_EQ(before->handler->BindToFolder(nullptr, &folder), E_FAIL);
    EXPECT_FALSE(GetArchiveHandler()->IsLoaded());
    // Enabling again does not undo this; a new record still comes out as a plain file.
    GetArchiveHandler()->SetArchivesEnabled(TRUE);
    EXPECT_FALSE(IsArchive(u"\\c.zip"));
}

TEST_F(Archives, AModuleThatDoesNotWorkTurnsArchivesIntoPlainFiles) {
    for (const char* broken : {"garbage", "no exports"}) {
        if (std::string(broken) == "garbage") {
            Put("Program Files/Marovel/ZZipShell.so", "not a shared object");
        } else {
            // This is a real module under the archive module's name, so the failure comes from its
            // missing entry points and not from the file format.
            std::filesystem::copy_file(std::string(SUITE_BINARY_DIR) + "/platform/testmodule/ZTestMod.so",
                                       L("Program Files/Marovel/ZZipShell.so"),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        Restart();
        ShellItem* zip = Record(u"\\x.zip");
        // Before the first bind the presence of the file is enough, so the record still gets the
        // archive flag.
        ASSERT_TRUE(zip->attributes & SHELL_ATTR_ARCHIVE_FOLDER) << broken;
        ShellFolder* folder = nullptr;
        EXPECT_EQ(zip->handler->BindToFolder(nullptr, &folder), E_FAIL) << broken;
        EXPECT_FALSE(GetArchiveHandler()->IsLoaded());
        // The failed bind has ended archive support, so a record made after it is a plain file.
        if (std::string(broken) == "no exports") {
            EXPECT_FALSE(IsArchive(u"\\y.zip"));
        }
    }
}

// Counts the two steps of a detach and lets a test refuse the first one through the prepared
// field.
class Entry : public ArchiveEntryObject {
public:
    DWORD GetDropCapabilities(DWORD*, DWORD) override { return 1; }
    BOOL PrepareDetach() override {
        ++prepares;
        return prepared;
    }
    BOOL Detach() override {
        ++detaches;
        return TRUE;
    }
    BOOL prepared = TRUE;
    int prepares = 0;
    int detaches = 0;
};

TEST_F(Archives, DetachingBeforeADeletion) {
    ArchiveHandler* archives = GetArchiveHandler();
    EXPECT_EQ(archives->DetachArchive(nullptr, u"\\x.zip"), 1u);   // no module: nothing to tell

    InstallArchiveModule("Program Files/Marovel/ZZipShell.so");
    Put("keep/x.zip", "PK");
    Put("keep/y.txt", "y");
    Restart();
    // Fetched again after the restart, so that nothing relies on the earlier pointer.
    archives = GetArchiveHandler();
    ShellFolder* folder = nullptr;
    // This bind serves only to load the module, whose exports are looked up next.
    ASSERT_EQ(archives->BindToFolder(nullptr, &folder), S_OK);
    folder->Release();
    auto detaches = ModuleEntry<int (*)()>("ZTestArchiveDetaches");
    auto detached = ModuleEntry<const WCHAR* (*)()>("ZTestArchiveDetachedPath");
    ASSERT_TRUE(detaches && detached);
    const int start = detaches();

    EXPECT_EQ(archives->DetachArchive(nullptr, u"\\any\\path.bin"), 7u);   // no item: the module is asked
    EXPECT_EQ(detaches(), start + 1);
    ShellItem* zip = Record(u"\\keep\\x.zip");
    // The answer 7 goes with a call of the export, made twice so far. The text file and the record
    // of another kind below answer 1 without a call, which leaves the count at start + 2.
    EXPECT_EQ(archives->DetachArchive(zip, u"\\keep\\x.zip"), 7u);
    EXPECT_EQ(std::u16string(detached()), u"\\keep\\x.zip");
    EXPECT_EQ(archives->DetachArchive(Record(u"\\keep\\y.txt"), u"\\keep\\y.txt"), 1u);
    ShellItem* foreign = Record(u"\\keep\\z.zip");
    // Only the kind bits are replaced. The name still ends in .zip, so it is the kind that keeps
    // the module from being asked.
    foreign->typeFlags = (foreign->typeFlags & ~SHELL_TYPE_KIND_MASK) | 0x0030;
    EXPECT_EQ(archives->DetachArchive(foreign, u"\\keep\\z.zip"), 1u);
    EXPECT_EQ(detaches(), start + 2);

    // The module's own object is asked instead of the export.
    Entry entry;
    // The record borrows an object on this stack. The pointer is cleared below, before the
    // deletion, so that the export is used again and nothing refers to the object once the test
    // ends.
    zip->moduleData = &entry;
    EXPECT_EQ(archives->DetachArchive(zip, u"\\keep\\x.zip"), 0u);
    EXPECT_EQ(entry.detaches, 1);
    // A refusal in PrepareDetach ends the attempt: Detach is not called, its count stays at 1, and
    // the answer is 1 instead of 0.
    entry.prepared = FALSE;
    EXPECT_EQ(archives->DetachArchive(zip, u"\\keep\\x.zip"), 1u);
    EXPECT_EQ(entry.detaches, 1);
    EXPECT_EQ(detaches(), start + 2);
    zip->moduleData = nullptr;

    // Deleting an archive file tells the module first.
    ShellFolder* files = nullptr;
    ASSERT_EQ(GetFileSystemHandler()->BindToFolder(nullptr, &files), S_OK);
    // The export answered 7 in the direct calls above, yet the deletion succeeds, so that answer
    // does not hold it back.
    EXPECT_EQ(files->DeleteItem(zip, nullptr), 0u);
    EXPECT_EQ(detaches(), start + 3);
    EXPECT_FALSE(Exists("keep/x.zip"));
    files->Release();
}

}  // namespace
