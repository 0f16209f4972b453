#pragma once
#include "library/FolderItem.h"

// One of the five start locations ("*A".."*E").
class LocationItem : public FolderItem {
public:
    BOOL Rename(const WCHAR*, BOOL) override { return 0; }
    // Property 5 is the location's name.
    BOOL GetProperty(UINT id, void* out, UINT_PTR extra) override;
    // Queues every folder of the location's page kind.
    int GetFolderList(FolderScanner* scanner) override;

    int m_pageKind = 0;
};
