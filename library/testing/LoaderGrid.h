#pragma once
// The list a loader test hands the loader: 3 entries a row of 60 x 47 cells,
// rows 2-4 shown; the test changes the count and the rows while the loader
// reads them.
#include <atomic>

#include "library/LoaderThread.h"

struct LoaderGrid : LoaderList {
    std::atomic<int> count{30};
    std::atomic<int> firstRow{2};
    std::atomic<int> lastRow{4};
    int GetItemCount() override { return count; }
    int GetItemsPerRow() override { return 3; }
    int GetFirstVisibleRow() override { return firstRow; }
    int GetLastVisibleRow() override { return lastRow; }
    SIZE GetCellSize() override { return SIZE{60, 47}; }
    bool IsShown() override { return true; }
    int GetScrollSpeed() override { return 0; }
};
