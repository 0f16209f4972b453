/*
 * Logs a user in to MySpace and handles photo uploads, album lists and new albums through signed
 * requests. Login first tries the stored token; failing that, it gets a request token, has the
 * user approve it in the browser, trades it for an access token and asks for the user id before
 * saving both. Requests go through Call, which turns error answers into result codes and the
 * shared error text. The signer holds its own copy of the token, so the two are set and wiped
 * together.
 */
#include "netpost/MySpaceService.h"

#include <algorithm>

#include "base/MemPool.h"
#include "base/StringList.h"
#include "base/WebRequest.h"
#include "netpost/AnswerReading.h"
#include "netpost/Encodings.h"
#include "netpost/MakerService.h"
#include "netpost/ModuleState.h"
#include "netpost/ServiceHttp.h"
#include "netpost/ServiceSupport.h"
#include "netpost/TokenStore.h"
#include "platform/wstring.h"

namespace {

constexpr const char16_t* kConsumerKey = u"c93a0e57f1d24b86a07e3c59d1f8b204";
constexpr const char16_t* kService = u"MySpace";
constexpr UINT kStringFirstLogin = 13013, kStringAllowed = 13014;
constexpr UINT kOkCancelInformation = 0x41, kYesNoQuestion = 0x24;
constexpr int kIdCancel = 2, kIdNo = 7;

// Without a message-box function from the caller this answers Cancel or No, so a first login ends
// as cancelled.
int Ask(UINT stringId, UINT flags) {
    WCHAR text[512];
    return netpost::ShowServiceMessage(netpost::LoadNetPostString(stringId, text, 512), u"MySpace", flags);
}

// The text after the last separator of an element, or empty.
std::u16string AfterLast(const WCHAR* text, WCHAR separator) {
    const WCHAR* at = text ? wcsrchr(text, separator) : nullptr;
    return at ? std::u16string(at + 1) : std::u16string();
}

}  // namespace

MySpaceService::MySpaceService() {
    ServiceHost(u"MySpaceApiHost", u"api.myspace.com", m_apiHost, 256);
    ServiceHost(u"MySpaceOpenSocialHost", u"opensocial.myspace.com", m_socialHost, 256);
    // No consumer secret is passed, because signatures are fetched from the maker's service.
    // Building the signer also asks that service for the time, so creating this object already
    // causes a web request.
    m_signer = std::make_unique<OAuthSigner>(kConsumerKey, nullptr);
    m_signer->UseRemoteSignature(4, true);
}

MySpaceService::~MySpaceService() {
    // Needs m_signer, which still exists here because members are destroyed after the destructor's
    // body.
    ForgetToken();
    DropConnection();
}

// Overwrites the characters before clear(), which merely sets the length to 0 and would leave them
// in memory. After LoadToken the token is in the signer alone, so the signer must be emptied here
// too.
void MySpaceService::ForgetToken() {
    std::fill(m_token.begin(), m_token.end(), u'\0');
    std::fill(m_tokenSecret.begin(), m_tokenSecret.end(), '\0');
    m_token.clear();
    m_tokenSecret.clear();
    m_signer->SetToken(nullptr, nullptr);
}

int MySpaceService::IsLoggedIn() { return m_loggedIn; }

