#pragma once
// Reads one line of a server's answer to LIST: EPLF, Unix ls -l (with the
// NetPresenz and NetWare variants), MultiNet/VMS and MS-DOS/IIS layouts.

#include <cstddef>
#include <cstdint>

// One entry of a listing. The name points into the line and is not converted.
struct ListEntry {
    const char* name;
    size_t nameLength;
    bool folder;
    uint64_t size;       // bytes; 0 when the line gives none
    int64_t time;        // seconds since 1970-01-01 00:00, the line's clock time as UTC; 0 when none
};

// 1 when the line (without its line end) is an entry, 0 when it is not.
int ParseListLine(ListEntry* entry, const char* line, size_t length);

// 1-12 for a three-letter month name in any case, else -1.
int ParseMonth(const char* text, size_t length);

// Seconds since 1970 of the date at 00:00 UTC.
int64_t DateToSeconds(int year, int month, int day);

// The date (a listing's month and day without a year) in the year before the
// current one when that lies less than 350 days before now, else in the
// current year. Now and the current year come from one reading of the clock.
int64_t GuessYearSeconds(int month, int day);
