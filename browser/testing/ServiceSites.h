/*
 * A request to port 80 reaches the test peer, whose callback Handle picks an answer by the path
 * and records logins, album lists and uploads. The test reads these records through accessors that
 * take the same lock as Handle. The album calls need the session that the latest /new_session gave
 * out, while the picture host checks name and password each time. ServiceSitesDevice puts files,
 * port and settings in place before it creates the frame, and Scripted then plays a test's steps
 * into the dialogs from a timer.
 */
#pragma once
// Loopback web services for the login and upload dialogs, behind port 80 of
// the simulated network: a picture host that speaks the TwitPic interface
// (credentials checked on every call) and an album site that speaks the
// Fotki interface (sessions, albums, and session rejections on demand), on
// a device with the program's skins, the browser's frame and a manual clock.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/RegKey.h"
#include "browser/AppFrame.h"
#include "browser/NetPostUpdate.h"
#include "browser/testing/NetPostDevice.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/testing/ModalScript.h"
#include "platform/clock.h"
#include "platform/testing/ClockPusher.h"

class ServiceSites {
public:
    // The callback holds this, so the object must stay where it is; the mutex member already rules
    // out copying and moving.
    ServiceSites()
        : m_peer(platform::testing::HttpTestPeer::Security::Plain,
                 [this](const platform::testing::PeerRequest& r) { return Handle(r); }) {}

    platform::testing::HttpTestPeer& Http() { return m_peer; }
    // Users not added here are refused. Adding a name again replaces its password.
    void AddUser(const std::string& user, const std::string& password) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_users[user] = password;
    }
    // The next n album lists answer "not logged in".
    void RejectAlbumLists(int n) {
        std::lock_guard<std::mutex> lock(m_lock);
        // Replaces what is left of an earlier count. With 2, the next two lists are refused and
        // the third is answered.
        m_rejections = n;
    }
    // Counts picture host calls with good credentials but no file, tokens handed out and sessions
    // opened. Refused logins are not counted.
    int Logins() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_logins;
    }
    // Includes the lists refused on demand, but not calls turned away for a wrong session.
    int AlbumLists() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_albumLists;
    }
    // The album is empty for an upload to the picture host, which has none.
    struct Upload {
        std::string album, fileName;
    };
    // Returns a copy made under the lock, so the test can walk it while requests still come in.
    std::vector<Upload> Uploads() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_uploads;
    }
    // Every request's body as sent (to look for secrets in the clear).
    std::string AllBodies() {
        std::string all;
        // The target is included because /new_session carries the login and password in its query,
        // not in the body.
        for (const auto& r : m_peer.Requests()) all += r.target + "\n" + r.body + "\n";
        return all;
    }

    using PeerAnswer = platform::testing::PeerAnswer;
    // An XML answer, and a field of a multipart form.
    static PeerAnswer Xml(const std::string& body) {
        PeerAnswer a;
        a.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body;
        return a;
    }
    static std::string Field(const std::string& body, const std::string& name) {
        // The closing quote and the blank line are part of the key, so only a part with no further
        // header after its name matches. For album_id, a part holding 301 gives "301".
        const std::string key = "name=\"" + name + "\"\r\n\r\n";
        const size_t at = body.find(key);
        if (at == std::string::npos) return "";
        const size_t start = at + key.size();
        // The value ends at its first line break; without one, substr stops at the end of the
        // body.
        return body.substr(start, body.find("\r\n", start) - start);
    }

