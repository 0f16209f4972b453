#pragma once
// The HTTP client service: sessions, connections and requests behind
// HINTERNET handles, with the calls, records, flags and error codes the
// programs use. Requests run on the caller's thread; every blocking call is
// bounded by the handle's time-outs, and closing a handle from another
// thread makes a call blocked on it return at once with
// ERROR_INTERNET_OPERATION_CANCELLED. Certificates are always verified.

#include <string>

#include "platform/types.h"

typedef void* HINTERNET;
typedef HINTERNET* LPHINTERNET;
typedef WORD INTERNET_PORT;

// Access types of InternetOpenW
#define INTERNET_OPEN_TYPE_PRECONFIG 0
#define INTERNET_OPEN_TYPE_DIRECT 1
#define INTERNET_OPEN_TYPE_PROXY 3

// Services of InternetConnectW
#define INTERNET_SERVICE_FTP 1
#define INTERNET_SERVICE_GOPHER 2
#define INTERNET_SERVICE_HTTP 3

#define INTERNET_INVALID_PORT_NUMBER 0
#define INTERNET_DEFAULT_HTTP_PORT 80
#define INTERNET_DEFAULT_HTTPS_PORT 443

// Request flags
#define INTERNET_FLAG_RELOAD 0x80000000u
#define INTERNET_FLAG_RAW_DATA 0x40000000u
#define INTERNET_FLAG_EXISTING_CONNECT 0x20000000u
#define INTERNET_FLAG_ASYNC 0x10000000u
#define INTERNET_FLAG_PASSIVE 0x08000000u
#define INTERNET_FLAG_NO_CACHE_WRITE 0x04000000u
#define INTERNET_FLAG_DONT_CACHE INTERNET_FLAG_NO_CACHE_WRITE
#define INTERNET_FLAG_MAKE_PERSISTENT 0x02000000u
#define INTERNET_FLAG_FROM_CACHE 0x01000000u
#define INTERNET_FLAG_SECURE 0x00800000u
#define INTERNET_FLAG_KEEP_CONNECTION 0x00400000u
#define INTERNET_FLAG_NO_AUTO_REDIRECT 0x00200000u
#define INTERNET_FLAG_READ_PREFETCH 0x00100000u
#define INTERNET_FLAG_NO_COOKIES 0x00080000u
#define INTERNET_FLAG_NO_AUTH 0x00040000u
#define INTERNET_FLAG_PRAGMA_NOCACHE 0x00000100u
#define INTERNET_FLAG_NO_UI 0x00000200u

// Options of InternetSetOptionW / InternetQueryOptionW (milliseconds, DWORD)
#define INTERNET_OPTION_CONNECT_TIMEOUT 2
#define INTERNET_OPTION_SEND_TIMEOUT 5
#define INTERNET_OPTION_CONTROL_SEND_TIMEOUT INTERNET_OPTION_SEND_TIMEOUT
#define INTERNET_OPTION_RECEIVE_TIMEOUT 6
#define INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT INTERNET_OPTION_RECEIVE_TIMEOUT
#define INTERNET_OPTION_DATA_SEND_TIMEOUT 7
#define INTERNET_OPTION_DATA_RECEIVE_TIMEOUT 8

// HttpQueryInfoW levels and modifiers
#define HTTP_QUERY_CONTENT_TYPE 1
#define HTTP_QUERY_CONTENT_LENGTH 5
#define HTTP_QUERY_STATUS_CODE 19
#define HTTP_QUERY_STATUS_TEXT 20
#define HTTP_QUERY_RAW_HEADERS_CRLF 22
#define HTTP_QUERY_LOCATION 33
#define HTTP_QUERY_CUSTOM 65535
#define HTTP_QUERY_MODIFIER_FLAGS_MASK 0xF0000000u
#define HTTP_QUERY_HEADER_MASK 0x0000FFFFu
#define HTTP_QUERY_FLAG_NUMBER 0x20000000u

// InternetCrackUrlW flags
#define ICU_ESCAPE 0x80000000u
#define ICU_DECODE 0x10000000u

