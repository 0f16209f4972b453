/*
 * Answers signed photo service calls from memory, so a client can go through login and upload
 * against a local server. Each request is handled under the lock: the body is parsed, the key and
 * then the signature are checked, and only then is the method looked at. A login runs getFrob,
 * then Authorize from the test, then getToken, and later calls must carry the token it returns.
 * The results are read back through Uploads and lastOrder.
 */
#pragma once
// A loopback API host that speaks the Flickr REST interface with the frob
// login: "services/rest" takes form-encoded calls, "services/upload" a
// multipart picture in the part "photo"; every call carries api_key and an
// api_sig (MD5 of the shared secret and the sorted names and values); "rsp"
// answers with stat="ok" or stat="fail" and an "err" with code and msg.

#include <strings.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "MakerPeer.h"

namespace peers {

class FlickrPeer {
public:
    struct Upload {
        std::string title, description, fileName, fileType, data;
    };

    FlickrPeer(std::string apiKey, std::string secret)
        : m_key(std::move(apiKey)), m_secret(std::move(secret)),
          m_peer(platform::testing::HttpTestPeer::Security::Plain, [this](const PeerRequest& r) {
              // Handle runs wholly under m_lock, which is not recursive, so it must not call
              // Authorize, RevokeTokens or Uploads.
              std::lock_guard<std::mutex> lock(m_lock);
              return Handle(r);
          }) {}

    platform::testing::HttpTestPeer& Http() { return m_peer; }
    // The user granted the frob on the authorization page.
    void Authorize(const std::string& frob) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_granted.insert(frob);
    }
    void RevokeTokens() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_tokens.clear();
    }
    std::vector<Upload> Uploads() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_uploads;
    }
    // The names of the last call's fields in the order sent.
    std::vector<std::string> lastOrder;
    // Hashes the secret, then each name directly followed by its value: secret "s" with b=2 and
    // a=1 gives "sa1b2". The caller leaves api_sig out.
    std::string Signature(std::map<std::string, std::string> fields) const {
        std::vector<std::pair<std::string, std::string>> sorted(fields.begin(), fields.end());
        // The map orders names by byte, which puts "Title" before "api_key"; comparing without
        // case puts api_key first. A stable sort keeps the map's order for names that differ only
        // in case.
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            return strcasecmp(a.first.c_str(), b.first.c_str()) < 0;
        });
        std::string text = m_secret;
        for (const auto& p : sorted) text += p.first + p.second;
        return Md5Hex(text);
    }

private:
    static PeerAnswer Fail(const char* code, const char* message) {
        return Reply(std::string("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"fail\">\n\t<err code=\"") +
                     code + "\" msg=\"" + message + "\" />\n</rsp>\n");
    }
    static PeerAnswer Ok(const std::string& content) {
        return Reply("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n" + content + "\n</rsp>\n");
    }
    PeerAnswer Handle(const PeerRequest& r) {
        const std::string path = PathOf(r);
        if (path != "/services/rest" && path != "/services/upload") return Reply("", 404);
        Form form = ReadForm(r);
        lastOrder.clear();
        const std::string field = "form-data; name=\"";
        // The prefix has 17 characters, so a match at 40 puts the name at 57, and a quote at 62
        // makes it five long. A form-encoded body has no such prefix and leaves the list empty.
        for (size_t at = 0; (at = r.body.find(field, at)) != std::string::npos; at += field.size())
            lastOrder.push_back(r.body.substr(at + field.size(), r.body.find('"', at + field.size()) - at - field.size()));
        if (form.fields["api_key"] != m_key) return Fail("100", "Invalid API Key");
        // Copied before "method" is looked up below, because operator[] adds a missing name and
        // that name would then be hashed. ReadForm keeps file parts out of fields, so the photo is
        // not signed.
        std::map<std::string, std::string> signedFields = form.fields;
        signedFields.erase("api_sig");
        if (form.fields["api_sig"] != Signature(signedFields)) return Fail("96", "Invalid signature");
        const std::string method = form.fields["method"];
        if (method == "flickr.auth.getFrob") {
            const std::string frob = "frob-" + std::to_string(++m_frobs);
            return Ok("<frob>" + frob + "</frob>");
        }
        if (method == "flickr.auth.getToken") {
            if (!m_granted.count(form.fields["frob"])) return Fail("108", "Invalid frob");
            const std::string token = "token-" + std::to_string(m_tokens.size() + 1);
            m_tokens.insert(token);
            return Ok("<auth>\n\t<token>" + token + "</token>\n\t<perms>write</perms>\n\t<user nsid=\"12037949754@N01\" "
                      "username=\"ann\" fullname=\"Ann\" />\n</auth>");
        }
        // getFrob and getToken are answered above this check because a client has no token yet at
        // that point.
        if (!m_tokens.count(form.fields["auth_token"])) return Fail("98", "Invalid auth token");
        if (method == "flickr.test.login")
            return Ok("<user id=\"12037949754@N01\">\n\t<username>ann</username>\n</user>");
        if (path == "/services/upload" && method.empty()) {
            if (!form.hasFile || form.fileField != "photo") return Fail("2", "No photo specified");
            m_uploads.push_back({form.fields["title"], form.fields["description"], form.fileName, form.fileType,
                                 form.fileData});
            return Ok("<photoid>" + std::to_string(1000 + m_uploads.size()) + "</photoid>");
        }
        return Fail("112", "Method not found");
    }

    std::string m_key, m_secret;
    std::set<std::string> m_granted, m_tokens;
    int m_frobs = 0;
    std::vector<Upload> m_uploads;
    std::mutex m_lock;
    // Declared last, so it is built after the members its handler uses and destroyed before them.
    platform::testing::HttpTestPeer m_peer;
};

}  // namespace peers
