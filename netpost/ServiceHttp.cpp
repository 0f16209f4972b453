/*
 * Carries a ServiceRequest over the module's one WinInet connection and returns the answer as wide
 * text. CallService turns the outcome into a result code, SendServiceRequest makes up to two
 * attempts, and ExchangeRequest does one: connect, build the texts, stream the file, read the
 * answer. Boundary, texts, progress range, cancel mark and last answer all live in the static
 * g_http without a lock, so requests must run one at a time. A zero from the progress callback
 * means stop, and the cancel mark then prevents another attempt.
 */
#include "netpost/ServiceHttp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Stream.h"
#include "base/WebRequest.h"
#include "netpost/ModuleState.h"
#include "platform/clock.h"
#include "platform/handles.h"
#include "platform/process.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

// BeginProgress sets the whole range and StepProgress moves only position within it. The extra
// value is handed to the callback unchanged.
struct ProgressRange {
    DWORD start = 0;
    DWORD position = 0;
    DWORD end = 0;
    DWORD extra = 0;
};

struct HttpState {
    WCHAR* response = nullptr;
    std::string headers;
    std::string body;
    std::string tail;
    // Two asterisks, twelve hex digits and the terminator: 1 + 12 + 1 + 1 = 15.
    char boundary[15] = {};
    ProgressRange range;
    bool cancelled = false;     // the caller said stop: no further attempt
};

HttpState g_http;

std::string Utf8(const WCHAR* text) { return text ? platform::ToUtf8(text) : std::string(); }

// The header block, body and tail live for one request.
void FreeRequestTexts() {
    for (std::string* text : {&g_http.headers, &g_http.body, &g_http.tail}) {
        text->clear();
        text->shrink_to_fit();
    }
}

// A parameter list ends at the first entry with a null name, so a null pointer and a list that
// starts with its terminator both count as empty.
bool HasParams(const ServiceRequest& r) { return r.params && r.params[0].name; }

// The context argument is ignored: the current one is read from the module state, together with
// the callback. With no callback the answer is 1, as in BeginProgress.
int AskCellular(int, const WCHAR* description, HttpConnection*, DWORD_PTR) {
    ProgressCallback callback = netpost::CurrentProgress();
    if (!callback) return 1;
    return callback(PROGRESS_CELLULAR, reinterpret_cast<INT_PTR>(description), 0, netpost::CurrentProgressContext());
}

bool Write(WebRequest& connection, const void* data, DWORD length) {
    DWORD written = 0;
    // A short write counts as a failure, because the total length was already announced to the
    // server.
    return InternetWriteFile(connection.GetRequest(), data, length, &written) && written == length;
}

// Sends the header block, the body, the file and the tail.
bool SendRequestBody(WebRequest& connection, const std::string& headers, const std::string& body,
                     const PhotoUploadInfo* file, const std::string& tail, bool multipart) {
    BYTE* buffer = static_cast<BYTE*>(std::malloc(kTransferPiece));
    if (!buffer) return false;
    Stream* stream = file ? file->stream : nullptr;
    DWORD fileSize = stream ? stream->GetSize() : 0;
    // An all-ones size is the stream's "unknown" and is taken as zero, which keeps it out of the
    // announced total.
    if (fileSize == static_cast<DWORD>(-1)) fileSize = 0;
    // A multipart body with a file is left open by BuildRequestBody, so the closing line is
    // written here after the file. Its 20 bytes are "\r\n--" (4), the boundary (14) and "--" (2).
    // Change the boundary's length and this number must change too.
    const bool closing = stream && multipart && tail.empty();
    const UINT64 total = body.size() + static_cast<UINT64>(fileSize) + tail.size() + (closing ? 20 : 0);
    // The sum is made in 64 bits and checked first, since the length is passed on as a DWORD and
    // would otherwise wrap.
    bool ok = total <= 0xFFFFFFFFu &&
              connection.SendRequestEx(headers.c_str(), body.data(), static_cast<DWORD>(body.size()),
                                       static_cast<DWORD>(total));
    if (ok) {
        BeginProgress(PROGRESS_POSITION, 0, fileSize, fileSize);
        if (stream) {
            DWORD sent = 0;
            // A file of 70000 bytes goes out in pieces of 32768, 32768 and 4464.
            while (sent < fileSize) {
                const DWORD want = fileSize - sent < kTransferPiece ? fileSize - sent : kTransferPiece;
                const DWORD got = stream->Read(buffer, want);
                // The upper bound also catches an error value such as all ones, which would
                // otherwise be used as a length for the buffer.
                if (got < 1 || got > want) break;
                if (!Write(connection, buffer, got)) break;
                sent += got;
                // This also moves the start of the range to the bytes sent. After a full upload of
                // 70000 bytes start and end are both 70000, so the steps made while the answer is
                // read keep reporting 70000.
                if (!BeginProgress(PROGRESS_UPLOAD, sent, fileSize, fileSize)) {
                    g_http.cancelled = true;
                    break;
                }
            }
            ok = sent == fileSize;
        }
        if (ok && closing) {
            std::string last = std::string("\r\n--") + MakeBoundary() + "--";
            ok = Write(connection, last.data(), static_cast<DWORD>(last.size()));
        }
        if (ok && !tail.empty()) ok = Write(connection, tail.data(), static_cast<DWORD>(tail.size()));
        if (ok) ok = connection.EndRequest();
    }
    std::free(buffer);
    return ok;
}

