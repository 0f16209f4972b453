// The device registry: the key tree in memory, its file in the device root
// and the calls on it.
//
// The file is text, one key per "[ROOT\path]" line followed by its values:
//   SUITE REGISTRY 1
//   [HKEY_LOCAL_MACHINE\Software\Zuvex]
//   "LangID"=dword:00000409
//   "Skin"=sz:"Default.zpk"
//   "Paths"=multi_sz:"a","b"
//   "Blob"=hex:01,02,ff
//   "Odd"=hex(1):41,00          (any type whose bytes have no text form)
// Strings escape \\ \" \n \r \t and other control characters as \uXXXX;
// key names escape '%' and control characters as %XX (UTF-8 bytes).
// A key line makes the keys above it too, so a key that holds no values and
// has subkeys is not written on a line of its own (the roots always are).
// Keys are at most 512 levels deep and their names at most 255 characters,
// as on the original system; a file with a deeper or longer key is damaged.
//
// A change is made in memory and kept in a list of pending changes; the whole
// tree is written (temporary file, rename) by a flush: from a background
// thread at most 500 ms after the first pending change, on RegFlushKey, on the
// last close of a key handle, at exit, before the device root changes and
// when ReloadRegistry forgets the tree. A killed program thus loses at most
// the changes of its last 500 ms, never the file. Another program's flush is
// noticed by one stat of the file per call (the rename gives the file a new
// identity): the tree is read again and this program's pending changes are
// made on it anew. Flushes of the programs of a device take turns under a
// file lock on the device root.

#include "platform/registry.h"
#include "platform/registryflush.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <string>
#include <unordered_map>
#include <vector>

#include "device_internal.h"
#include "platform/wstring.h"

namespace {

using platform::device::SameName;

struct Value {
    std::u16string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct Key {
    std::u16string name;
    std::vector<Value> values;
    std::vector<std::unique_ptr<Key>> children;

    Key* Child(const std::u16string& n) const {
        for (const auto& c : children)
            if (SameName(c->name, n)) return c.get();
        return nullptr;
    }
    Value* FindValue(const std::u16string& n) {
        for (auto& v : values)
            if (SameName(v.name, n)) return &v;
        return nullptr;
    }
};

const char* const kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};
constexpr int kRoots = 3;
const char kMagic[] = "SUITE REGISTRY 1";
constexpr size_t kMaxDepth = 512;       // key levels below a root
constexpr size_t kMaxKeyName = 255;     // characters of one key name

struct OpenKey {
    int root;
    std::vector<std::u16string> path;
};

// One change not yet in the file, as it is made again on a tree read anew.
struct PendingChange {
    enum Kind { kCreateKey, kSetValue, kDeleteValue, kDeleteKey } kind;
    int root;
    std::vector<std::u16string> path;   // the key (kDeleteKey: the key deleted)
    std::u16string name;                // the value
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    std::chrono::steady_clock::time_point made{};
};

constexpr auto kFlushDelay = std::chrono::milliseconds(500);

struct Store {
    std::mutex lock;
    std::string file;          // the file the tree came from
    bool loaded = false;
    struct stat seen {};       // the file as last read or written
    bool seenExists = false;
    Key roots[kRoots];
    std::unordered_map<uintptr_t, OpenKey> handles;
    uintptr_t next = 0x10000;

    std::vector<PendingChange> pending;                 // in the tree, not yet in the file
    std::chrono::steady_clock::time_point retryAt{};     // after a flush that failed
    bool unsynced = false;                               // written without reaching the disk
    uint64_t flushes = 0;                                // flushes that wrote the file
    std::condition_variable changed;                     // pending changes, a flush done, stop
    std::mutex flushing;                                 // one flush at a time, taken before lock
    std::thread* flusher = nullptr;                      // the background flush, made on the first change
    bool stop = false;
};

Store& S() {
    static Store* store = new Store;   // outlives every static destructor; flushed at exit
    return *store;
}

int RootIndex(HKEY key) {
    const intptr_t v = reinterpret_cast<intptr_t>(key);
    for (int i = 0; i < kRoots; ++i)
        if (v == static_cast<intptr_t>(static_cast<int32_t>(0x80000000u + i))) return i;
    return -1;
}

std::vector<std::u16string> SplitKeyPath(const WCHAR* subKey) {
    std::vector<std::u16string> out;
    if (!subKey) return out;
    std::u16string cur;
    for (const WCHAR* p = subKey;; ++p) {
        if (*p == u'\\' || *p == 0) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
            if (*p == 0) break;
        } else {
            cur += *p;
        }
    }
    return out;
}

// ---- text form ----

