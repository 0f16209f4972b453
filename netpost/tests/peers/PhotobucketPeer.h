/*
 * Each request runs through Handle under one lock that the accessors also take, so a test gets
 * copies of the uploads and refusals that no request is changing. The calls build on each other:
 * login/request issues a request token, the test passes it to Authorize, login/access trades it
 * for an access token, and album calls are then checked by the same OAuth state and by host name.
 * Refuse answers a failure and records it, while Exception only answers.
 */
#pragma once
// A loopback API host that speaks the Photobucket interface: OAuth 1.0
// requests signed for the main API host, "login/request" for a request
// token, the user's approval on the web login page, "login/access" for the
// access token with the user's name and API subdomain, then "album/<path>"
// lists (view=flat) and "album/<user>/upload" takes a multipart picture in
// the part "uploadfile". Answers carry a "status" of OK or Exception.

#include <mutex>

#include "OAuthPeer.h"

namespace peers {

class PhotobucketPeer {
public:
    struct Upload {
        std::string path, type, fileName, fileType, data;
    };

    PhotobucketPeer(std::string consumerKey, std::string consumerSecret, std::string signingHost)
        : m_oauth(std::move(consumerKey), std::move(consumerSecret), std::move(signingHost)),
          m_peer(platform::testing::HttpTestPeer::Security::Plain, [this](const PeerRequest& r) {
              // Held for the whole of Handle. A std::mutex is not recursive, so Handle and Refuse
              // must not call the accessors that lock it.
              std::lock_guard<std::mutex> lock(m_lock);
              return Handle(r);
          }) {}

    platform::testing::HttpTestPeer& Http() { return m_peer; }
    // login/access hands this value to the client, and later album calls must carry a Host header
    // that begins with it: "localhost:8080" passes for "localhost".
    std::string subdomain = "localhost";
    // Must come between login/request and login/access, which otherwise answers code 8.
    void Authorize(const std::string& token) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_oauth.authorized.insert(token);
    }
    // Drops the access tokens only; request tokens and approvals stay.
    void ExpireTokens() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_oauth.accessTokens.clear();
    }
    std::vector<Upload> Uploads() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_uploads;
    }
    std::vector<std::string> Refusals() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_refusals;
    }

private:
    static PeerAnswer Exception(const std::string& code, const std::string& message) {
        return Reply("<?xml version=\"1.0\"?>\n<response><status>Exception</status><code>" + code +
                     "</code><message>" + message + "</message><format>xml</format></response>");
    }
    static PeerAnswer Ok(const std::string& content) {
        return Reply("<?xml version=\"1.0\"?>\n<response><status>OK</status><content>" + content +
                     "</content><format>xml</format></response>");
    }
    PeerAnswer Handle(const PeerRequest& r) {
        const std::string path = PathOf(r);
        std::string token;
        if (path == "/login/request" && r.method == "POST") {
            // Check returns the reason for a refusal, so an empty string means the request is
            // accepted.
            const std::string wrong = m_oauth.Check(r, false, true, &token);
            if (!wrong.empty()) return Refuse("7", wrong);
            const auto issued = m_oauth.Issue(true);
            return Reply("oauth_token=" + issued.first + "&oauth_token_secret=" + issued.second + "&next_step=login");
        }
        if (path == "/login/access" && r.method == "POST") {
            const std::string wrong = m_oauth.Check(r, true, true, &token);
            if (!wrong.empty()) return Refuse("7", wrong);
            if (!m_oauth.authorized.count(token)) return Refuse("8", "Request token not authorized");
            m_oauth.requestTokens.erase(token);
            const auto issued = m_oauth.Issue(false);
            return Reply("oauth_token=" + issued.first + "&oauth_token_secret=" + issued.second +
                         "&username=ann_pb&subdomain=" + subdomain + "&homeurl=http://h/");
        }
        // Everything but the two login POSTs gets here, so an unknown path that fails Check is
        // answered with code 7, not 404.
        const std::string wrong = m_oauth.Check(r, true, false, &token);
        if (!wrong.empty()) return Refuse("7", wrong);
        if (r.Header("Host").rfind(subdomain, 0) != 0) return Refuse("9", "Wrong subdomain " + r.Header("Host"));
        if (path == "/album/ann_pb/upload" && r.method == "POST") {
            Form form = ReadForm(r);
            if (!form.hasFile || form.fileField != "uploadfile") return Exception("12", "No file");
            m_uploads.push_back({path, form.fields["type"], form.fileName, form.fileType, form.fileData});
            return Ok("<url>http://i1.photobucket.com/albums/ann_pb/" + form.fileName + "</url>");
        }
        // A prefix match: "/album/ann_pb/Trips" gets the same fixed listing as the root album. A
        // missing view reads as empty and gives code 13.
        if (path.rfind("/album/ann_pb", 0) == 0 && r.method == "GET") {
            if (QueryOf(r)["view"] != "flat") return Exception("13", "View");
            return Ok("<album name=\"ann_pb\" photo_count=\"2\" subalbum_count=\"1\"><album name=\"ann_pb/Trips\" "
                      "photo_count=\"5\" subalbum_count=\"0\"/></album>");
        }
        return Exception("404", "Unknown method");
    }
    PeerAnswer Refuse(const std::string& code, const std::string& why) {
        m_refusals.push_back(why);
        return Exception(code, why);
    }

    OAuthProvider m_oauth;
    std::vector<Upload> m_uploads;
    std::vector<std::string> m_refusals;
    std::mutex m_lock;
    // Declared last, so it is built after the state its handler uses and destroyed before it.
    platform::testing::HttpTestPeer m_peer;
};

}  // namespace peers
