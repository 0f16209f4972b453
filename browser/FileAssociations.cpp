/*
 * Looks up, takes over and gives back the program that opens a file extension. An extension's key
 * names a class, and the class's Shell\Open\Command holds the command line; GetAssociatedProgram
 * follows that path and cuts the program out of the command. RegisterAssociation points the
 * extension at the program's own class and leaves the former class and content type as backup
 * values in the extension's key, and RemoveAssociation restores from those values. An empty class
 * backup has a meaning: there was no former class.
 */
#include "browser/FileAssociations.h"

#include "base/FileUtils.h"
#include "base/RegKey.h"
#include "base/SystemInfo.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/wstring.h"

const WCHAR kAssociationClassPrefix[] = u"Zuvex_";

namespace {

// Length of "Zuvex_" without its terminator. It has to change together with the prefix and the
// "Zuvex_%sfile" formats below, or IsOwnClass compares the wrong number of characters.
constexpr int kPrefixLength = 6;
const WCHAR kBackupValue[] = u"ZuvexMVBackup";
const WCHAR kTypeBackupValue[] = u"ZuvexTypeBackup";
const WCHAR kContentType[] = u"Content Type";

// ".ext" into key and "ext" (after the dot) as given.
bool SplitExtension(const WCHAR* extension, WCHAR* key, int capacity, const WCHAR** bare) {
    if (!extension || !extension[0]) return false;
    *bare = extension[0] == u'.' ? extension + 1 : extension;
    // The 2 stands for the dot and the terminator, so a 64-character key takes at most 62
    // characters of extension. The className, description and keyPath buffers further down are
    // large enough because of this bound.
    if (!(*bare)[0] || static_cast<int>(wcslen(*bare)) + 2 > capacity) return false;
    key[0] = u'.';
    wcscpy(key + 1, *bare);
    return true;
}

bool IsOwnClass(const WCHAR* name) { return name && wcsnicmp(name, kAssociationClassPrefix, kPrefixLength) == 0; }

// The device keeps a program "X.exe" as the file "X" (see process.h).
bool ProgramFileExists(const WCHAR* path) {
    if (FileExists(path)) return PlainFileExists(path);
    const size_t length = wcslen(path);
    if (length < 5 || length >= MAX_PATH || wcsicmp(path + length - 4, u".exe") != 0) return false;
    WCHAR bare[MAX_PATH];
    wcsncpy(bare, path, length - 4);
    bare[length - 4] = 0;
    return PlainFileExists(bare);
}

bool WriteDefault(const WCHAR* keyPath, const WCHAR* text) {
    return RegWriteString(HKEY_CLASSES_ROOT, keyPath, nullptr, text) != 0;
}

}  // namespace

BOOL GetAssociatedProgram(const WCHAR* extensionOrName, WCHAR* programPath) {
    if (!extensionOrName || !extensionOrName[0]) return FALSE;
    // "\Music\a.jpg" is looked up as ".jpg"; an argument without a dot is used as the key name
    // unchanged.
    const WCHAR* dot = wcsrchr(extensionOrName, u'.');
    const WCHAR* extension = dot ? dot : extensionOrName;
    WCHAR className[257] = {};
    if (!RegReadString(HKEY_CLASSES_ROOT, extension, nullptr, className, 257) || !className[0]) return FALSE;
    WCHAR commandKey[300];
    if (wcslen(className) + 20 >= 300) return FALSE;
    swprintf(commandKey, 300, u"%s\\Shell\\Open\\Command", className);
    WCHAR command[285] = {};
    if (!RegReadString(HKEY_CLASSES_ROOT, commandKey, nullptr, command, 285) || !command[0]) return FALSE;
    if (!programPath) return TRUE;
    // The first token: quoted, or up to the first blank.
    const WCHAR* start = command;
    const WCHAR* end;
    if (*start == u'"') {
        ++start;
        end = wcschr(start, u'"');
    } else {
        end = wcschr(start, u' ');
    }
    size_t length = end ? static_cast<size_t>(end - start) : wcslen(start);
    if (length >= MAX_PATH) length = MAX_PATH - 1;
    WCHAR token[MAX_PATH];
    wcsncpy(token, start, length);
    token[length] = 0;
    // A bare name gets the Windows folder in front only if a file is found there. Otherwise the
    // token itself is returned, still with TRUE, so TRUE does not prove that the program exists.
    if (token[0] != u'\\') {
        WCHAR windows[MAX_PATH] = {};
        GetSpecialFolderPath(36, windows);
        WCHAR candidate[MAX_PATH];
        if (wcslen(windows) + 1 + length < MAX_PATH) {
            swprintf(candidate, MAX_PATH, u"%s\\%s", windows, token);
            if (GetFileAttributesW(candidate) != INVALID_FILE_ATTRIBUTES) {
                wcscpy(programPath, candidate);
                return TRUE;
            }
        }
    }
    wcscpy(programPath, token);
    return TRUE;
}

