/*
 * Splits and joins paths and web addresses in buffers supplied by the caller. The extension and
 * title functions start from GetFileName, so a dot in a folder name is not taken for an extension.
 * The joining functions copy the folder, add a separator if needed and append the name. Text past
 * kPath - 1 characters is cut without notice, so a long result is a shortened path, still ended by
 * a null.
 */
#include "base/Paths.h"

#include "platform/wstring.h"

namespace {

constexpr size_t kPath = MAX_PATH;

// Appends src to dst (holding dstLength characters) within kPath characters.
size_t AppendBounded(WCHAR* dst, size_t dstLength, const WCHAR* src) {
    while (*src && dstLength + 1 < kPath) dst[dstLength++] = *src++;
    dst[dstLength] = 0;
    return dstLength;
}

// Copies src to dst within kPath characters; src and dst may be the same.
size_t CopyBounded(WCHAR* dst, const WCHAR* src) {
    size_t n = 0;
    if (dst == src) {
        n = wcsnlen(dst, kPath - 1);
        dst[n] = 0;
        return n;
    }
    while (src[n] && n + 1 < kPath) {
        dst[n] = src[n];
        ++n;
    }
    dst[n] = 0;
    return n;
}

}  // namespace

const WCHAR* GetFileName(const WCHAR* path) {
    const WCHAR* slash = wcsrchr(path, u'\\');
    return slash ? slash + 1 : path;
}

WCHAR* GetFileName(WCHAR* path) {
    // The cast to const selects the other overload; without it this one would call itself.
    return const_cast<WCHAR*>(GetFileName(static_cast<const WCHAR*>(path)));
}

const WCHAR* GetFileExtension(const WCHAR* path) {
    const WCHAR* name = GetFileName(path);
    const WCHAR* dot = wcsrchr(name, u'.');
    if (!dot || dot == name) return nullptr;
    // A name that ends in its dot gives an empty text here, not null.
    return dot + 1;
}

WCHAR* GetFileExtension(WCHAR* path) {
    return const_cast<WCHAR*>(GetFileExtension(static_cast<const WCHAR*>(path)));
}

WCHAR* GetFileTitle(WCHAR* destination, const WCHAR* path) {
    const WCHAR* name = GetFileName(path);
    const WCHAR* ext = GetFileExtension(path);
    // ext - 1 is the dot, so "\docs\a.b.txt" gives the three characters "a.b".
    size_t length = ext ? static_cast<size_t>(ext - 1 - name) : wcslen(name);
    if (length >= kPath) length = kPath - 1;
    for (size_t i = 0; i < length; ++i) destination[i] = name[i];
    destination[length] = 0;
    return destination;
}

// "\a\b\" first becomes "\a\b" and then "\a"; a text without a backslash is left as it is.
WCHAR* RemoveFileName(WCHAR* path) {
    size_t length = wcslen(path);
    if (length > 0 && path[length - 1] == u'\\') path[--length] = 0;
    WCHAR* slash = wcsrchr(path, u'\\');
    if (slash) {
        if (slash == path) slash[1] = 0;
        else *slash = 0;
    }
    return path;
}

WCHAR* AppendBackslash(WCHAR* path) {
    size_t length = wcslen(path);
    // A text of 259 characters gets no backslash, as there is no room for it and the null.
    if ((length == 0 || path[length - 1] != u'\\') && length + 1 < kPath) {
        path[length++] = u'\\';
        path[length] = 0;
    }
    return path + length;
}

// The folder is written first, so name must not lie in destination. An empty folder gives "\name",
// a null one just "name".
WCHAR* CombinePath(WCHAR* destination, const WCHAR* folder, const WCHAR* name) {
    size_t length = 0;
    if (folder) {
        length = CopyBounded(destination, folder);
        length = static_cast<size_t>(AppendBackslash(destination) - destination);
    } else {
        destination[0] = 0;
    }
    if (name) {
        if (*name == u'\\') ++name;
        AppendBounded(destination, length, name);
    }
    return destination;
}

bool IsHttpUrl(const WCHAR* text) {
    return text && (_wcsnicmp(text, u"http://", 7) == 0 || _wcsnicmp(text, u"https://", 8) == 0);
}

const WCHAR* GetPathOrUrlFileName(const WCHAR* text) {
    if (!text || !*text) return nullptr;
    const WCHAR* sep = wcsrchr(text, IsHttpUrl(text) ? u'/' : u'\\');
    return sep ? sep + 1 : nullptr;
}

WCHAR* CombinePathOrUrl(WCHAR* destination, const WCHAR* folder, const WCHAR* name) {
    // A null folder counts as no address and so selects the backslash.
    const WCHAR sep = IsHttpUrl(folder) ? u'/' : u'\\';
    if (name && *name == sep) {
        CopyBounded(destination, name);
        return destination;
    }
    size_t length = 0;
    if (folder && *folder) {
        length = CopyBounded(destination, folder);
        // The folder is not empty here, so length is at least 1 and the index is valid.
        if (destination[length - 1] != sep && length + 1 < kPath) {
            destination[length++] = sep;
            destination[length] = 0;
        }
    } else {
        destination[0] = 0;
    }
    if (name) AppendBounded(destination, length, name);
    return destination;
}