int MySpaceService::Call(const WCHAR** answer, const WCHAR* host, const WCHAR* path, const NameValue* params,
                         BodyType bodyType, DWORD method, const PhotoUploadInfo* file, bool paramsInQuery) {
    ServiceRequest request{};
    request.host = host;
    request.path = path;
    request.params = params;
    request.bodyType = bodyType;
    request.port = 80;
    request.file = file;
    request.method = method;
    const int result = m_signer->SignedRequest(answer, request, true, paramsInQuery);
    if (result <= 0) {
        if (result == NP_NO_RESPONSE)
            netpost::SetErrorNumber(0, ERROR_PREFIX_CONNECTION, netpost::Connection().GetLastRequestError());
        return result;
    }
    // An answer that arrived can still be a refusal: it counts as one when its first six
    // characters are "<error".
    if (!*answer || wcsncmp(*answer, u"<error", 6) != 0) return NP_OK;
    MemPool pool(1024);
    const WCHAR* code = ExtractTagText(*answer, u"statuscode", &pool);
    const WCHAR* description = ExtractTagText(*answer, u"statusdescription", &pool);
    // The stored token is no longer accepted. Deleting it makes the next Login go through the
    // authorization page instead of loading the same token again.
    if (code && wcscmp(code, u"401") == 0 && wcsstr(*answer, u"Invalid Token specified in the request")) {
        DeleteServiceToken(kService, m_user);
        return NP_NOT_LOGGED_IN;
    }
    // The texts are copied into the error buffer here, before the pool that holds them goes out of
    // scope.
    netpost::SetErrorText(0, ERROR_PREFIX_SERVER, code ? code : u"");
    if (description) netpost::AppendErrorDetail(description, true);
    return NP_SERVICE_ERROR;
}

bool MySpaceService::ReadTokenReply(const WCHAR* answer, std::u16string* token, std::string* secret) {
    std::u16string encoded, secretText;
    // "oauth_token=" with its equals sign cannot match inside "oauth_token_secret=". Both outputs
    // stay untouched unless both values are found.
    if (!TextAfter(answer, u"oauth_token=", u'&', false, 1024, &encoded) || encoded.empty() ||
        !TextAfter(answer, u"oauth_token_secret=", u'&', false, 1024, &secretText))
        return false;
    // Decoding does not lengthen a text, so the encoded size plus a terminator is enough: "a%2Fb"
    // becomes "a/b" and the string is cut from 6 to 3 characters. The secret is taken as it
    // stands, without decoding.
    std::u16string readable(encoded.size() + 1, u'\0');
    PercentDecode(encoded.c_str(), readable.data());
    readable.resize(wcslen(readable.c_str()));
    *token = readable;
    *secret = platform::ToUtf8(secretText);
    if (secret->size() > 260) secret->resize(260);
    std::fill(secretText.begin(), secretText.end(), u'\0');
    return true;
}

int MySpaceService::ParseTokenReply(const WCHAR* answer) {
    std::u16string token;
    std::string secret;
    const bool read = ReadTokenReply(answer, &token, &secret);
    // Done after reading but before the check, so a bad reply also removes the previous token.
    ForgetToken();
    if (!read) return NP_UNEXPECTED;
    m_token = token;
    m_tokenSecret = secret;
    m_signer->SetToken(m_token.c_str(), platform::FromUtf8(m_tokenSecret).c_str());
    std::fill(secret.begin(), secret.end(), '\0');
    return NP_OK;
}

