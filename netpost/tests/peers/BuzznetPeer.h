/*
 * Answers XML-RPC calls from lists kept in memory and records what arrived, so that a test can
 * compare it with what was sent. A request passes the checks for address and key, content type and
 * credentials in turn, and only then is its method looked up; the first check that fails decides
 * the answer. The handler holds m_lock for the whole request, and the list getters hand out copies
 * made under the same lock. Users have to be added before the first request, since AddUser takes
 * no lock.
 */
#pragma once
// A loopback edit host that speaks the Buzznet XML-RPC interface: methodCall
// documents posted to "interface/xmlrpc/?key=..." with Basic credentials;
// getSubGalleries lists galleries as structs, addGallery answers the new
// gallery's number (0 for a key in use), newPost takes the picture as base64
// text and answers the post's number. Bad credentials get "Invalid login.",
// other errors a fault.

#include <mutex>

#include "PeerForms.h"

namespace peers {

class BuzznetPeer {
public:
    // The texts are kept as XML, since they are put into answers unchanged. The key is not listed;
    // it only serves to recognise a gallery added twice.
    struct Gallery {
        std::string key, title, description, id;
    };
    // announced is the Content-Length header and received the real size of the body, so a test can
    // check that the length computed ahead of a streamed picture was right.
    struct Post {
        std::string picture, title, description, gallery;
        size_t announced = 0, received = 0;
    };

    explicit BuzznetPeer(std::string apiKey)
        : m_key(std::move(apiKey)), m_peer(platform::testing::HttpTestPeer::Security::Plain, [this](const PeerRequest& r) {
              std::lock_guard<std::mutex> lock(m_lock);
              return Handle(r);
          }) {
        // Two galleries exist from the start, with ids 41 and 42. The first holds &amp; so that
        // reading the list has to undo the escaping.
        m_galleries = {{"beach", "Beach &amp; sea", "Sun &amp; sand", "41"}, {"town", "Town", "", "42"}};
    }

    platform::testing::HttpTestPeer& Http() { return m_peer; }
    void AddUser(const std::string& user, const std::string& password) { m_users[user] = password; }
    std::vector<Gallery> Galleries() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_galleries;
    }
    std::vector<Post> Posts() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_posts;
    }
    std::vector<std::string> Users() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_asked;
    }

private:
    // The value is inserted as it is, so the caller passes finished XML with its own type tag.
    static PeerAnswer Value(const std::string& value) {
        return Reply("<?xml version=\"1.0\"?>\r\n<methodResponse>\r\n<params>\r\n<param>\r\n<value>" + value +
                     "</value>\r\n</param>\r\n</params>\r\n</methodResponse>");
    }
    static PeerAnswer Fault(int code, const std::string& text) {
        return Reply("<?xml version=\"1.0\"?>\r\n<methodResponse><fault><value><struct><member><name>faultCode</name>"
                     "<value><int>" + std::to_string(code) + "</int></value></member><member><name>faultString</name>"
                     "<value><string>" + text + "</string></value></member></struct></value></fault></methodResponse>");
    }
    // Runs with m_lock held. The mutex is not recursive, so the public getters must not be called
    // from here.
    PeerAnswer Handle(const PeerRequest& r) {
        if (r.method != "POST" || PathOf(r) != "/interface/xmlrpc/" || QueryOf(r)["key"] != m_key)
            return Fault(1, "Unknown application");
        if (r.Header("Content-Type") != "text/xml") return Fault(2, "Not XML-RPC");
        const std::string credentials = BasicCredentials(r);
        // Splits at the first colon, so a password may itself contain colons.
        const size_t colon = credentials.find(':');
        const std::string user = credentials.substr(0, colon);
        // The colon is tested first, and count comes before the lookup so that asking for an
        // unknown user does not add one to the map.
        if (colon == std::string::npos || !m_users.count(user) || m_users[user] != credentials.substr(colon + 1))
            return Reply("Invalid login.");
        const std::string method = MethodOf(r.body);
        const std::vector<std::string> args = StringsOf(r.body);
        if (method == "buzznet.getSubGalleries" && args.size() == 1) {
            // Notes whose galleries were asked for; the answer lists all galleries whatever the
            // name.
            m_asked.push_back(args[0]);
            std::string list = "<array><data>";
            for (const Gallery& g : m_galleries)
                list += "<value><struct><member><name>title</name><value><string>" + g.title +
                        "</string></value></member><member><name>description</name><value><string>" + g.description +
                        "</string></value></member><member><name>category_id</name><value><string>" + g.id +
                        "</string></value></member></struct></value>";
            return Value(list + "</data></array>");
        }
        // Five strings are required, but only the first three are used: key, title and
        // description.
        if (method == "buzznet.addGallery" && args.size() == 5) {
            for (const Gallery& g : m_galleries)
                if (g.key == args[0]) return Value("<int>0</int>");
            // The id is worked out before the gallery is added: with the two initial ones it is 41
            // + 2 = 43.
            m_galleries.push_back({args[0], args[1], args[2], std::to_string(41 + m_galleries.size())});
            return Value("<int>" + m_galleries.back().id + "</int>");
        }
        if (method == "buzznet.newPost" && args.size() == 4) {
            if (args[0].empty()) return Fault(5, "No image");
            m_posts.push_back({Base64Decode(args[0]), args[1], args[2], args[3],
                               static_cast<size_t>(std::stoul(r.Header("Content-Length"))), r.body.size()});
            // Counted after the post is stored, so the first one is number 701.
            return Value("<int>" + std::to_string(700 + m_posts.size()) + "</int>");
        }
        // A known method with the wrong number of strings ends here too.
        return Fault(3, "Unknown method " + method);
    }

    std::string m_key;
    std::map<std::string, std::string> m_users;
    std::vector<Gallery> m_galleries;
    std::vector<Post> m_posts;
    std::vector<std::string> m_asked;
    std::mutex m_lock;
    // Declared last: it is built after the members its handler uses and destroyed before them.
    platform::testing::HttpTestPeer m_peer;
};

}  // namespace peers