// One attempt; the answer or null.
WCHAR* ExchangeRequest(const ServiceRequest& r) {
    WebRequest& connection = netpost::Connection();
    if (!connection.Connect(r.host, INTERNET_SERVICE_HTTP, r.port, INTERNET_FLAG_NO_CACHE_WRITE, nullptr, nullptr))
        return nullptr;
    const char* verb = MethodVerb(r.method);
    // Parameters or a file need a body, so a GET that has them is sent as POST. PUT and DELETE
    // keep their verb.
    if (std::strcmp(verb, "GET") == 0 && (HasParams(r) || r.file)) verb = "POST";
    const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION;
    const std::u16string wideVerb = platform::FromUtf8(verb);
    if (!connection.OpenRequest(r.path, wideVerb.c_str(), HTTP_DEFAULT_ACCEPT_TYPES, flags)) return nullptr;
    if (!BuildRequestBody(r, &g_http.headers, &g_http.body, &g_http.tail)) return nullptr;
    const bool multipart = r.bodyType == BodyType::MultipartFormData || r.bodyType == BodyType::MultipartRelated;
    Stream* stream = r.file ? r.file->stream : nullptr;
    // Taken before the first send, because sending moves the stream and the second send must begin
    // at the same byte.
    const DWORD filePosition = stream ? stream->Tell() : 0;
    bool sent = SendRequestBody(connection, g_http.headers, g_http.body, r.file, g_http.tail, multipart);
    if (!sent && !g_http.cancelled) {
        // Once more on a fresh connection, the file from where it started.
        connection.ClearLastUse();
        if (stream) stream->Seek(static_cast<LONG>(filePosition), 0);
        if (connection.Connect(r.host, INTERNET_SERVICE_HTTP, r.port, INTERNET_FLAG_NO_CACHE_WRITE, nullptr,
                               nullptr) &&
            connection.OpenRequest(r.path, HasParams(r) ? u"POST" : nullptr, HTTP_DEFAULT_ACCEPT_TYPES, flags))
            sent = SendRequestBody(connection, g_http.headers, g_http.body, r.file, g_http.tail, multipart);
    }
    // The texts had to last until here because the second send uses them again. They are released
    // before the answer takes up memory.
    FreeRequestTexts();
    if (!sent) return nullptr;

    DWORD contentLength = 0, size = sizeof contentLength;
    if (!HttpQueryInfoW(connection.GetRequest(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &contentLength,
                        &size, nullptr))
        contentLength = 0;
    // Without a length header contentLength stays 0 and the buffer simply grows with the data. For
    // example, 32768 bytes held and 10000 more need 42769, so the capacity of 32769 doubles to
    // 65538.
    size_t capacity = kTransferPiece + 1;
    size_t used = 0;
    // An announced length beyond any answer of a service is refused at once.
    char* bytes = contentLength > kMaxAnswerBytes ? nullptr : static_cast<char*>(std::malloc(capacity));
    bool failed = bytes == nullptr;
    while (!failed) {
        DWORD available = 0;
        if (!InternetQueryDataAvailable(connection.GetRequest(), &available, 0, 0) || available == 0) break;
        const DWORD want = available < kTransferPiece ? available : kTransferPiece;
        // This test is needed beside the one on the announced length, since that header may be
        // missing or smaller than what arrives.
        if (used + want > kMaxAnswerBytes) {
            failed = true;   // an answer no service gives: refused
            break;
        }
        if (used + want + 1 > capacity) {
            // Doubling keeps long answers from being copied over and over.
            size_t grow = capacity * 2;
            if (grow < used + want + 1) grow = used + want + 1;
            char* grown = static_cast<char*>(std::realloc(bytes, grow));
            if (!grown) {
                failed = true;
                break;
            }
            bytes = grown;
            capacity = grow;
        }
        DWORD got = 0;
        if (!InternetReadFile(connection.GetRequest(), bytes + used, want, &got)) {
            failed = true;
            break;
        }
        if (got == 0) continue;
        used += got;
        // A stop here leaves part of the answer unread, so the handles are closed as well and the
        // partial text is dropped.
        if (!StepProgress(static_cast<DWORD>(used), contentLength, PROGRESS_POSITION)) {
            g_http.cancelled = true;
            std::free(bytes);
            connection.CloseHandles();
            return nullptr;
        }
    }
    if (failed) {
        std::free(bytes);
        connection.CloseRequest();
        return nullptr;
    }
    // The previous answer is freed only after the new one was read completely, so a failed read
    // leaves the old pointer valid.
    std::free(g_http.response);
    g_http.response = nullptr;
    // The first call only counts characters. The byte length is passed explicitly, so no
    // terminator is counted and one is added by hand. An answer of zero bytes becomes an empty
    // string, not null, and therefore counts as success.
    const int n = used ? MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(used), nullptr, 0) : 0;
    WCHAR* text = static_cast<WCHAR*>(std::malloc((static_cast<size_t>(n > 0 ? n : 0) + 1) * sizeof(WCHAR)));
    if (text) {
        if (n > 0) MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(used), text, n);
        text[n > 0 ? n : 0] = 0;
    }
    std::free(bytes);
    g_http.response = text;
    connection.CloseRequest();
    return text;
}

