/*
 * Runs albums and uploads on Fotki over plain REST requests tied to a session id. Login obtains
 * the id and keeps it in m_session; the other requests pass it along, in the address for GET and
 * as a form field for POST. They all go through Call, which sends the request and lets ReadResult
 * turn the answer's status into a code. CreateAlbum also needs m_folderId, which GetAlbums fills
 * in. Album lists live in m_results and last until the next GetAlbums.
 */
#include "netpost/FotkiService.h"

#include <string>

#include "base/MemPool.h"
#include "base/StringList.h"
#include "netpost/AnswerReading.h"
#include "netpost/Encodings.h"
#include "netpost/ModuleState.h"
#include "netpost/ServiceHttp.h"
#include "netpost/ServiceSupport.h"
#include "platform/wstring.h"

namespace {

bool Empty(const WCHAR* text) { return !text || !*text; }

}  // namespace

FotkiService::~FotkiService() { DropConnection(); }

const WCHAR* FotkiService::Host() {
    ServiceHost(u"FotkiHost", u"api.fotki.com", m_host, 256);
    return m_host;
}

int FotkiService::IsLoggedIn() { return m_session[0] != 0; }

// The comparisons ignore case. Callers turn the 0 for an unknown result into NP_REFUSED, each in
// its own check.
int FotkiService::ReadResult(const WCHAR* answer) {
    MemPool pool(1024);
    const WCHAR* result = ExtractTagText(answer, u"result", &pool);
    if (!result) return NP_UNEXPECTED;
    if (_wcsicmp(result, u"ok") == 0) return 2;
    if (_wcsicmp(result, u"error") != 0) return 0;
    const WCHAR* id = ExtractTagText(answer, u"id", &pool);
    const WCHAR* message = ExtractTagText(answer, u"message", &pool);
    // The text is set even when the answer names no id, so the caller still finds a server error
    // there.
    netpost::SetErrorText(0, ERROR_PREFIX_SERVER, id ? id : u"");
    if (message) netpost::AppendErrorDetail(message, true);
    return id && _wcsicmp(id, u"10") == 0 ? NP_NOT_LOGGED_IN : NP_SERVICE_ERROR;
}

// A code of 0 or below from the request is passed on unread, since there may be no answer to look
// at. Otherwise success is the 2 of ReadResult, not NP_OK, so callers test for a positive value.
int FotkiService::Call(const WCHAR** answer, const WCHAR* path, const NameValue* params, BodyType bodyType,
                       DWORD method, const PhotoUploadInfo* file, const WCHAR* fileField) {
    ServiceRequest request{};
    request.host = Host();
    request.path = path;
    request.params = params;
    request.bodyType = bodyType;
    request.port = 80;
    request.file = file;
    request.fileField = fileField;
    request.method = method;
    const int result = CallService(this, answer, request);
    if (result <= 0) return result;
    return ReadResult(*answer);
}

int FotkiService::Login(const WCHAR* user, const WCHAR* password) {
    netpost::ClearErrorText();
    if (Empty(user) || Empty(password)) {
        netpost::SetErrorText(IDS_ENTER_LOGIN, ERROR_PREFIX_NONE, nullptr);
        return NP_MISSING_ARGUMENT;
    }
    if (!ProgressStep(PROGRESS_CONNECTING, 0) || !ProgressStep(PROGRESS_LOGGING_IN, 50)) return NP_CANCELLED;
    // Both values are encoded so that characters such as "&" cannot split the query: "a&b" is sent
    // as "a%26b".
    const std::u16string path = u"new_session?login=" + PercentEncoded(user) + u"&password=" + PercentEncoded(password);
    const WCHAR* answer = nullptr;
    const int result = Call(&answer, path.c_str(), nullptr, BodyType::FormUrlEncoded, METHOD_GET, nullptr, nullptr);
    // No session exists yet to have run out, so the same error id means here that the login itself
    // was turned down.
    if (result == NP_NOT_LOGGED_IN) return NP_REJECTED;
    if (result == 0) return NP_REFUSED;
    if (result < 0) return result;
    MemPool pool(1024);
    const WCHAR* session = ExtractTagText(answer, u"session_id", &pool);
    // The length check keeps the copy below within the 260 characters of m_session. Up to this
    // point a failed login leaves the previous session untouched.
    if (!session || !*session || wcslen(session) >= 260) return NP_UNEXPECTED;
    wcscpy(m_session, session);
    // The folder id belonged to the earlier session; clearing it makes CreateAlbum look it up
    // again.
    m_folderId[0] = 0;
    return NP_OK;
}

// Ends the session on this side only; no request is sent.
int FotkiService::Logout() {
    netpost::ClearErrorText();
    m_session[0] = 0;
    m_folderId[0] = 0;
    return NP_OK;
}

int FotkiService::UploadPhoto(const PhotoUploadInfo* info, WCHAR*, int) {
    netpost::ClearErrorText();
    // An album id is required here, as the upload names its target album.
    if (!info || !info->stream || Empty(info->fileName) || Empty(info->albumId)) return NP_MISSING_ARGUMENT;
    if (!m_session[0]) return NP_NOT_LOGGED_IN;
    const std::u16string title = WithoutExtension(info->fileName);
    const NameValue params[] = {{u"session_id", m_session},
                                {u"album_id", info->albumId},
                                {u"title", title.c_str()},
                                {u"description", info->description ? info->description : u""},
                                {nullptr, nullptr}};
    const WCHAR* answer = nullptr;
    const int result =
        Call(&answer, u"upload", params, BodyType::MultipartFormData, METHOD_POST, info, u"photo");
    if (result == 0) return NP_REFUSED;
    return result > 0 ? NP_OK : result;
}

