#pragma once
// The services' tokens in the registry, under HKEY_LOCAL_MACHINE
// "Software\Zuvex\NetPost\<service>", one set of values per user. Tokens
// and secrets are sealed with the device's data protection (REG_BINARY);
// a value that does not open counts as missing.

#include "platform/types.h"

extern const WCHAR kNetPostKey[];          // "Software\Zuvex\NetPost"

// 1 written; 0 when the key or value could not be written.
int WriteProtectedValue(const WCHAR* service, const WCHAR* valueName, const WCHAR* text);
// 1 with the text (cut to capacity - 1 and terminated); 0 when missing or
// not openable.
int ReadProtectedValue(const WCHAR* service, const WCHAR* valueName, WCHAR* buffer, int capacity);
int WritePlainValue(const WCHAR* service, const WCHAR* valueName, const WCHAR* text);
int ReadPlainValue(const WCHAR* service, const WCHAR* valueName, WCHAR* buffer, int capacity);
// 1 when the value existed and is gone.
int DeleteServiceValue(const WCHAR* service, const WCHAR* valueName);

// Deletes the user's token, secret and user id; 1 when one existed, else
// -1; -7 for a missing argument.
int DeleteServiceToken(const WCHAR* service, const WCHAR* user);
// Deletes every stored token of every service.
void DeleteAllServiceTokens();

// The library's settings (HKEY_LOCAL_MACHINE "Software\Zuvex\NetPost
// Settings", kept apart from the tokens so that clearing them keeps these):
// a text value, or the default when it is missing.
void ReadNetPostSetting(const WCHAR* name, const WCHAR* defaultValue, WCHAR* buffer, int capacity);
DWORD ReadNetPostSettingNumber(const WCHAR* name, DWORD defaultValue);
