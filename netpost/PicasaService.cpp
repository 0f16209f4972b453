/*
 * Talks to Picasa Web Albums: a ClientLogin call yields a token, and the feed calls send it along
 * while posting Atom entries or reading them back. GDataCall is the common path for login and
 * feeds; it adds the token when one is held and turns "Error=" answers into codes. If the service
 * demands a picture test, Login opens the unlock page and OnBrowserUrl repeats the login from
 * within that wait, using the stored user name and password. A list from GetAlbums lives in
 * m_results until the next call frees it.
 */
#include "netpost/PicasaService.h"

#include "base/MemPool.h"
#include "base/StringList.h"
#include "netpost/AnswerReading.h"
#include "netpost/ModuleState.h"
#include "netpost/ServiceHttp.h"
#include "netpost/ServiceSupport.h"
#include "netpost/TokenStore.h"
#include "platform/htmlview.h"
#include "platform/wstring.h"

namespace {

constexpr UINT kStringPictureTest = 13011;
constexpr UINT kIconInformation = 0x40;

bool Empty(const WCHAR* text) { return !text || !*text; }

// The namespaces of the entries (settings, so that another site's feeds can be spoken to).
std::u16string Setting(const WCHAR* name, const WCHAR* fallback) {
    WCHAR value[256];
    ReadNetPostSetting(name, fallback, value, 256);
    return value;
}

// Leaves the entry element open, so each caller has to append "</entry>". The gphoto prefix
// declared here is needed by elements such as gphoto:location.
std::u16string EntryStart() {
    return u"<entry xmlns='" + Setting(u"PicasaAtomNamespace", u"http://www.w3.org/2005/Atom") +
           u"' xmlns:media='" + Setting(u"PicasaMediaNamespace", u"http://search.yahoo.com/mrss/") +
           u"' xmlns:gphoto='" + Setting(u"PicasaPhotoNamespace", u"http://schemas.google.com/photos/2007") + u"'>";
}

// Tells the service what an entry is: the given suffix, such as "#photo" or "#album", is joined to
// the photo namespace to form the term.
std::u16string Kind(const WCHAR* kind) {
    return u"<category scheme=\"" + Setting(u"PicasaKindScheme", u"http://schemas.google.com/g/2005#kind") +
           u"\" term=\"" + Setting(u"PicasaPhotoNamespace", u"http://schemas.google.com/photos/2007") + kind +
           u"\"/>";
}

// A text element of an entry, its content escaped so that it stays text.
std::u16string Element(const WCHAR* start, const WCHAR* text, const WCHAR* end) {
    return std::u16string(start) + XmlEscape(text) + end;
}

}  // namespace

PicasaService::~PicasaService() {
    // Token and password are overwritten while the members still exist; m_password is held for the
    // object's whole life because OnBrowserUrl may need it to repeat a login.
    ForgetToken();
    for (WCHAR& c : m_password) c = 0;
    DropConnection();
}

// Refills the member buffer on each call and returns a pointer into it, so a request may keep the
// pointer as long as the object lives.
const WCHAR* PicasaService::AccountHost() {
    ServiceHost(u"PicasaAccountHost", u"www.google.com", m_accountHost, 256);
    return m_accountHost;
}

const WCHAR* PicasaService::AlbumHost() {
    ServiceHost(u"PicasaAlbumHost", u"picasaweb.google.com", m_albumHost, 256);
    return m_albumHost;
}

void PicasaService::ForgetToken() {
    // Zeroed first, because clear() alone would leave the characters in memory.
    for (char16_t& c : m_token) c = 0;
    m_token.clear();
}

int PicasaService::IsLoggedIn() { return !m_token.empty(); }

// NP_OK means that no "Error=" was found, which includes a null answer. Known reasons are compared
// by prefix, so a line break after them does no harm: "Error=BadAuthentication" followed by more
// lines gives NP_NOT_LOGGED_IN. Other reasons go into the error text and give NP_REFUSED.
int PicasaService::ReadError(const WCHAR* answer) {
    const WCHAR* error = answer ? wcsstr(answer, u"Error=") : nullptr;
    if (!error) return NP_OK;
    error += 6;
    if (wcsncmp(error, u"BadAuthentication", 17) == 0) return NP_NOT_LOGGED_IN;
    if (wcsncmp(error, u"CaptchaRequired", 15) == 0) return NP_PICTURE_TEST;
    netpost::SetErrorText(0, ERROR_PREFIX_SERVER, nullptr);
    netpost::AppendErrorDetail(error, true);
    return NP_REFUSED;
}