int MySpaceService::Login(const WCHAR* user, const WCHAR*) {
    netpost::ClearErrorText();
    if (Empty(user)) {
        netpost::SetErrorText(IDS_ENTER_LOGIN, ERROR_PREFIX_NONE, nullptr);
        return NP_MISSING_ARGUMENT;
    }
    if (!ProgressStep(PROGRESS_CONNECTING, 0)) return NP_CANCELLED;
    wcsncpy(m_user, user, 259);
    // wcsncpy writes no terminator when the name fills all 259 places.
    m_user[259] = 0;
    ForgetToken();
    m_loggedIn = false;
    if (!ProgressStep(PROGRESS_CONNECTING, 0)) return NP_CANCELLED;
    // A stored access token ends the login here, without a request to MySpace or a question. The
    // user id comes from the same store.
    if (m_signer->LoadToken(kService, m_user, m_userId, 260) == NP_OK) {
        m_loggedIn = true;
        return NP_OK;
    }

    if (!ProgressStep(PROGRESS_TOKEN, 33)) return NP_CANCELLED;
    const WCHAR* answer = nullptr;
    // The signer has no token yet, so this request is signed without oauth_token.
    int result = Call(&answer, m_apiHost, u"request_token", nullptr, BodyType::FormUrlEncoded, METHOD_GET, nullptr,
                      false);
    if (result <= 0) return result;
    if (!answer) return NP_NO_RESPONSE;
    if (ParseTokenReply(answer) != NP_OK) return NP_UNEXPECTED;

    if (Ask(kStringFirstLogin, kOkCancelInformation) == kIdCancel) {
        ForgetToken();
        return NP_CANCELLED;
    }
    // The request token must be in the page's address, since it is what the user approves there.
    // The token is kept decoded and therefore encoded again here.
    const std::u16string page = std::u16string(u"http://") + m_apiHost + u"/authorize?oauth_token=" +
                                PercentEncoded(m_token.c_str()) + u"&oauth_callback=" + CallbackAddress();
    OpenUrlInBrowser(page.c_str(), true);
    if (Ask(kStringAllowed, kYesNoQuestion) == kIdNo) {
        ForgetToken();
        return NP_CANCELLED;
    }

    if (!ProgressStep(PROGRESS_SESSION, 66)) return NP_CANCELLED;
    // Signed with the approved request token, which must still be in the signer; the reply then
    // replaces it with the access token.
    result = Call(&answer, m_apiHost, u"access_token", nullptr, BodyType::FormUrlEncoded, METHOD_GET, nullptr, false);
    if (result <= 0) return result;
    if (ParseTokenReply(answer) != NP_OK) return NP_NOT_LOGGED_IN;

    // The result is not looked at: the answer counts when it holds a user id of 1 to 259
    // characters, which fits m_userId with its terminator.
    Call(&answer, m_apiHost, u"v1/user", nullptr, BodyType::FormUrlEncoded, METHOD_GET, nullptr, false);
    if (!answer) {
        ForgetToken();
        return NP_NO_RESPONSE;
    }
    MemPool pool(1024);
    const WCHAR* id = ExtractTagText(answer, u"userid", &pool);
    if (!id || !*id || wcslen(id) >= 260) {
        ForgetToken();
        return NP_UNEXPECTED;
    }
    wcscpy(m_userId, id);
    m_loggedIn = true;
    // Comes last, so that a token is stored only together with a known user id. A failed save does
    // not fail the login; the next one has to ask the user again.
    m_signer->SaveToken(kService, m_user, m_userId);
    return NP_OK;
}

int MySpaceService::Logout() {
    netpost::ClearErrorText();
    m_user[0] = 0;
    ForgetToken();
    m_loggedIn = false;
    return NP_OK;
}

int MySpaceService::UploadPhoto(const PhotoUploadInfo* info, WCHAR* idOut, int idCapacity) {
    netpost::ClearErrorText();
    if (!info || !info->stream || Empty(info->fileName)) return NP_MISSING_ARGUMENT;
    if (!m_loggedIn) return NP_NOT_LOGGED_IN;
    // The signer encodes every query value itself.
    const NameValue params[] = {{u"format", u"xml"},
                                {u"type", u"image"},
                                {info->description ? u"caption" : nullptr, info->description},
                                {nullptr, nullptr}};
    std::u16string path = u"roa/09/mediaitems/@me/@self/";
    path += Empty(info->albumId) ? std::u16string(u"0") : PercentEncoded(info->albumId);
    if (path.size() > 260) return NP_BAD_ARGUMENT;
    const WCHAR* answer = nullptr;
    // The Raw body type makes the signer put the parameters into the query, although the last
    // argument is false.
    const int result = Call(&answer, m_socialHost, path.c_str(), params, BodyType::Raw, METHOD_POST, info, false);
    if (result <= 0) return result;
    MemPool pool(1024);
    const WCHAR* link = ExtractTagText(answer, u"statusLink", &pool);
    if (!link) return NP_REJECTED;
    if (!wcschr(link, u'.')) return NP_UNEXPECTED;
    const std::u16string id = AfterLast(link, u'.');
    // The size must stay below the capacity to leave room for the terminator: a 5-character id
    // needs 6 places. A buffer that is too small is left untouched and the upload still counts as
    // done.
    if (idOut && idCapacity > 0 && id.size() < static_cast<size_t>(idCapacity)) wcscpy(idOut, id.c_str());
    return NP_OK;
}