private:
    static std::string Decoded(const std::string& s) {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            // Two characters must follow the percent sign, otherwise it is copied as it stands.
            // "%41+b" becomes "A b".
            if (s[i] == '%' && i + 2 < s.size()) {
                out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += s[i] == '+' ? ' ' : s[i];
            }
        }
        return out;
    }
    static std::string Query(const std::string& target, const std::string& name) {
        const size_t q = target.find('?');
        if (q == std::string::npos) return "";
        // The added & lets the first parameter match the same pattern as the later ones, and keeps
        // a search for "id" from hitting the end of "session_id".
        const std::string query = "&" + target.substr(q + 1);
        const size_t at = query.find("&" + name + "=");
        if (at == std::string::npos) return "";
        const size_t start = at + name.size() + 2;
        // Cut first and decoded after, so an encoded & inside a value does not end it.
        return Decoded(query.substr(start, query.find('&', start) - start));
    }
    static PeerAnswer Reply200(const std::string& body) {
        PeerAnswer a;
        a.body = body;
        return a;
    }
    // The refusal is in the XML only; the HTTP status keeps its default.
    static PeerAnswer FotkiError(const char* id, const char* message) {
        return Xml(std::string("<response><result>error</result><error><id>") + id + "</id><message>" + message +
                   "</message></error></response>");
    }
    // Called with m_lock held by Handle. The mutex is not recursive, so locking again here would
    // hang.
    bool Known(const std::string& user, const std::string& password) const {
        const auto it = m_users.find(user);
        return it != m_users.end() && it->second == password;
    }
    // The order of the checks matters: the picture host, the signing and token calls and
    // /new_session are answered before the session check, and everything below it needs the
    // current session. An unknown path therefore gets 404 only with a valid session, and "Session
    // expired" without one.
    PeerAnswer Handle(const platform::testing::PeerRequest& r) {
        std::lock_guard<std::mutex> lock(m_lock);
        const std::string path = r.target.substr(0, r.target.find('?'));
        if (path == "/api/uploadAndPost" || path == "/api/upload") {
            if (!Known(Field(r.body, "username"), Field(r.body, "password")))
                return Xml("<rsp stat=\"fail\"><err code=\"1001\" msg=\"Invalid username or password\" /></rsp>");
            const size_t file = r.body.find("filename=\"");
            // Good credentials without a file count as a login check: error 1002 in place of 1001
            // shows that the name and password were accepted.
            if (file == std::string::npos) {
                ++m_logins;
                return Xml("<rsp stat=\"fail\"><err code=\"1002\" msg=\"Image not found\" /></rsp>");
            }
            // 10 is the length of filename=" with its quote, so the name runs from there to the
            // next quote.
            const size_t start = file + 10;
            m_uploads.push_back({"", r.body.substr(start, r.body.find('"', start) - start)});
            return Xml("<rsp stat=\"ok\"><mediaid>p1</mediaid><mediaurl>http://host/p1</mediaurl></rsp>");
        }
        // The maker's signing service and a Flickr-style API: a frob, a
        // page the user allows the program on, and a token for the frob.
        if (path == "/socialnet/") return Reply200("0123456789abcdef0123456789abcdef");
        if (path == "/services/rest") {
            const std::string call = r.target + "&" + r.body;   // the method's name in the query or the form
            const std::string method = call.find("method=flickr.auth.getFrob") != std::string::npos
                                           ? "flickr.auth.getFrob"
                                           : call.find("method=flickr.auth.getToken") != std::string::npos
                                                 ? "flickr.auth.getToken"
                                                 : "";
            if (method == "flickr.auth.getFrob") return Xml("<rsp stat=\"ok\"><frob>F1</frob></rsp>");
            if (method == "flickr.auth.getToken") {
                // The token is what counts as a login; asking for a frob does not.
                ++m_logins;
                return Xml("<rsp stat=\"ok\"><auth><token>T1</token></auth></rsp>");
            }
            return Xml("<rsp stat=\"fail\"><err code=\"112\" msg=\"Method not found\" /></rsp>");
        }
        if (path == "/new_session") {
            if (!Known(Query(r.target, "login"), Query(r.target, "password")))
                return FotkiError("10", "Invalid login or password");
            ++m_logins;
            // Each login replaces the session, so only the latest one works: after S1 and then S2,
            // a call with S1 is refused. The number comes from the shared login count, which never
            // falls, so no id returns.
            m_session = "S" + std::to_string(m_logins);
            return Xml("<response><result>ok</result><session_id>" + m_session + "</session_id></response>");
        }
        // The id may come in the query or as a form field; the query wins when both have one.
        const std::string session = Query(r.target, "session_id").empty() ? Field(r.body, "session_id")
                                                                           : Query(r.target, "session_id");
        // The test for empty is needed because m_session is itself empty before the first login,
        // and a call without an id would match it.
        if (session.empty() || session != m_session) return FotkiError("3", "Session expired");
        if (path == "/get_albums") {
            ++m_albumLists;
            // The session stays valid through a refusal, so a caller that repeats the list with
            // the same id is answered once the count has run out.
            if (m_rejections > 0) {
                --m_rejections;
                return FotkiError("10", "Not logged in");
            }
            std::string xml = "<response><result>ok</result><folders><folder folder_id=\"12\" "
                              "folder_name=\"Public Home\"><albums>";
            for (const auto& album : m_albums)
                xml += "<album><id>" + album.first + "</id><name>" + album.second + "</name></album>";
            return Xml(xml + "</albums></folder></folders></response>");
        }
        if (path == "/create_album") {
            // Taken before the album is added. With the two built-in albums the first new one gets
            // 402 and the next 403; albums are never removed, so ids do not repeat.
            const std::string id = std::to_string(400 + m_albums.size());
            m_albums.push_back({id, Field(r.body, "name")});
            return Xml("<response><result>ok</result><album_id>" + id + "</album_id></response>");
        }
        if (path == "/upload") {
            const size_t file = r.body.find("filename=\"");
            const size_t start = file == std::string::npos ? 0 : file + 10;
            // The album id is recorded as sent, without a look at m_albums, and an upload without
            // a file is recorded with an empty name.
            m_uploads.push_back({Field(r.body, "album_id"),
                                 file == std::string::npos ? "" : r.body.substr(start, r.body.find('"', start) - start)});
            return Xml("<response><result>ok</result><photo_id>901</photo_id></response>");
        }
        PeerAnswer missing;
        missing.status = 404;
        return missing;
    }

    // Guards the records below, which Handle changes while the test's thread reads them.
    std::mutex m_lock;
    std::map<std::string, std::string> m_users;
    std::vector<std::pair<std::string, std::string>> m_albums{{"301", "Trips"}, {"302", "Family"}};
    std::vector<Upload> m_uploads;
    std::string m_session;
    int m_logins = 0;
    int m_albumLists = 0;
    int m_rejections = 0;
    // Declared last, so it is built after the records its callback uses and destroyed before them.
    platform::testing::HttpTestPeer m_peer;
};

