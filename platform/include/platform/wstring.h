#pragma once
// Wide-string helpers of the device's C run-time and system interface on
// WCHAR = char16_t, and the UTF-8 conversions used where names cross to Linux.
// Formatting follows the device's printf letters: in the wide functions %s
// and %c take wide arguments, %S/%hs/%C/%hc narrow ones; %l is 32 bits,
// %ll and %I64 64 bits, %I pointer-sized.

#include <cstdarg>
#include <string>

#include "platform/types.h"

size_t wcslen(const WCHAR* s);
size_t wcsnlen(const WCHAR* s, size_t max);
WCHAR* wcscpy(WCHAR* dst, const WCHAR* src);
WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t count);
WCHAR* wcscat(WCHAR* dst, const WCHAR* src);
WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, size_t count);
int wcscmp(const WCHAR* a, const WCHAR* b);
int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count);
int _wcsicmp(const WCHAR* a, const WCHAR* b);
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count);
inline int wcsicmp(const WCHAR* a, const WCHAR* b) { return _wcsicmp(a, b); }
inline int wcsnicmp(const WCHAR* a, const WCHAR* b, size_t n) { return _wcsnicmp(a, b, n); }
WCHAR* wcschr(const WCHAR* s, WCHAR c);
WCHAR* wcsrchr(const WCHAR* s, WCHAR c);
WCHAR* wcsstr(const WCHAR* s, const WCHAR* find);
WCHAR* wcspbrk(const WCHAR* s, const WCHAR* set);
size_t wcsspn(const WCHAR* s, const WCHAR* set);
size_t wcscspn(const WCHAR* s, const WCHAR* set);
WCHAR* _wcsdup(const WCHAR* s);          // malloc'd copy; free() it
WCHAR* _wcslwr(WCHAR* s);
WCHAR* _wcsupr(WCHAR* s);

long wcstol(const WCHAR* s, WCHAR** end, int base);
unsigned long wcstoul(const WCHAR* s, WCHAR** end, int base);
long long wcstoll(const WCHAR* s, WCHAR** end, int base);
unsigned long long wcstoull(const WCHAR* s, WCHAR** end, int base);
double wcstod(const WCHAR* s, WCHAR** end);
int _wtoi(const WCHAR* s);
LONG _wtol(const WCHAR* s);
INT64 _wtoi64(const WCHAR* s);
double _wtof(const WCHAR* s);
WCHAR* _itow(int value, WCHAR* buffer, int radix);
WCHAR* _ltow(LONG value, WCHAR* buffer, int radix);
WCHAR* _ultow(ULONG value, WCHAR* buffer, int radix);
WCHAR* _i64tow(INT64 value, WCHAR* buffer, int radix);

// Returns the count written without the terminator, or -1 when it did not
// fit (the buffer then holds the truncated text, terminated).
int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
int vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
// As the device's _snwprintf: at most count characters; no terminator when
// the text fills the buffer exactly; -1 when it was cut.
int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
// Unbounded form of the window system: at most 1024 characters and the terminator.
int wsprintfW(WCHAR* buffer, const WCHAR* format, ...);
int wvsprintfW(WCHAR* buffer, const WCHAR* format, va_list args);

int lstrlenW(const WCHAR* s);            // 0 for null
WCHAR* lstrcpyW(WCHAR* dst, const WCHAR* src);
WCHAR* lstrcpynW(WCHAR* dst, const WCHAR* src, int max);   // max includes the terminator
WCHAR* lstrcatW(WCHAR* dst, const WCHAR* src);
int lstrcmpW(const WCHAR* a, const WCHAR* b);
int lstrcmpiW(const WCHAR* a, const WCHAR* b);
WCHAR* CharLowerW(WCHAR* s);
WCHAR* CharUpperW(WCHAR* s);
DWORD CharLowerBuffW(WCHAR* s, DWORD length);
DWORD CharUpperBuffW(WCHAR* s, DWORD length);

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001
// Both code pages map to UTF-8 on Linux.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcLength,
                        WCHAR* dst, int dstLength);
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* src, int srcLength,
                        char* dst, int dstLength, const char* defaultChar, BOOL* usedDefault);

namespace platform {

WCHAR ToLowerW(WCHAR c);
WCHAR ToUpperW(WCHAR c);
bool IsSpaceW(WCHAR c);
bool IsDigitW(WCHAR c);

std::string ToUtf8(const WCHAR* s);
std::string ToUtf8(const std::u16string& s);
std::u16string FromUtf8(const char* s);
std::u16string FromUtf8(const std::string& s);

// The formatting engine behind every wide printf above. Widths and numeric
// precisions are taken as at most 65536.
std::u16string FormatV(const WCHAR* format, va_list args);
// The same, keeping at most `limit` characters of the text in `text`; answers
// the length of the whole text.
size_t FormatBoundedV(const WCHAR* format, va_list args, size_t limit, std::u16string& text);
std::u16string Format(const WCHAR* format, ...);

}  // namespace platform