// Appends through a pointer to the last link, which keeps the answer's order without a special
// case for the first album. One album without an id rejects the whole list, and out is written on
// success alone. Missing texts stay null and a missing count stays 0, because the records start
// zeroed.
int MySpaceService::ReadAlbums(const WCHAR* answer, const WCHAR* owner, MemPool* pool, AlbumInfo** out) {
    StringList albums;
    if (!ExtractTagList(answer, u"album", &albums)) return NP_UNEXPECTED;
    AlbumInfo* first = nullptr;
    AlbumInfo** link = &first;
    for (int i = 0; i < albums.count; ++i) {
        const WCHAR* album = albums.GetString(i);
        auto* info = static_cast<AlbumInfo*>(pool->AllocZeroed(sizeof(AlbumInfo)));
        if (!info) return NP_NO_MEMORY;
        info->owner = pool->StrDup(owner);
        info->id = ExtractTagText(album, u"albumid", pool);
        if (!info->id) return NP_UNEXPECTED;
        for (WCHAR** text : {&info->title, &info->description, &info->location}) {
            const WCHAR* tag = text == &info->title ? u"title" : text == &info->description ? u"privacy" : u"location";
            if (WCHAR* value = ExtractTagText(album, tag, pool)) *text = CleanText(value, value, CLEAN_ALL);
        }
        std::u16string count;
        if (QuotedValue(album, u"photos count", 16, &count)) info->photoCount = ReadCount(count.c_str());
        *link = info;
        link = &info->next;
    }
    *out = first;
    return NP_OK;
}

int MySpaceService::GetAlbums(AlbumInfo** out, const WCHAR* userId) {
    netpost::ClearErrorText();
    if (!out) return NP_MISSING_ARGUMENT;
    if (!m_loggedIn) return NP_NOT_LOGGED_IN;
    if (userId && wcslen(userId) > 260) return NP_BAD_ARGUMENT;
    // The list handed out before lives in this pool and ends here, so callers must be finished
    // with it. Calls refused by the checks above leave it alone.
    m_results.FreeAll();
    *out = nullptr;
    const WCHAR* owner = Empty(userId) ? m_userId : userId;
    const std::u16string path = u"v1/users/" + PercentEncoded(owner) + u"/albums";
    const WCHAR* answer = nullptr;
    const int result =
        Call(&answer, m_apiHost, path.c_str(), nullptr, BodyType::FormUrlEncoded, METHOD_GET, nullptr, false);
    if (result <= 0) return result;
    return ReadAlbums(answer, owner, &m_results, out);
}

int MySpaceService::CreateAlbum(const WCHAR* name, WCHAR* idOut, int idCapacity, const WCHAR* location,
                                const WCHAR*) {
    netpost::ClearErrorText();
    if (Empty(name)) return NP_MISSING_ARGUMENT;
    if (!m_loggedIn) return NP_NOT_LOGGED_IN;
    const NameValue params[] = {{u"format", u"xml"},
                                {u"caption", name},
                                {location ? u"location" : nullptr, location},
                                {nullptr, nullptr}};
    const WCHAR* answer = nullptr;
    // Sends the parameters in the query and the POST without them in its body. The new id is the
    // part of the answer's uri after the last slash: "albums/123" gives "123".
    const int result = Call(&answer, m_socialHost, u"roa/09/albums/@me/@self", params, BodyType::FormUrlEncoded,
                            METHOD_POST, nullptr, true);
    if (result <= 0) return result;
    MemPool pool(1024);
    const WCHAR* uri = ExtractTagText(answer, u"uri", &pool);
    if (!uri) return NP_REFUSED;
    if (!wcschr(uri, u'/')) return NP_UNEXPECTED;
    const std::u16string id = AfterLast(uri, u'/');
    if (idOut && idCapacity > 0 && id.size() < static_cast<size_t>(idCapacity)) wcscpy(idOut, id.c_str());
    return NP_OK;
}

int MySpaceService::GetWebUrl(const WCHAR*, WCHAR*, int) { return Unavailable(NP_NOT_SUPPORTED); }
