/*
 * Runs Photobucket sessions over OAuth 1.0: a login ends with a signed-in token, the user's own
 * request host and a user name, which the upload and album calls then use. Login either restores
 * these from a stored entry or walks through request token, web page and access token, with
 * OnBrowserUrl reporting the outcome of the page. Requests go through Call, which has the signer
 * sign and send them and then checks the answer for a service exception. Album lists live in
 * m_results and last until the next successful start of GetAlbums or the end of the object.
 */
#include "netpost/PhotobucketService.h"

#include <algorithm>

#include "base/MemPool.h"
#include "base/StringList.h"
#include "base/WebRequest.h"
#include "netpost/AnswerReading.h"
#include "netpost/ModuleState.h"
#include "netpost/ServiceHttp.h"
#include "netpost/ServiceSupport.h"
#include "platform/htmlview.h"
#include "platform/wstring.h"

namespace {

constexpr const char16_t* kConsumerKey = u"602751436";
// Names the stored entry for both LoadToken and SaveToken; if the two calls used different names,
// a saved login would not be found again.
constexpr const char16_t* kService = u"Photobucket";

}  // namespace

PhotobucketService::PhotobucketService() {
    ServiceHost(u"PhotobucketApiHost", u"api.photobucket.com", m_apiHost, 256);
    ServiceHost(u"PhotobucketWwwHost", u"photobucket.com", m_wwwHost, 256);
    wcscpy(m_requestHost, m_apiHost);
    // The consumer secret is null because signatures are requested from the remote signing
    // service. The signing host is fixed to the API host here and stays so when m_requestHost
    // later changes to the user's subdomain.
    m_signer = std::make_unique<OAuthSigner>(kConsumerKey, nullptr);
    m_signer->UseRemoteSignature(5, true);
    m_signer->SetSigningHost(m_apiHost);
}

PhotobucketService::~PhotobucketService() {
    // Forget reaches into m_signer, so it has to run in the destructor body, while the members
    // still exist.
    Forget();
    DropConnection();
}

// Overwrites the characters before clear(), which by itself only sets the length to zero and
// leaves the text in memory. The signer holds its own token and is emptied too, so no later
// request is signed with the old one. m_requestHost is left alone; Login resets it.
void PhotobucketService::Forget() {
    std::fill(m_token.begin(), m_token.end(), u'\0');
    std::fill(m_tokenSecret.begin(), m_tokenSecret.end(), '\0');
    m_token.clear();
    m_tokenSecret.clear();
    m_loggedIn = false;
    m_signer->SetToken(nullptr, nullptr);
}

int PhotobucketService::IsLoggedIn() { return m_loggedIn; }

// Only a status of "Exception", in any letter case, is an error. A missing or different status
// passes as NP_OK, so a caller that needs a positive confirmation, such as UploadPhoto, has to
// test the status itself.
int PhotobucketService::ReadStatus(const WCHAR* answer) {
    MemPool pool(1024);
    const WCHAR* status = ExtractTagText(answer, u"status", &pool);
    if (!status || _wcsicmp(status, u"Exception") != 0) return NP_OK;
    const WCHAR* code = ExtractTagText(answer, u"code", &pool);
    const WCHAR* message = ExtractTagText(answer, u"message", &pool);
    // Must come before AppendErrorDetail, which adds the service's message to the text set here. A
    // missing code becomes an empty string.
    netpost::SetErrorText(0, ERROR_PREFIX_SERVER, code ? code : u"");
    if (message) netpost::AppendErrorDetail(message, true);
    return NP_SERVICE_ERROR;
}

// Sends to m_requestHost, which is the main API host during a login and the user's subdomain
// afterwards. The result is positive only if the transfer worked and the answer holds no
// exception; *answer should be read only then.
int PhotobucketService::Call(const WCHAR** answer, const WCHAR* path, const NameValue* params, BodyType bodyType,
                             DWORD method, const PhotoUploadInfo* file, const WCHAR* fileField) {
    ServiceRequest request{};
    request.host = m_requestHost;
    request.path = path;
    request.params = params;
    request.bodyType = bodyType;
    request.port = 80;
    request.file = file;
    request.fileField = fileField;
    request.method = method;
    const int result = m_signer->SignedRequest(answer, request, true, false);
    if (result <= 0) {
        // The connection's error number says something only when no response came, so other
        // failures keep whatever error text is already set.
        if (result == NP_NO_RESPONSE)
            netpost::SetErrorNumber(0, ERROR_PREFIX_CONNECTION, netpost::Connection().GetLastRequestError());
        return result;
    }
    return ReadStatus(*answer);
}

