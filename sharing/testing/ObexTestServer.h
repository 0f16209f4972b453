#pragma once
// The OBEX server of the openobex test program ("obex_test -i", server
// mode), storing the objects pushed to it in a temporary folder. It always
// listens on TCP port 650 of every interface and binds without address
// reuse, so it runs in a network namespace of its own (which needs root),
// and a relay thread offers it on a free loopback port of the test's own.

#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/types.h"

namespace sharingtesting {

class ObexTestServer {
public:
    ObexTestServer();
    ~ObexTestServer();
    ObexTestServer(const ObexTestServer&) = delete;
    ObexTestServer& operator=(const ObexTestServer&) = delete;

    // Empty when the server runs; else why it could not be started.
    const std::string& Problem() const { return m_problem; }
    // The loopback port that leads to the server.
    WORD Port() const { return m_port; }
    // The bytes of an object it received, by name; false while there is none.
    bool Received(const std::string& name, std::string* content) const;

private:
    void Relay();

    std::string m_problem;
    std::string m_root;
    std::string m_folder;
    int m_input = -1;
    int m_namespace = -1;
    int m_listener = -1;
    WORD m_port = 0;
    pid_t m_child = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_relay;
};

}  // namespace sharingtesting
