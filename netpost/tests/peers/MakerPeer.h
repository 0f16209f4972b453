#pragma once
// A loopback stand-in for the maker's web service, which holds the services'
// application secrets: it tells the time, exchanges an authorization code
// for a token ("fb"), signs a Flickr call ("fc": MD5 of the secret and the
// parameters) and signs OAuth base strings ("pb", "ms": HMAC-SHA1 with the
// consumer secret and the token secret).

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <mutex>

#include "PeerForms.h"

namespace peers {

inline std::string Md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < size; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

inline std::string Base64(const unsigned char* data, size_t size) {
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(static_cast<size_t>(n));
    return out;
}

inline std::string HmacSha1Base64(const std::string& key, const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), digest, &size);
    return Base64(digest, size);
}

class MakerPeer {
public:
    MakerPeer() : m_peer(platform::testing::HttpTestPeer::Security::Plain, [this](const PeerRequest& r) {
                      std::lock_guard<std::mutex> lock(m_lock);
                      return Handle(r);
                  }) {}

    platform::testing::HttpTestPeer& Http() { return m_peer; }
    std::string time = "1300000000";
    std::string flickrSecret = "flickr-secret";
    std::string oauthSecret = "consumer-secret";
    // Authorization code -> the answer of the exchange.
    std::map<std::string, std::string> exchanges;
    // The service codes and q texts asked for, in order.
    std::vector<std::pair<std::string, std::string>> Asked() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_asked;
    }

private:
    PeerAnswer Handle(const PeerRequest& r) {
        if (PathOf(r) == "/socialnet/timestamp.aspx") return Reply(time);
        if (PathOf(r) != "/socialnet/") return Reply("", 404);
        const size_t s = r.target.find("&s=");
        if (s == std::string::npos) return Reply("err: no service");
        const std::string rest = r.target.substr(s + 3);
        const size_t q = rest.find("&q=");
        const std::string code = rest.substr(0, q);
        const std::string query = q == std::string::npos ? "" : rest.substr(q + 3);
        if (code == "fc") {
            const std::string text = Unescape(query);
            m_asked.push_back({code, text});
            return Reply(Md5Hex(flickrSecret + text));
        }
        if (code == "fb") {
            m_asked.push_back({code, query});
            const auto it = exchanges.find(query);
            return Reply(it == exchanges.end() ? "err: The code is not valid" : it->second);
        }
        if (code == "pb" || code == "ms") {
            Form form = ReadForm(r);
            m_asked.push_back({code, form.fields["q"]});
            return Reply(HmacSha1Base64(oauthSecret + "&" + form.fields["t"], form.fields["q"]));
        }
        return Reply("err: unknown service");
    }

    std::mutex m_lock;
    std::vector<std::pair<std::string, std::string>> m_asked;
    platform::testing::HttpTestPeer m_peer;
};

}  // namespace peers
