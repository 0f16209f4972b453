/*
 * Turns a URL into a readable stream by opening an HTTP connection, checking the answer's status
 * and wrapping the connection in an InternetStream. The connection is deleted here on each failure
 * after its creation; once the stream exists, it is left to the stream.
 */
#include "base/UrlStream.h"

#include <new>

#include "base/HttpConnection.h"
#include "base/InternetStream.h"

namespace {
// All three codes have the top bit set, so FAILED() recognises them. kCannotOpen covers a null
// address, a failed open and an unsuitable status alike.
constexpr HRESULT kNoConnectionObject = static_cast<HRESULT>(0x80070008);
constexpr HRESULT kCannotOpen = static_cast<HRESULT>(0x800708CA);
constexpr HRESULT kNoStreamObject = static_cast<HRESULT>(0x80004005);
}  // namespace

HRESULT OpenUrlStream(Stream** stream, const WCHAR* url, DWORD timeoutMs) {
    if (!stream) return E_POINTER;
    *stream = nullptr;
    HttpConnection* connection = new (std::nothrow) HttpConnection(timeoutMs);
    if (!connection) return kNoConnectionObject;
    if (!url || !connection->OpenUrl(url, nullptr, 0, INTERNET_FLAG_NO_CACHE_WRITE)) {
        delete connection;
        return kCannotOpen;
    }
    // An error page is not the resource asked for.
    DWORD status = 0, size = sizeof status;
    // The number flag makes WinInet store a DWORD instead of text. Any status from 200 to 299
    // passes, so 204 is accepted and 404 is not.
    if (!HttpQueryInfoW(connection->GetRequest(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                        nullptr) ||
        status < 200 || status > 299) {
        delete connection;
        return kCannotOpen;
    }
    InternetStream* result = new (std::nothrow) InternetStream(connection, TRUE);
    if (!result) {
        delete connection;
        return kNoStreamObject;
    }
    *stream = result;
    return S_OK;
}