std::string Hex2(unsigned v) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x", v & 0xff);
    return b;
}

std::string EscapeKeyName(const std::u16string& name) {
    std::string utf8 = platform::ToUtf8(name), out;
    for (unsigned char c : utf8) {
        if (c == '%' || c < 0x20 || c == 0x7f) out += "%" + Hex2(c);
        else out += static_cast<char>(c);
    }
    return out;
}

bool UnescapeKeyName(const std::string& text, std::u16string* name) {
    std::string utf8;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            utf8 += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return false;
        char* end = nullptr;
        std::string hex = text.substr(i + 1, 2);
        unsigned long v = std::strtoul(hex.c_str(), &end, 16);
        if (hex.size() != 2 || *end) return false;
        utf8 += static_cast<char>(v);
        i += 2;
    }
    *name = platform::FromUtf8(utf8);
    return !name->empty();
}

std::string QuoteString(const std::u16string& s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        const bool highSurrogate = c >= 0xD800 && c <= 0xDBFF;
        const bool pairs = highSurrogate && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF;
        if (c == u'\\') out += "\\\\";
        else if (c == u'"') out += "\\\"";
        else if (c == u'\n') out += "\\n";
        else if (c == u'\r') out += "\\r";
        else if (c == u'\t') out += "\\t";
        else if (c < 0x20 || c == 0x7f || (c >= 0xD800 && c <= 0xDFFF && !pairs)) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", static_cast<unsigned>(c));
            out += b;
        } else if (pairs) {
            out += platform::ToUtf8(s.substr(i, 2));
            ++i;
        } else {
            out += platform::ToUtf8(std::u16string(1, c));
        }
    }
    return out + "\"";
}

// Reads a quoted string at text[*pos]; moves *pos past it.
bool ParseQuoted(const std::string& text, size_t* pos, std::u16string* out) {
    size_t i = *pos;
    if (i >= text.size() || text[i] != '"') return false;
    ++i;
    std::string run;
    out->clear();
    auto flush = [&]() {
        *out += platform::FromUtf8(run);
        run.clear();
    };
    while (i < text.size() && text[i] != '"') {
        if (text[i] != '\\') {
            run += text[i++];
            continue;
        }
        if (i + 1 >= text.size()) return false;
        char e = text[i + 1];
        i += 2;
        switch (e) {
        case '\\': run += '\\'; break;
        case '"': run += '"'; break;
        case 'n': run += '\n'; break;
        case 'r': run += '\r'; break;
        case 't': run += '\t'; break;
        case 'u': {
            if (i + 4 > text.size()) return false;
            std::string hex = text.substr(i, 4);
            char* end = nullptr;
            unsigned long v = std::strtoul(hex.c_str(), &end, 16);
            if (*end) return false;
            flush();
            *out += static_cast<char16_t>(v);
            i += 4;
            break;
        }
        default: return false;
        }
    }
    if (i >= text.size()) return false;
    flush();
    *pos = i + 1;
    return true;
}