// Nothing is percent-encoded here: a name or value containing '&' or '=' must arrive already
// encoded. A null value gives "name=".
void AppendPair(std::string* out, const NameValue& pair) {
    *out += Utf8(pair.name);
    *out += '=';
    *out += Utf8(pair.value);
}

}  // namespace

void InitGlobalConnection() { netpost::Connection().SetConnectivityCallback(AskCellular, 0); }

// Pointers returned earlier by SendServiceRequest or CallService are dead after this call.
void FreeResponseBuffers() {
    std::free(g_http.response);
    g_http.response = nullptr;
    FreeRequestTexts();
}

// The connection gets its callback again so that the context registered with it matches the new
// one.
void SetServiceProgress(ProgressCallback callback, void* context) {
    netpost::SetProgress(callback, context);
    netpost::Connection().SetConnectivityCallback(AskCellular, reinterpret_cast<DWORD_PTR>(context));
}

int CallService(PhotostoreInterface*, const WCHAR** response, ServiceRequest request) {
    const WCHAR* answer = SendServiceRequest(request);
    if (response) *response = answer;
    // Tested before the plain failure below, because both give a null answer and only the mark
    // tells them apart.
    if (!answer && LastRequestCancelled()) {
        // The caller said stop (during the transfer or the answer): a cancel, not a connection error.
        netpost::ClearErrorText();
        return NP_CANCELLED;
    }
    if (!answer) {
        netpost::SetErrorNumber(0, ERROR_PREFIX_CONNECTION, netpost::Connection().GetLastRequestError());
        return NP_NO_RESPONSE;
    }
    return NP_OK;
}

const WCHAR* SendServiceRequest(const ServiceRequest& request, DWORD* length) {
    if (length) *length = 0;
    if (!request.host || !request.path) return nullptr;
    g_http.cancelled = false;
    WCHAR* answer = ExchangeRequest(request);
    // ExchangeRequest may itself send twice, so one call can send a request up to four times. The
    // mark is cleared once, before both attempts, so a stop in the first one rules out the second.
    if (!answer && !g_http.cancelled) answer = ExchangeRequest(request);
    if (!answer) {
        netpost::Connection().CloseHandles();
        return nullptr;
    }
    if (length) *length = static_cast<DWORD>(wcslen(answer) + 1);
    return answer;
}

