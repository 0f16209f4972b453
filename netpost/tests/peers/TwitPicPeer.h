/*
 * Handle checks a request in steps, address, credentials, picture part, type and size, and the
 * first failure decides the answer. Only a request that passes them all is stored, so Posts lists
 * accepted uploads alone. Users are added by the test beforehand, and the lock guards the list of
 * posts.
 */
#pragma once
// A loopback picture host that speaks the TwitPic upload interface: a
// multipart POST to "api/upload" or "api/uploadAndPost" with the user's name
// and password and the picture in the part "media"; "rsp" answers with
// stat="ok" or stat="fail" and an "err" with code and msg.

#include <mutex>

#include "PeerForms.h"

namespace peers {

class TwitPicPeer {
public:
    // The path is kept so that a test can tell "upload" from "uploadAndPost", which are otherwise
    // handled alike.
    struct Post {
        std::string path, user, message, fileName, fileType, data;
    };

    TwitPicPeer() : m_peer(platform::testing::HttpTestPeer::Security::Plain, [this](const PeerRequest& r) {
                        return Handle(r);
                    }) {}

    platform::testing::HttpTestPeer& Http() { return m_peer; }
    void AddUser(const std::string& user, const std::string& password) { m_users[user] = password; }
    std::vector<Post> Posts() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_posts;
    }
    // A test can lower this to provoke code 1004 with a small picture. The limit itself is still
    // accepted: 4194304 bytes pass, 4194305 do not.
    size_t maxBytes = 4 * 1024 * 1024;

private:
    static PeerAnswer Fail(const char* code, const char* message) {
        return Reply(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rsp stat=\"fail\">\n\t<err code=\"") +
                     code + "\" msg=\"" + message + "\" />\n</rsp>");
    }
    PeerAnswer Handle(const PeerRequest& r) {
        const std::string path = PathOf(r);
        if (r.method != "POST" || (path != "/api/upload" && path != "/api/uploadAndPost")) return Reply("", 404);
        const Form form = ReadForm(r);
        const auto user = form.fields.find("username");
        const auto password = form.fields.find("password");
        // The count test comes first so that the lookup with [] cannot add an unknown user with an
        // empty password.
        if (user == form.fields.end() || password == form.fields.end() || !m_users.count(user->second) ||
            m_users[user->second] != password->second)
            return Fail("1001", "Invalid twitter username or password");
        if (!form.hasFile || form.fileField != "media") return Fail("1002", "Image not found");
        if (form.fileType.rfind("image/", 0) != 0) return Fail("1003", "Invalid image type");
        if (form.fileData.size() > maxBytes) return Fail("1004", "Image larger than 4MB");
        // Held until the reply is built, because the id is the list's size after the insertion:
        // the first picture is p1, the second p2.
        std::lock_guard<std::mutex> lock(m_lock);
        const auto message = form.fields.find("message");
        // The message is optional and is stored as empty when the field is absent.
        m_posts.push_back({path, user->second, message == form.fields.end() ? "" : message->second, form.fileName,
                           form.fileType, form.fileData});
        return Reply("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rsp stat=\"ok\">\n <mediaid>p" +
                     std::to_string(m_posts.size()) + "</mediaid>\n <mediaurl>http://twitpic.com/p" +
                     std::to_string(m_posts.size()) + "</mediaurl>\n</rsp>");
    }

    std::map<std::string, std::string> m_users;
    std::mutex m_lock;
    std::vector<Post> m_posts;
    platform::testing::HttpTestPeer m_peer;
};

}  // namespace peers