std::u16string Units(const std::vector<BYTE>& data) {
    std::u16string s(data.size() / 2, u'\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    return s;
}

std::vector<BYTE> Bytes(const std::u16string& s) {
    std::vector<BYTE> out;
    for (char16_t c : s) {
        out.push_back(static_cast<BYTE>(c));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    return out;
}

std::string ValueText(const Value& v) {
    const auto& d = v.data;
    const std::u16string units = (d.size() % 2 == 0) ? Units(d) : std::u16string();
    if ((v.type == REG_SZ || v.type == REG_EXPAND_SZ) && d.size() >= 2 && d.size() % 2 == 0 &&
        units.find(u'\0') == units.size() - 1) {
        return std::string(v.type == REG_SZ ? "sz:" : "expand_sz:") + QuoteString(units.substr(0, units.size() - 1));
    }
    if (v.type == REG_MULTI_SZ && d.size() >= 2 && d.size() % 2 == 0 && units.back() == u'\0') {
        // Non-empty strings each ended by a zero, then one more zero.
        std::vector<std::u16string> parts;
        std::u16string body = units.substr(0, units.size() - 1);
        bool sound = true;
        size_t start = 0;
        while (start < body.size()) {
            size_t end = body.find(u'\0', start);
            if (end == std::u16string::npos || end == start) {
                sound = false;
                break;
            }
            parts.push_back(body.substr(start, end - start));
            start = end + 1;
        }
        if (sound) {
            std::string out = "multi_sz:";
            for (size_t i = 0; i < parts.size(); ++i) out += (i ? "," : "") + QuoteString(parts[i]);
            return out;
        }
    }
    if (v.type == REG_DWORD && d.size() == 4) {
        char b[16];
        std::snprintf(b, sizeof b, "dword:%08x", d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<unsigned>(d[3]) << 24));
        return b;
    }
    std::string out = v.type == REG_BINARY ? "hex:" : "hex(" + std::to_string(v.type) + "):";
    for (size_t i = 0; i < d.size(); ++i) out += (i ? "," : "") + Hex2(d[i]);
    return out;
}

bool ParseValueData(const std::string& text, Value* v) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    const std::string kind = text.substr(0, colon);
    const std::string rest = text.substr(colon + 1);
    if (kind == "sz" || kind == "expand_sz") {
        size_t pos = 0;
        std::u16string s;
        if (!ParseQuoted(rest, &pos, &s) || pos != rest.size()) return false;
        v->type = kind == "sz" ? REG_SZ : REG_EXPAND_SZ;
        v->data = Bytes(s + u'\0');
        return true;
    }
    if (kind == "multi_sz") {
        std::u16string all;
        size_t pos = 0;
        while (pos < rest.size()) {
            std::u16string s;
            if (!ParseQuoted(rest, &pos, &s) || s.empty()) return false;
            all += s + u'\0';
            if (pos < rest.size()) {
                if (rest[pos] != ',') return false;
                ++pos;
                if (pos == rest.size()) return false;
            }
        }
        v->type = REG_MULTI_SZ;
        v->data = Bytes(all + u'\0');
        return true;
    }
    if (kind == "dword") {
        char* end = nullptr;
        if (rest.size() != 8) return false;
        unsigned long x = std::strtoul(rest.c_str(), &end, 16);
        if (*end) return false;
        v->type = REG_DWORD;
        v->data = {static_cast<BYTE>(x), static_cast<BYTE>(x >> 8), static_cast<BYTE>(x >> 16), static_cast<BYTE>(x >> 24)};
        return true;
    }
    DWORD type = REG_BINARY;
    if (kind.rfind("hex(", 0) == 0 && kind.size() > 5 && kind.back() == ')') {
        char* end = nullptr;
        std::string num = kind.substr(4, kind.size() - 5);
        unsigned long t = std::strtoul(num.c_str(), &end, 10);
        if (*end || num.empty()) return false;
        type = static_cast<DWORD>(t);
    } else if (kind != "hex") {
        return false;
    }
    v->type = type;
    v->data.clear();
    size_t pos = 0;
    while (pos < rest.size()) {
        if (pos + 2 > rest.size()) return false;
        std::string hex = rest.substr(pos, 2);
        char* end = nullptr;
        unsigned long b = std::strtoul(hex.c_str(), &end, 16);
        if (*end || !std::isxdigit(static_cast<unsigned char>(hex[0]))) return false;
        v->data.push_back(static_cast<BYTE>(b));
        pos += 2;
        if (pos < rest.size()) {
            if (rest[pos] != ',' || pos + 1 == rest.size()) return false;
            ++pos;
        }
    }
    return true;
}

// Writes a root and every key below it, depth first, without recursion.
void WriteTree(std::string& out, const char* rootName, const Key& root) {
    struct Level {
        const Key* key;
        size_t next;            // the next child to visit
        size_t pathLength;      // of the path up to and including this key
    };
    std::string path = rootName;
    std::vector<Level> stack{{&root, 0, path.size()}};
    auto writeKey = [&](const Key& key, bool always) {
        if (!always && key.values.empty() && !key.children.empty()) return;
        out += "[" + path + "]\n";
        for (const auto& v : key.values)
            out += (v.name.empty() ? std::string("@") : QuoteString(v.name)) + "=" + ValueText(v) + "\n";
    };
    writeKey(root, true);
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.next == top.key->children.size()) {
            stack.pop_back();
            continue;
        }
        const Key& child = *top.key->children[top.next++];
        path.resize(top.pathLength);
        path += "\\" + EscapeKeyName(child.name);
        stack.push_back({&child, 0, path.size()});
        writeKey(child, false);
    }
}

std::string Serialise(const Store& s) {
    std::string out = std::string(kMagic) + "\n";
    for (int i = 0; i < kRoots; ++i) {
        out += "\n";
        WriteTree(out, kRootNames[i], s.roots[i]);
    }
    return out;
}

