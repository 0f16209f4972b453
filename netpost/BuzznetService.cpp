/*
 * Talks to the photo service by XML-RPC: login, album list, new album and picture upload. Login
 * turns user and password into a Basic authorization text, and the listing, creating and uploading
 * methods refuse to run while that text is empty. They build their arguments, send them through
 * Call and read the answer by searching for tags. Album lists live in a pool that the next listing
 * empties.
 */
#include "netpost/BuzznetService.h"

#include <string>

#include "base/MemPool.h"
#include "base/StringList.h"
#include "netpost/AnswerReading.h"
#include "netpost/Base64EncodeStream.h"
#include "netpost/Encodings.h"
#include "netpost/ModuleState.h"
#include "netpost/ServiceHttp.h"
#include "netpost/ServiceSupport.h"
#include "platform/memory.h"
#include "platform/wstring.h"

namespace {

constexpr const char16_t* kApiKey = u"e4399f5a725d0e3d8422745f71dcb439";

// Arguments travel as bare addresses, so the strings behind them must stay alive until Call
// returns. That is why the escaped texts below are kept in named variables.
UINT_PTR Arg(const WCHAR* text) { return reinterpret_cast<UINT_PTR>(text); }

}  // namespace

BuzznetService::~BuzznetService() { Forget(); }

int BuzznetService::IsLoggedIn() { return m_authorization[0] != 0; }

// The secrets are overwritten in full with a call that the compiler may not drop. For the user
// name an empty first character is enough. An empty authorization text is also what marks the
// object as logged out.
void BuzznetService::Forget() {
    m_user[0] = 0;
    SecureZeroMemory(m_password, sizeof m_password);
    SecureZeroMemory(m_authorization, sizeof m_authorization);
}

int BuzznetService::Call(const WCHAR** answer, const WCHAR* method, const char* signature, const UINT_PTR* args,
                         const PhotoUploadInfo* file) {
    ServiceHost(u"BuzznetHost", u"www.buzznet.com", m_host, 256);
    const std::u16string path = std::u16string(u"interface/xmlrpc/?key=") + kApiKey;
    // Members not set below stay zero. The request just points to the path, so that string has to
    // live until the client's call is done.
    ServiceRequest request{};
    request.host = m_host;
    request.path = path.c_str();
    request.headers = m_headers;
    request.port = 80;
    request.file = file;
    request.method = METHOD_POST;
    const int result = m_client.Call(answer, request, method, signature, args);
    m_client.ReportFault();
    return result;
}

int BuzznetService::Login(const WCHAR* user, const WCHAR* password) {
    netpost::ClearErrorText();
    if (Empty(user) || Empty(password)) {
        netpost::SetErrorText(IDS_ENTER_LOGIN, ERROR_PREFIX_NONE, nullptr);
        return NP_MISSING_ARGUMENT;
    }
    // A cancel here comes before Forget, so an earlier login remains in force.
    if (!ProgressStep(PROGRESS_CONNECTING, 0)) return NP_CANCELLED;
    Forget();
    wcsncpy(m_user, user, 259);
    wcsncpy(m_password, password, 259);
    std::string credentials = platform::ToUtf8(m_user) + ":" + platform::ToUtf8(m_password);
    // The buffer below is sized for 260 bytes of input, and the cut keeps longer credentials from
    // overrunning it.
    if (credentials.size() > 260) credentials.resize(260);
    char encoded[Base64EncodedSize(260)];
    Base64Encode(credentials.data(), credentials.size(), encoded);
    // The joined credentials and their encoded form are wiped as soon as they have been used,
    // since both reveal the password.
    SecureZeroMemory(credentials.data(), credentials.size());
    wcscpy(m_authorization, u"Basic ");
    // Writes behind the six characters of "Basic " and moves the terminator along. The bound keeps
    // the terminator's index, 7 + i, below 261.
    for (size_t i = 0; encoded[i] && i + 7 < 261; ++i) {
        m_authorization[6 + i] = static_cast<unsigned char>(encoded[i]);
        m_authorization[7 + i] = 0;
    }
    SecureZeroMemory(encoded, sizeof encoded);
    // Listing the albums without an output serves as the login test. It needs the authorization
    // text, which therefore has to be set first.
    const int result = GetAlbums(nullptr, nullptr);
    if (result > 0) return NP_OK;
    // A refused login holds no credentials.
    Forget();
    // The authorization text was set above, so "not logged in" here means that the attempt was
    // turned down. Other errors are passed on unchanged.
    return result == NP_NOT_LOGGED_IN ? NP_REJECTED : result;
}

int BuzznetService::Logout() {
    netpost::ClearErrorText();
    Forget();
    return NP_OK;
}

int BuzznetService::ReadGalleries(const WCHAR* answer, const WCHAR* owner, MemPool* pool, AlbumInfo** out) {
    StringList structs;
    // The result is ignored on purpose of the list's contents: structures found before a broken
    // one stay in the list and are still read.
    ExtractTagList(answer, u"struct", &structs);
    AlbumInfo* first = nullptr;
    // Points to the place where the next album's address belongs, first the list head and then
    // each next member. This keeps the answer's order without a special case for the first album.
    AlbumInfo** link = &first;
    for (int i = 0; i < structs.count; ++i) {
        StringList members;
        if (!ExtractTagList(structs.GetString(i), u"member", &members)) continue;
        auto* info = static_cast<AlbumInfo*>(pool->AllocZeroed(sizeof(AlbumInfo)));
        if (!info) return NP_NO_MEMORY;
        info->owner = pool->StrDup(owner);
        for (int m = 0; m < members.count; ++m) {
            const WCHAR* member = members.GetString(m);
            const WCHAR* name = ExtractTagText(member, u"name", pool);
            WCHAR* value = ExtractTagText(member, u"string", pool);
            // Members whose value is not a string element are passed over. The texts kept in the
            // album are pool copies, so they last as long as the album itself.
            if (!name || !value) continue;
            if (wcscmp(name, u"title") == 0) info->title = CleanText(value, value, CLEAN_ALL);
            else if (wcscmp(name, u"description") == 0) info->description = CleanText(value, value, CLEAN_ALL);
            else if (wcscmp(name, u"category_id") == 0) info->id = value;
        }
        *link = info;
        link = &info->next;
    }
    *out = first;
    return NP_OK;
}