// On failure the caller's list pointer is left alone, because it is set only after the last album
// has been read. The records and their texts belong to the pool.
int FotkiService::ReadAlbums(const WCHAR* answer, MemPool* pool, AlbumInfo** out, WCHAR* folderId) {
    std::u16string folder;
    if (!QuotedValue(answer, u"folder_id", 259, &folder)) return NP_UNEXPECTED;
    // Written before the albums are read, so it can be filled even when the call then fails.
    // GetAlbums therefore passes a local buffer and keeps the value only on success.
    if (folderId) wcscpy(folderId, folder.c_str());
    // Albums are sorted into folders by position in the answer. If this marker is at offset 500,
    // an album whose id first occurs at 620 is private and one at 180 is public; without the
    // marker all are public.
    const WCHAR* privateHome = wcsstr(answer, u"folder_name=\"Private Home\"");
    StringList albums;
    if (!ExtractTagList(answer, u"album", &albums)) return NP_UNEXPECTED;
    AlbumInfo* first = nullptr;
    // Points at the place where the next record is to be hooked in, which keeps the answer's order
    // without a special case for the first album.
    AlbumInfo** link = &first;
    for (int i = 0; i < albums.count; ++i) {
        const WCHAR* album = albums.GetString(i);
        WCHAR* id = ExtractTagText(album, u"id", pool);
        WCHAR* name = ExtractTagText(album, u"name", pool);
        // One album without an id fails the whole list rather than being skipped.
        if (!id || !*id) return NP_UNEXPECTED;
        auto* info = static_cast<AlbumInfo*>(pool->AllocZeroed(sizeof(AlbumInfo)));
        if (!info) return NP_NO_MEMORY;
        info->id = id;
        info->title = name ? CleanText(name, name, CLEAN_ALL) : pool->StrDup(u"");
        const WCHAR* seen = wcsstr(answer, id);
        info->description = pool->StrDup(privateHome && seen > privateHome ? u"Private Home" : u"Public Home");
        *link = info;
        link = &info->next;
    }
    *out = first;
    // An answer without albums gives 0 and a null list, which is not an error.
    return albums.count;
}

int FotkiService::GetAlbums(AlbumInfo** out, const WCHAR* user) {
    netpost::ClearErrorText();
    if (!out) return NP_MISSING_ARGUMENT;
    if (!m_session[0]) return NP_NOT_LOGGED_IN;
    // Only the logged-in user's own albums can be listed.
    if (!Empty(user)) return NP_NOT_SUPPORTED;
    // Frees the records of the previous list, so pointers a caller still holds from it end here.
    m_results.FreeAll();
    *out = nullptr;
    const std::u16string path = std::u16string(u"get_albums?session_id=") + m_session;
    const WCHAR* answer = nullptr;
    const int result = Call(&answer, path.c_str(), nullptr, BodyType::FormUrlEncoded, METHOD_GET, nullptr, nullptr);
    if (result == 0) return NP_REFUSED;
    if (result < 0) return result;
    WCHAR folder[260] = {};
    const int count = ReadAlbums(answer, &m_results, out, folder);
    if (count >= 0) wcscpy(m_folderId, folder);
    return count;
}

int FotkiService::CreateAlbum(const WCHAR* name, WCHAR* idOut, int idCapacity, const WCHAR*, const WCHAR*) {
    netpost::ClearErrorText();
    if (Empty(name)) return NP_MISSING_ARGUMENT;
    if (!m_session[0]) return NP_NOT_LOGGED_IN;
    // The folder id is fetched at most once per session, by the first call that lists the albums
    // successfully.
    if (!m_folderId[0]) {
        // The folder for new albums is named in the album list.
        AlbumInfo* albums = nullptr;
        // This listing also replaces m_results, so an album list handed out earlier is no longer
        // valid afterwards.
        const int listed = GetAlbums(&albums, nullptr);
        if (listed < 0) return listed;
        // Drops any text the listing left behind, so that only the creation itself reports errors.
        netpost::ClearErrorText();
    }
    const NameValue params[] = {
        {u"session_id", m_session}, {u"name", name}, {u"folder_id", m_folderId}, {nullptr, nullptr}};
    const WCHAR* answer = nullptr;
    const int result =
        Call(&answer, u"create_album", params, BodyType::MultipartFormData, METHOD_POST, nullptr, nullptr);
    if (result == 0) return NP_REFUSED;
    if (result < 0) return result;
    // The id is optional: without a buffer the album has been created and nothing more is read.
    if (!idOut) return NP_OK;
    MemPool pool(512);
    const WCHAR* id = ExtractTagText(answer, u"album_id", &pool);
    if (!id) return NP_UNEXPECTED;
    return CopyResult(id, idOut, idCapacity);
}

// The address is asked from the service for each call instead of being put together here, so it
// needs a live session.
int FotkiService::GetWebUrl(const WCHAR* id, WCHAR* out, int capacity) {
    netpost::ClearErrorText();
    if (Empty(id) || !out || capacity < 1) return NP_MISSING_ARGUMENT;
    if (!m_session[0]) return NP_NOT_LOGGED_IN;
    const std::u16string path =
        std::u16string(u"get_album_url?session_id=") + m_session + u"&album_id=" + PercentEncoded(id);
    const WCHAR* answer = nullptr;
    const int result = Call(&answer, path.c_str(), nullptr, BodyType::FormUrlEncoded, METHOD_GET, nullptr, nullptr);
    if (result == 0) return NP_REFUSED;
    if (result < 0) return result;
    MemPool pool(1024);
    const WCHAR* url = ExtractTagText(answer, u"url", &pool);
    if (!url) return NP_UNEXPECTED;
    return CopyResult(url, out, capacity);
}