bool PhotobucketService::ReadOAuthTokenReply(const WCHAR* answer, std::u16string* token, std::string* secret) {
    std::u16string secretText;
    // The "=" belongs to the search text: it keeps "oauth_token=" from matching inside
    // "oauth_token_secret=". From "oauth_token=ab&oauth_token_secret=cd" come the token "ab" and
    // the secret "cd". An empty secret is accepted, an empty token is not.
    if (!TextAfter(answer, u"oauth_token=", u'&', false, 1024, token) || token->empty() ||
        !TextAfter(answer, u"oauth_token_secret=", u'&', false, 1024, &secretText))
        return false;
    *secret = platform::ToUtf8(secretText);
    if (secret->size() > 260) secret->resize(260);
    std::fill(secretText.begin(), secretText.end(), u'\0');
    return true;
}

// Serves both replies of a login: the request token first, then the access token that replaces it.
// The reply is read into locals before Forget runs, so a malformed one leaves the held token
// untouched. Since Forget also clears m_loggedIn, Login has to set that flag after this call.
int PhotobucketService::ParseOAuthTokenReply(const WCHAR* answer) {
    std::u16string token;
    std::string secret;
    if (!ReadOAuthTokenReply(answer, &token, &secret)) return NP_UNEXPECTED;
    Forget();
    m_token = token;
    m_tokenSecret = secret;
    m_signer->SetToken(m_token.c_str(), platform::FromUtf8(m_tokenSecret).c_str());
    std::fill(secret.begin(), secret.end(), '\0');
    return NP_OK;
}

// Tries the stored token for this login name first and opens the web page only if there is none to
// use. The password is ignored, because the user types it into the service's page.
int PhotobucketService::Login(const WCHAR* user, const WCHAR*) {
    netpost::ClearErrorText();
    if (Empty(user)) {
        netpost::SetErrorText(IDS_ENTER_LOGIN, ERROR_PREFIX_NONE, nullptr);
        return NP_MISSING_ARGUMENT;
    }
    if (!ProgressStep(PROGRESS_CONNECTING, 0)) return NP_CANCELLED;
    Forget();
    // An earlier login may have left a user's subdomain here, while the token requests below
    // belong on the main API host.
    wcscpy(m_requestHost, m_apiHost);
    wcsncpy(m_user, user, 259);
    m_user[259] = 0;
    WCHAR stored[260] = {};
    if (m_signer->LoadToken(kService, m_user, stored, 260) == NP_OK) {
        // The entry has the form host&name, as saved at the end of this method: "sub1&joe" gives
        // the request host "sub1" and the service user "joe". An entry with no "&", or with
        // nothing before it, is not used.
        const WCHAR* amp = wcschr(stored, u'&');
        if (amp && amp != stored) {
            CopyBounded(m_requestHost, std::u16string(static_cast<const WCHAR*>(stored), amp), 260);
            CopyBounded(m_serviceUser, std::u16string(amp + 1), 260);
            m_loggedIn = true;
            return NP_OK;
        }
        m_signer->SetToken(nullptr, nullptr);   // an entry without its host logs in afresh
    }

    if (!ProgressStep(PROGRESS_TOKEN, 33)) return NP_CANCELLED;
    const WCHAR* answer = nullptr;
    int result = Call(&answer, u"login/request", nullptr, BodyType::FormUrlEncoded, METHOD_POST, nullptr, nullptr);
    if (result <= 0) return result;
    if (ParseOAuthTokenReply(answer) != NP_OK) return NP_UNEXPECTED;

    // Has to be set before the browser opens, because OnBrowserUrl ignores notifications while the
    // state is 0. The result starts at 0, so a page closed without reaching an end address counts
    // as cancelled.
    m_waitState = 1;
    m_waitResult = 0;
    // The token goes in without further encoding, since it is kept exactly as the reply sent it.
    const std::u16string page = std::u16string(u"http://") + m_wwwHost + u"/apilogin/login?oauth_token=" + m_token;
    const int shown = OpenUrlInBrowser(page.c_str(), false);
    m_waitState = 0;
    if (!shown || !m_waitResult) {
        Forget();
        return NP_CANCELLED;
    }

    if (!ProgressStep(PROGRESS_SESSION, 66)) return NP_CANCELLED;
    // Signed with the request token just approved in the browser; the reply carries the access
    // token, the user name and the subdomain.
    result = Call(&answer, u"login/access", nullptr, BodyType::FormUrlEncoded, METHOD_POST, nullptr, nullptr);
    if (result <= 0) return result;
    if (ParseOAuthTokenReply(answer) != NP_OK) return NP_UNEXPECTED;
    std::u16string name, subdomain;
    if (!TextAfter(answer, u"username=", u'&', false, 259, &name) || name.empty() ||
        !TextAfter(answer, u"subdomain=", u'&', false, 259, &subdomain) || subdomain.empty()) {
        // The new token is already in place here, so it is dropped again: without a name and a
        // host no later call could be addressed.
        Forget();
        return NP_UNEXPECTED;
    }
    CopyBounded(m_serviceUser, name, 260);
    CopyBounded(m_requestHost, subdomain, 260);
    m_loggedIn = true;
    const std::u16string kept = subdomain + u"&" + name;
    m_signer->SaveToken(kService, m_user, kept.c_str());
    return NP_OK;
}