typedef enum {
    INTERNET_SCHEME_PARTIAL = -2,
    INTERNET_SCHEME_UNKNOWN = -1,
    INTERNET_SCHEME_DEFAULT = 0,
    INTERNET_SCHEME_FTP = 1,
    INTERNET_SCHEME_GOPHER = 2,
    INTERNET_SCHEME_HTTP = 3,
    INTERNET_SCHEME_HTTPS = 4,
    INTERNET_SCHEME_FILE = 5,
} INTERNET_SCHEME;

struct URL_COMPONENTSW {
    DWORD dwStructSize;
    LPWSTR lpszScheme;
    DWORD dwSchemeLength;
    INTERNET_SCHEME nScheme;
    LPWSTR lpszHostName;
    DWORD dwHostNameLength;
    INTERNET_PORT nPort;
    LPWSTR lpszUserName;
    DWORD dwUserNameLength;
    LPWSTR lpszPassword;
    DWORD dwPasswordLength;
    LPWSTR lpszUrlPath;
    DWORD dwUrlPathLength;
    LPWSTR lpszExtraInfo;
    DWORD dwExtraInfoLength;
};
typedef URL_COMPONENTSW* LPURL_COMPONENTSW;

struct INTERNET_BUFFERSW {
    DWORD dwStructSize;
    INTERNET_BUFFERSW* Next;
    LPCWSTR lpcszHeader;
    DWORD dwHeadersLength;
    DWORD dwHeadersTotal;
    LPVOID lpvBuffer;
    DWORD dwBufferLength;
    DWORD dwBufferTotal;     // length of the whole body: the first buffer plus InternetWriteFile
    DWORD dwOffsetLow;
    DWORD dwOffsetHigh;
};
typedef INTERNET_BUFFERSW* LPINTERNET_BUFFERSW;

// The narrow form: the header block is 8-bit text (sent as it stands).
struct INTERNET_BUFFERSA {
    DWORD dwStructSize;
    INTERNET_BUFFERSA* Next;
    const char* lpcszHeader;
    DWORD dwHeadersLength;
    DWORD dwHeadersTotal;
    LPVOID lpvBuffer;
    DWORD dwBufferLength;
    DWORD dwBufferTotal;
    DWORD dwOffsetLow;
    DWORD dwOffsetHigh;
};
typedef INTERNET_BUFFERSA* LPINTERNET_BUFFERSA;

// Error codes
#define INTERNET_ERROR_BASE 12000
#define ERROR_INTERNET_OUT_OF_HANDLES 12001
#define ERROR_INTERNET_TIMEOUT 12002
#define ERROR_INTERNET_EXTENDED_ERROR 12003
#define ERROR_INTERNET_INTERNAL_ERROR 12004
#define ERROR_INTERNET_INVALID_URL 12005
#define ERROR_INTERNET_UNRECOGNIZED_SCHEME 12006
#define ERROR_INTERNET_NAME_NOT_RESOLVED 12007
#define ERROR_INTERNET_INVALID_OPTION 12009
#define ERROR_INTERNET_BAD_OPTION_LENGTH 12010
#define ERROR_INTERNET_INVALID_OPERATION 12016
#define ERROR_INTERNET_OPERATION_CANCELLED 12017
#define ERROR_INTERNET_INCORRECT_HANDLE_TYPE 12018
#define ERROR_INTERNET_INCORRECT_HANDLE_STATE 12019
#define ERROR_INTERNET_CANNOT_CONNECT 12029
#define ERROR_INTERNET_CONNECTION_ABORTED 12030
#define ERROR_INTERNET_CONNECTION_RESET 12031
#define ERROR_INTERNET_SEC_CERT_DATE_INVALID 12037
#define ERROR_INTERNET_SEC_CERT_CN_INVALID 12038
#define ERROR_INTERNET_INVALID_CA 12045
#define ERROR_HTTP_HEADER_NOT_FOUND 12150
#define ERROR_HTTP_INVALID_SERVER_RESPONSE 12152
#define ERROR_HTTP_REDIRECT_FAILED 12156
#define ERROR_INTERNET_SECURITY_CHANNEL_ERROR 12157

HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass,
                        DWORD flags);
