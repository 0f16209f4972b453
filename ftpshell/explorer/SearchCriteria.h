#pragma once
// What a remote search looks for: name patterns, a start folder below the
// session, an age, a date range and a size, kept in the registry between
// searches.

#include "platform/types.h"

// Units of the age test and of the size test.
constexpr DWORD kAgeMinutes = 0, kAgeHours = 1, kAgeDays = 2, kAgeWeeks = 3, kAgeMonths = 4, kAgeYears = 5;
constexpr DWORD kSizeBytes = 0, kSizeKilobytes = 1, kSizeMegabytes = 2;
constexpr int kSizeLess = -1, kSizeEqual = 0, kSizeGreater = 1;

struct SearchCriteria {
    DWORD searchSubfolders = 1;
    FILETIME dateFrom = {};
    FILETIME dateTo = {};
    DWORD notOlderThan = 0;         // the age test is on (never stored)
    DWORD age = 0;
    DWORD ageUnit = kAgeDays;
    DWORD sizeTest = 0;             // the size test is on (never stored)
    DWORD size = 0;
    int sizeOperand = kSizeEqual;
    DWORD sizeUnit = kSizeKilobytes;
    WCHAR patterns[260] = u"*.*";
    WCHAR startFolder[260] = {};    // "/" separators, below the session's start folder

    bool HasDateRange() const {
        return (dateFrom.dwLowDateTime || dateFrom.dwHighDateTime) && (dateTo.dwLowDateTime || dateTo.dwHighDateTime);
    }
};

// Loads (values that are missing keep their defaults) or saves the criteria
// under HKLM "Software\ZUVEX\FTP\FindFile"; 1 when the key opened.
BOOL LoadSaveCriteria(SearchCriteria* criteria, BOOL save);
