/*
 * Serves two loopback hosts from one handler, so both work on the same tokens, albums and records
 * under a single lock. A request is sorted by path first, then its method name is recorded, then
 * the access token is checked, and only after that does the method produce an answer. A test
 * therefore calls AcceptToken before any method can succeed, and can expire the tokens midway to
 * see how a client copes. Getters return copies taken under the lock.
 */
#pragma once
// Loopback stand-ins for Facebook: the REST host over TLS ("method/<name>"
// with form-encoded fields, or a multipart picture for Photos.upload, each
// with the access token; answers are the "<method>_response" documents or an
// "error_response" with error_code and error_msg), and the mobile site's
// logout page over plain HTTP.

#include <mutex>
#include <set>

#include "PeerForms.h"

namespace peers {

class FacebookPeer {
public:
    struct Upload {
        std::string album, caption, fileName, fileType, data;
    };
    struct Album {
        std::string id, name, description, location;
        int size = 0;
    };

    FacebookPeer()
        : m_rest(platform::testing::HttpTestPeer::Security::Trusted, Handler()),
          m_mobile(platform::testing::HttpTestPeer::Security::Plain, Handler()) {
        // The escaped ampersand and the <br/> go into the answer as they stand, so a client meets
        // both an entity and a nested tag inside the text fields.
        m_albums = {{"1001_1", "Trip &amp; more", "Summer<br/>days", "Rome", 3}};
    }

    platform::testing::HttpTestPeer& Rest() { return m_rest; }
    platform::testing::HttpTestPeer& Mobile() { return m_mobile; }
    void AcceptToken(const std::string& token) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_tokens.insert(token);
    }
    // From here on each method call is answered with error 190 until a token is accepted again.
    void ExpireTokens() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_tokens.clear();
    }
    // The next uploads are refused for a missing permission.
    void WithholdUploadPermission(bool on) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_noUpload = on;
    }
    std::vector<Upload> Uploads() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_uploads;
    }
    std::vector<Album> Albums() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_albums;
    }
    std::vector<std::string> Methods() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_methods;
    }
    // The documents the profile and message methods answer (set by the tests).
    std::string friends, users, threads[2];

private:
    // Builds the function given to both hosts. It takes the lock around the whole request, so
    // Handle must not call the public methods that lock it again.
    platform::testing::HttpTestPeer::Handler Handler() {
        return [this](const PeerRequest& r) {
            std::lock_guard<std::mutex> lock(m_lock);
            return Handle(r);
        };
    }
    static PeerAnswer Error(const char* code, const char* message) {
        return Reply(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<error_response><error_code>") + code +
                     "</error_code><error_msg>" + message + "</error_msg></error_response>");
    }
    // The root element is the method name with dots turned into underscores: Photos.upload is
    // answered as Photos_upload_response. The content is inserted unescaped.
    static PeerAnswer Response(const std::string& method, const std::string& content) {
        std::string name = method;
        for (char& c : name)
            if (c == '.') c = '_';
        return Reply("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + name + "_response list=\"true\">" + content +
                     "</" + name + "_response>");
    }
    PeerAnswer Handle(const PeerRequest& r) {
        const std::string path = PathOf(r);
        // Checked before the POST test, so the logout page needs neither a certain verb nor a
        // token.
        if (path == "/logout.php") return Reply("<html>You are logged out.</html>");
        if (path.rfind("/method/", 0) != 0 || r.method != "POST") return Reply("", 404);
        // "/method/" has 8 characters; what follows is the method name.
        const std::string method = path.substr(8);
        // Recorded before the token check, so Methods() also shows calls that were refused.
        m_methods.push_back(method);
        Form form = ReadForm(r);
        if (!m_tokens.count(form.fields["access_token"])) return Error("190", "Invalid OAuth 2.0 Access Token");
        // Answered directly, because this document holds a bare user id and has no list attribute
        // as Response would add.
        if (method == "Users.getLoggedInUser")
            return Reply("<?xml version=\"1.0\"?>\n<Users_getLoggedInUser_response>1001</Users_getLoggedInUser_response>");
        if (method == "Photos.upload") {
            // Comes before the file check and keeps refusing until the permission is given back; a
            // refused upload is not recorded.
            if (m_noUpload) return Error("298", "The user hasn't authorized the application for photo_upload");
            if (!form.hasFile) return Error("324", "Requires upload file");
            // An upload without an aid field is filed under a default album id, so the answer can
            // name an album in either case.
            const std::string album = form.fields.count("aid") ? form.fields["aid"] : "1001_-3";
            m_uploads.push_back({album, form.fields["caption"], form.fileName, form.fileType, form.fileData});
            // The picture number is the count after storing, so the first upload is p1.
            return Response(method, "<pid>p" + std::to_string(m_uploads.size()) + "</pid><aid>" + album +
                                        "</aid><owner>1001</owner>");
        }
        if (method == "Photos.get") {
            // Two album ids hold the same two fixed pictures, any other gives an empty list.
            // Pictures uploaded before do not appear here.
            if (form.fields["aid"] != "4303557230589" && form.fields["aid"] != "1001_1") return Response(method, "");
            return Response(method, "<photo><pid>1</pid><src>http://s/1.jpg</src><src_big>http://b/1.jpg</src_big>"
                                    "<src_small>http://t/1.jpg</src_small></photo><photo><pid>2</pid><src>http://s/2.jpg"
                                    "</src><src_big>http://b/2.jpg</src_big><src_small>http://t/2.jpg</src_small></photo>");
        }
        // The albums are the same for every user; the uid that was asked for is only echoed as
        // owner.
        if (method == "Photos.getAlbums") {
            std::string out;
            for (const Album& a : m_albums)
                out += "<album><aid>" + a.id + "</aid><owner>" + form.fields["uid"] + "</owner><name>" + a.name +
                       "</name><description>" + a.description + "</description><location>" + a.location +
                       "</location><size>" + std::to_string(a.size) + "</size></album>";
            return Response(method, out);
        }
        if (method == "Photos.createAlbum") {
            // The id is built from the count before adding: with the one initial album the first
            // new one is 1001_2. Its size starts at 0, and uploads do not raise it.
            m_albums.push_back({"1001_" + std::to_string(m_albums.size() + 1), form.fields["name"],
                                form.fields["description"], form.fields["location"], 0});
            return Response(method, "<aid>" + m_albums.back().id + "</aid><name>" + m_albums.back().name + "</name>");
        }
        // friends, users and threads are returned as the test left them, so they have to be filled
        // before the call that reads them.
        if (method == "Friends.get") return Response(method, friends);
        if (method == "Users.getInfo") {
            // A client that does not ask for contact_email gets error 100, which makes a test
            // notice when the field is dropped from the request.
            if (form.fields["fields"].find("contact_email") == std::string::npos) return Error("100", "fields");
            return Response(method, users);
        }
        // The comparison serves as the index: folder "1" gives threads[1], any other folder
        // threads[0].
        if (method == "Message.getThreadsInFolder") return Response(method, threads[form.fields["folder_id"] == "1"]);
        return Error("3", "Unknown method");
    }

    std::set<std::string> m_tokens;
    bool m_noUpload = false;
    std::vector<Upload> m_uploads;
    std::vector<Album> m_albums;
    std::vector<std::string> m_methods;
    // Guards the members above it for both hosts.
    std::mutex m_lock;
    // The hosts come last so that they are destroyed before the lock and the lists their handler
    // uses.
    platform::testing::HttpTestPeer m_rest;
    platform::testing::HttpTestPeer m_mobile;
};

}  // namespace peers