// Parses the file's text into fresh roots; false with a description of the
// first fault.
bool Parse(const std::string& text, Key* roots, std::string* fault) {
    size_t pos = 0;
    int lineNumber = 0;
    Key* current = nullptr;
    bool magic = false;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto bad = [&](const char* what) {
            *fault = "line " + std::to_string(lineNumber) + ": " + what;
            return false;
        };
        if (!magic) {
            if (line != kMagic) return bad("not a registry file (no \"SUITE REGISTRY 1\" header)");
            magic = true;
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            if (line.back() != ']') return bad("key line without ']'");
            std::string path = line.substr(1, line.size() - 2);
            size_t slash = path.find('\\');
            std::string rootName = path.substr(0, slash);
            int root = -1;
            for (int i = 0; i < kRoots; ++i)
                if (rootName == kRootNames[i]) root = i;
            if (root < 0) return bad("unknown root key");
            current = &roots[root];
            size_t depth = 0;
            while (slash != std::string::npos) {
                size_t next = path.find('\\', slash + 1);
                std::u16string name;
                if (!UnescapeKeyName(path.substr(slash + 1, next == std::string::npos ? std::string::npos : next - slash - 1), &name))
                    return bad("bad key name");
                if (name.size() > kMaxKeyName) return bad("key name longer than 255 characters");
                if (++depth > kMaxDepth) return bad("key deeper than 512 levels");
                Key* child = current->Child(name);
                if (!child) {
                    current->children.push_back(std::make_unique<Key>());
                    child = current->children.back().get();
                    child->name = name;
                }
                current = child;
                slash = next;
            }
            continue;
        }
        if (!current) return bad("value outside a key");
        Value v;
        size_t p = 0;
        if (line[0] == '@') {
            p = 1;
        } else if (!ParseQuoted(line, &p, &v.name)) {
            return bad("bad value name");
        }
        if (p >= line.size() || line[p] != '=') return bad("'=' expected after the value name");
        if (!ParseValueData(line.substr(p + 1), &v)) return bad("bad value data");
        if (Value* old = current->FindValue(v.name)) *old = std::move(v);
        else current->values.push_back(std::move(v));
    }
    if (!magic && !text.empty()) {
        *fault = "not a registry file";
        return false;
    }
    return true;
}

// ---- the store ----

// The device-wide file lock of the registry file's folder, held while one
// program writes the file.
class FileLock {
public:
    explicit FileLock(const std::string& file) {
        const size_t slash = file.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash ? slash : 1);
        m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd >= 0) {
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FileLock() {
        if (m_fd >= 0) ::close(m_fd);  // releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd = -1;
};

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

void ClearTree(Store& s) {
    for (auto& r : s.roots) r = Key{};
}

// A device without a registry file has never been written to: it holds the
// settings it came with (the power manager's and the display's), in memory
// until the first change writes the file.
void SeedDeviceDefaults(Store& s) {
    size_t count = 0;
    const platform::device::RegistryDefault* defaults = platform::device::DeviceRegistryDefaults(&count);
    for (size_t i = 0; i < count; ++i) {
        Key* key = &s.roots[defaults[i].machine ? 2 : 1];
        for (const std::u16string& name : SplitKeyPath(defaults[i].path)) {
            Key* child = key->Child(name);
            if (!child) {
                key->children.push_back(std::make_unique<Key>());
                child = key->children.back().get();
                child->name = name;
            }
            key = child;
        }
        const DWORD v = defaults[i].value;
        key->values.push_back(Value{defaults[i].name, REG_DWORD,
                                    {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                                     static_cast<BYTE>(v >> 24)}});
    }
}

Key* MakePath(Key* key, const std::vector<std::u16string>& path) {
    for (const auto& name : path) {
        Key* child = key->Child(name);
        if (!child) {
            key->children.push_back(std::make_unique<Key>());
            child = key->children.back().get();
            child->name = name;
        }
        key = child;
    }
    return key;
}

Key* FindPath(Key* key, const std::vector<std::u16string>& path, size_t levels) {
    for (size_t i = 0; key && i < levels; ++i) key = key->Child(path[i]);
    return key;
}

// Makes a pending change again, on a tree read anew from the file.
void Apply(Store& s, const PendingChange& c) {
    Key* root = &s.roots[c.root];
    switch (c.kind) {
    case PendingChange::kCreateKey: MakePath(root, c.path); break;
    case PendingChange::kSetValue: {
        Key* key = MakePath(root, c.path);
        Value* v = key->FindValue(c.name);
        if (!v) {
            key->values.push_back(Value{c.name, c.type, {}});
            v = &key->values.back();
        }
        v->type = c.type;
        v->data = c.data;
        break;
    }
    case PendingChange::kDeleteValue:
        if (Key* key = FindPath(root, c.path, c.path.size()))
            for (auto it = key->values.begin(); it != key->values.end(); ++it)
                if (SameName(it->name, c.name)) {
                    key->values.erase(it);
                    break;
                }
        break;
    case PendingChange::kDeleteKey:
        if (c.path.empty()) break;
        if (Key* parent = FindPath(root, c.path, c.path.size() - 1))
            for (auto it = parent->children.begin(); it != parent->children.end(); ++it)
                if (SameName((*it)->name, c.path.back())) {
                    parent->children.erase(it);
                    break;
                }
        break;
    }
}

// Reads the file into the tree and makes the pending changes on it (lock held).
LONG ReadTree(Store& s, bool exists, const struct stat& st) {
    ClearTree(s);
    s.loaded = true;
    s.seenExists = exists;
    s.seen = st;
    LONG result = ERROR_SUCCESS;
    if (!exists) {
        SeedDeviceDefaults(s);
    } else {
        std::string text;
        if (FILE* f = std::fopen(s.file.c_str(), "rb")) {
            char buf[65536];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
            std::fclose(f);
        } else {
            s.loaded = false;
            return ERROR_REGISTRY_IO_FAILED;
        }
        std::string fault;
        Key fresh[kRoots];
        if (Parse(text, fresh, &fault)) {
            for (int i = 0; i < kRoots; ++i) s.roots[i] = std::move(fresh[i]);
        } else {
            // Damaged: keep it aside for inspection and go on with an empty registry.
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, ".damaged-%lld-%d", static_cast<long long>(std::time(nullptr)),
                          static_cast<int>(::getpid()));
            const std::string aside = s.file + stamp;
            const bool moved = ::rename(s.file.c_str(), aside.c_str()) == 0;
            std::fprintf(stderr, "registry: the file %s is damaged (%s); %s%s; continuing with an empty registry\n",
                         s.file.c_str(), fault.c_str(), moved ? "kept it as " : "could not rename it",
                         moved ? aside.c_str() : "");
            s.seenExists = false;
            result = ERROR_REGISTRY_CORRUPT;
        }
    }
    for (const PendingChange& c : s.pending) Apply(s, c);
    return result;
}

