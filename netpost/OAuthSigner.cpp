/*
 * Signs requests by OAuth 1.0 with HMAC-SHA1 and sends them. A signed request collects its
 * parameters, turns them into the base string, gets a signature for that and writes parameters and
 * signature into an Authorization header. The signature is computed here or, in remote mode,
 * fetched from the maker's service by a request of its own. The token is held percent-encoded,
 * also in the store, while its secret is held as given. Nonce and timestamp come from members that
 * change with every signing.
 */
#include "netpost/OAuthSigner.h"

#include <algorithm>
#include <cstring>

#include "netpost/AnswerReading.h"
#include "netpost/Encodings.h"
#include "netpost/MakerService.h"
#include "netpost/ServiceHttp.h"
#include "netpost/TokenStore.h"
#include "platform/clock.h"
#include "platform/wstring.h"

namespace {

constexpr size_t kMaxRemoteBase = 10240;

// RFC 3986 encoding of a text's UTF-8 form.
std::u16string Encode(const std::u16string& text) {
    // The first call, without a buffer, asks for the size; the second one fills it. An empty
    // result stands for a failure as well as for an empty text.
    int size = PercentEncode(text.c_str(), nullptr, nullptr, true);
    if (size < 1) return std::u16string();
    std::u16string out(static_cast<size_t>(size), u'\0');
    if (PercentEncode(text.c_str(), out.data(), &size, true) != 1) return std::u16string();
    out.resize(wcslen(out.c_str()));
    return out;
}

std::u16string Decode(const std::u16string& text) {
    std::u16string out(text.size() + 1, u'\0');
    PercentDecode(text.c_str(), out.data());
    out.resize(wcslen(out.c_str()));
    return out;
}

std::string Narrow(const std::u16string& text) { return platform::ToUtf8(text); }

}  // namespace

OAuthSigner::OAuthSigner(const WCHAR* consumerKey, const WCHAR* consumerSecret) {
    if (consumerKey) m_consumerKey = consumerKey;
    if (consumerSecret) {
        m_consumerSecret = consumerSecret;
        // The secret is kept with its "&" at the end; Sign takes that character off again before
        // encoding.
        m_consumerSecret += u'&';
        m_hasConsumerSecret = true;
    }
    // Timestamps start from the service's time and advance by the tick count, so a wrong device
    // clock does not affect them.
    m_time = FetchServiceTime();
    m_tick = GetTickCount();
}

OAuthSigner::~OAuthSigner() {
    // Secrets do not linger in freed memory.
    std::fill(m_tokenSecret.begin(), m_tokenSecret.end(), u'\0');
    std::fill(m_consumerSecret.begin(), m_consumerSecret.end(), u'\0');
}

int OAuthSigner::SetSigningHost(const WCHAR* host) {
    if (host) m_signingHost = host;
    else m_signingHost.clear();
    return 1;
}

// If either argument is null, the signer is left without a token and later requests carry no
// oauth_token. The token is expected in readable form, because it is encoded here.
int OAuthSigner::SetToken(const WCHAR* token, const WCHAR* tokenSecret) {
    std::fill(m_tokenSecret.begin(), m_tokenSecret.end(), u'\0');
    m_token.clear();
    m_tokenSecret.clear();
    if (!token || !tokenSecret) return 1;
    m_token = Encode(token);
    m_tokenSecret = tokenSecret;
    return 1;
}

DWORD OAuthSigner::AdvanceClock() {
    const DWORD now = GetTickCount();
    // The unsigned difference stays right when the tick count wraps: from 4294967000 to 704 it is
    // 1000, one second.
    const DWORD seconds = (now - m_tick) / 1000;
    m_time += seconds;
    m_tick = now;
    return m_time;
}

const WCHAR* OAuthSigner::MakeNonce() {
    // Time 1000 and counter 3 give "10003". The counter keeps nonces made within the same second
    // apart. Two numbers of 10 digits and the terminator fit the 24 places.
    swprintf(m_nonce, 24, u"%u%u", m_time, m_nonceCounter);
    ++m_nonceCounter;
    return m_nonce;
}

int OAuthSigner::CollectParams(const NameValue* requestParams, std::vector<Param>* out) {
    if (!out) return NP_MISSING_ARGUMENT;
    out->clear();
    out->push_back({u"oauth_consumer_key", m_consumerKey});
    out->push_back({u"oauth_version", u"1.0"});
    out->push_back({u"oauth_nonce", MakeNonce()});
    out->push_back({u"oauth_signature_method", u"HMAC-SHA1"});
    swprintf(m_timestamp, 12, u"%u", AdvanceClock());
    out->push_back({u"oauth_timestamp", m_timestamp});
    // Decoded because the base string and the header encode every value themselves; the stored
    // form would end up encoded once too often.
    if (!m_token.empty()) out->push_back({u"oauth_token", Decode(m_token)});
    for (const NameValue* p = requestParams; p && p->name; ++p)
        out->push_back({p->name, p->value ? p->value : u"", p->value != nullptr});
    // Sets the order of the header; the base string sorts its own encoded copy.
    std::stable_sort(out->begin(), out->end(),
                     [](const Param& a, const Param& b) { return _wcsicmp(a.name.c_str(), b.name.c_str()) < 0; });
    // One more than the number of parameters, so 6 for a request with neither token nor
    // parameters. The caller tests for negative codes alone.
    return static_cast<int>(out->size()) + 1;
}