// The device with the library installed, the sites behind port 80 and the
// browser's frame up, so that dialogs run over it.
class ServiceSitesDevice : public NetPostDevice {
protected:
    // The skins and the plug-in must be in the program folder, and the port and host settings
    // made, before the frame is created and can use them.
    void SetUp() override {
        NetPostDevice::SetUp();
        namespace fs = std::filesystem;
        const std::string skins = L("Program Files/Marovel/Skins");
        fs::create_directories(skins);
        for (const char* package : {"Default.zpk", "Default.VGA.zpk"})
            fs::copy_file(std::string(SUITE_BINARY_DIR) + "/skins/" + package, skins + "/" + package,
                          fs::copy_options::overwrite_existing);
        fs::copy_file(std::string(SUITE_BINARY_DIR) + "/plugins/ZImgFmts.so", L("Program Files/Marovel/ZImgFmts.so"),
                      fs::copy_options::overwrite_existing);
        InstallLibrary();
        platform::ServePortAt(80, sites.Http().Port());
        // All services share one address; Handle tells them apart by path alone.
        SetNetPostSetting(u"TwitPicHost", u"127.0.0.1");
        for (const char16_t* name : {u"FotkiHost", u"FlickrApiHost", u"FlickrMobileHost", u"WebServiceHost"})
            SetNetPostSetting(name, u"127.0.0.1");
        platform::UseManualClock(100000);
        pusher = std::make_unique<platform::testing::ClockPusher>();
        LoadLanguageModule(GetModuleHandleW(nullptr), nullptr, LANGUAGE_MODULE_NONE);
        frame = new AppFrame;
        ASSERT_TRUE(frame->CreateFrame(GetModuleHandleW(nullptr)));
        ASSERT_TRUE(frame->GetBrowser().AttachLayout(frame));
        host = Framework().GetCurrentHostWindow();
        // The update check of the upload command found nothing due today.
        ResetUpdateCheckState();
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        // The high half is widened before the shift, since shifting a 32-bit value by 32 is
        // undefined.
        const UINT64 t = static_cast<UINT64>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
        BYTE value[8];
        // Stored lowest byte first: 0x0102 would give 02, 01 and then six zeros.
        for (int i = 0; i < 8; ++i) value[i] = static_cast<BYTE>(t >> (8 * i));
        RegKey key(u"Software\\ZUVEX\\Zuvex Marovel", HKEY_LOCAL_MACHINE);
        DWORD length = 8;
        ASSERT_TRUE(key.Open(nullptr, 1) && key.SetBinary(u"WebServLastCheck", value, &length));
    }
    // The module is unloaded while the frame still exists, and the clock pusher outlives the
    // frame. The last loop drops leftover messages without dispatching them, as their windows are
    // gone.
    void TearDown() override {
        UnloadNetPostModule();
        ResetUpdateCheckState();
        delete frame;
        frame = nullptr;
        pusher.reset();
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {}
        NetPostDevice::TearDown();
    }
    // A remembered value of a service: its type and bytes (empty when absent).
    static std::vector<BYTE> Stored(const char16_t* service, const char16_t* name, DWORD* type) {
        RegKey key(u"Software\\ZUVEX\\SNS", HKEY_LOCAL_MACHINE);
        // A value longer than 512 bytes makes the query fail and is returned as empty, like an
        // absent one.
        std::vector<BYTE> data(512);
        DWORD size = static_cast<DWORD>(data.size());
        *type = 0;
        if (!key.Open(service, 0) ||
            RegQueryValueExW(key.GetKey(), name, nullptr, type, data.data(), &size) != ERROR_SUCCESS)
            return {};
        // The query has set size to the bytes it wrote, so the unused end of the buffer is cut
        // off.
        data.resize(size);
        return data;
    }
    HWND Window() const { return frame->GetHandle(); }

