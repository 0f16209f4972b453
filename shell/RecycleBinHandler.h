#pragma once
// The handler of the recycle-bin root item: the file system's handler whose
// folder object lists the files of every bin as one folder.

#include "shell/FileSystemHandler.h"

class RecycleBinHandler : public FileSystemHandler {
public:
    // A RecycleFolder with one reference; E_FAIL when none can be made.
    HRESULT BindToFolder(HWND owner, ShellFolder** out) override;
};
