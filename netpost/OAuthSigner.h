#pragma once
// OAuth 1.0 for one service object: the consumer key, the held token and
// secret, a clock that follows the maker's web service, the signature base
// string, HMAC-SHA1 signatures (local, or computed by the maker's service
// that holds the consumer secrets), the Authorization header, signed
// requests, and tokens kept per user in the registry.

#include <string>
#include <vector>

#include "netpost/NetPostTypes.h"

class OAuthSigner {
public:
    struct Param {
        std::u16string name;
        std::u16string value;
        bool hasValue = true;
    };

    // Copies the key and the secret (null when the service has none) and
    // fetches the time from the maker's service.
    OAuthSigner(const WCHAR* consumerKey, const WCHAR* consumerSecret);
    ~OAuthSigner();
    OAuthSigner(const OAuthSigner&) = delete;
    OAuthSigner& operator=(const OAuthSigner&) = delete;

    void UseRemoteSignature(DWORD serviceType, bool remote) {
        m_remote = remote;
        m_serviceType = serviceType;
    }
    int SetSigningHost(const WCHAR* host);
    // Both texts: the token (kept percent-encoded) and the secret are held;
    // otherwise both are forgotten.
    int SetToken(const WCHAR* token, const WCHAR* tokenSecret);
    bool HasToken() const { return !m_token.empty(); }
    const std::u16string& Token() const { return m_token; }        // percent-encoded
    const std::u16string& TokenSecret() const { return m_tokenSecret; }

    // The time in seconds and the clock's tick (tests set them).
    void SetClock(DWORD seconds, DWORD tick) {
        m_time = seconds;
        m_tick = tick;
    }
    DWORD AdvanceClock();
    const WCHAR* MakeNonce();

    // The oauth parameters and the request's own, sorted by name regardless
    // of case. -7 / -11.
    int CollectParams(const NameValue* requestParams, std::vector<Param>* out);
    // "METHOD&http%3A%2F%2Fhost%2Fpath&params" with names and values
    // encoded and sorted as RFC 5849 says.
    int BuildBaseString(const WCHAR* host, const WCHAR* path, const std::vector<Param>& params, DWORD method,
                        std::string* out) const;
    // 28 characters of base64 into out (29 characters with the terminator).
    int Sign(const std::string& baseString, WCHAR* out);
    // The Authorization header's value.
    int BuildAuthHeader(const WCHAR* host, const WCHAR* path, const NameValue* requestParams, WORD port,
                        DWORD method, std::u16string* out);
    // Signs and sends the request (its headers are replaced by the one
    // Authorization header); 1 with *answer, or a code.
    int SignedRequest(const WCHAR** answer, ServiceRequest request, bool oauth, bool paramsInQuery);

    int SaveToken(const WCHAR* service, const WCHAR* user, const WCHAR* userId);
    int LoadToken(const WCHAR* service, const WCHAR* user, WCHAR* userIdOut, int capacity);

private:
    std::u16string m_consumerKey;
    std::u16string m_consumerSecret;      // followed by "&"; empty when none
    bool m_hasConsumerSecret = false;
    std::u16string m_token;
    std::u16string m_tokenSecret;
    std::u16string m_signingHost;
    bool m_remote = false;
    DWORD m_serviceType = 0;
    DWORD m_nonceCounter = 0;
    WCHAR m_nonce[24] = {};
    WCHAR m_timestamp[12] = {};
    DWORD m_time = 0;
    DWORD m_tick = 0;
};
