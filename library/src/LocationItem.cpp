#include "library/LocationItem.h"

#include "library/FolderScanner.h"
#include "library/src/Text.h"

BOOL LocationItem::GetProperty(UINT id, void* out, UINT_PTR extra)
{
    if (id == kPropertyPath) return library_text::Copy(static_cast<WCHAR*>(out), MAX_PATH, m_name) ? 1 : 0;
    if (id == kPropertyCacheFile) return 0;
    return FolderItem::GetProperty(id, out, extra);
}

int LocationItem::GetFolderList(FolderScanner* scanner)
{
    PageFolderList list;
    if (!ResolvePageFolders(&list, m_pageKind, nullptr)) return 0;
    for (int i = 0; i < list.folders.GetCount(); ++i) scanner->AddFolder(list.folders.GetString(i));
    scanner->SetLimits(list.maximumDepth, list.extensionFilter);
    return list.folders.GetCount();
}
