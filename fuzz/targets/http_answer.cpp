// The HTTP answer and its headers as the HTTP client service reads them: a
// loopback peer of this process sends the input as the whole answer to a GET,
// and the request's status, headers and body are read through the usual calls.
// Redirects are not followed (no request may leave this machine).

#include <cstring>
#include <string>

#include "fuzz/support/Fuzz.h"
#include "fuzz/targets/AnswerPeer.h"
#include "platform/internet.h"

namespace {

// Results are ignored on purpose: a missing or malformed header may fail its query, and only a
// fault while reading it counts.
void QueryAll(HINTERNET request)
{
    DWORD number = 0, size = sizeof number;
    HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &number, &size, nullptr);
    // The size is written back by each query, so it is set again before the next one.
    size = sizeof number;
    HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &number, &size, nullptr);
    for (DWORD level : {DWORD{HTTP_QUERY_STATUS_TEXT}, DWORD{HTTP_QUERY_RAW_HEADERS_CRLF},
                        DWORD{HTTP_QUERY_CONTENT_TYPE}, DWORD{HTTP_QUERY_LOCATION}}) {
        WCHAR text[256];
        size = sizeof text;
        HttpQueryInfoW(request, level, text, &size, nullptr);
        // Two units are 4 bytes, room for one character and its terminator. A longer value such as
        // "text/plain" therefore takes the path for a buffer that is too small, after the larger
        // buffer above has had its turn.
        WCHAR tiny[2];
        size = sizeof tiny;
        HttpQueryInfoW(request, level, tiny, &size, nullptr);
    }
    // The query itself moves index on to the next header of that name, so the loop has no step of
    // its own. Two such headers take it from 0 to 1 to 2, and the third query fails. An index left
    // unchanged ends the loop, which would otherwise repeat forever.
    for (DWORD index = 0; index < 3;) {
        // The buffer carries the header's name in and its value out, so the name has to be written
        // afresh on each pass.
        WCHAR custom[128] = u"Zuvex-Response-Code";
        size = sizeof custom;
        DWORD before = index;
        if (!HttpQueryInfoW(request, HTTP_QUERY_CUSTOM, custom, &size, &index) || index == before) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536) return -1;
    fuzz::AnswerPeer& peer = fuzz::Peer();
    peer.SetAnswer(data, size);
    HINTERNET session = InternetOpenW(u"fuzz", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    // Milliseconds. An answer cut short, or one that promises more body than it sends, could
    // otherwise hold up the run while the client waits for the rest.
    DWORD timeout = 3000;
    InternetSetOptionW(session, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout);
    InternetSetOptionW(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
    HINTERNET connection = InternetConnectW(session, u"127.0.0.1", peer.Port(), nullptr, nullptr,
                                            INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request = HttpOpenRequestW(connection, u"GET", u"/update?Command=GetVersion", nullptr, nullptr,
                                         nullptr, INTERNET_FLAG_NO_AUTO_REDIRECT, 0);
    if (request && HttpSendRequestW(request, nullptr, 0, nullptr, 0)) {
        QueryAll(request);
        char body[4096];
        DWORD total = 0;
        for (;;) {
            DWORD read = 0;
            // A successful read of 0 bytes is the normal end of the body; a failed read ends it
            // too.
            if (!InternetReadFile(request, body, sizeof body, &read) || read == 0) break;
            total += read;
            if (total > (1u << 20)) break;
        }
    }
    // Handles are closed from the innermost outwards, each only if its opening call succeeded.
    if (request) InternetCloseHandle(request);
    if (connection) InternetCloseHandle(connection);
    if (session) InternetCloseHandle(session);
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds)
{
    seeds.Add("ok.http", std::string("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n"
                                     "Zuvex-Response-Code: 1.23\r\n\r\nhello"));
    seeds.Add("redirect.http", std::string("HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n"));
    seeds.Add("chunked.http", std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-Folded: a\r\n b\r\n\r\n"
                                          "4\r\nabcd\r\n0\r\n\r\n"));
    // An interim 100 answer comes before the real one, and the repeated header gives the custom
    // query more than one value to step through.
    seeds.Add("interim.http", std::string("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 404 Not Found\r\n"
                                          "Zuvex-Response-Code: 7\r\nZuvex-Response-Code: 8\r\n\r\n"));
}