int BuzznetService::GetAlbums(AlbumInfo** out, const WCHAR* user) {
    netpost::ClearErrorText();
    // A user without an output makes no sense and is refused. Both missing is the login test,
    // which ends before the pool is touched.
    if (!out && user) return NP_MISSING_ARGUMENT;
    if (!m_authorization[0]) return NP_NOT_LOGGED_IN;
    const UINT_PTR args[] = {Arg(m_user)};
    const WCHAR* answer = nullptr;
    const int result = Call(&answer, u"buzznet.getSubGalleries", "s", args, nullptr);
    if (result <= 0) return result;
    if (_wcsnicmp(answer, u"Invalid login.", 4) == 0) return NP_NOT_LOGGED_IN;
    if (!out) return NP_OK;
    // Frees the albums of the previous listing, so callers must not use pointers from it any
    // longer. This happens after the request succeeded; a failed one leaves the old list intact.
    m_results.FreeAll();
    *out = nullptr;
    return ReadGalleries(answer, Empty(user) ? m_user : user, &m_results, out);
}

int BuzznetService::CreateAlbum(const WCHAR* name, WCHAR* idOut, int idCapacity, const WCHAR*,
                                const WCHAR* description) {
    netpost::ClearErrorText();
    if (Empty(name)) return NP_MISSING_ARGUMENT;
    if (!m_authorization[0]) return NP_NOT_LOGGED_IN;
    // The key keeps just the ASCII letters and digits of the name: "My Trip 2" becomes "MyTrip2".
    // A name with none of them is refused before anything is sent.
    std::u16string key;
    for (const WCHAR* p = name; *p; ++p)
        if ((*p >= u'A' && *p <= u'Z') || (*p >= u'a' && *p <= u'z') || (*p >= u'0' && *p <= u'9')) key += *p;
    if (key.empty()) return NP_BAD_ARGUMENT;
    const std::u16string title = XmlEscape(name);
    const std::u16string text = XmlEscape(description);
    const UINT_PTR args[] = {Arg(key.c_str()), Arg(title.c_str()), Arg(text.c_str()), Arg(u""), Arg(u"")};
    const WCHAR* answer = nullptr;
    const int result = Call(&answer, u"buzznet.addGallery", "sssss", args, nullptr);
    if (result <= 0) return result;
    MemPool pool(1024);
    // The number is looked up inside the first value element, so <value><int>12</int></value>
    // gives 12. No number counts as refused and 0 as rejected.
    const WCHAR* value = ExtractTagText(answer, u"value", &pool);
    const WCHAR* number = value ? ExtractTagText(value, u"int", &pool) : nullptr;
    if (!number) return NP_REFUSED;
    if (wcscmp(number, u"0") == 0) return NP_REJECTED;
    if (idOut && idCapacity > 0) {
        // wcsncpy adds no terminator when the number fills the space, so the last place is set by
        // hand. A longer number is cut.
        wcsncpy(idOut, number, static_cast<size_t>(idCapacity - 1));
        idOut[idCapacity - 1] = 0;
    }
    return NP_OK;
}

int BuzznetService::UploadPhoto(const PhotoUploadInfo* info, WCHAR*, int) {
    netpost::ClearErrorText();
    if (!info || !info->stream || Empty(info->fileName)) return NP_MISSING_ARGUMENT;
    if (!m_authorization[0]) return NP_NOT_LOGGED_IN;
    Base64EncodeStream* encoded = Base64EncodeStream::Create(info->stream);
    if (!encoded) return NP_MISSING_ARGUMENT;
    // The caller's structure is constant, so a copy carries the encoding stream in place of the
    // original one. The picture is thus encoded while it is being sent, without a full copy in
    // memory.
    PhotoUploadInfo file = *info;
    file.stream = encoded;
    const std::u16string title = XmlEscape(WithoutExtension(info->fileName).c_str());
    const std::u16string text = XmlEscape(info->description);
    const std::u16string album = XmlEscape(info->albumId);
    const UINT_PTR args[] = {0, Arg(title.c_str()), Arg(text.c_str()), Arg(album.c_str())};
    const WCHAR* answer = nullptr;
    const int result = Call(&answer, u"buzznet.newPost", "ssss", args, &file);
    // Released before the result is looked at, so failed uploads free the encoder too. The
    // caller's stream is not owned by it and stays open.
    encoded->Release();
    if (result <= 0) return result;
    MemPool pool(512);
    const WCHAR* number = ExtractTagText(answer, u"int", &pool);
    // Unlike in CreateAlbum, an answer without a number counts as success; a 0 alone means
    // rejection.
    return number && wcscmp(number, u"0") == 0 ? NP_REJECTED : NP_OK;
}

// The service has no page address to give: nothing to do.
int BuzznetService::GetWebUrl(const WCHAR*, WCHAR*, int) {
    netpost::ClearErrorText();
    return NP_OK;
}
