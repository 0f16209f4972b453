/*
 * Talks to Flickr on behalf of one user, with each method call signed remotely because the secret
 * is not held here. CallMethod gathers and sorts the parameters, has RequestRemoteSignature fetch
 * their signature, then sends the request and checks the status in the answer. Login drives a
 * three-step exchange: a frob, the permission page in the browser pane, then the token. While that
 * page is open, OnBrowserUrl reports the user's decision through m_browserState and
 * m_browserResult. The token in m_token is what counts as being logged in, and uploads need it.
 */
#include "netpost/FlickrService.h"

#include <vector>

#include "base/MemPool.h"
#include "netpost/AnswerReading.h"
#include "netpost/MakerService.h"
#include "netpost/ModuleState.h"
#include "netpost/ServiceHttp.h"
#include "netpost/ServiceSupport.h"
#include "netpost/TokenStore.h"
#include "platform/htmlview.h"
#include "platform/wstring.h"

namespace {

constexpr const char16_t* kApiKey = u"0bc8e2177cff15cb67bdb1a64e8256b5";
constexpr const char16_t* kService = u"Flickr";

bool Empty(const WCHAR* text) { return !text || !*text; }

}  // namespace

// Names and values are joined without separators, so {frob, F}, {perms, write} becomes
// "frobFpermswrite". The order is part of what is signed, so the caller must pass the pairs
// already sorted and end them with a null name.
int RequestRemoteSignature(const NameValue* pairs, WCHAR* out) {
    if (!pairs || !out) return NP_MISSING_ARGUMENT;
    std::u16string text;
    for (const NameValue* p = pairs; p->name; ++p) {
        text += p->name;
        if (p->value) text += p->value;
    }
    // Encoded, so that the values stay the one "q" of the maker's query.
    const std::u16string path = std::u16string(IdentityQuery()) + ServiceCode(2) + PercentEncoded(text.c_str());
    ServiceRequest request{};
    request.host = MakerServiceHost();
    request.path = path.c_str();
    request.port = MakerServicePort();
    request.method = METHOD_GET;
    const WCHAR* answer = nullptr;
    const int result = CallService(nullptr, &answer, request);
    if (result <= 0) return result;
    // wcsncpy writes no terminator when the answer has 32 or more characters, so the 33rd place is
    // set by hand.
    wcsncpy(out, answer, 32);
    out[32] = 0;
    return NP_OK;
}

FlickrService::~FlickrService() { DropConnection(); }

// The result points into m_host, which the next call overwrites; use or copy it before asking for
// another host.
const WCHAR* FlickrService::Host(const WCHAR* setting, const WCHAR* fallback) {
    ServiceHost(setting, fallback, m_host, 256);
    return m_host;
}

int FlickrService::IsLoggedIn() { return m_token[0] != 0; }

int FlickrService::CallMethod(const WCHAR** answer, const WCHAR* method, const NameValue* params,
                              const PhotoUploadInfo* file) {
    std::vector<NameValue> pairs;
    for (const NameValue* p = params; p && p->name; ++p) pairs.push_back(*p);
    pairs.push_back({u"api_key", kApiKey});
    if (method) pairs.push_back({u"method", method});
    // Without a token, as during Login, the call goes out unauthenticated but still signed.
    if (m_token[0]) pairs.push_back({u"auth_token", m_token});
    // SortParams and the signature loop both need the null terminator in place.
    pairs.push_back({nullptr, nullptr});
    SortParams(pairs.data());
    WCHAR signature[33] = {};
    const int signed_ = RequestRemoteSignature(pairs.data(), signature);
    if (signed_ <= 0) return signed_;
    // The signature takes the terminator's slot and a new terminator follows. It must be added
    // after signing, since it cannot cover itself: api_key, method, end becomes api_key, method,
    // api_sig, end.
    pairs.back() = {u"api_sig", signature};
    pairs.push_back({nullptr, nullptr});

    ServiceRequest request{};
    request.host = Host(u"FlickrApiHost", u"api.flickr.com");
    request.path = file ? u"services/upload" : u"services/rest";
    request.params = pairs.data();
    request.bodyType = file ? BodyType::MultipartFormData : BodyType::FormUrlEncoded;
    request.port = 80;
    request.file = file;
    request.fileField = file ? u"photo" : nullptr;
    request.method = file ? METHOD_POST : METHOD_GET;
    const int result = CallService(this, answer, request);
    if (result <= 0) return result;
    std::u16string code;
    // A request can succeed while its answer reports a failure, so the status is checked as well.
    return ReportFailStatus(*answer, &code) ? NP_SERVICE_ERROR : NP_OK;
}