// Brings the tree up to the file of s.file when another program replaced it (lock held).
LONG RefreshFromFile(Store& s) {
    struct stat st {};
    const bool exists = ::stat(s.file.c_str(), &st) == 0;
    if (s.loaded && exists == s.seenExists && (!exists || SameFile(st, s.seen))) return ERROR_SUCCESS;
    return ReadTree(s, exists, st);
}

// Writes the tree to its file when changes are pending (or always, when
// asked): under the file lock, after reading what another program wrote
// meanwhile. durable: the file's bytes reach the disk before the rename.
LONG Flush(Store& s, bool durable) {
    std::lock_guard<std::mutex> one(s.flushing);
    std::string file;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.file.empty()) return ERROR_SUCCESS;
        if (s.pending.empty()) {
            // Written at a last close: its bytes are taken to the disk now.
            if (durable && s.unsynced) {
                const int fd = ::open(s.file.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd >= 0) {
                    if (::fsync(fd) == 0) s.unsynced = false;
                    ::close(fd);
                }
            }
            return ERROR_SUCCESS;
        }
        file = s.file;
    }
    FileLock fileLock(file);
    std::string text;
    size_t written = 0;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.file != file) return ERROR_SUCCESS;   // flushed by the change of device root
        const LONG r = RefreshFromFile(s);
        if (r != ERROR_SUCCESS && r != ERROR_REGISTRY_CORRUPT) return r;
        text = Serialise(s);
        written = s.pending.size();
    }
    const std::string temp = file + ".tmp-" + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    size_t done = 0;
    while (ok && done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ok && (!durable || ::fsync(fd) == 0);
    if (fd >= 0) ok = (::close(fd) == 0) && ok;
    std::lock_guard<std::mutex> guard(s.lock);
    ok = ok && ::rename(temp.c_str(), file.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return ERROR_REGISTRY_IO_FAILED;   // the changes stay pending; the next flush tries again
    }
    s.seenExists = ::stat(file.c_str(), &s.seen) == 0;
    s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<ptrdiff_t>(written));
    s.unsynced = !durable;
    ++s.flushes;
    s.changed.notify_all();
    return ERROR_SUCCESS;
}

void FlushAtExit();

// The background flush: writes the pending changes once the oldest is 500 ms old.
void FlushLoop() {
    Store& s = S();
    std::unique_lock<std::mutex> guard(s.lock);
    while (!s.stop) {
        if (s.pending.empty()) {
            s.changed.wait(guard);
            continue;
        }
        const auto due = std::max(s.pending.front().made + kFlushDelay, s.retryAt);
        if (std::chrono::steady_clock::now() < due) {
            s.changed.wait_until(guard, due);
            continue;
        }
        guard.unlock();
        const LONG r = Flush(s, true);
        guard.lock();
        if (r != ERROR_SUCCESS) s.retryAt = std::chrono::steady_clock::now() + kFlushDelay;   // again later
    }
}

