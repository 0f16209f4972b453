#pragma once
// Reading a tree view control from a test: the item a TVGN_ code leads to,
// and an item's text (empty when it has none).
#include <string>

#include "platform/treeview.h"
#include "platform/windows.h"

namespace platform::testing {

inline HTREEITEM TreeViewNext(HWND tree, UINT code, HTREEITEM item = nullptr) {
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
}

inline std::u16string TreeViewText(HWND tree, HTREEITEM item) {
    WCHAR buffer[MAX_PATH] = {};
    TVITEMW it{};
    it.mask = TVIF_TEXT;
    it.hItem = item;
    it.pszText = buffer;
    it.cchTextMax = MAX_PATH;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    return buffer;
}

}  // namespace platform::testing