// The request is taken by value, so setting its headers does not alter the caller's copy. Without
// a token it goes out with the headers it came with, which is how a first login is sent.
int PicasaService::GDataCall(const WCHAR** answer, ServiceRequest request) {
    // value and headers are declared outside the block because the request points into them until
    // CallService returns.
    std::u16string value;
    NameValue headers[2] = {{nullptr, nullptr}, {nullptr, nullptr}};
    if (!m_token.empty()) {
        // One header value carries several headers: each line break inside it starts a further
        // header line after Authorization.
        value = u"GoogleLogin auth=" + m_token +
                u"\r\nCharset: utf-8\r\nAccept-Charset: utf-8,ISO-8859-1;q=0.1\r\nContent-Language: en-us\r\n"
                u"Accept-Language: en-us";
        headers[0] = {u"Authorization", value.c_str()};
        request.headers = headers;
    }
    const int result = CallService(this, answer, request);
    // The text holds the token, so it is overwritten as soon as the request has been sent, whether
    // or not it succeeded.
    for (char16_t& c : value) c = 0;
    if (result <= 0) return result;
    return ReadError(*answer);
}

// Can be entered a second time while the first call is still waiting in OpenUrlInBrowser, through
// OnBrowserUrl. A held token is replaced only after a new one has been read, so a failed attempt
// leaves it in place.
int PicasaService::Login(const WCHAR* user, const WCHAR* password) {
    netpost::ClearErrorText();
    if (Empty(user) || Empty(password)) {
        netpost::SetErrorText(IDS_ENTER_LOGIN, ERROR_PREFIX_NONE, nullptr);
        return NP_MISSING_ARGUMENT;
    }
    if (!ProgressStep(PROGRESS_CONNECTING, 0) || !ProgressStep(PROGRESS_LOGGING_IN, 50)) return NP_CANCELLED;
    // Compares addresses, not texts: OnBrowserUrl passes the member buffers themselves, and
    // wcsncpy must not copy a buffer onto itself.
    if (user != m_user) {
        wcsncpy(m_user, user, 259);
        m_user[259] = 0;
    }
    if (password != m_password) {
        wcsncpy(m_password, password, 259);
        m_password[259] = 0;
    }
    // The form is sent as it stands: its values are encoded here, so that a
    // "&" or "+" of the password stays in it.
    const std::u16string email = PercentEncoded(m_user), secret = PercentEncoded(m_password);
    const NameValue params[] = {{u"service", u"lh2"}, {u"Email", email.c_str()}, {u"Passwd", secret.c_str()},
                                {nullptr, nullptr}};
    ServiceRequest request{};
    request.host = AccountHost();
    request.path = u"accounts/ClientLogin";
    request.params = params;
    request.bodyType = BodyType::FormUrlEncoded;
    request.port = 443;
    request.method = METHOD_POST;
    const WCHAR* answer = nullptr;
    int result = GDataCall(&answer, request);
    // In a login, BadAuthentication means that the name or password was turned down, so the code
    // for "not logged in" is exchanged for the one for a rejected login.
    if (result == NP_NOT_LOGGED_IN) return NP_REJECTED;
    // State 1 marks the repeated login started by OnBrowserUrl. If that one meets the picture test
    // again, no second message or page is opened on top of the first.
    if (result == NP_PICTURE_TEST && m_browserState != 1) {
        WCHAR text[256];
        netpost::ShowServiceMessage(netpost::LoadNetPostString(kStringPictureTest, text, 256), u"Picasa",
                                    kIconInformation);
        m_browserState = 1;
        m_browserResult = 0;
        const std::u16string page = std::u16string(u"https://") + AccountHost() + u"/accounts/DisplayUnlockCaptcha";
        const int shown = OpenUrlInBrowser(page.c_str(), false);
        m_browserState = 0;
        // The result of the repeated login, stored as a DWORD, is cast back so that negative codes
        // regain their sign. Zero means that no login was completed while the page was open, which
        // is reported as cancelled.
        const int repeated = static_cast<int>(m_browserResult);
        return shown && repeated ? repeated : NP_CANCELLED;
    }
    if (result <= 0) return result;
    std::u16string token;
    // The token is the rest of the line that starts with "Auth="; an answer without it, or with
    // nothing after it, is a refusal even though the request succeeded.
    if (!TextAfter(answer, u"Auth=", u'\n', true, 4096, &token) || token.empty()) return NP_REFUSED;
    ForgetToken();
    m_token = token;
    for (char16_t& c : token) c = 0;
    return NP_OK;
}