// fork: the child has no flush thread; the next change makes it one.
void LockForFork() {
    S().flushing.lock();
    S().lock.lock();
}
void UnlockAfterFork() {
    S().lock.unlock();
    S().flushing.unlock();
}
// The child is another program: the parent's thread does not run in it (its
// object is left alone) and the parent writes its own pending changes.
void UnlockInChild() {
    // The condition variable still counts the parent's waiting flush thread:
    // made anew, or the child's first notify would wait for that waiter.
    new (&S().changed) std::condition_variable;
    S().flusher = nullptr;
    S().pending.clear();
    S().loaded = false;
    UnlockAfterFork();
}

// Records a change made in the tree and wakes the background flush (lock held).
void AddPending(Store& s, PendingChange change) {
    change.made = std::chrono::steady_clock::now();
    s.pending.push_back(std::move(change));
    if (!s.flusher) {
        static bool registered = false;
        if (!registered) {
            registered = true;
            pthread_atfork(LockForFork, UnlockAfterFork, UnlockInChild);
            std::atexit(FlushAtExit);
        }
        s.stop = false;
        s.flusher = new std::thread(FlushLoop);
    }
    s.changed.notify_all();
}

void FlushAtExit() {
    Store& s = S();
    std::thread* flusher = nullptr;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.stop = true;
        flusher = s.flusher;
        s.flusher = nullptr;
        s.changed.notify_all();
    }
    if (flusher) {
        flusher->join();
        delete flusher;
    }
    Flush(s, true);
}

// Brings the tree up to date with the file of the device root (lock held):
// the pending changes of another device root are written to their file first.
LONG Refresh(Store& s, std::unique_lock<std::mutex>& guard, const std::string& root) {
    const std::string file = root + "/.registry";
    if (s.file != file) {
        if (!s.pending.empty()) {
            guard.unlock();
            Flush(s, true);
            guard.lock();
        }
        if (s.file != file) {
            s.pending.clear();   // what could not be written there stays behind with that device
            s.file = file;
            s.loaded = false;
        }
    }
    return RefreshFromFile(s);
}

// The open key or root behind a handle, with its path.
bool Describe(Store& s, HKEY key, OpenKey* out) {
    int root = RootIndex(key);
    if (root >= 0) {
        *out = OpenKey{root, {}};
        return true;
    }
    auto it = s.handles.find(reinterpret_cast<uintptr_t>(key));
    if (it == s.handles.end()) return false;
    *out = it->second;
    return true;
}

Key* Walk(Store& s, const OpenKey& k) {
    Key* cur = &s.roots[k.root];
    for (const auto& n : k.path) {
        cur = cur->Child(n);
        if (!cur) return nullptr;
    }
    return cur;
}

HKEY NewHandle(Store& s, OpenKey k) {
    uintptr_t v = s.next;
    s.next += 4;
    s.handles.emplace(v, std::move(k));
    return reinterpret_cast<HKEY>(v);
}

// Runs op on the key behind handle with the store fresh and locked; op
// records its changes as pending ones.
template <class Op>
LONG OnKey(HKEY handle, Op op) {
    const std::string root = platform::DeviceRoot();
    Store& s = S();
    std::unique_lock<std::mutex> guard(s.lock);
    OpenKey k;
    if (!Describe(s, handle, &k)) return ERROR_INVALID_HANDLE;
    LONG r = Refresh(s, guard, root);
    if (r != ERROR_SUCCESS) return r;
    Key* key = Walk(s, k);
    if (!key) return ERROR_KEY_DELETED;
    return op(s, k, *key);
}

}  // namespace

namespace platform {

std::string RegistryFilePath() { return DeviceRoot() + "/.registry"; }

void ReloadRegistry() {
    Store& s = S();
    Flush(s, true);
    std::lock_guard<std::mutex> guard(s.lock);
    s.loaded = false;
    ClearTree(s);
}

uint64_t RegistryFlushCount() {
    Store& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.flushes;
}

bool WaitForRegistryFlush(uint64_t after) {
    Store& s = S();
    std::unique_lock<std::mutex> guard(s.lock);
    // A real-time bound only against a flush that never comes: it is due 500 ms after the change.
    return s.changed.wait_for(guard, std::chrono::seconds(60), [&] { return s.flushes > after; });
}

size_t PendingRegistryChanges() {
    Store& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.pending.size();
}

namespace device {
void FlushRegistryBeforeRootChange() { Flush(S(), true); }
}  // namespace device

}  // namespace platform

