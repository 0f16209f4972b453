/*
 * Answers property queries for an item that stands for a page, chosen by m_pageKind, and fills a
 * scanner with that page's folders. Titles and captions come from string resources, counts from
 * the item's preview; property ids not handled here go to FolderItem. GetFolderList gets its
 * folders and scan limits from ResolvePageFolders.
 */
#include "library/LocationItem.h"

#include "base/ResourceStrings.h"
#include "library/BrowserServices.h"
#include "library/FolderPreview.h"
#include "library/FolderScanner.h"
#include "library/ItemFactory.h"
#include "library/src/Text.h"

namespace {

constexpr int kPageMyAlbums = 3;
constexpr int kPageBrowse = 4;
// Title texts of "*A".."*E".
constexpr UINT kTitles[5] = {1404, 1405, 1407, 1408, 1406};
constexpr UINT kTapToBrowse = 1612;
constexpr UINT kAlbumsWord = 1613;
constexpr int kTitleCapacity = 101;

}  // namespace

BOOL LocationItem::GetProperty(UINT id, void* out, UINT_PTR extra)
{
    WCHAR* text = static_cast<WCHAR*>(out);
    switch (id) {
    case kPropertyPath: return library_text::Copy(text, MAX_PATH, m_name) ? 1 : 0;
    case kPropertyCacheFile: return 0;
    case kPropertyTitle:
        text[0] = 0;
        // Kinds 0 to 4 index kTitles, so kind 4 loads text 1406; a kind outside that range would
        // read past the table and is left to the base class.
        if (m_pageKind < 0 || m_pageKind > 4) return FolderItem::GetProperty(id, out, extra);
        LoadResString(kTitles[m_pageKind], text, kTitleCapacity, nullptr);
        return 1;
    case kPropertyInfoText:
    case kPropertyShortInfo:
        text[0] = 0;
        if (m_pageKind == kPageBrowse) {
            LoadResString(kTapToBrowse, text, MAX_PATH, nullptr);
        } else if (m_pageKind == kPageMyAlbums) {
            // With no preview or no pictures the text stays empty and the call still answers 1.
            if (m_preview && m_preview->pictureCount > 0) {
                WCHAR word[32];
                LoadResString(kAlbumsWord, word, 32, nullptr);
                swprintf(text, MAX_PATH, u"%d %s", m_preview->pictureCount, word);
            }
        } else if (m_preview) {
            FormatItemCountText(text, m_preview->folderCount, m_preview->pictureCount, id == kPropertyShortInfo);
        }
        return 1;
    default:
        return FolderItem::GetProperty(id, out, extra);
    }
}

int LocationItem::GetFolderList(FolderScanner* scanner)
{
    PageFolderList list;
    // When nothing resolves, the scanner is left as it was and the count is 0.
    if (!ResolvePageFolders(&list, m_pageKind, nullptr, GetItemHost(this))) return 0;
    for (int i = 0; i < list.folders.GetCount(); ++i) scanner->AddFolder(list.folders.GetString(i));
    scanner->SetLimits(list.maximumDepth, list.extensionFilter);
    return list.folders.GetCount();
}
