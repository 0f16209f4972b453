/*
 * Runs the OAuth token exchange and the album and picture calls that follow it on one in-memory
 * state. Handle deals with the two token paths first and demands a valid access token for whatever
 * else arrives. The order of calls is request_token, Authorize with the token it returned,
 * access_token, then the API calls. Signatures and token tables are left to m_oauth, which has no
 * lock of its own, so after construction it is used only under m_lock.
 */
#pragma once
// Loopback stand-ins for the MySpace API host and OpenSocial host (one
// server for both): OAuth 1.0 requests, "request_token" and "access_token"
// answering percent-encoded form replies, the user's approval in the system
// browser, "v1/user" and "v1/users/<id>/albums" on the API host, and on the
// OpenSocial host the raw picture upload under "roa/09/mediaitems/@me/@self/"
// and new albums under "roa/09/albums/@me/@self". Errors come as an "error"
// element with statuscode and statusdescription.

#include <mutex>

#include "OAuthPeer.h"

namespace peers {

class MySpacePeer {
public:
    struct Upload {
        std::string album, caption, type, data;
    };
    struct Album {
        std::string id, title, location;
    };

    MySpacePeer(std::string consumerKey, std::string consumerSecret)
        : m_oauth(std::move(consumerKey), std::move(consumerSecret), "127.0.0.1"),
          m_peer(platform::testing::HttpTestPeer::Security::Plain, [this](const PeerRequest& r) {
              std::lock_guard<std::mutex> lock(m_lock);
              return Handle(r);
          }) {
        // Makes Issue hand out tokens such as "req/1+x", which a client must decode from the reply
        // and encode again for its header.
        m_oauth.reservedCharacters = true;
        m_albums = {{"a1", "Trip &amp; more", "Rome"}, {"a2", "Home", ""}};
    }

    platform::testing::HttpTestPeer& Http() { return m_peer; }
    // Expects the decoded token, since Handle looks up the one that Check has unescaped.
    void Authorize(const std::string& token) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_oauth.authorized.insert(token);
    }
    // Request tokens stay valid; an API call with an old access token is then refused by Check and
    // answered with code 401.
    void ExpireTokens() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_oauth.accessTokens.clear();
    }
    std::vector<Upload> Uploads() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_uploads;
    }
    std::vector<Album> Albums() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_albums;
    }

private:
    static PeerAnswer Error(const std::string& code, const std::string& text) {
        return Reply("<error><statuscode>" + code + "</statuscode><statusdescription>" + text +
                     "</statusdescription></error>");
    }
    PeerAnswer Handle(const PeerRequest& r) {
        const std::string path = PathOf(r);
        std::string token;
        if (path == "/request_token" || path == "/access_token") {
            const bool access = path == "/access_token";
            if (r.method != "GET") return Error("405", "GET only");
            // The first step has no token yet, so one is required only for access_token. The third
            // argument makes Check search the request tokens rather than the access tokens.
            const std::string wrong = m_oauth.Check(r, access, true, &token);
            if (!wrong.empty()) return Error("401", wrong);
            if (access) {
                if (!m_oauth.authorized.count(token)) return Error("401", "Token not authorized");
                // A request token can be exchanged once; a second try no longer finds it in Check.
                m_oauth.requestTokens.erase(token);
            }
            const auto issued = m_oauth.Issue(!access);
            // The token "req/1+x" goes out as "req%2F1%2Bx". The secret is "sec" and a number, so
            // it needs no encoding.
            return Reply("oauth_token=" + OAuthEncode(issued.first) + "&oauth_token_secret=" + issued.second);
        }
        const std::string wrong = m_oauth.Check(r, true, false, &token);
        if (!wrong.empty()) return Error("401", wrong);
        if (path == "/v1/user" && r.method == "GET") return Reply("<user><userid>123456</userid><name>Ann</name></user>");
        // The user id in the path is not compared, so each id gets the same albums.
        if (path.rfind("/v1/users/", 0) == 0 && r.method == "GET") {
            std::string out = "<albums>";
            for (const Album& a : m_albums)
                out += "<album><albumid>" + a.id + "</albumid><title>" + a.title + "</title><privacy>Everyone"
                       "</privacy><location>" + a.location + "</location><photos count=\"4\"/></album>";
            return Reply(out + "</albums>");
        }
        const std::string media = "/roa/09/mediaitems/@me/@self/";
        if (path.rfind(media, 0) == 0 && r.method == "POST") {
            // Check has matched each query parameter with the signed header fields, so the
            // signature covers format, type and caption, but not the body.
            auto query = QueryOf(r);
            if (query["format"] != "xml" || query["type"] != "image") return Error("400", "format");
            // What follows the prefix is stored as the album, such as "a1", without a lookup in
            // m_albums.
            m_uploads.push_back({path.substr(media.size()), query["caption"], r.Header("Content-Type"), r.body});
            return Reply("<mediaItem><statusLink>http://127.0.0.1/roa/09/mediaitems/status." +
                         std::to_string(980 + m_uploads.size()) + "</statusLink></mediaItem>");
        }
        if (path == "/roa/09/albums/@me/@self" && r.method == "POST") {
            auto query = QueryOf(r);
            if (!r.body.empty()) return Error("400", "body");
            // The size is read before the push, so the first album added to a1 and a2 becomes a3,
            // and back() below names it.
            m_albums.push_back({"a" + std::to_string(m_albums.size() + 1), query["caption"], query["location"]});
            return Reply("<response><uri>http://127.0.0.1/roa/09/albums/@me/@self/" + m_albums.back().id +
                         "</uri></response>");
        }
        return Error("404", "Not found");
    }

    OAuthProvider m_oauth;
    std::vector<Upload> m_uploads;
    std::vector<Album> m_albums;
    std::mutex m_lock;
    // Last in the class so that its handler finds the other members built and still alive.
    platform::testing::HttpTestPeer m_peer;
};

}  // namespace peers