int OAuthSigner::BuildBaseString(const WCHAR* host, const WCHAR* path, const std::vector<Param>& params, DWORD method,
                                 std::string* out) const {
    if (!host || !path || !out) return NP_MISSING_ARGUMENT;
    while (*path == u'/') ++path;
    // Names and values are encoded first, then sorted by byte order.
    std::vector<std::pair<std::u16string, std::u16string>> encoded;
    encoded.reserve(params.size());
    for (const Param& p : params) encoded.emplace_back(Encode(p.name), Encode(p.value));
    // Pairs are compared by name and then by value, as OAuth 1.0 asks for repeated names. Sorting
    // the joined texts would differ: "a-b=1" comes before "a=1", but the name "a" before "a-b".
    std::sort(encoded.begin(), encoded.end());
    std::u16string joined;
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (i) joined += u'&';
        joined += encoded[i].first + u"=" + encoded[i].second;
    }
    const std::u16string signingHost = m_signingHost.empty() ? std::u16string(host) : m_signingHost;
    *out = std::string(MethodVerb(method)) + "&http%3A%2F%2F" + Narrow(signingHost) + "%2F" + Narrow(Encode(path)) +
           "&" + Narrow(Encode(joined));
    return 1;
}

// The buffer must hold 29 characters: 20 digest bytes make 28 base64 characters, plus the
// terminator. It is zeroed first, so a shorter remote answer is still terminated.
int OAuthSigner::Sign(const std::string& baseString, WCHAR* out) {
    if (!out) return NP_MISSING_ARGUMENT;
    std::memset(out, 0, 29 * sizeof(WCHAR));
    if (m_remote) {
        std::u16string base = platform::FromUtf8(baseString);
        if (base.size() > kMaxRemoteBase) base.resize(kMaxRemoteBase);
        const std::u16string path = std::u16string(IdentityQuery()) + ServiceCode(m_serviceType);
        const NameValue params[] = {{u"q", base.c_str()}, {u"t", m_tokenSecret.c_str()}, {nullptr, nullptr}};
        ServiceRequest request{};
        request.host = MakerServiceHost();
        request.path = path.c_str();
        request.params = params;
        request.bodyType = BodyType::MultipartFormData;
        request.port = MakerServicePort();
        request.method = METHOD_POST;
        // Sent directly and not through SignedRequest, which would need a signature again and
        // never end.
        const WCHAR* answer = SendServiceRequest(request);
        if (!answer) return LastRequestCancelled() ? NP_CANCELLED : NP_NO_RESPONSE;
        for (int i = 0; i < 28 && answer[i]; ++i) out[i] = answer[i];
        return NP_OK;
    }
    // The key: encoded consumer secret "&" encoded token secret.
    std::u16string consumer = m_hasConsumerSecret ? m_consumerSecret.substr(0, m_consumerSecret.size() - 1) : u"";
    // The "&" is there even when a secret is empty. Secrets "ab" and "c/d" give the key
    // "ab&c%2Fd".
    std::string key = Narrow(Encode(consumer)) + "&" + Narrow(Encode(m_tokenSecret));
    BYTE digest[20];
    HmacSha1(baseString.data(), baseString.size(), key.data(), key.size(), digest);
    std::fill(key.begin(), key.end(), '\0');
    std::fill(consumer.begin(), consumer.end(), u'\0');
    char text[32];
    Base64Encode(digest, sizeof digest, text);
    for (int i = 0; i < 28; ++i) out[i] = static_cast<unsigned char>(text[i]);
    return NP_OK;
}

