#pragma once
// Locales of the emulated device: the user's and the system's locale, their
// language names and short date and time formats, and date and time texts.
// Both locales are English (United States) until set; tests and the device
// settings change them with platform::SetUserLocale / SetSystemLocale.

#include "platform/types.h"

typedef DWORD LCTYPE;

#define LOCALE_NEUTRAL 0x0000
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_NOUSEROVERRIDE 0x80000000u

#define LOCALE_ILANGUAGE 0x00000001
#define LOCALE_SLANGUAGE 0x00000002
#define LOCALE_SENGLANGUAGE 0x00001001
#define LOCALE_SDATE 0x0000001D
#define LOCALE_STIME 0x0000001E
#define LOCALE_SSHORTDATE 0x0000001F
#define LOCALE_SLONGDATE 0x00000020
#define LOCALE_STIMEFORMAT 0x00001003

#define DATE_SHORTDATE 0x00000001
#define DATE_LONGDATE 0x00000002
#define TIME_NOMINUTESORSECONDS 0x00000001
#define TIME_NOSECONDS 0x00000002
#define TIME_NOTIMEMARKER 0x00000004
#define TIME_FORCE24HOURFORMAT 0x00000008

LCID GetUserDefaultLCID();
LCID GetSystemDefaultLCID();
LANGID GetUserDefaultLangID();
LANGID GetSystemDefaultLangID();

// Each answers the characters written including the terminator, or with a
// capacity of 0 the characters needed; 0 on failure (ERROR_INVALID_PARAMETER
// for an unknown locale, type or time, ERROR_INSUFFICIENT_BUFFER).
int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR buffer, int capacity);
// A null time is the current local time; a null format the locale's short
// (or, with DATE_LONGDATE, long) date or its time format.
int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format,
                   LPWSTR buffer, int capacity);
int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format,
                   LPWSTR buffer, int capacity);

namespace platform {

// Answers false (and changes nothing) for a locale the device does not know.
bool SetUserLocale(LCID locale);
bool SetSystemLocale(LCID locale);

}  // namespace platform
