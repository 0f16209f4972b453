/*
 * The TLS peer and the plain peer run the same Handle over the same state, so a token issued by a
 * login on one is accepted on the other. Handle deals with login and logout first, then records
 * and checks the Authorization header, and only then routes the feed calls. Albums, uploads and
 * comments pile up in lists that the accessors copy out under the lock that each request holds.
 * Text taken from a request is kept as raw XML and goes back into the answers unchanged.
 */
#pragma once
// Loopback stand-ins for the account provider and the album site of Picasa
// Web Albums: ClientLogin over TLS (a form with service, Email and Passwd;
// "Auth=" on success, "Error=" with BadAuthentication or CaptchaRequired
// otherwise), the plain logout, and the GData Atom feeds of the album site:
// the album list, a new album (atom+xml), an upload (multipart/related: the
// entry, then the picture) and a comment, all under "GoogleLogin auth=".

#include <mutex>
#include <set>

#include "PeerForms.h"

namespace peers {

class PicasaPeer {
public:
    struct Album {
        std::string id, title, summary, location;
        int photos = 0;
    };
    struct Upload {
        std::string album, entry, type, data;
    };

    PicasaPeer()
        : m_secure(platform::testing::HttpTestPeer::Security::Trusted, Handler()),
          m_plain(platform::testing::HttpTestPeer::Security::Plain, Handler()) {
        // Titles are held already escaped, because EntryXml joins them into the markup as they
        // are. The id "5000" is also the album that an upload to the bare feed address goes to.
        m_albums = {{"5000", "Drop Box", "", "", 0}, {"5001", "Trip &amp; friends", "Summer", "Rome", 12}};
    }

    platform::testing::HttpTestPeer& Accounts() { return m_secure; }
    platform::testing::HttpTestPeer& Site() { return m_plain; }
    void AddUser(const std::string& email, const std::string& password) { m_users[email] = password; }
    // Stays in force until switched off. It affects only logins with the right password; a wrong
    // one still gets BadAuthentication.
    void RequireCaptcha(bool on) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_captcha = on;
    }
    // Makes the next feed call answer 401 until the client logs in again; albums and uploads are
    // kept.
    void ExpireTokens() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_tokens.clear();
    }
    std::vector<Album> Albums() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_albums;
    }
    std::vector<Upload> Uploads() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_uploads;
    }
    std::vector<std::string> Comments() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_comments;
    }
    std::vector<std::string> AuthorizationHeaders() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_authorizations;
    }