bool LastRequestCancelled() { return g_http.cancelled; }

// The three texts are cleared first, so nothing of an earlier request remains. The file's bytes
// are never copied in: SendRequestBody streams them between body and tail.
bool BuildRequestBody(const ServiceRequest& r, std::string* headers, std::string* body, std::string* tail) {
    headers->clear();
    body->clear();
    tail->clear();
    const char* type = r.file ? ContentTypeForFile(r.file->fileName) : nullptr;
    const std::string boundary = MakeBoundary();
    switch (r.bodyType) {
    case BodyType::Raw:
        if (type) {
            DWORD size = r.file && r.file->stream ? r.file->stream->GetSize() : 0;
            if (size == static_cast<DWORD>(-1)) size = 0;
            *headers = "Accept: */*\r\nContent-Length: " + std::to_string(size) + "\r\nContent-Type: " + type;
        }
        break;
    case BodyType::TextPlain:
    case BodyType::AtomXml:
        *headers = r.bodyType == BodyType::TextPlain ? "Content-Type: text/plain" : "Content-Type: application/atom+xml";
        // Name and value each take a line of their own: "a" with "b" gives "a\r\nb\r\n", and a
        // null value adds no line. Whole documents can thus be passed as names.
        for (const NameValue* p = r.params; p && p->name; ++p) {
            *body += Utf8(p->name) + "\r\n";
            if (p->value) *body += Utf8(p->value) + "\r\n";
        }
        break;
    case BodyType::FormUrlEncoded:
        *headers = "Content-Type: application/x-www-form-urlencoded";
        for (const NameValue* p = r.params; p && p->name; ++p) {
            if (p != r.params) *body += '&';
            AppendPair(body, *p);
        }
        break;
    case BodyType::MultipartFormData:
    case BodyType::MultipartRelated: {
        const bool form = r.bodyType == BodyType::MultipartFormData;
        *headers = std::string(form ? "Content-Type: multipart/form-data" : "Content-Type: multipart/related") +
                   "; boundary=\"" + boundary + "\"";
        // A file goes in a part of its own even without parameters.
        if (!HasParams(r) && !r.file) break;
        // In a form the name labels the field. In a related body it is the part's content type,
        // and the value is the part's content.
        for (const NameValue* p = r.params; p && p->name; ++p) {
            *body += "--" + boundary;
            if (form) {
                *body += "\r\nContent-Disposition: form-data; name=\"" + Utf8(p->name) + "\"\r\n\r\n" +
                         Utf8(p->value) + "\r\n";
            } else {
                *body += "\r\nContent-Type: " + Utf8(p->name);
                if (p->value) *body += "\r\n\r\n" + Utf8(p->value);
                *body += "\r\n";
            }
        }
        *body += "--" + boundary;
        // Without a file the last boundary becomes the closing one. With a file it opens the
        // file's part, and tail must stay empty, as that is what makes SendRequestBody add the
        // closing line.
        if (!r.file) {
            *body += "--";
        } else if (form) {
            *body += "\r\nContent-Disposition: form-data; filename=\"" + Utf8(r.file->fileName) + "\"";
            if (r.fileField) *body += "; name=\"" + Utf8(r.fileField) + "\"";
            if (type) *body += std::string("\r\nContent-Type: \"") + type + "\"";
            *body += "\r\n\r\n";
        } else {
            if (type) *body += std::string("\r\nContent-Type: ") + type;
            *body += "\r\n\r\n";
        }
        break;
    }
    case BodyType::TextXml:
        *headers = "Content-Type: text/xml";
        // Only the first pair is used: its name goes before the file and its value after it, so
        // the file's bytes can stand inside the XML.
        if (HasParams(r)) {
            *body = Utf8(r.params[0].name);
            *tail = Utf8(r.params[0].value);
        }
        break;
    default:
        return false;
    }
    // Each line is preceded by its break and the block ends without one, so further headers must
    // be added in the same way.
    for (const NameValue* h = r.headers; h && h->name; ++h) *headers += "\r\n" + Utf8(h->name) + ": " + Utf8(h->value);
    *headers += "\r\nCharset: utf-8\r\nAccept-Charset: utf-8";
    return true;
}

const char* MethodVerb(DWORD method) {
    switch (method) {
    case METHOD_POST: return "POST";
    case METHOD_PUT: return "PUT";
    case METHOD_DELETE: return "DELETE";
    default: return "GET";
    }
}