LONG RegOpenKeyExW(HKEY key, const WCHAR* subKey, DWORD, REGSAM, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    return OnKey(key, [&](Store& s, const OpenKey& k, Key& base) -> LONG {
        OpenKey target = k;
        Key* cur = &base;
        for (const auto& n : SplitKeyPath(subKey)) {
            cur = cur->Child(n);
            if (!cur) return ERROR_FILE_NOT_FOUND;
            target.path.push_back(cur->name);
        }
        *result = NewHandle(s, std::move(target));
        return ERROR_SUCCESS;
    });
}

LONG RegCreateKeyExW(HKEY key, const WCHAR* subKey, DWORD, WCHAR*, DWORD, REGSAM, SECURITY_ATTRIBUTES*,
                     PHKEY result, LPDWORD disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    return OnKey(key, [&](Store& s, const OpenKey& k, Key& base) -> LONG {
        OpenKey target = k;
        Key* cur = &base;
        bool changed = false;
        const auto names = SplitKeyPath(subKey);
        if (k.path.size() + names.size() > kMaxDepth) return ERROR_INVALID_PARAMETER;
        for (const auto& n : names) {
            if (n.size() > kMaxKeyName) return ERROR_INVALID_PARAMETER;
            Key* child = cur->Child(n);
            if (!child) {
                cur->children.push_back(std::make_unique<Key>());
                child = cur->children.back().get();
                child->name = n;
                changed = true;
            }
            cur = child;
            target.path.push_back(cur->name);
        }
        if (disposition) *disposition = changed ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        if (changed) AddPending(s, PendingChange{PendingChange::kCreateKey, target.root, target.path, {}, REG_NONE, {}});
        *result = NewHandle(s, std::move(target));
        return ERROR_SUCCESS;
    });
}

LONG RegCloseKey(HKEY key) {
    if (RootIndex(key) >= 0) return ERROR_SUCCESS;
    Store& s = S();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (!s.handles.erase(reinterpret_cast<uintptr_t>(key))) return ERROR_INVALID_HANDLE;
        if (!s.handles.empty() || s.pending.empty()) return ERROR_SUCCESS;
    }
    // The last open key: what changed is written now (the file's bytes reach
    // the disk with the background flush's next writing or RegFlushKey).
    Flush(s, false);
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, const WCHAR* valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    if (data && !dataSize) return ERROR_INVALID_PARAMETER;
    const std::u16string name = valueName ? valueName : u"";
    return OnKey(key, [&](Store&, const OpenKey&, Key& k) -> LONG {
        Value* v = k.FindValue(name);
        if (!v) return ERROR_FILE_NOT_FOUND;
        const DWORD size = static_cast<DWORD>(v->data.size());
        if (type) *type = v->type;
        if (data) {
            if (*dataSize < size) {
                *dataSize = size;
                return ERROR_MORE_DATA;   // nothing copied
            }
            if (size) std::memcpy(data, v->data.data(), size);
        }
        if (dataSize) *dataSize = size;
        return ERROR_SUCCESS;
    });
}