HINTERNET InternetConnectW(HINTERNET session, LPCWSTR serverName, INTERNET_PORT serverPort,
                           LPCWSTR userName, LPCWSTR password, DWORD service, DWORD flags,
                           DWORD_PTR context);
HINTERNET InternetOpenUrlW(HINTERNET session, LPCWSTR url, LPCWSTR headers, DWORD headersLength,
                           DWORD flags, DWORD_PTR context);
HINTERNET HttpOpenRequestW(HINTERNET connection, LPCWSTR verb, LPCWSTR objectName,
                           LPCWSTR version, LPCWSTR referrer, LPCWSTR* acceptTypes, DWORD flags,
                           DWORD_PTR context);
// headersLength (DWORD)-1 = zero-terminated. The optional data is the whole body.
BOOL HttpSendRequestW(HINTERNET request, LPCWSTR headers, DWORD headersLength, LPVOID optional,
                      DWORD optionalLength);
// Starts a request whose body (dwBufferTotal bytes) begins with the first buffer and
// continues with InternetWriteFile; HttpEndRequestW then waits for the answer.
BOOL HttpSendRequestExW(HINTERNET request, LPINTERNET_BUFFERSW buffersIn,
                        LPINTERNET_BUFFERSW buffersOut, DWORD flags, DWORD_PTR context);
BOOL HttpSendRequestExA(HINTERNET request, LPINTERNET_BUFFERSA buffersIn,
                        LPINTERNET_BUFFERSA buffersOut, DWORD flags, DWORD_PTR context);
BOOL HttpEndRequestW(HINTERNET request, LPINTERNET_BUFFERSW buffersOut, DWORD flags,
                     DWORD_PTR context);
BOOL InternetWriteFile(HINTERNET request, LPCVOID buffer, DWORD count, LPDWORD written);
// Answers of the request's final response. HTTP_QUERY_CUSTOM takes the header's
// name in the buffer. Sizes are in bytes; a short buffer gives
// ERROR_INSUFFICIENT_BUFFER and the size needed.
BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength,
                    LPDWORD index);
// Fills the buffer completely unless the body ends first; 0 bytes read = end.
BOOL InternetReadFile(HINTERNET request, LPVOID buffer, DWORD count, LPDWORD read);
// Waits until body bytes are at hand (or the end: 0).
BOOL InternetQueryDataAvailable(HINTERNET request, LPDWORD available, DWORD flags,
                                DWORD_PTR context);
// Position in the body; only forward moves (by skipping) are possible.
DWORD InternetSetFilePointer(HINTERNET request, LONG distance, PLONG distanceHigh,
                             DWORD moveMethod, DWORD_PTR context);
BOOL InternetSetOptionW(HINTERNET handle, DWORD option, LPVOID buffer, DWORD bufferLength);
// Closes the handle and every handle opened below it; a call blocked on any
// of them on another thread returns with ERROR_INTERNET_OPERATION_CANCELLED.
BOOL InternetCloseHandle(HINTERNET handle);
BOOL InternetCrackUrlW(LPCWSTR url, DWORD urlLength, DWORD flags, LPURL_COMPONENTSW components);

namespace platform {

// Certificate authorities (PEM) trusted instead of the system's; empty = the
// system's store. For tests that run their own servers.
void SetInternetTrustedCertificates(const std::string& pem);

// The device's trust setting: authorities installed on the device (a PEM
// file in its root, "\Windows\Certificates\Root.pem") are trusted besides
// the host's, by every process of the device. Install appends one or more
// PEM certificates (false for a text without one); Remove forgets them all.
bool InstallDeviceCertificate(const std::string& pem);
void RemoveDeviceCertificates();
std::string DeviceTrustedCertificatesPath();

// Tests: connections to a port (443, say) go to another port of the same
// host instead, where a loopback peer listens; the request keeps its port's
// meaning (TLS for 443). actual 0 ends the redirection.
void ServePortAt(INTERNET_PORT port, INTERNET_PORT actual);
INTERNET_PORT ServedPort(INTERNET_PORT port);

// Number of HINTERNET handles open (for tests of handle hygiene).
size_t OpenInternetHandleCount();

}  // namespace platform