const char* ContentTypeForFile(const WCHAR* fileName) {
    if (!fileName) return nullptr;
    // The last dot decides, and case does not matter: "trip.2.JPG" gives "image/jpg". A name
    // ending in a dot has an empty extension and gives null.
    const WCHAR* dot = wcsrchr(fileName, u'.');
    if (!dot) return nullptr;
    const WCHAR* ext = dot + 1;
    static const struct {
        const char16_t* ext;
        const char* type;
    } kTypes[] = {{u"jpg", "image/jpg"},   {u"jpeg", "image/jpg"}, {u"bmp", "image/bmp"},   {u"png", "image/png"},
                  {u"gif", "image/gif"},   {u"tif", "image/tiff"}, {u"tiff", "image/tiff"}, {u"jp2", "image/jp2"},
                  {u"wbmp", "image/wbmp"}, {u"xbm", "image/xbm"}};
    for (const auto& t : kTypes)
        if (_wcsicmp(ext, t.ext) == 0) return t.type;
    return nullptr;
}

const char* MakeBoundary() {
    // The boundary must stay the same while the body and closing line of one request are made, so
    // it is kept once built. Seeding here restarts the rand sequence of the C runtime.
    if (!g_http.boundary[0]) {
        std::srand(GetTickCount());
        // The mask keeps each number to four hex digits, so the text always has 14 characters and
        // fits the array.
        const unsigned r1 = static_cast<unsigned>(std::rand()) & 0xFFFF;
        const unsigned r2 = static_cast<unsigned>(std::rand()) & 0xFFFF;
        const unsigned r3 = static_cast<unsigned>(std::rand()) & 0xFFFF;
        std::snprintf(g_http.boundary, sizeof g_http.boundary, "*%04x%04x%04x*", r3, r2, r1);
    }
    return g_http.boundary;
}

int BeginProgress(int code, DWORD start, DWORD end, DWORD extra) {
    g_http.range.start = g_http.range.position = start;
    g_http.range.end = end;
    g_http.range.extra = extra;
    ProgressCallback callback = netpost::CurrentProgress();
    if (!callback) return 1;
    return callback(code, static_cast<INT_PTR>(start), static_cast<int>(extra), netpost::CurrentProgressContext());
}

int StepProgress(DWORD done, DWORD total, int code) {
    ProgressCallback callback = netpost::CurrentProgress();
    if (!callback) return 1;
    ProgressRange& r = g_http.range;
    // With a range of 0 to 100, 2500 of 10000 bytes give position 25; the 64-bit product cannot
    // overflow. Small or unknown totals, 0 included, take the other branch, which avoids dividing
    // by zero: the position climbs by one and returns to start on reaching end.
    if (total > 4096) {
        r.position = static_cast<DWORD>(r.start + static_cast<UINT64>(done) * (r.end - r.start) / total);
    } else {
        ++r.position;
        if (r.position >= r.end) r.position = r.start;
    }
    return callback(code, static_cast<INT_PTR>(r.position), static_cast<int>(r.extra),
                    netpost::CurrentProgressContext());
}

int OpenUrlInBrowser(const WCHAR* address, bool systemBrowser) {
    ProgressCallback callback = netpost::CurrentProgress();
    // In the caller's pane the callback's own result is returned. The shell path below returns 1
    // even if nothing could be opened.
    if (!systemBrowser && callback)
        return callback(PROGRESS_SHOW_PAGE, reinterpret_cast<INT_PTR>(address), 0, netpost::CurrentProgressContext());
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = address;
    info.nShow = SW_SHOW;
    if (ShellExecuteExW(&info)) {
        // SEE_MASK_NOCLOSEPROCESS leaves the process handle to us. It can be null when the address
        // was handed to a running program.
        if (info.hProcess) CloseHandle(info.hProcess);
    } else {
        // If the shell cannot open the address itself, Internet Explorer is started with it as
        // parameter.
        SHELLEXECUTEINFOW browser{};
        browser.cbSize = sizeof browser;
        browser.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS;
        browser.lpFile = u"iexplore.exe";
        browser.lpParameters = address;
        browser.nShow = SW_SHOW;
        if (ShellExecuteExW(&browser) && browser.hProcess) CloseHandle(browser.hProcess);
    }
    return 1;
}
