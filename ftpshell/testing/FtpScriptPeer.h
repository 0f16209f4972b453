#pragma once
// A scripted FTP server on loopback for the client's tests of what real
// servers do not do on request: odd greetings and replies, refused commands,
// broken or held data connections. One control connection at a time; the
// handler runs on the peer's thread for every command line received.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ftptesting {

class FtpScriptPeer {
public:
    // Answers one command line (without CR LF) through Reply and the data calls.
    using Handler = std::function<void(FtpScriptPeer& peer, const std::string& line)>;

    FtpScriptPeer(std::string greeting, Handler handler);
    ~FtpScriptPeer();
    FtpScriptPeer(const FtpScriptPeer&) = delete;
    FtpScriptPeer& operator=(const FtpScriptPeer&) = delete;

    uint16_t Port() const { return m_port; }
    std::vector<std::string> Commands() const;

    // For handlers: raw bytes on the control connection.
    void Reply(const std::string& raw);
    // Opens a data listener and answers with its port: format holds two %u
    // for the port's bytes (default "227 Entering Passive Mode (127,0,0,1,%u,%u)").
    void ReplyPassive(const char* format = nullptr);
    // Accepts the data connection, sends the bytes and closes it.
    void SendData(const std::string& bytes);
    // Accepts the data connection and reads it to its end.
    std::string ReceiveData();
    // Accepts the data connection and leaves it unread until the peer stops.
    void HoldData();
    // After a "234" reply: the server's side of the TLS handshake on the
    // control connection (the test authority's server certificate); later
    // replies and commands go through it.
    bool StartTls();
    // Answers the usual login and folder commands; false for any other.
    bool Standard(const std::string& line);

private:
    void Serve();
    int AcceptData();
    long ReceiveControl(char* buffer, size_t size);

    std::string m_greeting;
    Handler m_handler;
    int m_listen = -1;
    int m_control = -1;
    int m_dataListen = -1;
    int m_held = -1;
    void* m_tlsContext = nullptr;     // SSL_CTX
    void* m_tls = nullptr;            // SSL on the control connection
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    std::vector<std::string> m_commands;
    std::thread m_thread;
};

}  // namespace ftptesting