int OAuthSigner::BuildAuthHeader(const WCHAR* host, const WCHAR* path, const NameValue* requestParams, WORD port,
                                 DWORD method, std::u16string* out) {
    if (!host || !path || !out) return NP_MISSING_ARGUMENT;
    std::vector<Param> params;
    int result = CollectParams(requestParams, &params);
    if (result < 0) return result;
    std::string base;
    // Base string and header must use the same collected list: a second collection would bring a
    // new nonce, and the signature would not match the header.
    result = BuildBaseString(host, path, params, method, &base);
    if (result < 0) return result;
    WCHAR signature[29];
    result = Sign(base, signature);
    if (result < 0) return result;
    const std::u16string signingHost = m_signingHost.empty() ? std::u16string(host) : m_signingHost;
    while (*path == u'/') ++path;
    std::u16string header = u"OAuth realm=\"";
    header += port == 443 ? u"https://" : u"http://";
    header += signingHost + u"/" + path + u"\"";
    for (const Param& p : params) header += u"," + Encode(p.name) + u"=\"" + Encode(p.value) + u"\"";
    // Base64 can contain "+", "/" and "=", so the signature is encoded as well; its closing "="
    // becomes "%3D".
    header += u",oauth_signature=\"" + Encode(signature) + u"\"";
    *out = std::move(header);
    return NP_OK;
}

int OAuthSigner::SignedRequest(const WCHAR** answer, ServiceRequest request, bool oauth, bool paramsInQuery) {
    if (answer) *answer = nullptr;
    if (!request.host || !request.path) return NP_MISSING_ARGUMENT;
    if (!oauth) return NP_NOT_AVAILABLE;
    std::u16string header;
    // Signs the path before the query is added, since the parameters enter the base string
    // separately. The request is a copy, so the changes below do not reach the caller's record.
    int result = BuildAuthHeader(request.host, request.path, request.params, request.port, request.method, &header);
    if (result < 0) return result;
    const NameValue headers[] = {{u"Authorization", header.c_str()}, {nullptr, nullptr}};
    request.headers = headers;
    std::u16string path = request.path;
    const bool hasParams = request.params && request.params[0].name;
    if (hasParams && (paramsInQuery || request.method == METHOD_GET || request.bodyType == BodyType::Raw)) {
        // A path that already has a query is continued: "a?x=1" with y=2 becomes "a?x=1&y=2".
        path += path.find(u'?') == std::u16string::npos ? u'?' : u'&';
        for (const NameValue* p = request.params; p->name; ++p) {
            if (p != request.params) path += u'&';
            path += Encode(p->name) + u"=" + Encode(p->value ? p->value : u"");
        }
        // A GET whose parameters went into the query sends no body: it stays
        // the GET that was signed (the layer would turn it into a POST).
        if (paramsInQuery || request.method == METHOD_GET) request.params = nullptr;
    }
    request.path = path.c_str();
    const WCHAR* text = SendServiceRequest(request);
    if (answer) *answer = text;
    if (!text && LastRequestCancelled()) return NP_CANCELLED;
    return text ? NP_OK : NP_NO_RESPONSE;
}

// For user "ann" the token is stored as "ann", its secret as "ann_" and the user id as "ann_u". If
// one write fails, all of them are deleted, so that no token stays without its secret.
int OAuthSigner::SaveToken(const WCHAR* service, const WCHAR* user, const WCHAR* userId) {
    if (m_token.empty()) return NP_NOT_LOGGED_IN;
    if (!service || !*service || !user || !*user) return NP_MISSING_ARGUMENT;
    WCHAR secretName[300], idName[300];
    swprintf(secretName, 300, u"%s_", user);
    swprintf(idName, 300, u"%s_u", user);
    bool ok = WriteProtectedValue(service, user, m_token.c_str()) &&
              WriteProtectedValue(service, secretName, m_tokenSecret.c_str()) &&
              (!userId || WritePlainValue(service, idName, userId));
    if (!ok) {
        DeleteServiceValue(service, user);
        DeleteServiceValue(service, secretName);
        if (userId) DeleteServiceValue(service, idName);
        return NP_REJECTED;
    }
    return NP_OK;
}

int OAuthSigner::LoadToken(const WCHAR* service, const WCHAR* user, WCHAR* userIdOut, int capacity) {
    // Emptied first, so a failed load leaves no token of another user behind.
    SetToken(nullptr, nullptr);
    if (!service || !*service || !user || !*user) return NP_MISSING_ARGUMENT;
    WCHAR secretName[300], idName[300];
    swprintf(secretName, 300, u"%s_", user);
    swprintf(idName, 300, u"%s_u", user);
    std::u16string token(512, u'\0'), secret(512, u'\0');
    if (!ReadProtectedValue(service, user, token.data(), 512) ||
        !ReadProtectedValue(service, secretName, secret.data(), 512)) {
        std::fill(secret.begin(), secret.end(), u'\0');
        return NP_REJECTED;
    }
    if (userIdOut && capacity > 0) ReadPlainValue(service, idName, userIdOut, capacity);
    // Assigned directly, as the stored token is already encoded and SetToken would encode it
    // again. Going through c_str() drops the unused rest of the 512 places.
    m_token = token.c_str();
    m_tokenSecret = secret.c_str();
    std::fill(secret.begin(), secret.end(), u'\0');
    return NP_OK;
}
