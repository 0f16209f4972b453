/*
 * Plays an album site for a client, keeping users, sessions, albums and uploads in memory. Each
 * request takes the lock and goes through Handle, where new_session is answered first, from the
 * query alone, and everything else needs a session id it handed out. Albums made by create_album
 * join those set up in the constructor, so upload accepts their ids too. ExpireSessions forces a
 * new login, while Albums and Uploads return copies of what is stored.
 */
#pragma once
// A loopback album site that speaks the Fotki REST interface: new_session
// gives a session id, get_albums lists the albums of the user's "Public
// Home" and "Private Home" folders, create_album and upload (multipart)
// take the session id, get_album_url names an album's page. Every answer
// carries a "result" of ok or error (with the error's id and message).

#include <mutex>

#include "PeerForms.h"

namespace peers {

class FotkiPeer {
public:
    struct Album {
        std::string id, name, folder;
    };
    struct Upload {
        std::string album, title, description, fileName, fileType, data;
    };

    FotkiPeer() : m_peer(platform::testing::HttpTestPeer::Security::Plain, [this](const PeerRequest& r) {
                      std::lock_guard<std::mutex> lock(m_lock);
                      return Handle(r);
                  }) {
        // Folders 12 and 13 are the public and private ones in the get_albums answer. The name is
        // stored already escaped because FolderXml puts it into the XML as it is.
        m_albums = {{"301", "Trips &amp; more", "12"}, {"302", "Family", "13"}};
    }

    platform::testing::HttpTestPeer& Http() { return m_peer; }
    void AddUser(const std::string& user, const std::string& password) { m_users[user] = password; }
    void ExpireSessions() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_sessions.clear();
    }
    std::vector<Album> Albums() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_albums;
    }
    std::vector<Upload> Uploads() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_uploads;
    }

private:
    // Goes out with HTTP status 200, the default of Reply, so a client can tell the failure only
    // from the body.
    static PeerAnswer Error(const char* id, const char* message) {
        return Reply(std::string("<?xml version=\"1.0\"?>\n<response><result>error</result><error><id>") + id +
                     "</id><message>" + message + "</message></error></response>");
    }
    static PeerAnswer Ok(const std::string& content) {
        return Reply("<?xml version=\"1.0\"?>\n<response><result>ok</result>" + content + "</response>");
    }
    std::string FolderXml(const char* id, const char* name) const {
        std::string out = std::string("<folder folder_id=\"") + id + "\" folder_name=\"" + name + "\"><albums>";
        for (const Album& a : m_albums)
            if (a.folder == id) out += "<album><id>" + a.id + "</id><name>" + a.name + "</name></album>";
        return out + "</albums></folder>";
    }
    PeerAnswer Handle(const PeerRequest& r) {
        const std::string path = PathOf(r);
        const auto query = QueryOf(r);
        if (path == "/new_session") {
            const auto login = query.find("login");
            const auto password = query.find("password");
            // The end checks come first because the iterators are dereferenced after them, and
            // count keeps the m_users lookup from adding an unknown user.
            if (login == query.end() || password == query.end() || !m_users.count(login->second) ||
                m_users[login->second] != password->second)
                return Error("10", "Invalid login or password");
            // The counter is never reset: after one login and ExpireSessions the next session is
            // S2, so the old S1 stays invalid.
            const std::string session = "S" + std::to_string(++m_sessionCount);
            m_sessions.push_back(session);
            return Ok("<session_id>" + session + "</session_id>");
        }
        Form form = ReadForm(r);
        std::string session = query.count("session_id") ? query.at("session_id") : "";
        // A session id in the body wins over one in the query. With neither, the empty string
        // matches nothing, since each stored id starts with "S".
        if (form.fields.count("session_id")) session = form.fields.at("session_id");
        bool known = false;
        for (const std::string& s : m_sessions) known = known || s == session;
        // Comes before the path checks, so an unknown path gets 404 only with a live session.
        if (!known) return Error("3", "Session expired");
        if (path == "/get_albums") return Ok("<folders>" + FolderXml("12", "Public Home") +
                                             FolderXml("13", "Private Home") + "</folders>");
        if (path == "/create_album" && r.method == "POST") {
            if (!form.fields.count("name") || !form.fields.count("folder_id")) return Error("21", "Missing name");
            // Read before the push: with the two starting albums the first new id is 303 + 2 =
            // 305. Albums are never removed, so ids do not repeat.
            const std::string id = std::to_string(303 + m_albums.size());
            m_albums.push_back({id, form.fields.at("name"), form.fields.at("folder_id")});
            return Ok("<album_id>" + id + "</album_id>");
        }
        if (path == "/upload" && r.method == "POST") {
            const std::string album = form.fields.count("album_id") ? form.fields.at("album_id") : "";
            bool found = false;
            for (const Album& a : m_albums) found = found || a.id == album;
            if (!found) return Error("20", "Album not found");
            if (!form.hasFile || form.fileField != "photo") return Error("22", "No photo");
            m_uploads.push_back({album, form.fields["title"], form.fields["description"], form.fileName,
                                 form.fileType, form.fileData});
            // Counted after the push, so the first photo is 901.
            return Ok("<photo_id>" + std::to_string(900 + m_uploads.size()) + "</photo_id>");
        }
        if (path == "/get_album_url") {
            // The id is echoed without being looked up in m_albums.
            const std::string album = query.count("album_id") ? query.at("album_id") : "";
            return Ok("<url>http://public.fotki.com/ann/" + album + "/</url>");
        }
        return Reply("", 404);
    }

    std::map<std::string, std::string> m_users;
    std::vector<std::string> m_sessions;
    int m_sessionCount = 0;
    std::vector<Album> m_albums;
    std::vector<Upload> m_uploads;
    std::mutex m_lock;
    // The handler reaches the members above through this, so the server is declared last and goes
    // away first.
    platform::testing::HttpTestPeer m_peer;
};

}  // namespace peers
