#pragma once
// What the loopback OAuth 1.0 providers share: checking a request's
// Authorization header (HMAC-SHA1 over the base string of the header's
// fields, with the consumer secret and the secret of the token it names),
// and issuing request and access tokens.

#include <algorithm>
#include <cctype>
#include <set>

#include "MakerPeer.h"

namespace peers {

inline std::string OAuthEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

class OAuthProvider {
public:
    OAuthProvider(std::string consumerKey, std::string consumerSecret, std::string signingHost)
        : m_key(std::move(consumerKey)), m_secret(std::move(consumerSecret)), m_host(std::move(signingHost)) {}

    // Token -> secret, for request tokens and access tokens.
    std::map<std::string, std::string> requestTokens, accessTokens;
    std::set<std::string> authorized;     // request tokens the user allowed
    std::set<std::string> nonces;

    // "" when the request is signed right with a known token (or none, when
    // allowed); else what is wrong.
    std::string Check(const PeerRequest& r, bool tokenRequired, bool requestToken, std::string* token) const {
        auto fields = OAuthFields(r);
        if (fields.empty()) return "no OAuth header";
        const auto field = [&](const char* name) { return fields.count(name) ? fields.at(name) : std::string(); };
        if (Unescape(field("oauth_consumer_key")) != m_key) return "unknown consumer";
        if (field("oauth_signature_method") != "HMAC-SHA1" || field("oauth_version") != "1.0") return "method";
        const std::string signature = Unescape(field("oauth_signature"));
        fields.erase("oauth_signature");
        fields.erase("realm");
        *token = fields.count("oauth_token") ? Unescape(fields.at("oauth_token")) : std::string();
        std::string tokenSecret;
        if (!token->empty()) {
            const auto& table = requestToken ? requestTokens : accessTokens;
            const auto it = table.find(*token);
            if (it == table.end()) return "Invalid Token specified in the request";
            tokenSecret = it->second;
        } else if (tokenRequired) {
            return "no token";
        }
        // The query's parameters are listed in the header too.
        for (const auto& q : QueryOf(r))
            if (!fields.count(q.first) || Unescape(fields.at(q.first)) != q.second) return "query not signed";
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const auto& f : fields) pairs.push_back({OAuthEncode(f.first), OAuthEncode(Unescape(f.second))});
        std::sort(pairs.begin(), pairs.end());
        std::string joined;
        for (const auto& p : pairs) joined += (joined.empty() ? "" : "&") + p.first + "=" + p.second;
        std::string path = PathOf(r);
        while (!path.empty() && path[0] == '/') path.erase(0, 1);
        const std::string base = r.method + "&http%3A%2F%2F" + m_host + "%2F" + OAuthEncode(path) + "&" +
                                 OAuthEncode(joined);
        if (HmacSha1Base64(m_secret + "&" + tokenSecret, base) != signature) return "signature invalid";
        return std::string();
    }
    // Tokens of a provider that percent-encodes its replies may hold any character.
    bool reservedCharacters = false;
    std::pair<std::string, std::string> Issue(bool request) {
        const std::string token = (request ? "req" : "acc") + std::string(reservedCharacters ? "/" : ".") +
                                  std::to_string(++m_issued) + (reservedCharacters ? "+x" : "");
        const std::string secret = "sec" + std::to_string(m_issued);
        (request ? requestTokens : accessTokens)[token] = secret;
        return {token, secret};
    }

private:
    std::string m_key, m_secret, m_host;
    int m_issued = 0;
};

}  // namespace peers