LONG RegSetValueExW(HKEY key, const WCHAR* valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
    if (!data && dataSize) return ERROR_INVALID_PARAMETER;
    const std::u16string name = valueName ? valueName : u"";
    return OnKey(key, [&](Store& s, const OpenKey& open, Key& k) -> LONG {
        Value* v = k.FindValue(name);
        if (!v) {
            k.values.push_back(Value{name, type, {}});
            v = &k.values.back();
        }
        v->type = type;
        v->data.assign(data, data + dataSize);
        AddPending(s, PendingChange{PendingChange::kSetValue, open.root, open.path, name, type, v->data});
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValueW(HKEY key, const WCHAR* valueName) {
    const std::u16string name = valueName ? valueName : u"";
    return OnKey(key, [&](Store& s, const OpenKey& open, Key& k) -> LONG {
        for (auto it = k.values.begin(); it != k.values.end(); ++it) {
            if (SameName(it->name, name)) {
                k.values.erase(it);
                AddPending(s, PendingChange{PendingChange::kDeleteValue, open.root, open.path, name, REG_NONE, {}});
                return ERROR_SUCCESS;
            }
        }
        return ERROR_FILE_NOT_FOUND;
    });
}

LONG RegDeleteKeyW(HKEY key, const WCHAR* subKey) {
    const auto names = SplitKeyPath(subKey);
    if (names.empty()) return ERROR_INVALID_PARAMETER;
    return OnKey(key, [&](Store& s, const OpenKey& open, Key& base) -> LONG {
        Key* parent = &base;
        std::vector<std::u16string> path = open.path;
        for (size_t i = 0; i + 1 < names.size(); ++i) {
            parent = parent->Child(names[i]);
            if (!parent) return ERROR_FILE_NOT_FOUND;
            path.push_back(parent->name);
        }
        for (auto it = parent->children.begin(); it != parent->children.end(); ++it) {
            if (SameName((*it)->name, names.back())) {
                path.push_back((*it)->name);
                parent->children.erase(it);
                AddPending(s, PendingChange{PendingChange::kDeleteKey, open.root, std::move(path), {}, REG_NONE, {}});
                return ERROR_SUCCESS;
            }
        }
        return ERROR_FILE_NOT_FOUND;
    });
}

LONG RegEnumKeyExW(HKEY key, DWORD index, WCHAR* name, LPDWORD nameLength, LPDWORD, WCHAR* keyClass,
                   LPDWORD classLength, FILETIME* lastWrite) {
    if (!name || !nameLength) return ERROR_INVALID_PARAMETER;
    return OnKey(key, [&](Store&, const OpenKey&, Key& k) -> LONG {
        if (index >= k.children.size()) return ERROR_NO_MORE_ITEMS;
        const std::u16string& n = k.children[index]->name;
        if (n.size() + 1 > *nameLength) return ERROR_MORE_DATA;
        std::memcpy(name, n.c_str(), (n.size() + 1) * sizeof(WCHAR));
        *nameLength = static_cast<DWORD>(n.size());
        if (keyClass && classLength && *classLength) keyClass[0] = 0;
        if (classLength) *classLength = 0;
        if (lastWrite) *lastWrite = FILETIME{0, 0};
        return ERROR_SUCCESS;
    });
}

LONG RegEnumValueW(HKEY key, DWORD index, WCHAR* name, LPDWORD nameLength, LPDWORD, LPDWORD type, LPBYTE data,
                   LPDWORD dataSize) {
    if (!name || !nameLength || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
    return OnKey(key, [&](Store&, const OpenKey&, Key& k) -> LONG {
        if (index >= k.values.size()) return ERROR_NO_MORE_ITEMS;
        const Value& v = k.values[index];
        const DWORD size = static_cast<DWORD>(v.data.size());
        if (v.name.size() + 1 > *nameLength) return ERROR_MORE_DATA;
        if (data && *dataSize < size) {
            *dataSize = size;
            return ERROR_MORE_DATA;
        }
        std::memcpy(name, v.name.c_str(), (v.name.size() + 1) * sizeof(WCHAR));
        *nameLength = static_cast<DWORD>(v.name.size());
        if (type) *type = v.type;
        if (data && size) std::memcpy(data, v.data.data(), size);
        if (dataSize) *dataSize = size;
        return ERROR_SUCCESS;
    });
}

LONG RegQueryInfoKeyW(HKEY key, WCHAR* keyClass, LPDWORD classLength, LPDWORD, LPDWORD subKeys,
                      LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                      LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptor,
                      FILETIME* lastWrite) {
    return OnKey(key, [&](Store&, const OpenKey&, Key& k) -> LONG {
        DWORD maxKey = 0, maxName = 0, maxData = 0;
        for (const auto& c : k.children) maxKey = std::max<DWORD>(maxKey, static_cast<DWORD>(c->name.size()));
        for (const auto& v : k.values) {
            maxName = std::max<DWORD>(maxName, static_cast<DWORD>(v.name.size()));
            maxData = std::max<DWORD>(maxData, static_cast<DWORD>(v.data.size()));
        }
        if (keyClass && classLength && *classLength) keyClass[0] = 0;
        if (classLength) *classLength = 0;
        if (subKeys) *subKeys = static_cast<DWORD>(k.children.size());
        if (maxSubKeyLength) *maxSubKeyLength = maxKey;
        if (maxClassLength) *maxClassLength = 0;
        if (values) *values = static_cast<DWORD>(k.values.size());
        if (maxValueNameLength) *maxValueNameLength = maxName;
        if (maxValueLength) *maxValueLength = maxData;
        if (securityDescriptor) *securityDescriptor = 0;
        if (lastWrite) *lastWrite = FILETIME{0, 0};
        return ERROR_SUCCESS;
    });
}

LONG RegFlushKey(HKEY key) {
    const LONG r = OnKey(key, [](Store&, const OpenKey&, Key&) -> LONG { return ERROR_SUCCESS; });
    if (r != ERROR_SUCCESS) return r;
    return Flush(S(), true);
}