int PhotobucketService::Logout() {
    netpost::ClearErrorText();
    Forget();
    return NP_OK;
}

// Answers 0 when no login page is awaited, 1 to let browsing go on and 100 when the page has
// reached its end. Both the "done" and the "stop" address give 100; Login tells them apart by
// m_waitResult.
int PhotobucketService::OnBrowserUrl(DWORD, const NMHTMLVIEW* notification) {
    if (m_waitState == 0) return 0;
    if (!notification || notification->hdr.code != NM_NAVIGATECOMPLETE || m_waitState > 2 || !notification->szTarget)
        return 1;
    const std::u16string address = platform::FromUtf8(notification->szTarget);
    const std::u16string pages = std::u16string(u"http://") + m_wwwHost + u"/apilogin/";
    // rfind with position 0 is a prefix test, so a query string after "done" or "stop" does not
    // matter.
    if (address.rfind(pages + u"done", 0) == 0) m_waitResult = 1;
    else if (address.rfind(pages + u"stop", 0) == 0) m_waitResult = 0;
    else return 1;
    m_waitState = 0;
    return 100;
}

int PhotobucketService::UploadPhoto(const PhotoUploadInfo* info, WCHAR*, int) {
    netpost::ClearErrorText();
    if (!info || !info->stream || Empty(info->fileName)) return NP_MISSING_ARGUMENT;
    const std::u16string path = std::u16string(u"album/") + PercentEncoded(m_serviceUser) + u"/upload";
    const NameValue params[] = {{u"type", u"image"}, {u"title", nullptr}, {nullptr, nullptr}};
    const WCHAR* answer = nullptr;
    const int result =
        Call(&answer, path.c_str(), params, BodyType::MultipartFormData, METHOD_POST, info, u"uploadfile");
    if (result <= 0) return result;
    MemPool pool(1024);
    const WCHAR* status = ExtractTagText(answer, u"status", &pool);
    if (!status) return NP_UNEXPECTED;
    // Call has already turned an exception into an error, so what remains is an answer whose
    // status is something other than OK, reported as a refusal.
    return _wcsicmp(status, u"OK") == 0 ? NP_OK : NP_REFUSED;
}

int PhotobucketService::ReadAlbums(const WCHAR* answer, const WCHAR* owner, MemPool* pool, AlbumInfo** out) {
    StringList tags;
    if (!ExtractTagAttributes(answer, u"album", &tags)) return NP_UNEXPECTED;
    AlbumInfo* first = nullptr;
    // link points at the place where the next node belongs: first at the head, then at the next
    // field of the last node. This keeps the order of the answer without a special case for the
    // first album, and the zeroed allocation ends the list.
    AlbumInfo** link = &first;
    for (int i = 0; i < tags.count; ++i) {
        StringList attributes;
        if (!ParseAttributes(tags.GetString(i), &attributes)) return NP_UNEXPECTED;
        StringList forCount;
        for (int a = 0; a < attributes.count; ++a) forCount.Add(attributes.GetString(a));
        const WCHAR* name = FindAttributeValue(&attributes, u"name", pool);
        const WCHAR* count = FindAttributeValue(&forCount, u"photo_count", nullptr);
        if (!name) return NP_UNEXPECTED;
        auto* info = static_cast<AlbumInfo*>(pool->AllocZeroed(sizeof(AlbumInfo)));
        if (!info) return NP_NO_MEMORY;
        // The album's name serves as both id and title. The id uses the pool's text directly and
        // the title gets its own copy.
        info->id = const_cast<WCHAR*>(name);
        info->title = pool->StrDup(name);
        info->owner = pool->StrDup(owner);
        info->photoCount = ReadCount(count);
        *link = info;
        link = &info->next;
    }
    *out = first;
    return NP_OK;
}

int PhotobucketService::GetAlbums(AlbumInfo** out, const WCHAR* albumPath) {
    netpost::ClearErrorText();
    if (!out) return NP_MISSING_ARGUMENT;
    if (!m_loggedIn) return NP_NOT_LOGGED_IN;
    if (albumPath && wcslen(albumPath) > 260) return NP_BAD_ARGUMENT;
    // Ends the life of any list returned earlier. The argument and login checks come first, so a
    // call they reject leaves the earlier list valid.
    m_results.FreeAll();
    *out = nullptr;
    // With no path the user's own albums are listed. Whichever text is chosen also becomes the
    // owner of each album in the result.
    const WCHAR* owner = Empty(albumPath) ? m_serviceUser : albumPath;
    const std::u16string path = std::u16string(u"album/") + owner;
    const NameValue params[] = {{u"view", u"flat"}, {nullptr, nullptr}};
    const WCHAR* answer = nullptr;
    const int result = Call(&answer, path.c_str(), params, BodyType::FormUrlEncoded, METHOD_GET, nullptr, nullptr);
    if (result <= 0) return result;
    return ReadAlbums(answer, owner, &m_results, out);
}