// The user name only selects the stored token and is not sent to Flickr. A stored token ends the
// login at once, without a request.
int FlickrService::Login(const WCHAR* user, const WCHAR*) {
    netpost::ClearErrorText();
    if (Empty(user)) {
        netpost::SetErrorText(IDS_ENTER_LOGIN, ERROR_PREFIX_NONE, nullptr);
        return NP_MISSING_ARGUMENT;
    }
    if (!ProgressStep(PROGRESS_CONNECTING, 0) || !ProgressStep(PROGRESS_CONNECTING, 0)) return NP_CANCELLED;
    m_token[0] = 0;
    if (ReadProtectedValue(kService, user, m_token, 261) && m_token[0]) return NP_OK;
    // A failed read must not leave anything in m_token, or CallMethod would send it along with the
    // frob request.
    m_token[0] = 0;

    if (!ProgressStep(PROGRESS_INIT_LOGIN, 33)) return NP_CANCELLED;
    const WCHAR* answer = nullptr;
    int result = CallMethod(&answer, u"flickr.auth.getFrob", nullptr, nullptr);
    if (result <= 0) return result;
    MemPool pool(1024);
    const WCHAR* frobText = ExtractTagText(answer, u"frob", &pool);
    if (!frobText || wcslen(frobText) >= 260) return NP_REFUSED;
    const std::u16string frob = frobText;

    // These pairs are already in alphabetical order, so they are signed without SortParams. The
    // page address may list them differently, because the signature depends only on the sorted
    // order.
    const NameValue pairs[] = {{u"api_key", kApiKey}, {u"frob", frob.c_str()}, {u"perms", u"write"}, {nullptr, nullptr}};
    WCHAR signature[33] = {};
    result = RequestRemoteSignature(pairs, signature);
    if (result <= 0) return result;
    const std::u16string page = std::u16string(u"http://") + Host(u"FlickrMobileHost", u"m.flickr.com") +
                                u"/services/auth/?api_key=" + kApiKey + u"&perms=write&frob=" + frob +
                                u"&api_sig=" + signature;
    // Both fields must be set before the page opens: OnBrowserUrl ignores notifications in state
    // 0, and a pane closed without a decision has to count as cancelled.
    m_browserState = 1;
    m_browserResult = 0;
    const int shown = OpenUrlInBrowser(page.c_str(), false);
    m_browserState = 0;
    if (!shown || !m_browserResult) return NP_CANCELLED;

    if (!ProgressStep(PROGRESS_TOKEN, 66)) return NP_CANCELLED;
    const NameValue frobParam[] = {{u"frob", frob.c_str()}, {nullptr, nullptr}};
    result = CallMethod(&answer, u"flickr.auth.getToken", frobParam, nullptr);
    if (result <= 0) return result;
    const WCHAR* token = ExtractTagText(answer, u"token", &pool);
    // At most 259 characters pass, which with the terminator fit the 261 of m_token.
    if (!token || !*token || wcslen(token) >= 260) return NP_REFUSED;
    wcscpy(m_token, token);
    WriteProtectedValue(kService, user, m_token);   // a login that is not kept still holds
    return NP_OK;
}

// Clears the token in memory only; the stored one stays, and a later Login for the same user picks
// it up again.
int FlickrService::Logout() {
    netpost::ClearErrorText();
    for (WCHAR& c : m_token) c = 0;
    return NP_OK;
}

// Gives 0 when no login is waiting, 1 to keep waiting and 100 once the user has decided.
int FlickrService::OnBrowserUrl(DWORD, const NMHTMLVIEW* notification) {
    if (m_browserState == 0) return 0;
    if (!notification || notification->hdr.code != NM_NAVIGATECOMPLETE || m_browserState > 2 ||
        !notification->szTarget)
        return 1;
    const std::u16string address = platform::FromUtf8(notification->szTarget);
    const std::u16string root = std::u16string(u"http://") + Host(u"FlickrMobileHost", u"m.flickr.com") + u"/";
    // Whole addresses are compared. The page Login opens has "?api_key=..." after "services/auth/"
    // and so does not match; the same address without a query means permission was given, and the
    // bare root means it was not.
    if (address == root + u"services/auth/") m_browserResult = 1;
    else if (address == root) m_browserResult = 0;
    else return 1;
    m_browserState = 0;
    return 100;
}

int FlickrService::UploadPhoto(const PhotoUploadInfo* info, WCHAR*, int) {
    netpost::ClearErrorText();
    if (!info || !info->stream || Empty(info->fileName)) return NP_MISSING_ARGUMENT;
    if (!m_token[0]) return NP_NOT_LOGGED_IN;
    const std::u16string title = WithoutExtension(info->fileName);
    const NameValue params[] = {{u"title", title.c_str()},
                                {info->description ? u"description" : nullptr, info->description},
                                {nullptr, nullptr}};
    const WCHAR* answer = nullptr;
    const int result = CallMethod(&answer, nullptr, params, info);
    if (result <= 0) return result;
    MemPool pool(512);
    return ExtractTagText(answer, u"photoid", &pool) ? NP_OK : NP_REFUSED;
}

int FlickrService::GetAlbums(AlbumInfo**, const WCHAR*) { return Unavailable(NP_NOT_SUPPORTED); }

int FlickrService::GetWebUrl(const WCHAR*, WCHAR* out, int capacity) {
    netpost::ClearErrorText();
    if (!out || capacity < 1) return NP_MISSING_ARGUMENT;
    const std::u16string prefix = std::u16string(u"http://") + Host(u"FlickrWwwHost", u"www.flickr.com") + u"/photos/";
    // Checked before any request is made. With the default host the prefix has 29 characters, so a
    // capacity below 61 is turned down.
    if (static_cast<size_t>(capacity) < prefix.size() + 32) return NP_BUFFER_TOO_SMALL;
    const WCHAR* answer = nullptr;
    // The id comes from the account the token belongs to, so the address is that of the logged-in
    // user's photos.
    const int result = CallMethod(&answer, u"flickr.test.login", nullptr, nullptr);
    if (result <= 0) return result;
    std::u16string id;
    if (!QuotedValue(answer, u"id", 256, &id)) return NP_REJECTED;
    return CopyResult((prefix + id).c_str(), out, capacity);
}
