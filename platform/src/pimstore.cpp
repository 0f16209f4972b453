// The contact store over vCard files, its application object, items and
// picture streams, and the contact chooser.
#include "platform/pimstore.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "platform/display.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/menus.h"
#include "platform/utf.h"
#include "platform/wstring.h"
#include "base64.h"

namespace {

constexpr const char16_t* kFolder = u"\\Contacts";
constexpr DWORD kMaxCard = 16u << 20;     // a card larger than this is not read
constexpr size_t kFoldWidth = 75;         // octets of a line before it is folded

// What ChooseContact answers with: kChooseFromMenu shows the menu, 0 acts as a cancelled choice,
// and another number is taken as the contact's id.
std::atomic<long long> g_choice{platform::kChooseFromMenu};

// ---- vCard text -------------------------------------------------------------------

// One unfolded line and the bytes of the text it came from.
struct Line {
    std::string text;
    // The range covers the folded continuation lines too, so VCardSetPhoto can copy or drop a
    // whole property in its original bytes.
    size_t begin = 0;
    size_t end = 0;   // past its line break
};

// Accepts "\n" and "\r\n". "NOTE:ab\r\n cd\r\n" gives one line "NOTE:abcd" with the range 0 to 14.
// The ranges follow each other without gaps, so copying them all gives back the card.
std::vector<Line> Unfold(const std::string& card) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < card.size()) {
        size_t next = card.find('\n', pos);
        const size_t stop = next == std::string::npos ? card.size() : next;
        next = next == std::string::npos ? card.size() : next + 1;
        std::string raw = card.substr(pos, stop - pos);
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        // A line that starts with a blank continues the one before it, and just that one blank is
        // dropped. At the very start there is nothing to continue, so it stands as its own line.
        if ((!raw.empty() && (raw[0] == ' ' || raw[0] == '\t')) && !lines.empty()) {
            lines.back().text.append(raw, 1, std::string::npos);
            lines.back().end = next;
        } else {
            lines.push_back({std::move(raw), pos, next});
        }
        pos = next;
    }
    return lines;
}

// ASCII letters only, so the result does not depend on the locale.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameText(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

// The property's name without its group, its parameters and its value.
struct Property {
    std::string name;
    std::string params;   // after the name, without the leading ';'
    std::string value;
};

// "item1.TEL;TYPE=cell:123" gives the name "TEL", the parameters "TYPE=cell" and the value "123".
// The first colon splits, so later ones stay in the value. A line without a colon is no property.
bool Split(const std::string& line, Property* out) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    const std::string head = line.substr(0, colon);
    const size_t semi = head.find(';');
    std::string name = head.substr(0, semi);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(0, dot + 1);
    out->name = name;
    out->params = semi == std::string::npos ? std::string() : head.substr(semi + 1);
    out->value = line.substr(colon + 1);
    return true;
}

// Blanks at the end of the line do not count, nor does case.
bool IsLine(const Line& line, const char* text) {
    std::string t = line.text;
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
    return SameText(t, text);
}

// A text value with its escapes (\n, \, \; \\) resolved.
std::string Unescape(const std::string& value) {
    std::string out;
    // One pass from left to right: an escaped backslash followed by "n" gives a backslash and an
    // "n", not a line break. A lone backslash at the very end is kept.
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char c = value[++i];
            out += (c == 'n' || c == 'N') ? '\n' : c;
        } else {
            out += value[i];
        }
    }
    return out;
}

bool HasParam(const std::string& params, const char* wanted) {
    size_t pos = 0;
    // Compares whole pieces between semicolons, without regard to case. "ENCODING=b" therefore
    // does not match "ENCODING=BASE64", and the caller asks for each spelling. The last piece sets
    // pos past the size, which ends the loop.
    while (pos <= params.size()) {
        size_t next = params.find(';', pos);
        if (next == std::string::npos) next = params.size();
        if (SameText(params.substr(pos, next - pos), wanted)) return true;
        pos = next + 1;
    }
    return false;
}

// ---- The store ---------------------------------------------------------------------

