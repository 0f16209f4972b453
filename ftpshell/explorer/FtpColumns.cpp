/*
 * Answers the host's questions about four columns from fixed tables indexed by column number. The
 * tables run in parallel, so a new column needs an entry in each of them and in the two ranges of
 * label texts. The object holds no state, which lets one static instance serve every caller and
 * makes Release a no-op.
 */
#include "ftpshell/explorer/FtpColumns.h"

#include "base/ResourceStrings.h"
#include "platform/display.h"
#include "shell/FolderHandler.h"

namespace {

constexpr int kColumns = 4;
constexpr UINT kDetails[kColumns] = {SHELL_DETAIL_DISPLAY_NAME, SHELL_DETAIL_SIZE, SHELL_DETAIL_DATE,
                                     SHELL_DETAIL_EXTENSION};
constexpr UINT kTitles[kColumns] = {195, 196, 197, 0};
constexpr UINT kSortLabels = 199;
constexpr UINT kShortSortLabels = 203;

}  // namespace

HRESULT FtpColumns::GetColumnInfo(int column, ShellColumnInfo* info) {
    if (column < 0 || column >= kColumns || !info) return E_FAIL;
    if (info->mask & SHELL_COLUMN_ALIGNMENT) info->alignment = (column == 1 || column == 2) ? 1 : 0;
    if (info->mask & SHELL_COLUMN_WIDTH) {
        const int border = GetSystemMetrics(SM_CXBORDER);
        // Only the middle two widths scale with the border: a border of 2 gives 102 and 112.
        const int widths[kColumns] = {-1, 51 * border, 56 * border, 0};
        info->width = widths[column];
    }
    if (info->mask & SHELL_COLUMN_DETAIL) info->detail = kDetails[column];
    if ((info->mask & SHELL_COLUMN_TITLE) && info->title && info->titleLength > 0) {
        if (kTitles[column]) LoadResString(kTitles[column], info->title, info->titleLength, nullptr);
        else info->title[0] = 0;
    }
    return 0;
}

HRESULT FtpColumns::GetSortLabel(int column, WCHAR* buffer, int capacity, BOOL shortFlag) {
    if (column < 0 || column >= kColumns || !buffer || capacity <= 0) return E_FAIL;
    // Label texts have consecutive ids: column 2 loads 201, or 205 for the short form.
    LoadResString((shortFlag ? kShortSortLabels : kSortLabels) + static_cast<UINT>(column), buffer, capacity, nullptr);
    return 0;
}

FtpColumns* TheFtpColumns() {
    static FtpColumns columns;
    return &columns;
}