private:
    // Both peers get a handler of this kind. It holds the lock for the whole request, so Handle
    // must not call the accessors that lock it.
    platform::testing::HttpTestPeer::Handler Handler() {
        return [this](const PeerRequest& r) {
            std::lock_guard<std::mutex> lock(m_lock);
            return Handle(r);
        };
    }
    // The opening tag is given without its ">" so that attributes are skipped: "<title" on "<title
    // type='text'>Rome</title>" gives "Rome". An absent element gives an empty string, and a
    // missing closing tag gives the rest of the text.
    static std::string Between(const std::string& text, const std::string& open, const std::string& close) {
        const size_t at = text.find(open);
        if (at == std::string::npos) return std::string();
        const size_t start = text.find('>', at) + 1;
        return text.substr(start, text.find(close, start) - start);
    }
    static std::string EntryXml(const Album& a) {
        return "<entry><id>http://127.0.0.1/data/entry/api/user/ann/albumid/" + a.id + "</id><title type='text'>" +
               a.title + "</title><summary type='text'>" + a.summary + "</summary><gphoto:id>" + a.id +
               "</gphoto:id><gphoto:location>" + a.location + "</gphoto:location><gphoto:numphotos>" +
               std::to_string(a.photos) + "</gphoto:numphotos><gphoto:user>ann</gphoto:user></entry>";
    }
    PeerAnswer Handle(const PeerRequest& r) {
        const std::string path = PathOf(r);
        if (path == "/accounts/ClientLogin") {
            auto form = ReadForm(r).fields;
            // The checks run in a fixed order, service, then credentials, then captcha, and the
            // first that fails decides the error.
            if (form["service"] != "lh2") return Reply("Error=ServiceUnavailable\n", 403);
            if (!m_users.count(form["Email"]) || m_users[form["Email"]] != form["Passwd"])
                return Reply("Error=BadAuthentication\n", 403);
            if (m_captcha)
                return Reply("Url=http://127.0.0.1/\nError=CaptchaRequired\nCaptchaToken=ct\nCaptchaUrl=Captcha?ctoken=ct\n",
                             403);
            // The counter never goes back, so a login after ExpireTokens gets a new token (AUTH2
            // after AUTH1) and the old one stays refused.
            const std::string token = "AUTH" + std::to_string(++m_issued);
            m_tokens.insert(token);
            return Reply("SID=s1\nLSID=l1\nAuth=" + token + "\n");
        }
        if (path == "/accounts/Logout") {
            // Ends the sessions of all users at once and needs no Authorization header.
            m_tokens.clear();
            return Reply("<html>Signed out</html>");
        }
        const std::string authorization = r.Header("Authorization");
        // Recorded before the check, so the list also holds refused headers and empty ones. Login
        // and logout requests have returned by now and leave no entry.
        m_authorizations.push_back(authorization);
        const std::string prefix = "GoogleLogin auth=";
        if (authorization.rfind(prefix, 0) != 0 || !m_tokens.count(authorization.substr(prefix.size())))
            return Reply("Error=BadAuthentication\n", 401);
        const std::string feed = "/data/feed/api/user/default";
        if (path == feed && r.method == "GET") {
            std::string out = "<?xml version='1.0' encoding='UTF-8'?><feed xmlns='http://www.w3.org/2005/Atom'>"
                              "<title type='text'>ann</title>";
            for (const Album& a : m_albums) out += EntryXml(a);
            return Reply(out + "</feed>");
        }
        // Tells a picture upload from a new album, since both may be posted to the bare feed
        // address. Only the start is compared because a multipart type goes on with its boundary.
        const bool media = r.Header("Content-Type").rfind("multipart/related", 0) == 0;
        if (path == feed && r.method == "POST" && !media) {
            // The type must match exactly, so one with a charset parameter is answered 400.
            if (r.Header("Content-Type") != "application/atom+xml" || r.body.find("#album\"") == std::string::npos)
                return Reply("Invalid entry", 400);
            // Uses the list's size before the insertion: with the two initial albums the first new
            // one gets "5002". Albums are never removed, so ids do not repeat.
            m_albums.push_back({std::to_string(5000 + m_albums.size()), Between(r.body, "<title", "</title>"),
                                Between(r.body, "<summary", "</summary>"),
                                Between(r.body, "<gphoto:location", "</gphoto:location>"), 0});
            return Reply("<?xml version='1.0'?>" + EntryXml(m_albums.back()));
        }
        // Must come before the upload branch, which would match the same address and take
        // "5001/photoid/p1" for an album id. The stored text is the path after the feed, a space
        // and the comment, such as "/albumid/5001/photoid/p1 Nice".
        if (path.rfind(feed, 0) == 0 && r.method == "POST" && path.find("/photoid/") != std::string::npos) {
            m_comments.push_back(path.substr(feed.size()) + " " + Between(r.body, "<content", "</content>"));
            return Reply("<entry><gphoto:id>c1</gphoto:id></entry>");
        }
        if ((path == feed || path.rfind(feed + "/albumid/", 0) == 0) && r.method == "POST") {
            // The 9 is the length of "/albumid/", so what remains is the id alone.
            const std::string album = path == feed ? "5000" : path.substr(feed.size() + 9);
            bool found = false;
            for (Album& a : m_albums)
                if (a.id == album) found = true, ++a.photos;
            if (!found) return Reply("No such album", 404);
            const Form form = ReadForm(r);
            // Exactly one part besides the picture is expected, the entry, which is stored with
            // the upload.
            if (!form.hasFile || form.relatedParts.size() != 1) return Reply("Bad media", 400);
            m_uploads.push_back({album, form.relatedParts[0], form.fileType, form.fileData});
            // Photo ids count the uploads of all albums together: p1, p2 and so on.
            return Reply("<?xml version='1.0'?><entry xmlns='http://www.w3.org/2005/Atom'><gphoto:id>p" +
                         std::to_string(m_uploads.size()) + "</gphoto:id><gphoto:albumid>" + album +
                         "</gphoto:albumid></entry>");
        }
        return Reply("Not found", 404);
    }

    std::map<std::string, std::string> m_users;
    std::set<std::string> m_tokens;
    int m_issued = 0;
    bool m_captcha = false;
    std::vector<Album> m_albums;
    std::vector<Upload> m_uploads;
    std::vector<std::string> m_comments;
    std::vector<std::string> m_authorizations;
    std::mutex m_lock;
    platform::testing::HttpTestPeer m_secure;
    platform::testing::HttpTestPeer m_plain;
};

}  // namespace peers