    // Runs run() with step called on every tick of the modal loops it starts
    // (with the active element of the host), until the loops end. A thread
    // timer that moved the clock itself would never let the dialogs' message
    // pumps return; this one waits for the clock like the program does.
    using Step = std::function<void(int step, Element* active)>;
    // The run function must return a value, which is kept until the timer is stopped and s_self
    // cleared. Calls cannot be nested: the inner one would replace the step and leave s_self null
    // for the outer.
    template <class F>
    auto Scripted(const Step& step, F run) {
        s_self = this;
        m_step = step;
        m_steps = 0;
        // With no window, the system chooses the timer's id, and KillTimer needs that returned id.
        // Ticks arrive only while this thread dispatches messages, which is what the modal loops
        // do.
        const UINT_PTR timer = SetTimer(nullptr, 0, 10, &ServiceSitesDevice::Tick);
        auto result = run();
        KillTimer(nullptr, timer);
        s_self = nullptr;
        return result;
    }

    ServiceSites sites;
    // Steps are numbered from 0, so with 60 the steps 0 to 60 run and the next tick reports a
    // failure.
    int m_maxSteps = 60;
    std::unique_ptr<platform::testing::ClockPusher> pusher;
    AppFrame* frame = nullptr;
    HostWindow* host = nullptr;

private:
    static void Tick(HWND, UINT, UINT_PTR, DWORD) {
        ServiceSitesDevice* self = s_self;
        if (!self) return;
        Element* active = self->host->GetActiveElement();
        // Ticks with the browser page itself in front are not counted, so step 0 is the first one
        // with something else active, such as a dialog.
        if (!active || active == &self->frame->GetBrowser()) return;
        // Advanced before the step is called, because a step that opens another modal loop lets
        // Tick run again inside it.
        const int n = self->m_steps++;
        if (n > self->m_maxSteps) {
            ADD_FAILURE() << "the dialog did not end";
            // Posted, so that this callback returns before the cancel is handled. Each later tick
            // posts another, which gives dialogs stacked on each other a cancel in turn.
            PostMessageW(self->Window(), WM_COMMAND, IDCANCEL, 0);
            return;
        }
        self->m_step(n, active);
    }
    // A timer callback gets no pointer of the caller's, so Tick finds the running fixture here; it
    // is null outside Scripted.
    static inline ServiceSitesDevice* s_self = nullptr;
    Step m_step;
    int m_steps = 0;
};