void CardPath(CEOID oid, WCHAR* out) { swprintf(out, MAX_PATH, u"%s\\%u.vcf", kFolder, static_cast<unsigned>(oid)); }

bool ReadWhole(const WCHAR* path, std::string* out) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    // A failed GetFileSize returns 0xFFFFFFFF, which is above the limit and so is refused here
    // too.
    bool ok = high == 0 && size <= kMaxCard;
    if (ok) {
        out->assign(size, '\0');
        DWORD read = 0;
        // An empty file is a valid read. A short read counts as failure, and out may then hold
        // part of the data.
        ok = size == 0 || (ReadFile(file, out->data(), size, &read, nullptr) && read == size);
    }
    CloseHandle(file);
    return ok;
}

// The disposition decides about an existing file: ReplaceCard overwrites its temporary one, while
// AddContact must not touch a card that is there. If the file cannot be opened, nothing is
// deleted.
bool WriteWhole(const WCHAR* path, const std::string& bytes, DWORD disposition) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, disposition, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = (bytes.empty() || (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                                                 nullptr) &&
                                       written == bytes.size()));
    const bool closed = CloseHandle(file) != 0;
    // An error may show up only on closing, so that counts too. A half-written file is not left
    // behind.
    if (!ok || !closed) DeleteFileW(path);
    return ok && closed;
}

// Replaces the contact's card with text: written beside it, then swapped
// in, so that a failed write leaves the old card.
bool ReplaceCard(CEOID oid, const std::string& text) {
    WCHAR path[MAX_PATH], temporary[MAX_PATH];
    CardPath(oid, path);
    // "7.vcf.new" does not pass the name test in ListContacts, so a leftover file would not appear
    // as a contact.
    swprintf(temporary, MAX_PATH, u"%s.new", path);
    if (!WriteWhole(temporary, text, CREATE_ALWAYS)) return false;
    if (DeleteAndRenameFile(path, temporary)) return true;
    DeleteFileW(temporary);
    return false;
}

// ---- The objects -------------------------------------------------------------------

// The reference count and IUnknown answer of the store's objects.
template <class Interface>
class Counted : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // Only IUnknown is answered here. A class that offers more overrides this and falls back
        // to it, as Application does.
        if (!(iid == IID_IUnknown)) return E_NOINTERFACE;
        *object = static_cast<IUnknown*>(this);
        this->AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is copied first, because the object and its m_refs may be gone after Destroy.
        const ULONG left = --m_refs;
        if (!left) Destroy();
        return left;
    }

protected:
    // Protected, so that outside code lets go of an object through Release and not with delete.
    virtual ~Counted() = default;
    virtual void Destroy() { delete this; }

private:
    // The creator owns this first reference. The counter is a plain integer, so one object's
    // references are to be changed from one thread at a time.
    ULONG m_refs = 1;
};

class ContactItem;

