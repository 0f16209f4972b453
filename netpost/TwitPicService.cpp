/*
 * Posts pictures to TwitPic, sending the stored name and password with each upload because there
 * is no session. Login checks the credentials and keeps them in the object, UploadPhoto needs them
 * there, and Logout clears them. Requests go through Call, which sends a multipart form and lets
 * ReadStatus turn a failure reply into a result code. The albums are two static records shared by
 * all objects, and they only decide whether an upload is announced.
 */
#include "netpost/TwitPicService.h"

#include "netpost/ModuleState.h"
#include "netpost/ServiceHttp.h"
#include "netpost/ServiceSupport.h"
#include "platform/wstring.h"

namespace {

// The two pseudo-albums: posted as a status update, or not.
WCHAR g_publicId[] = u"";
WCHAR g_publicTitle[] = u"Public (default)";
WCHAR g_publicText[] = u"Public photo as status update.";
WCHAR g_privateId[] = u"x";
WCHAR g_privateTitle[] = u"Not public";
WCHAR g_privateText[] = u"Do not public photo as status update.";
AlbumInfo g_private{g_privateId, nullptr, g_privateTitle, g_privateText, nullptr, 0, nullptr};
AlbumInfo g_public{g_publicId, nullptr, g_publicTitle, g_publicText, nullptr, 0, &g_private};

bool Empty(const WCHAR* text) { return !text || !*text; }

}  // namespace

// GetAlbums hands the shared records out writable, so each new object sets the link between them
// again.
TwitPicService::TwitPicService() { g_public.next = &g_private; }

TwitPicService::~TwitPicService() = default;

// The setting is read anew on each call, so a changed host applies to the next request. The
// pointer refers to m_host and lives as long as the object.
const WCHAR* TwitPicService::Host() {
    ServiceHost(u"TwitPicHost", u"twitpic.com", m_host, 256);
    return m_host;
}

int TwitPicService::IsLoggedIn() { return NP_NOT_SUPPORTED; }

int TwitPicService::ReadStatus(const WCHAR* answer) {
    std::u16string code;
    if (!ReportFailStatus(answer, &code)) return NP_OK;
    if (code == u"1001") return NP_NOT_LOGGED_IN;
    if (code == u"1002" || code == u"1") return NP_BAD_ARGUMENT;
    // A failure without a code is still a failure.
    return NP_REFUSED;
}

int TwitPicService::Call(const WCHAR** answer, const WCHAR* path, const NameValue* params,
                         const PhotoUploadInfo* file) {
    ServiceRequest request{};
    request.host = Host();
    request.path = path;
    request.params = params;
    request.bodyType = BodyType::MultipartFormData;
    request.port = 80;
    request.file = file;
    request.fileField = file ? u"media" : nullptr;
    request.method = METHOD_POST;
    const int result = CallService(this, answer, request);
    // Without a positive result there is no answer to judge, so the transport's code goes back
    // unchanged.
    if (result <= 0) return result;
    return ReadStatus(*answer);
}

// Credentials are tested by posting them without a picture. Code 1001 means they were refused,
// while 1002 or 1 means the request failed only after they were accepted, which counts as success
// here.
int TwitPicService::Login(const WCHAR* user, const WCHAR* password) {
    netpost::ClearErrorText();
    if (Empty(user) || Empty(password)) {
        netpost::SetErrorText(IDS_ENTER_LOGIN, ERROR_PREFIX_NONE, nullptr);
        return NP_MISSING_ARGUMENT;
    }
    if (!ProgressStep(PROGRESS_CONNECTING, 0)) return NP_CANCELLED;
    // From here on the old credentials are gone, so a login that is cancelled or refused leaves
    // the user logged out.
    Logout();
    if (!ProgressStep(PROGRESS_LOGGING_IN, 50)) return NP_CANCELLED;
    const NameValue params[] = {{u"username", user}, {u"password", password}, {nullptr, nullptr}};
    const WCHAR* answer = nullptr;
    const int result = Call(&answer, u"api/uploadAndPost", params, nullptr);
    if (result == NP_NOT_LOGGED_IN) return NP_REJECTED;
    if (result == NP_BAD_ARGUMENT) {
        // The host took the credentials and missed only the picture.
        wcsncpy(m_user, user, 259);
        // wcsncpy writes no terminator when the source has 259 characters or more.
        m_user[259] = 0;
        wcsncpy(m_password, password, 259);
        m_password[259] = 0;
        return NP_OK;
    }
    return result;
}

int TwitPicService::Logout() {
    netpost::ClearErrorText();
    m_user[0] = 0;
    // The password is wiped, not just cut.
    for (WCHAR& c : m_password) c = 0;
    return NP_OK;
}

int TwitPicService::UploadPhoto(const PhotoUploadInfo* info, WCHAR*, int) {
    netpost::ClearErrorText();
    if (!info || !info->stream || Empty(info->fileName)) return NP_MISSING_ARGUMENT;
    if (!m_user[0] || !m_password[0]) return NP_NOT_LOGGED_IN;
    // Only the album id "x" keeps the picture from being announced; a null id or another one posts
    // it as a status update.
    const bool announce = !(info->albumId && wcscmp(info->albumId, u"x") == 0);
    // Without a description the third entry becomes the same null pair that ends the list.
    const NameValue params[] = {{u"username", m_user},
                                {u"password", m_password},
                                {info->description ? u"message" : nullptr, info->description},
                                {nullptr, nullptr}};
    const WCHAR* answer = nullptr;
    const int result = Call(&answer, announce ? u"api/uploadAndPost" : u"api/upload", params, info);
    if (result <= 0) return result;
    return answer && wcsstr(answer, u"\"ok\"") ? NP_OK : NP_REFUSED;
}

int TwitPicService::GetAlbums(AlbumInfo** out, const WCHAR* user) {
    netpost::ClearErrorText();
    if (!out) return NP_MISSING_ARGUMENT;
    // Only the caller's own albums can be listed, so a named user is refused.
    if (!Empty(user)) return NP_NOT_SUPPORTED;
    *out = &g_public;
    return NP_OK;
}

int TwitPicService::CreateAlbum(const WCHAR*, WCHAR*, int, const WCHAR*, const WCHAR*) {
    return Unavailable(NP_NOT_SUPPORTED);
}

// The address leads to the user's photo page; the photo id is not used.
int TwitPicService::GetWebUrl(const WCHAR*, WCHAR* out, int capacity) {
    netpost::ClearErrorText();
    if (!out || capacity < 1) return NP_MISSING_ARGUMENT;
    const std::u16string address = std::u16string(u"http://") + Host() + u"/photos/" + m_user;
    return CopyResult(address.c_str(), out, capacity);
}
