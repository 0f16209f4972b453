/*
 * Plays the server side of OBEX on a loopback port, driven by a script function. The constructor
 * opens the listener and starts a thread that takes connections one after another, reads each
 * request by its length field, records it and sends the scripted reply. Tests read the record
 * through Requests, which shares m_lock with the thread, and Objects rebuilds the pushed files
 * from it.
 */
#include "sharing/testing/ObexScriptPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace sharingtesting {

ObexScriptPeer::ObexScriptPeer(Script script, int connections) : m_script(std::move(script)), m_connections(connections) {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, 4);
    // The address was bound with port 0, so the system chose a free port, and getsockname is how
    // it becomes known.
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Run(); });
}

ObexScriptPeer::~ObexScriptPeer() {
    // The thread looks at m_stop at least every 20 ms while it waits for input. It must be joined
    // before the listener it polls is closed.
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
}

std::vector<Bytes> ObexScriptPeer::Requests() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

ObexReply ObexScriptPeer::Answer(BYTE code) { return ObexReply{{code, 0x00, 0x03}, {}, false}; }

ObexReply ObexScriptPeer::StandardAnswer(const Bytes& request) {
    switch (request.empty() ? 0 : request[0]) {
    // Success, length 7, version 1.0, no flags and a largest packet of 0x2000 = 8192 bytes.
    case 0x80: return ObexReply{{0xA0, 0x00, 0x07, 0x10, 0x00, 0x20, 0x00}, {}, false};
    case 0x02: return Answer(0x90);
    case 0x82: return Answer(0xA0);
    case 0x81: return Answer(0xA0);
    default: return Answer(0xD0);
    }
}

ObexScriptPeer::Script ObexScriptPeer::Standard() {
    return [](size_t, const Bytes& request) { return StandardAnswer(request); };
}

namespace {
// Waits for the socket to be readable while the peer is not told to stop.
bool WaitReadable(int s, const std::atomic<bool>& stop) {
    while (!stop) {
        pollfd p{s, POLLIN, 0};
        const int ready = ::poll(&p, 1, 20);
        if (ready > 0) return true;
        if (ready < 0) return false;
    }
    return false;
}
}  // namespace

bool ObexScriptPeer::ReadRequest(int s, Bytes* request) {
    request->clear();
    // The first three bytes are the opcode and the big-endian length of the whole packet. No
    // receive asks for more than is missing, so the size stops at exactly 3 and the length is read
    // once: 0x00 0x12 raises want to 18.
    size_t want = 3;
    while (request->size() < want) {
        if (!WaitReadable(s, m_stop)) return false;
        BYTE buffer[4096];
        size_t ask = want - request->size();
        if (ask > sizeof buffer) ask = sizeof buffer;
        const ssize_t got = ::recv(s, buffer, ask, 0);
        if (got <= 0) return false;
        request->insert(request->end(), buffer, buffer + got);
        if (request->size() == 3) {
            want = (static_cast<size_t>((*request)[1]) << 8) | (*request)[2];
            if (want < 3) return false;
        }
    }
    return true;
}

void ObexScriptPeer::Run() {
    size_t index = 0;
    for (int connection = 0; connection < m_connections && !m_stop; ++connection) {
        if (!WaitReadable(m_listener, m_stop)) break;
        const int s = ::accept(m_listener, nullptr, nullptr);
        Bytes request;
        for (; s >= 0 && ReadRequest(s, &request); ++index) {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                // Recorded before the script runs, so a request answered by hanging up is in the
                // list too.
                m_requests.push_back(request);
            }
            const ObexReply reply = m_script(index, request);
            if (reply.hangUp) break;
            size_t at = 0;
            // The pause lets the client see the pieces as separate receives. A 7-byte reply with
            // pieces 1 and 2 goes out as 1, 2 and then the remaining 4; a piece larger than what
            // is left ends the splitting.
            for (size_t piece : reply.pieces) {
                if (at + piece > reply.bytes.size()) break;
                ::send(s, reply.bytes.data() + at, piece, MSG_NOSIGNAL);
                at += piece;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (at < reply.bytes.size()) ::send(s, reply.bytes.data() + at, reply.bytes.size() - at, MSG_NOSIGNAL);
        }
        if (s >= 0) ::close(s);
    }
    m_finished = true;
}

std::map<std::string, std::string> ObexScriptPeer::Objects(const std::vector<Bytes>& requests) {
    std::map<std::string, std::string> objects;
    std::string name, data;
    for (const Bytes& r : requests) {
        if (r.size() < 3 || (r[0] != 0x02 && r[0] != 0x82)) continue;
        for (size_t at = 3; at + 3 <= r.size();) {
            const size_t length = (static_cast<size_t>(r[at + 1]) << 8) | r[at + 2];
            if (length < 3 || at + length > r.size()) break;
            if (r[at] == 0x01) {
                std::u16string wide;
                // Names travel as big-endian UTF-16; the terminating null is dropped below and
                // characters outside ASCII become '?'.
                for (size_t i = at + 3; i + 1 < at + length; i += 2) wide.push_back(static_cast<char16_t>((r[i] << 8) | r[i + 1]));
                while (!wide.empty() && wide.back() == 0) wide.pop_back();
                name.clear();
                for (char16_t c : wide) name.push_back(static_cast<char>(c < 128 ? c : '?'));
                // A Name header begins a new object; the PUT packets after it carry no name and
                // add to the same data.
                data.clear();
            } else if (r[at] == 0x48 || r[at] == 0x49) {
                data.append(reinterpret_cast<const char*>(r.data() + at + 3), length - 3);
            }
            at += length;
        }
        if (r[0] == 0x82) objects[name] = data;
    }
    return objects;
}

}  // namespace sharingtesting
