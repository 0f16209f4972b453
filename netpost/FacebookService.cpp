/*
 * Logs a user in to Facebook through browser pages and then runs photo, album, profile and message
 * calls against its REST host. Login takes a stored token or walks through ShowPage, where
 * OnBrowserUrl picks the authorization code out of the visited address and ExchangeCode turns that
 * code into a token. CallMethod attaches the token to each REST call, reads error codes and may
 * log in anew in the middle of a call. The Read functions turn XML answers into linked lists whose
 * nodes live in memory pools, so a list lasts until its pool is next freed. m_token, the browser
 * state and the pools are shared by these steps without any locking here.
 */
#include "netpost/FacebookService.h"

#include <vector>

#include "base/MemPool.h"
#include "base/Stream.h"
#include "base/StringList.h"
#include "netpost/AnswerReading.h"
#include "netpost/Encodings.h"
#include "netpost/MakerService.h"
#include "netpost/ModuleState.h"
#include "netpost/ServiceHttp.h"
#include "netpost/ServiceSupport.h"
#include "netpost/TokenStore.h"
#include "platform/clock.h"
#include "platform/htmlview.h"
#include "platform/wstring.h"

namespace {

constexpr const char16_t* kService = u"Facebook";
constexpr const char16_t* kApplicationId = u"31946082750";
constexpr const char16_t* kApiKey = u"5d2949ed8639d0cea276a8999273b94b";
// Both Users.getInfo calls ask for these fields, and ReadPerson looks for the matching tags; a new
// profile field needs an entry in both places.
constexpr const char16_t* kPersonFields =
    u"name,first_name,last_name,pic,pic_big,pic_small,pic_square,locale,hometown_location,current_location,"
    u"birthday,status,profile_url,contact_email,email,website";

// Unix seconds as a FILETIME.
FILETIME FileTimeOf(const WCHAR* seconds) {
    // A FILETIME counts units of 100 ns from 1601, so seconds are multiplied by ten million and
    // the span from 1601 to 1970 is added: second 1 becomes 116444736010000000.
    const UINT64 value = static_cast<UINT64>(ReadCount(seconds)) * 10000000ull + 116444736000000000ull;
    return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

// An element's text, cleaned, in the pool; null when absent.
WCHAR* Cleaned(const WCHAR* text, const WCHAR* tag, MemPool* pool) {
    // A null text yields null, which lets ReadPerson pass on a place that the answer did not
    // contain. The cleaning happens in place, as the cleaned text is never longer than the
    // original.
    WCHAR* value = text ? ExtractTagText(text, tag, pool) : nullptr;
    return value ? CleanText(value, value, CLEAN_ALL) : nullptr;
}

}  // namespace

FacebookService::FacebookService() {
    m_friends.growStep = 20;
    m_users.growStep = 20;
}

FacebookService::~FacebookService() {
    for (WCHAR& c : m_token) c = 0;
    DropConnection();
}

// The buffer must hold 256 characters. It is also the return value, so the result stays usable
// only as long as the buffer does and changes when the buffer is filled again.
const WCHAR* FacebookService::Host(const WCHAR* setting, const WCHAR* fallback, WCHAR* buffer) {
    ServiceHost(setting, fallback, buffer, 256);
    return buffer;
}

// Tests the local token only and asks no server. During Login the same buffer holds the
// authorization code for a while.
int FacebookService::IsLoggedIn() { return m_token[0] != 0; }

int FacebookService::Reserved() { return Unavailable(NP_TEMPORARILY_UNAVAILABLE); }

// Removes the stored copy only; m_token stays as it is, and callers that want it gone clear it
// themselves.
void FacebookService::DeleteStoredToken() { DeleteServiceValue(kService, m_user); }

// The lists and thread pointers refer to nodes inside the two pools, so they are reset together
// with them. After this, every person or thread handed out earlier is a dangling pointer. Album
// lists live in m_results and are not touched.
void FacebookService::EmptyCaches() {
    m_users.RemoveAll();
    m_friends.RemoveAll();
    m_profilePool.FreeAll();
    m_inbox = m_sent = nullptr;
    m_inboxCount = m_sentCount = 0;
    m_messagePool.FreeAll();
}

// Sends one REST call and reads the error code of its answer. It can run Login, which may empty
// the caches, so callers must not hold pointers into the profile or message pool across it. params
// ends with an entry whose name is null.
int FacebookService::CallMethod(const WCHAR** answer, const WCHAR* method, const NameValue* params,
                                const PhotoUploadInfo* file, bool noRetry) {
    // A form carries its values as they stand: they are encoded here so that
    // a "&" or "=" of a caption or an album name stays in its value.
    std::vector<std::u16string> values;
    // pairs points into the strings of values. That is why values is filled completely first: a
    // later push_back could move the strings and leave those pointers dangling.
    std::vector<NameValue> pairs;
    for (const NameValue* p = params; p && p->name; ++p) values.push_back(p->value ? p->value : u"");
    values.push_back(m_token);
    size_t i = 0;
    for (const NameValue* p = params; p && p->name; ++p, ++i) {
        if (!file) values[i] = PercentEncoded(values[i].c_str());
        pairs.push_back({p->name, values[i].c_str()});
    }
    // After the loop i equals the number of parameters, which is the index of the token pushed
    // last.
    if (!file) values[i] = PercentEncoded(values[i].c_str());
    pairs.push_back({u"access_token", values[i].c_str()});
    pairs.push_back({nullptr, nullptr});

    const std::u16string path = std::u16string(u"method/") + method;
    ServiceRequest request{};
    request.host = Host(u"FacebookRestHost", u"api.facebook.com", m_restHost);
    request.path = path.c_str();
    request.params = pairs.data();
    request.bodyType = file ? BodyType::MultipartFormData : BodyType::FormUrlEncoded;
    request.port = 443;
    request.file = file;
    request.method = METHOD_GET;
    const int result = CallService(this, answer, request);
    // The copies, the token among them, are overwritten only after the call, because the request
    // reads them through pairs.
    for (std::u16string& v : values) std::fill(v.begin(), v.end(), u'\0');
    if (result <= 0) return result;
    // The repeated call does not look at the error code, which limits the recursion to one level.
    // Callers therefore have to check that the element they want is really in the answer.
    if (noRetry) return NP_OK;
    MemPool pool(1024);
    const WCHAR* code = ExtractTagText(*answer, u"error_code", &pool);
    if (!code) return NP_OK;
    const WCHAR* message = ExtractTagText(*answer, u"error_msg", &pool);
    if (wcscmp(code, u"102") == 0 || wcscmp(code, u"190") == 0) {
        // The session or token is no longer good: a new login, then once more.
        DeleteStoredToken();
        // The stored token has to be deleted before Login runs; otherwise Login would read the
        // same token back and report success at once.
        m_token[0] = 0;
        // Login copies its argument into m_user, so it gets a separate copy of the name rather
        // than the buffer it writes to.
        const std::u16string user = m_user;
        if (Login(user.c_str(), nullptr) < 1) return NP_NOT_LOGGED_IN;
        // The first attempt may have read the stream to its end; without the rewind the repeated
        // upload would have no picture data to send.
        if (file && file->stream) file->stream->Seek(0, 0);
        return CallMethod(answer, method, params, file, true);
    }
    netpost::SetErrorText(0, ERROR_PREFIX_SERVER, code);
    if (message) netpost::AppendErrorDetail(message, true);
    if (wcscmp(code, u"298") == 0) {
        // A permission is missing: the next login asks for it again.
        DeleteStoredToken();
        for (WCHAR& c : m_token) c = 0;
    }
    return NP_SERVICE_ERROR;
}

// Opens one page and reports what OnBrowserUrl made of it. The state is set before the browser
// opens, since OnBrowserUrl ignores addresses while it is 0, and the result is read as soon as the
// browser call returns. The return value tells whether the page was shown, granted whether the
// user agreed; pass null if the latter does not matter.
int FacebookService::ShowPage(const std::u16string& address, DWORD state, bool* granted) {
    m_browserState = state;
    m_browserResult = 0;
    const int shown = OpenUrlInBrowser(address.c_str(), false);
    m_browserState = 0;
    if (granted) *granted = m_browserResult != 0;
    return shown;
}

// Expects the authorization code in m_token and replaces it with the access token obtained from
// the maker's service. Answers 2 if the token comes with an expiry, NP_OK if it does not, and 0 or
// less on failure, with m_token then empty.
int FacebookService::ExchangeCode() {
    const std::u16string path = std::u16string(IdentityQuery()) + ServiceCode(0) + PercentEncoded(m_token);
    ServiceRequest request{};
    request.host = MakerServiceHost();
    request.path = path.c_str();
    request.port = MakerServicePort();
    request.method = METHOD_GET;
    const WCHAR* answer = nullptr;
    const int result = CallService(this, &answer, request);
    for (WCHAR& c : m_token) c = 0;   // the code is spent either way
    if (result <= 0) return result;
    if (wcsncmp(answer, u"err: ", 5) == 0) {
        netpost::SetErrorText(0, ERROR_PREFIX_SERVER, answer + 5);
        netpost::AppendErrorDetail(answer + 5, true);
        return NP_MAKER_ERROR;
    }
    std::u16string token;
    // Takes the text up to the next "&": from "access_token=abc&expires=3600" the token is "abc",
    // and the "expires=" makes the result 2.
    if (!TextAfter(answer, u"access_token=", u'&', false, 256, &token) || token.empty()) return NP_UNEXPECTED;
    CopyBounded(m_token, token, 257);
    std::fill(token.begin(), token.end(), u'\0');
    return wcsstr(answer, u"expires=") ? 2 : NP_OK;
}

// Tries the stored token first and opens browser pages only without one. The password is ignored,
// as the user types it into the service's page. A ProgressStep that answers false ends the login
// as cancelled.
int FacebookService::Login(const WCHAR* user, const WCHAR*) {
    netpost::ClearErrorText();
    if (Empty(user)) {
        netpost::SetErrorText(IDS_ENTER_LOGIN, ERROR_PREFIX_NONE, nullptr);
        return NP_MISSING_ARGUMENT;
    }
    if (!ProgressStep(PROGRESS_CONNECTING, 0)) return NP_CANCELLED;
    // This compares pointers, not texts: it skips the copy when the caller passes m_user itself,
    // because wcsncpy must not work on overlapping buffers.
    if (user != m_user) {
        wcsncpy(m_user, user, 259);
        m_user[259] = 0;
    }
    const std::u16string older = std::u16string(m_user) + u"_";
    // A successful delete shows that an entry with the "_" suffix existed. The stored value under
    // the plain name is then deleted rather than read, so the login continues with the browser
    // pages.
    if (DeleteServiceValue(kService, older.c_str())) {
        // A token of the earlier format: gone, with its companions.
        DeleteServiceValue(kService, m_user);
        DeleteServiceValue(kService, (older + u"u").c_str());
    } else if (ReadProtectedValue(kService, m_user, m_token, 257) && m_token[0]) {
        // A stored token is accepted without asking the server. If it has expired, the first call
        // gets error 102 or 190 and CallMethod starts a new login.
        return NP_OK;
    }
    m_token[0] = 0;

    if (!ProgressStep(PROGRESS_INIT_LOGIN, 20)) return NP_CANCELLED;
    // The sign-out must be forced: m_token was just emptied, and an unforced SignOut would return
    // without doing anything. Its result does not affect the login.
    SignOut(true);
    if (!ProgressStep(PROGRESS_LOGGING_IN, 40)) return NP_CANCELLED;
    const std::u16string callback = CallbackAddress();
    const std::u16string graph = std::u16string(u"https://") + Host(u"FacebookGraphHost", u"graph.facebook.com", m_graphHost) +
                                 u"/oauth/authorize?client_id=" + kApplicationId + u"&redirect_uri=" + callback +
                                 u"&display=wap";
    bool granted = false;
    if (!ShowPage(graph, 1, &granted) || !granted) return NP_CANCELLED;

    if (!ProgressStep(PROGRESS_AUTHORIZING, 60)) return NP_CANCELLED;
    const std::u16string encoded = PercentEncoded(callback.c_str());
    const std::u16string permission = std::u16string(u"http://") +
                                      Host(u"FacebookMobileHost", u"m.facebook.com", m_mobileHost) +
                                      u"/authorize.php?api_key=" + kApiKey + u"&v=1.0&ext_perm=";
    // "%3Ffailed%3D" is "?failed=" in encoded form, appended to the callback address. OnBrowserUrl
    // recognizes a refusal by the word "failed" in the address.
    const std::u16string rest = u"&next=" + encoded + u"&cancel=" + encoded + u"%3Ffailed%3D";
    bool offline = false;
    // Refusing offline access does not end the login; the answer is only kept for the expiry check
    // below. Failing to show the page does end it.
    if (!ShowPage(permission + u"offline_access" + rest, 2, &offline)) return NP_CANCELLED;
    if (!ShowPage(permission + u"photo_upload" + rest, 2, nullptr)) return NP_CANCELLED;

    if (!ProgressStep(PROGRESS_SESSION, 80)) return NP_CANCELLED;
    int result = ExchangeCode();
    if (result <= 0) return result;
    if (result == 2 && offline) {
        // Offline access was granted but the token expires: authorize once more.
        if (!ShowPage(graph, 1, &granted) || !granted) {
            m_token[0] = 0;
            return NP_CANCELLED;
        }
        // The second page has put a fresh code into m_token, since the first one was wiped by the
        // first exchange. A token that still expires is accepted this time.
        result = ExchangeCode();
        if (result <= 0) return result;
    }
    // The token is stored only at the end, after every step has succeeded. The outcome of the
    // write is not examined, so the login holds for this object even if nothing was saved.
    WriteProtectedValue(kService, m_user, m_token);
    return NP_OK;
}

// Judges each address the browser reaches while ShowPage waits. Answers 0 when no page is awaited,
// 1 for an address that settles nothing, and 100 once m_browserResult has been decided.
int FacebookService::OnBrowserUrl(DWORD, const NMHTMLVIEW* notification) {
    if (m_browserState == 0) return 0;
    if (!notification || notification->hdr.code != NM_NAVIGATECOMPLETE || m_browserState > 2 ||
        !notification->szTarget)
        return 1;
    const std::string address = notification->szTarget;
    const std::string maker = "http://" + platform::ToUtf8(MakerServiceHost());
    // The maker's host exactly: "http://host.other/" is someone else.
    const bool atMaker = address.rfind(maker, 0) == 0 &&
                         (address.size() == maker.size() || std::string("/?:#").find(address[maker.size()]) !=
                                                                std::string::npos);
    const std::string mobile = "http://" + platform::ToUtf8(Host(u"FacebookMobileHost", u"m.facebook.com", m_mobileHost));
    if (atMaker) {
        if (address.find("failed") != std::string::npos) {
            m_browserResult = 0;
        } else {
            m_browserResult = 1;
            // State 1 is the authorization page, which delivers a code. In state 2, the permission
            // pages, m_token is left alone because it still holds that code for ExchangeCode.
            if (m_browserState == 1) {
                // Only the authorization code is taken from the page.
                const size_t at = address.find("?code=");
                m_token[0] = 0;
                if (at != std::string::npos) {
                    // Six is the length of "?code=". From "?code=abc&x=1" the code is "abc";
                    // without an "&" it runs to the end of the address.
                    const size_t start = at + 6;
                    const size_t end = address.find('&', start);
                    const std::string code = address.substr(start, end == std::string::npos ? end : end - start);
                    // A code longer than 256 characters is not cut but dropped. m_token then stays
                    // empty, and the check below turns the page into a refusal.
                    if (code.size() <= 256) CopyBounded(m_token, platform::FromUtf8(code), 257);
                }
                if (!m_token[0]) m_browserResult = 0;
            }
        }
    } else if (address.rfind(mobile + "/desktopapp.php", 0) == 0 ||
               address.find(mobile + "/l.php?u=" +
                            platform::ToUtf8(PercentEncoded(PercentEncoded(CallbackAddress()).c_str()))) !=
                   std::string::npos) {
        // Two mobile addresses count as consent: the desktopapp.php page, and the l.php redirect
        // to the callback. The redirect carries an address that was encoded already and is encoded
        // once more, hence the nested PercentEncoded above.
        m_browserResult = 1;
    } else {
        return 1;
    }
    // With the state back at 0, further addresses of the same page are ignored and cannot change
    // the result.
    m_browserState = 0;
    return 100;
}

// Without force this does nothing when there is no token. Otherwise the caches go first, whatever
// the server answers, so earlier person and thread pointers become invalid even if the request
// fails.
int FacebookService::SignOut(bool force) {
    netpost::ClearErrorText();
    if (!m_token[0] && !force) return NP_OK;
    EmptyCaches();
    ServiceRequest request{};
    request.host = Host(u"FacebookMobileHost", u"m.facebook.com", m_mobileHost);
    request.path = u"logout.php";
    request.port = 80;
    request.method = METHOD_GET;
    const WCHAR* answer = nullptr;
    if (CallService(this, &answer, request) > 0 && wcsstr(answer, u"logout.php")) return NP_REJECTED;
    return NP_OK;
}

int FacebookService::Logout() { return SignOut(false); }

// Asks the server for the user's id once and keeps it in m_userId; later calls answer from there.
// Callers must check for a result of 0 or less before they use m_userId.
int FacebookService::OwnUserId() {
    if (m_userId[0]) return NP_OK;
    const WCHAR* answer = nullptr;
    const int result = CallMethod(&answer, u"Users.getLoggedInUser", nullptr, nullptr, false);
    if (result <= 0) return result;
    MemPool pool(512);
    const WCHAR* id = ExtractTagText(answer, u"Users_getLoggedInUser_response", &pool);
    // The length is checked before wcscpy, which has no bound of its own. GetWebUrl also relies on
    // the limit of 31 characters.
    if (!id || !*id || wcslen(id) > 31) return NP_UNEXPECTED;
    wcscpy(m_userId, id);
    return NP_OK;
}

int FacebookService::UploadPhoto(const PhotoUploadInfo* info, WCHAR* idOut, int idCapacity) {
    netpost::ClearErrorText();
    if (!info || !info->stream || Empty(info->fileName)) return NP_MISSING_ARGUMENT;
    // Two optional parameters and the null entry that ends the list; the unused slots are null
    // already, so the list is terminated whatever n reaches.
    NameValue params[3] = {{nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr}};
    int n = 0;
    if (info->description) params[n++] = {u"caption", info->description};
    if (!Empty(info->albumId)) params[n++] = {u"aid", info->albumId};
    const WCHAR* answer = nullptr;
    const int result = CallMethod(&answer, u"Photos.upload", params, info, false);
    if (result <= 0) return result;
    MemPool pool(512);
    const WCHAR* album = ExtractTagText(answer, u"aid", &pool);
    if (!album) return NP_REFUSED;
    // What idOut receives is the answer's album id (aid), not an id of the picture.
    return idOut ? CopyResult(album, idOut, idCapacity) : NP_OK;
}

int FacebookService::GetPhotos(const WCHAR* userId, StringList* out, int sizeSelector, const WCHAR* albumId) {
    netpost::ClearErrorText();
    if (!out) return NP_MISSING_ARGUMENT;
    if (!m_token[0]) return NP_NOT_LOGGED_IN;
    if (!ProgressStep(PROGRESS_PHOTO, 0)) return NP_CANCELLED;
    std::u16string album = albumId ? albumId : u"";
    if (album.empty()) {
        // The profile-picture album of the user.
        if (userId && wcslen(userId) > 31) return NP_BAD_ARGUMENT;
        if (Empty(userId)) {
            const int own = OwnUserId();
            if (own <= 0) return own;
        }
        const UINT64 uid = ReadCount(Empty(userId) ? m_userId : userId);
        if (uid == 0) return NP_BAD_ARGUMENT;
        WCHAR text[24];
        swprintf(text, 24, u"%llu", static_cast<unsigned long long>((uid << 32) | 0xFFFFFFFDull));
        // The profile album's id has the user id in its upper 32 bits and -3 as a 32-bit number in
        // the lower ones: user 5 gives 25769803773.
        album = text;
    }
    const NameValue params[] = {{u"aid", album.c_str()}, {nullptr, nullptr}};
    const WCHAR* answer = nullptr;
    const int result = CallMethod(&answer, u"Photos.get", params, nullptr, false);
    if (result <= 0) return result;
    StringList photos;
    ExtractTagList(answer, u"photo", &photos);
    if (photos.count == 0) return NP_REJECTED;
    // Without bit 2 in the selector the big picture is chosen; 2 selects the normal size and 3 the
    // small one.
    const WCHAR* field = (sizeSelector & 2) == 0 ? u"src_big" : (sizeSelector & 3) == 2 ? u"src" : u"src_small";
    MemPool pool(1024);
    // A photo without an address in the chosen size is left out. The addresses are appended, so
    // the count returned at the end includes whatever the caller's list held before.
    for (int i = 0; i < photos.count; ++i)
        if (const WCHAR* address = ExtractTagText(photos.GetString(i), field, &pool)) out->Add(address);
    if (!ProgressStep(PROGRESS_PHOTO, 100)) return NP_CANCELLED;
    return out->count;
}

// Builds the album list in the caller's pool. out is written only when the whole answer could be
// read; after a failure the nodes built so far stay in the pool until it is freed.
int FacebookService::ReadAlbums(const WCHAR* answer, const WCHAR* owner, MemPool* pool, AlbumInfo** out) {
    StringList albums;
    if (!ExtractTagList(answer, u"album", &albums)) return NP_UNEXPECTED;
    AlbumInfo* first = nullptr;
    // link is the address of the pointer that the next node goes into: first at the start, then
    // the next field of the latest node. This keeps the answer's order without a special case for
    // the first album.
    AlbumInfo** link = &first;
    for (int i = 0; i < albums.count; ++i) {
        const WCHAR* album = albums.GetString(i);
        auto* info = static_cast<AlbumInfo*>(pool->AllocZeroed(sizeof(AlbumInfo)));
        if (!info) return NP_NO_MEMORY;
        info->id = ExtractTagText(album, u"aid", pool);
        // An album without an id fails the whole answer, while a missing title, description or
        // location merely leaves a null pointer.
        if (!info->id) return NP_UNEXPECTED;
        info->owner = pool->StrDup(owner);
        info->title = Cleaned(album, u"name", pool);
        info->description = Cleaned(album, u"description", pool);
        info->location = Cleaned(album, u"location", pool);
        info->photoCount = ReadCount(ExtractTagText(album, u"size", pool));
        *link = info;
        link = &info->next;
    }
    *out = first;
    return albums.count;
}

int FacebookService::GetAlbums(AlbumInfo** out, const WCHAR* user) {
    netpost::ClearErrorText();
    if (!out) return NP_MISSING_ARGUMENT;
    if (!m_token[0]) return NP_NOT_LOGGED_IN;
    // Each call that gets this far ends the life of the previous album list, even if it fails
    // later. user must therefore not point into that list.
    m_results.FreeAll();
    *out = nullptr;
    if (Empty(user)) {
        const int own = OwnUserId();
        if (own <= 0) return own;
    }
    const std::u16string owner = Empty(user) ? m_userId : user;
    const NameValue params[] = {{u"uid", owner.c_str()}, {nullptr, nullptr}};
    const WCHAR* answer = nullptr;
    const int result = CallMethod(&answer, u"Photos.getAlbums", params, nullptr, false);
    if (result <= 0) return result;
    return ReadAlbums(answer, owner.c_str(), &m_results, out);
}

int FacebookService::CreateAlbum(const WCHAR* name, WCHAR* idOut, int idCapacity, const WCHAR* location,
                                 const WCHAR* description) {
    netpost::ClearErrorText();
    if (Empty(name)) return NP_MISSING_ARGUMENT;
    if (!m_token[0]) return NP_NOT_LOGGED_IN;
    NameValue params[4] = {{u"name", name}, {nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr}};
    int n = 1;
    if (location) params[n++] = {u"location", location};
    if (description) params[n++] = {u"description", description};
    const WCHAR* answer = nullptr;
    const int result = CallMethod(&answer, u"Photos.createAlbum", params, nullptr, false);
    if (result <= 0) return result;
    MemPool pool(512);
    const WCHAR* album = ExtractTagText(answer, u"aid", &pool);
    if (!album) return NP_REFUSED;
    return idOut ? CopyResult(album, idOut, idCapacity) : NP_OK;
}

// Success is 0 here, unlike the methods that answer NP_OK.
int FacebookService::GetWebUrl(const WCHAR* id, WCHAR* out, int capacity) {
    netpost::ClearErrorText();
    if (!out || capacity < 1) return NP_MISSING_ARGUMENT;
    const std::u16string site = std::u16string(u"http://") + Host(u"FacebookMobileHost", u"m.facebook.com", m_mobileHost);
    if (!Empty(id)) return CopyResult((site + u"/photo.php").c_str(), out, capacity) == NP_OK ? 0 : NP_BUFFER_TOO_SMALL;
    const std::u16string prefix = site + u"/album.php?aid=";
    // An early check before OwnUserId may go to the network: "-3&id=" takes 6 characters and the
    // longest user id 31, together 37. CopyResult still checks the finished address.
    if (static_cast<size_t>(capacity) < prefix.size() + 37) return NP_BUFFER_TOO_SMALL;
    const int own = OwnUserId();
    if (own <= 0) return own;
    const std::u16string address = prefix + u"-3&id=" + m_userId;
    return CopyResult(address.c_str(), out, capacity) == NP_OK ? 0 : NP_BUFFER_TOO_SMALL;
}

// Collects the fields found in one user element into a list in the pool. Absent fields get no
// node, so readers must go by fieldId, not by position. Null means that the pool was exhausted or
// that no field was found.
ProfileField* FacebookService::ReadPerson(const WCHAR* user, MemPool* pool) {
    ProfileField* first = nullptr;
    ProfileField** link = &first;
    bool failed = false;
    auto add = [&](const WCHAR* text, const WCHAR* tag, DWORD id) {
        WCHAR* value = Cleaned(text, tag, pool);
        if (!value) return;
        auto* field = static_cast<ProfileField*>(pool->AllocZeroed(sizeof(ProfileField)));
        if (!field) {
            failed = true;
            return;
        }
        field->fieldId = id;
        field->text = value;
        *link = field;
        link = &field->next;
    };
    static const struct {
        const char16_t* tag;
        DWORD id;
    } kTop[] = {{u"uid", 0},        {u"name", 1},     {u"first_name", 2}, {u"last_name", 3},
                {u"pic", 4},        {u"pic_big", 5},  {u"pic_small", 6},  {u"pic_square", 7}},
      kPlace[] = {{u"city", 0}, {u"state", 1}, {u"country", 2}, {u"zip", 3}, {u"address", 4}};
    // "uid" has to stay the first entry of kTop: GetUserInfo recognizes a cached person by the
    // text of the list's first node.
    for (const auto& f : kTop) add(user, f.tag, f.id);
    MemPool scratch(1024);
    // Both places use the same inner tags, such as "city", so each is cut out before its parts are
    // read. The base number keeps them apart: the hometown's zip is 18 + 3 = 21, the current
    // country 23 + 2 = 25.
    const WCHAR* home = ExtractTagText(user, u"hometown_location", &scratch);
    for (const auto& f : kPlace) add(home, f.tag, 18 + f.id);
    const WCHAR* current = ExtractTagText(user, u"current_location", &scratch);
    for (const auto& f : kPlace) add(current, f.tag, 23 + f.id);
    add(user, u"birthday", 11);
    if (ExtractTagText(user, u"status", &scratch)) add(user, u"message", 12);
    add(user, u"profile_url", 28);
    add(user, u"website", 16);
    add(user, u"contact_email", 14);
    // Both mail addresses carry the id 14; if both are present, contact_email comes first in the
    // list.
    add(user, u"email", 14);
    return failed ? nullptr : first;
}

int FacebookService::GetUserInfo(ProfileField** out, const WCHAR* userId) {
    netpost::ClearErrorText();
    if (!out || Empty(userId)) return NP_MISSING_ARGUMENT;
    for (int i = 0; i < m_users.count; ++i) {
        // m_users stores the pointers themselves as values, hence the cast. A person found here is
        // answered without a token and without a call, however old the entry is.
        auto* first = reinterpret_cast<ProfileField*>(m_users.data[i]);
        if (first && first->text && wcscmp(first->text, userId) == 0) {
            *out = first;
            return NP_OK;
        }
    }
    if (!m_token[0]) return NP_NOT_LOGGED_IN;
    const NameValue params[] = {{u"uids", userId}, {u"fields", kPersonFields}, {nullptr, nullptr}};
    const WCHAR* answer = nullptr;
    const int result = CallMethod(&answer, u"Users.getInfo", params, nullptr, false);
    if (result <= 0) return result;
    MemPool scratch(4096);
    const WCHAR* user = ExtractTagText(answer, u"user", &scratch);
    if (!user) return NP_UNEXPECTED;
    // The person goes into m_profilePool because the cache and the caller keep using it; the user
    // element itself is only needed in scratch.
    ProfileField* person = ReadPerson(user, &m_profilePool);
    if (!person) return NP_NO_MEMORY;
    if (!m_users.AddValue(&person)) return NP_NO_MEMORY;
    *out = person;
    return NP_OK;
}

int FacebookService::RefreshFriendsInfo() {
    netpost::ClearErrorText();
    if (!m_token[0]) return NP_NOT_LOGGED_IN;
    if (!ProgressStep(PROGRESS_USERS, 0)) return NP_CANCELLED;
    const WCHAR* answer = nullptr;
    int result = CallMethod(&answer, u"Friends.get", nullptr, nullptr, false);
    if (result <= 0) return result;
    StringList ids;
    if (!ExtractTagList(answer, u"Friends_get_response_elt", &ids)) return NP_REJECTED;
    // m_users and m_friends share m_profilePool, so both lists are dropped before it is freed.
    // Persons obtained from GetUserInfo earlier are invalid from here on.
    m_users.RemoveAll();
    m_friends.RemoveAll();
    m_profilePool.FreeAll();
    if (ids.count == 0) return 0;
    std::u16string joined;
    for (int i = 0; i < ids.count; ++i) {
        // One request covers all friends: the ids 12 and 34 are sent as "12,34".
        if (i) joined += u',';
        joined += ids.GetString(i);
    }
    const NameValue params[] = {{u"uids", joined.c_str()}, {u"fields", kPersonFields}, {nullptr, nullptr}};
    result = CallMethod(&answer, u"Users.getInfo", params, nullptr, false);
    if (result <= 0) return result;
    StringList users;
    ExtractTagList(answer, u"user", &users);
    for (int i = 0; i < users.count; ++i) {
        ProfileField* person = ReadPerson(users.GetString(i), &m_profilePool);
        if (!person || !m_friends.AddValue(&person)) return NP_NO_MEMORY;
    }
    return m_friends.count;
}

// Builds the thread list in the pool and answers its length. Bit 1 of flags is copied into each
// thread, and bit 2 keeps only threads with unread messages. ownId tells the user's own messages
// from those of others.
int FacebookService::ReadThreads(const WCHAR* answer, const WCHAR* ownId, DWORD flags, MemPool* pool,
                                 MessageThread** out) {
    StringList threads;
    ExtractTagList(answer, u"thread", &threads);
    MessageThread* first = nullptr;
    MessageThread** link = &first;
    int count = 0;
    MemPool scratch(1024);
    for (int i = 0; i < threads.count; ++i) {
        const WCHAR* text = threads.GetString(i);
        if ((flags & 2) && ReadCount(ExtractTagText(text, u"unread", &scratch)) == 0) continue;
        auto* thread = static_cast<MessageThread*>(pool->AllocZeroed(sizeof(MessageThread)));
        if (!thread) return NP_NO_MEMORY;
        thread->flags = flags & 1;
        thread->subject = Cleaned(text, u"subject", pool);
        thread->threadId = ExtractTagText(text, u"thread_id", pool);
        thread->updated = FileTimeOf(ExtractTagText(text, u"updated_time", &scratch));
        thread->snippet = Cleaned(text, u"snippet", pool);
        thread->reserved = pool->StrDup(u"");
        StringList messages;
        ExtractTagList(text, u"message", &messages);
        ThreadMessage** next = &thread->firstMessage;
        for (int m = 0; m < messages.count; ++m) {
            const WCHAR* body = messages.GetString(m);
            auto* message = static_cast<ThreadMessage*>(pool->AllocZeroed(sizeof(ThreadMessage)));
            if (!message) return NP_NO_MEMORY;
            message->authorId = ExtractTagText(body, u"author_id", pool);
            message->body = Cleaned(body, u"body", pool);
            message->created = FileTimeOf(ExtractTagText(body, u"created_time", &scratch));
            // Own messages get flag 1. Any other author becomes the thread's otherPartyId, so with
            // several of them the last one in the answer stays.
            if (message->authorId && ownId && wcscmp(message->authorId, ownId) == 0) message->flags |= 1;
            else if (message->authorId) thread->otherPartyId = message->authorId;
            *next = message;
            next = &message->next;
        }
        if (!thread->otherPartyId) thread->otherPartyId = ExtractTagText(text, u"snippet_author", pool);
        // scratch holds only number and time texts, which have been converted by now. Anything the
        // thread keeps must come from pool instead.
        scratch.FreeAll();
        *link = thread;
        link = &thread->next;
        ++count;
    }
    *out = first;
    return count;
}

// Bit 1 of flags selects the sent folder and bit 4 permits a download. With bit 8 instead, out is
// also an input: it names a thread to look up in the kept lists.
int FacebookService::GetMessages(MessageThread** out, DWORD flags, DWORD, DWORD maximumAgeMs) {
    netpost::ClearErrorText();
    if (!out) return NP_MISSING_ARGUMENT;
    if (!m_token[0]) return NP_NOT_LOGGED_IN;
    const bool sent = (flags & 1) != 0;
    MessageThread*& cached = sent ? m_sent : m_inbox;
    int& cachedCount = sent ? m_sentCount : m_inboxCount;
    const DWORD now = GetTickCount();
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 it
    // gives 512 ms. A maximum age of 0 never uses the kept list.
    if (cached && now - m_messagesTick < maximumAgeMs) {
        *out = cached;
        return cachedCount;
    }
    m_messagesTick = now;
    if (!(flags & 4)) {
        if (!(flags & 8)) return NP_MISSING_ARGUMENT;
        // Only a thread of the kept lists is looked at: a pointer from an
        // earlier download points into freed memory.
        for (MessageThread* list : {m_inbox, m_sent})
            for (MessageThread* t = list; t; t = t->next)
                if (t == *out) return t->firstMessage ? NP_OK : NP_REJECTED;
        return NP_REJECTED;
    }
    // ReadThreads compares authors with m_userId, so the id has to be known before the answer is
    // read.
    const int own = OwnUserId();
    if (own <= 0) return own;
    const NameValue params[] = {{u"folder_id", sent ? u"1" : u"0"}, {nullptr, nullptr}};
    const WCHAR* answer = nullptr;
    const int result = CallMethod(&answer, u"Message.getThreadsInFolder", params, nullptr, false);
    if (result <= 0) return result;
    // Both folders live in one pool, so downloading one also discards the other. The pointers are
    // cleared at once, so that a failure in ReadThreads leaves no kept list instead of a dangling
    // one.
    m_messagePool.FreeAll();
    m_inbox = m_sent = nullptr;
    m_inboxCount = m_sentCount = 0;
    MessageThread* list = nullptr;
    const int count = ReadThreads(answer, m_userId, flags, &m_messagePool, &list);
    if (count < 0) return count;
    // cached refers to m_inbox or m_sent, so this fills the member of the chosen folder. An empty
    // folder leaves it null, and the next call with bit 4 downloads again.
    cached = list;
    cachedCount = count;
    *out = list;
    return count;
}
