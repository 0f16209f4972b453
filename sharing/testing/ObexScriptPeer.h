#pragma once
// A scripted OBEX peer on loopback for the client's tests: it takes one
// connection, reads each request whole, keeps it byte for byte and answers
// what the script says (whole, in pieces, or by hanging up).

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/types.h"

namespace sharingtesting {

using Bytes = std::vector<BYTE>;

struct ObexReply {
    Bytes bytes;                 // the response; empty with hangUp
    std::vector<size_t> pieces;  // sizes of the sends it goes out in (the rest in one)
    bool hangUp = false;         // close the connection instead of answering
};

class ObexScriptPeer {
public:
    // index counts the requests of the connection from 0.
    using Script = std::function<ObexReply(size_t index, const Bytes& request)>;

    // connections: how many connections it takes one after the other (the
    // script's index counts on across them).
    explicit ObexScriptPeer(Script script = Standard(), int connections = 1);
    ~ObexScriptPeer();
    ObexScriptPeer(const ObexScriptPeer&) = delete;
    ObexScriptPeer& operator=(const ObexScriptPeer&) = delete;

    WORD Port() const { return m_port; }
    // The requests received so far.
    std::vector<Bytes> Requests();
    // Whether the connection has ended (either side closed it).
    bool Finished() const { return m_finished; }

    // What a well-behaved object-push server answers.
    static Script Standard();
    static ObexReply Answer(BYTE code);
    static ObexReply StandardAnswer(const Bytes& request);
    // The objects pushed in the requests (name in UTF-8 -> bytes), each
    // complete once its final PUT came.
    static std::map<std::string, std::string> Objects(const std::vector<Bytes>& requests);

private:
    void Run();
    bool ReadRequest(int s, Bytes* request);

    Script m_script;
    int m_connections = 1;
    int m_listener = -1;
    WORD m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::mutex m_lock;
    std::vector<Bytes> m_requests;
    std::thread m_thread;
};

}  // namespace sharingtesting