BOOL RegisterAssociation(const WCHAR* extension, const WCHAR* programPath, int iconId) {
    if (!programPath || !programPath[0]) return FALSE;
    const DWORD attributes = GetFileAttributesW(programPath);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return FALSE;
    // Only a path from the root is checked; a bare name passes here and is looked for when
    // GetAssociatedProgram reads it back.
    if (programPath[0] == u'\\' && !ProgramFileExists(programPath)) return FALSE;
    const size_t pathLength = wcslen(programPath);
    if (pathLength < 4 || wcsicmp(programPath + pathLength - 4, u".exe") != 0) return FALSE;

    WCHAR extensionKey[64];
    const WCHAR* bare = nullptr;
    if (!SplitExtension(extension, extensionKey, 64, &bare)) return FALSE;
    WCHAR className[96];
    swprintf(className, 96, u"Zuvex_%sfile", bare);
    // Makes "JPG" and "jpg" both give "Zuvex_jpgfile". The comparison with the previous class is
    // case-sensitive, so another spelling would otherwise count as a new take-over and overwrite
    // the backup with the program's own class.
    for (WCHAR* p = className + kPrefixLength; *p; ++p)
        if (*p >= u'A' && *p <= u'Z') *p = static_cast<WCHAR>(*p - u'A' + u'a');

    RegKey key(extensionKey, HKEY_CLASSES_ROOT);
    if (!key.Open(nullptr, TRUE)) return FALSE;
    WCHAR previous[65] = {};
    if (!key.GetString(nullptr, previous, 65)) previous[0] = 0;
    if (wcscmp(previous, className) != 0) {
        // Written before the default value is replaced, while the former class is still known.
        // With no former class an empty string is stored, and RemoveAssociation then deletes the
        // whole key.
        key.SetString(kBackupValue, previous);
        key.SetString(nullptr, className);
        WCHAR contentType[64] = {};
        if (key.GetString(kContentType, contentType, 64)) {
            key.SetString(kTypeBackupValue, contentType);
            key.DeleteValue(kContentType);
        }
    }
    key.Close();

    WCHAR description[80];
    swprintf(description, 80, u"%s File", bare);
    for (WCHAR* p = description; *p && *p != u' '; ++p)
        if (*p >= u'a' && *p <= u'z') *p = static_cast<WCHAR>(*p - u'a' + u'A');
    WriteDefault(className, description);

    WCHAR keyPath[160];
    WCHAR text[MAX_PATH + 32];
    swprintf(keyPath, 160, u"%s\\DefaultIcon", className);
    // The minus sign marks a resource id instead of an index: id 101 gives "\X.exe,-101".
    swprintf(text, MAX_PATH + 32, u"%s,-%d", programPath, iconId);
    WriteDefault(keyPath, text);

    // Quotes keep a path with blanks in one piece, also for the token split in
    // GetAssociatedProgram. "%%1" comes out as "%1", the place of the file to open.
    const bool blank = wcschr(programPath, u' ') != nullptr;
    swprintf(text, MAX_PATH + 32, blank ? u"\"%s\" %%1" : u"%s %%1", programPath);
    swprintf(keyPath, 160, u"%s\\Shell", className);
    WriteDefault(keyPath, u"");
    swprintf(keyPath, 160, u"%s\\Shell\\Open", className);
    WriteDefault(keyPath, u"");
    swprintf(keyPath, 160, u"%s\\Shell\\Open\\Command", className);
    return WriteDefault(keyPath, text);
}

BOOL RemoveAssociation(const WCHAR* extension) {
    WCHAR extensionKey[64];
    const WCHAR* bare = nullptr;
    if (!SplitExtension(extension, extensionKey, 64, &bare)) return FALSE;
    // Looked at before the key is opened for writing, so that giving back an
    // extension that was never taken over creates nothing.
    WCHAR current[64] = {};
    if (!RegReadString(HKEY_CLASSES_ROOT, extensionKey, nullptr, current, 64) || !IsOwnClass(current)) return FALSE;
    RegKey key(extensionKey, HKEY_CLASSES_ROOT);
    if (!key.Open(nullptr, TRUE)) return FALSE;
    WCHAR backup[64] = {};
    // Nothing has been changed up to here, so without a backup value the extension stays as it
    // was.
    if (!key.GetString(kBackupValue, backup, 64)) return FALSE;
    BOOL result = TRUE;
    if (backup[0]) {
        result = key.SetString(nullptr, backup);
        WCHAR contentType[64] = {};
        if (key.GetString(kTypeBackupValue, contentType, 64)) {
            key.SetString(kContentType, contentType);
            key.DeleteValue(kTypeBackupValue);
        }
    }
    key.DeleteValue(kBackupValue);
    key.Close();
    if (!backup[0]) result = RegDeleteKeyW(HKEY_CLASSES_ROOT, extensionKey) == ERROR_SUCCESS;
    // An empty backup is no own class either, so the class key goes in that case too. Registry key
    // names ignore case, so the name needs no lower-casing here.
    if (!IsOwnClass(backup)) {
        WCHAR className[96];
        swprintf(className, 96, u"Zuvex_%sfile", bare);
        RegDeleteKeyW(HKEY_CLASSES_ROOT, className);
    }
    return result;
}