// Waits for the page that confirms the unlocking and then repeats the login at once. Answers 0
// when nothing is awaited, 1 to browse on and 100 when the wait is over, whether the repeated
// login succeeded or failed.
int PicasaService::OnBrowserUrl(DWORD, const NMHTMLVIEW* notification) {
    if (m_browserState == 0) return 0;
    if (!notification || notification->hdr.code != NM_NAVIGATECOMPLETE || m_browserState > 2 ||
        !notification->szTarget)
        return 1;
    const std::u16string unlocked = std::u16string(u"https://") + AccountHost() + u"/accounts/UnlockCaptcha?";
    if (platform::FromUtf8(notification->szTarget) != unlocked) return 1;
    const int result = Login(m_user, m_password);
    // The service still wants the picture test, so the page stays open and the user can try again.
    if (result == NP_PICTURE_TEST) return 1;
    m_browserResult = static_cast<DWORD>(result);
    m_browserState = 0;
    return 100;
}

// Without a token nothing is sent and the answer is NP_OK. If the request fails, the token is kept
// and the object still counts as logged in.
int PicasaService::Logout() {
    netpost::ClearErrorText();
    if (!m_token.empty()) {
        ServiceRequest request{};
        request.host = AccountHost();
        request.path = u"accounts/Logout";
        request.port = 80;
        request.method = METHOD_GET;
        const WCHAR* answer = nullptr;
        // Calls the service directly and not through GDataCall, so no Authorization header is
        // added and the answer is not searched for "Error=".
        const int result = CallService(this, &answer, request);
        if (result < 1) return result;
        ForgetToken();
    }
    return NP_OK;
}

// Posts one multipart request made of an Atom entry and the picture. The file name becomes the
// title, and without an album id the photo goes to the default user feed.
int PicasaService::UploadPhoto(const PhotoUploadInfo* info, WCHAR* idOut, int idCapacity) {
    netpost::ClearErrorText();
    if (!info || !info->stream || Empty(info->fileName)) return NP_MISSING_ARGUMENT;
    std::u16string entry = EntryStart() + Element(u"<title type='text'>", info->fileName, u"</title>");
    if (info->description) entry += Element(u"<summary type='text'>", info->description, u"</summary>");
    entry += Kind(u"#photo") + u"</entry>";
    std::u16string path = u"data/feed/api/user/default";
    if (!Empty(info->albumId)) path += u"/albumid/" + PercentEncoded(info->albumId);
    // For this body type the name holds the part's content type and the value its text. For
    // AtomXml, as in CreateAlbum, the name holds the whole document and the value is null.
    const NameValue parts[] = {{u"application/atom+xml", entry.c_str()}, {nullptr, nullptr}};
    ServiceRequest request{};
    request.host = AlbumHost();
    request.path = path.c_str();
    request.params = parts;
    request.bodyType = BodyType::MultipartRelated;
    request.port = 80;
    request.file = info;
    request.method = METHOD_POST;
    const WCHAR* answer = nullptr;
    const int result = GDataCall(&answer, request);
    if (result <= 0) return result;
    MemPool pool(4096);
    const WCHAR* made = ExtractTagText(answer, u"entry", &pool);
    if (!made) {
        // An answer without an entry is shown to the user only if it is short, at most 63
        // characters; a longer one is left out of the error text.
        if (wcslen(answer) < 64) netpost::SetErrorText(0, ERROR_PREFIX_SERVER, answer);
        return NP_UNEXPECTED;
    }
    const WCHAR* album = ExtractTagText(made, u"gphoto:albumid", &pool);
    if (!album) return NP_REFUSED;
    // A caller that wants no id may pass null; otherwise CopyResult's code becomes the result, so
    // an upload that worked can still end in an error from the copying.
    return idOut ? CopyResult(album, idOut, idCapacity) : NP_OK;
}

// Answers the number of entries and not NP_OK. One entry without gphoto:id makes the whole read
// fail, and *out is then left as it was; GetAlbums has already set it to null. The other fields
// are optional.
int PicasaService::ReadAlbums(const WCHAR* answer, MemPool* pool, AlbumInfo** out) {
    StringList entries;
    if (!ExtractTagList(answer, u"entry", &entries)) return NP_UNEXPECTED;
    AlbumInfo* first = nullptr;
    // Holds the address of the pointer to fill next, so entries are appended in feed order and the
    // first needs no special case.
    AlbumInfo** link = &first;
    for (int i = 0; i < entries.count; ++i) {
        const WCHAR* entry = entries.GetString(i);
        auto* info = static_cast<AlbumInfo*>(pool->AllocZeroed(sizeof(AlbumInfo)));
        if (!info) return NP_NO_MEMORY;
        info->id = ExtractTagText(entry, u"gphoto:id", pool);
        if (!info->id) return NP_UNEXPECTED;
        info->owner = ExtractTagText(entry, u"gphoto:user", pool);
        info->title = ExtractTagText(entry, u"title", pool);
        info->description = ExtractTagText(entry, u"summary", pool);
        info->location = ExtractTagText(entry, u"gphoto:location", pool);
        info->photoCount = ReadCount(ExtractTagText(entry, u"gphoto:numphotos", pool));
        *link = info;
        link = &info->next;
    }
    *out = first;
    return entries.count;
}