// Collects the picture in memory. Commit hands it to the item, and it reaches the card file only
// with the item's Save. The stream holds a reference on its item, so the item outlives it.
class PictureStream final : public Counted<IStream> {
public:
    explicit PictureStream(ContactItem* item);
    HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONG* read) override {
        if (read) *read = 0;
        return E_NOTIMPL;   // opened for writing only
    }
    HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG size, ULONG* written) override {
        if (written) *written = 0;
        if (!data && size) return E_POINTER;
        try {
            // An exception must not leave a COM method, so lack of memory becomes a result code,
            // with written still 0.
            m_bytes.append(static_cast<const char*>(data), size);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        if (written) *written = size;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override;

private:
    ~PictureStream() override = default;
    void Destroy() override;
    ContactItem* m_item;
    std::string m_bytes;
};

// Works on a copy of the card read when the item was opened. A picture gets in by OpenProperty,
// Write and Commit on the stream, then Save here.
class ContactItem final : public Counted<IItem> {
public:
    ContactItem(CEOID oid, std::string card) : m_oid(oid), m_card(std::move(card)) {}
    HRESULT STDMETHODCALLTYPE OpenProperty(CEPROPID property, DWORD access, IStream** stream) override {
        if (!stream) return E_POINTER;
        *stream = nullptr;
        // The picture is the one property offered, and only for writing, since the stream cannot
        // be read.
        if (property != PIMPR_PICTURE || !(access & GENERIC_WRITE)) return E_INVALIDARG;
        *stream = new (std::nothrow) PictureStream(this);
        return *stream ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE Save() override {
        // Without a committed picture there is nothing to write, and that is a success.
        if (!m_pictureSet) return S_OK;
        std::string updated;
        if (!platform::VCardSetPhoto(m_card, m_picture, &updated)) return E_FAIL;
        if (!ReplaceCard(m_oid, updated)) return E_FAIL;
        // The copy in memory changes only after the file has been replaced. On failure the picture
        // stays pending and Save can be tried again.
        m_card = std::move(updated);
        m_pictureSet = false;
        return S_OK;
    }
    // A later commit before Save takes the place of the earlier picture.
    void SetPicture(std::string bytes) {
        m_picture = std::move(bytes);
        m_pictureSet = true;
    }

private:
    ~ContactItem() override = default;
    CEOID m_oid;
    std::string m_card;
    std::string m_picture;
    bool m_pictureSet = false;
};

PictureStream::PictureStream(ContactItem* item) : m_item(item) { m_item->AddRef(); }

void PictureStream::Destroy() {
    // The item's pointer is copied out because m_item is gone after the delete. The release comes
    // last, since it may destroy the item.
    ContactItem* item = m_item;
    delete this;
    item->Release();
}

HRESULT PictureStream::Commit(DWORD) {
    // A commit with nothing written fails and leaves the item's picture as it was. The bytes stay
    // in the stream, so writing more and committing again sends the whole picture.
    if (m_bytes.empty()) return E_FAIL;
    try {
        m_item->SetPicture(m_bytes);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

class Application final : public Counted<IPOutlookApp2> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        // A null object falls through to the base, which returns E_POINTER.
        if (object && iid == IID_IPOutlookApp2) {
            *object = static_cast<IPOutlookApp2*>(this);
            AddRef();
            return S_OK;
        }
        return Counted<IPOutlookApp2>::QueryInterface(iid, object);
    }
    HRESULT STDMETHODCALLTYPE Logon(HWND) override {
        // The store's folder is made on first use.
        if (GetFileAttributesW(kFolder) == INVALID_FILE_ATTRIBUTES && !CreateDirectoryW(kFolder, nullptr))
            return E_FAIL;
        m_loggedOn = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Logoff() override {
        if (!m_loggedOn) return E_FAIL;
        m_loggedOn = false;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetItemFromOidEx(CEOID oid, DWORD, IItem** item) override {
        if (!item) return E_POINTER;
        *item = nullptr;
        std::string card;
        // Items are given out only between Logon and Logoff, and 0 is not a contact's id. The
        // caller owns the new item's first reference.
        if (!m_loggedOn || !oid || !platform::ReadContact(oid, &card)) return E_FAIL;
        *item = new (std::nothrow) ContactItem(oid, std::move(card));
        return *item ? S_OK : E_OUTOFMEMORY;
    }

private:
    ~Application() override = default;
    bool m_loggedOn = false;
};

}  // namespace

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(clsid == CLSID_Application) || !(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    if (outer) return CLASS_E_NOAGGREGATION;
    Application* app = new (std::nothrow) Application;
    if (!app) return E_OUTOFMEMORY;
    const HRESULT result = app->QueryInterface(iid, object);
    // The object starts with one reference and a successful QueryInterface adds a second. Dropping
    // the first leaves the caller with exactly one, or destroys the object if the interface was
    // refused.
    app->Release();
    return result;
}

HRESULT ChooseContact(CHOOSECONTACT* choose) {
    if (!choose || choose->cbSize < sizeof(CHOOSECONTACT)) return E_INVALIDARG;
    const long long scripted = g_choice.load();
    if (scripted != platform::kChooseFromMenu) {
        if (scripted == 0) return E_ABORT;
        std::string card;
        // A scripted choice must still name a readable card. Otherwise the call fails and choose
        // is left unchanged.
        if (!platform::ReadContact(static_cast<CEOID>(scripted), &card)) return E_FAIL;
        choose->oidContactID = static_cast<CEOID>(scripted);
        return S_OK;
    }
    const std::vector<CEOID> ids = platform::ListContacts();
    if (ids.empty()) return E_FAIL;
    HMENU menu = CreatePopupMenu();
    if (!menu) return E_OUTOFMEMORY;
    for (size_t i = 0; i < ids.size(); ++i) {
        std::string card;
        std::u16string name = platform::ReadContact(ids[i], &card) ? platform::VCardName(card) : std::u16string();
        // A contact that has no name or cannot be read is listed by its number, so the menu keeps
        // one entry for each id.
        if (name.empty()) {
            WCHAR number[16];
            swprintf(number, 16, u"%u", static_cast<unsigned>(ids[i]));
            name = number;
        }
        // Menu ids start at 1, because TrackPopupMenuEx returns 0 when nothing was chosen. With
        // the contacts 4, 7 and 9, picking the second returns 2, and ids[1] is 7.
        AppendMenuW(menu, MF_STRING, i + 1, name.c_str());
    }
    const int chosen = TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_CENTERALIGN | TPM_VCENTERALIGN,
                                        platform::ScreenWidth() / 2, platform::ScreenHeight() / 2,
                                        choose->hwndOwner, nullptr);
    DestroyMenu(menu);
    if (chosen < 1 || static_cast<size_t>(chosen) > ids.size()) return E_ABORT;
    choose->oidContactID = ids[static_cast<size_t>(chosen) - 1];
    return S_OK;
}

namespace platform {

// The first FN that is not empty wins, wherever it stands. N is used only when there is none. A
// card with neither gives an empty name.
std::u16string VCardName(const std::string& card) {
    std::string formatted, structured;
    for (const Line& line : Unfold(card)) {
        Property p;
        if (!Split(line.text, &p)) continue;
        if (SameText(p.name, "FN") && formatted.empty()) formatted = Unescape(p.value);
        if (SameText(p.name, "N") && structured.empty()) {
            // Family;Given;... shown as "Given Family".
            const size_t semi = p.value.find(';');
            const std::string family = Unescape(p.value.substr(0, semi));
            std::string given;
            // For "A;B;C" the semicolons are at 1 and 3, so the length is 3 - 1 - 1 = 1 and gives
            // "B". For "A;B" the second find returns npos, the length becomes huge, and substr
            // stops at the end of the text.
            if (semi != std::string::npos) given = Unescape(p.value.substr(semi + 1, p.value.find(';', semi + 1) - semi - 1));
            structured = given.empty() ? family : family.empty() ? given : given + " " + family;
        }
    }
    const std::string& name = formatted.empty() ? structured : formatted;
    return Utf8ToUtf16(name.data(), name.size());
}

// The first PHOTO that decodes is returned; one that is in another form or fails to decode is
// passed over. With none, bytes is left empty.
bool VCardPhoto(const std::string& card, std::string* bytes) {
    if (!bytes) return false;
    for (const Line& line : Unfold(card)) {
        Property p;
        if (!Split(line.text, &p) || !SameText(p.name, "PHOTO")) continue;
        std::string value = p.value;
        // Two forms are read: a "data:" value with ";base64" before its comma, and a plain value
        // whose parameters name the encoding. A photo given as a link matches neither.
        if (value.size() > 5 && SameText(value.substr(0, 5), "data:")) {
            const size_t comma = value.find(',');
            if (comma == std::string::npos || value.substr(0, comma).find(";base64") == std::string::npos) continue;
            value.erase(0, comma + 1);
        } else if (!HasParam(p.params, "ENCODING=b") && !HasParam(p.params, "ENCODING=BASE64") &&
                   !HasParam(p.params, "BASE64")) {
            continue;
        }
        if (base64::Decode(value, bytes)) return true;
    }
    bytes->clear();
    return false;
}

// Builds a new card with jpeg as its only PHOTO and the other properties byte for byte as they
// were. On failure out is not touched.
bool VCardSetPhoto(const std::string& card, const std::string& jpeg, std::string* out) {
    if (!out) return false;
    const std::vector<Line> lines = Unfold(card);
    // lines.size() stands for "not found". Only the first card in the text is changed: its BEGIN
    // and the first END after it.
    size_t begin = lines.size(), end = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (begin == lines.size() && IsLine(lines[i], "BEGIN:VCARD")) begin = i;
        else if (begin != lines.size() && IsLine(lines[i], "END:VCARD")) {
            end = i;
            break;
        }
    }
    if (begin == lines.size() || end == lines.size()) return false;
    // The new property, folded: each line at most 75 octets.
    std::string photo = "PHOTO;ENCODING=b;TYPE=JPEG:";
    base64::Append(&photo, reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size());
    std::string folded;
    // Only an estimate to save reallocations: each line adds a break, and each but the first a
    // space. 200 characters fold into 75, 74 and 51, which makes 208 bytes.
    folded.reserve(photo.size() + photo.size() / 70 * 3 + 2);
    size_t pos = 0, width = kFoldWidth;
    while (pos < photo.size()) {
        if (pos) folded += " ";
        folded.append(photo, pos, width);
        folded += "\r\n";
        pos += width;
        // Later lines begin with a space, so they take 74 characters to stay at 75 octets.
        width = kFoldWidth - 1;
    }
    std::string result;
    result.reserve(card.size() + folded.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        // The new photo goes directly before END:VCARD, inside the card.
        if (i == end) result += folded;
        Property p;
        // Old photos are dropped with all their folded lines, also those with a group before the
        // name.
        if (i > begin && i < end && Split(line.text, &p) && SameText(p.name, "PHOTO")) continue;
        result.append(card, line.begin, line.end - line.begin);
        // A last line without a break gets one before anything follows it.
        if (i + 1 < lines.size() && (result.empty() || result.back() != '\n')) result += "\r\n";
    }
    *out = std::move(result);
    return true;
}

std::vector<CEOID> ListContacts() {
    std::vector<CEOID> ids;
    WCHAR pattern[MAX_PATH];
    swprintf(pattern, MAX_PATH, u"%s\\*.vcf", kFolder);
    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW(pattern, &data);
    if (search == INVALID_HANDLE_VALUE) return ids;
    do {
        // In a do-while loop, continue goes to the condition, so the search still moves on.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        unsigned long long id = 0;
        const WCHAR* c = data.cFileName;
        // Stops as soon as the number passes 32 bits, so it cannot overflow. "12.vcf" gives 12.
        // "12a.vcf" fails the test below, as do a name without digits, 0 and 4294967296.
        for (; *c >= u'0' && *c <= u'9' && id <= 0xFFFFFFFFull; ++c) id = id * 10 + (*c - u'0');
        if (c != data.cFileName && _wcsicmp(c, u".vcf") == 0 && id > 0 && id <= 0xFFFFFFFFull)
            ids.push_back(static_cast<CEOID>(id));
    } while (FindNextFileW(search, &data));
    FindClose(search);
    // AddContact relies on this order to find the highest id at the back.
    std::sort(ids.begin(), ids.end());
    return ids;
}

CEOID AddContact(const std::string& card) {
    if (GetFileAttributesW(kFolder) == INVALID_FILE_ATTRIBUTES && !CreateDirectoryW(kFolder, nullptr)) return 0;
    const std::vector<CEOID> ids = ListContacts();
    // One more than the highest id, so gaps are not filled: 1, 2 and 5 lead to 6. After 0xFFFFFFFF
    // the sum wraps to 0, which is the failure value.
    CEOID next = ids.empty() ? 1 : ids.back() + 1;
    if (next == 0) return 0;
    WCHAR path[MAX_PATH];
    CardPath(next, path);
    // CREATE_NEW fails if a file of that number has appeared since the listing, and the existing
    // card is kept.
    return WriteWhole(path, card, CREATE_NEW) ? next : 0;
}

bool ReadContact(CEOID oid, std::string* card) {
    if (!oid || !card) return false;
    WCHAR path[MAX_PATH];
    CardPath(oid, path);
    return ReadWhole(path, card);
}

void SetContactChoice(long long choice) { g_choice.store(choice); }

}  // namespace platform
