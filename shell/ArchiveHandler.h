#pragma once
// Zip and rar archives shown as folders through the maker's archive module,
// which is loaded by name on first use. The program never reads archives
// itself: it recognises them by extension, hands their opening to the
// module's own handler, and tells the module to let go of a file before it
// is deleted. Without the module archives are plain files.

#include <string>

#include "platform/modules.h"
#include "shell/FileSystemHandler.h"

class ArchiveHandler : public FileSystemHandler {
public:
    // Finds the module's file (see ModulePath) and whether it exists.
    ArchiveHandler();
    ~ArchiveHandler();
    ArchiveHandler(const ArchiveHandler&) = delete;
    ArchiveHandler& operator=(const ArchiveHandler&) = delete;

    // Loads the module and opens the archive through its handler; E_FAIL
    // when that cannot be done.
    HRESULT BindToFolder(HWND owner, ShellFolder** out) override;

    // 1 for ".zip", ".rar" and ".r00".."r99" (and longer extensions that
    // begin so) while the module is available.
    BOOL IsArchiveExtension(const WCHAR* extension) const;
    // 1 when the folder holds a zip or rar file, while the module is available.
    BOOL FolderHasArchives(const WCHAR* folderPath) const;
    // Tells the module to release the file (item or 0, its full path)
    // before it is deleted. The answer may be ignored.
    DWORD DetachArchive(const ShellItem* item, const WCHAR* fullPath);
    // Clearing it ends archive support for the rest of the run.
    void SetArchivesEnabled(BOOL enabled);

    BOOL IsAvailable() const { return m_available; }
    BOOL IsLoaded() const { return m_module != nullptr; }
    // The module file used: the "Library" value of the module's registry key
    // when it names an existing file beside the program or in "\Windows",
    // else "ZZipShell.dll" beside the program.
    const std::u16string& ModulePath() const { return m_modulePath; }

private:
    typedef FolderHandler* (*GetZipFolderProc)();
    typedef DWORD (*DetachProc)(const WCHAR* path);

    bool Load();

    std::u16string m_modulePath;
    HMODULE m_module = nullptr;
    FolderHandler* m_moduleHandler = nullptr;
    BOOL m_available = FALSE;
    BOOL m_enabled = TRUE;
    DetachProc m_detach = nullptr;
};