int PicasaService::GetAlbums(AlbumInfo** out, const WCHAR* user) {
    netpost::ClearErrorText();
    if (!out) return NP_MISSING_ARGUMENT;
    // Any list handed out before becomes invalid here, even if the request below fails.
    m_results.FreeAll();
    *out = nullptr;
    const std::u16string path = u"data/feed/api/user/" + (Empty(user) ? std::u16string(u"default") : PercentEncoded(user));
    ServiceRequest request{};
    request.host = AlbumHost();
    request.path = path.c_str();
    request.port = 80;
    request.method = METHOD_GET;
    const WCHAR* answer = nullptr;
    const int result = GDataCall(&answer, request);
    if (result <= 0) return result;
    return ReadAlbums(answer, &m_results, out);
}

int PicasaService::CreateAlbum(const WCHAR* name, WCHAR* idOut, int idCapacity, const WCHAR* location,
                               const WCHAR* description) {
    netpost::ClearErrorText();
    if (Empty(name)) return NP_MISSING_ARGUMENT;
    std::u16string entry = EntryStart() + Element(u"<title type='text'>", name, u"</title>");
    // Location and description are written only if they have text, so an empty argument sends no
    // empty element.
    if (!Empty(location)) entry += Element(u"<gphoto:location>", location, u"</gphoto:location>");
    if (!Empty(description)) entry += Element(u"<summary type='text'>", description, u"</summary>");
    entry += Kind(u"#album") + u"</entry>";
    const NameValue params[] = {{entry.c_str(), nullptr}, {nullptr, nullptr}};
    ServiceRequest request{};
    request.host = AlbumHost();
    request.path = u"data/feed/api/user/default";
    request.params = params;
    request.bodyType = BodyType::AtomXml;
    request.port = 80;
    request.method = METHOD_POST;
    const WCHAR* answer = nullptr;
    const int result = GDataCall(&answer, request);
    if (result <= 0) return result;
    // The id found below lies in this local pool, so it has to be copied out before the method
    // returns.
    MemPool pool(1024);
    const WCHAR* id = ExtractTagText(answer, u"gphoto:id", &pool);
    if (!id) return NP_REFUSED;
    return idOut ? CopyResult(id, idOut, idCapacity) : NP_OK;
}

int PicasaService::AddComment(const WCHAR* text, const WCHAR* photoId, const WCHAR* albumId) {
    netpost::ClearErrorText();
    if (Empty(text) || Empty(photoId)) return NP_MISSING_ARGUMENT;
    const std::u16string entry =
        EntryStart() + Element(u"<content>", text, u"</content>") + Kind(u"#comment") + u"</entry>";
    // The service addresses a photo through its album; with no album id the name "default" takes
    // its place in the path.
    const std::u16string path = u"data/feed/api/user/default/albumid/" +
                                (Empty(albumId) ? std::u16string(u"default") : PercentEncoded(albumId)) +
                                u"/photoid/" + PercentEncoded(photoId);
    const NameValue params[] = {{entry.c_str(), nullptr}, {nullptr, nullptr}};
    ServiceRequest request{};
    request.host = AlbumHost();
    request.path = path.c_str();
    request.params = params;
    request.bodyType = BodyType::AtomXml;
    request.port = 80;
    request.method = METHOD_POST;
    const WCHAR* answer = nullptr;
    const int result = GDataCall(&answer, request);
    // Any positive result is reduced to NP_OK, as the answer holds nothing the caller gets back.
    return result <= 0 ? result : NP_OK;
}

// Gives the address of the album host and ignores the id. Success is answered with 0 here, not
// NP_OK.
int PicasaService::GetWebUrl(const WCHAR*, WCHAR* out, int capacity) {
    netpost::ClearErrorText();
    if (!out || capacity < 1) return NP_MISSING_ARGUMENT;
    const std::u16string address = std::u16string(u"http://") + AlbumHost();
    return CopyResult(address.c_str(), out, capacity) == NP_OK ? 0 : NP_BUFFER_TOO_SMALL;
}
