#pragma once
// The header of every WM_NOTIFY record: which control sends, its id and the code.

#include "platform/types.h"

#ifndef SUITE_NMHDR_DEFINED
#define SUITE_NMHDR_DEFINED
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
#endif
typedef NMHDR* LPNMHDR;
