#pragma once
// Real FTP servers for the client's tests: vsftpd or pure-ftpd started on a
// free loopback port with a temporary configuration, root folder and, for
// TLS, certificates from a test authority made at run time with the openssl
// command. The server (its whole process group) is stopped by the destructor.

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace ftptesting {

class FtpTestServer {
public:
    enum class Kind { Vsftpd, PureFtpd };
    enum class Tls { None, Optional, Required, RequiredWithData };
    struct Options {
        Kind kind = Kind::Vsftpd;
        Tls tls = Tls::None;
        bool wrongName = false;     // present a certificate issued for another host
    };

    explicit FtpTestServer(const Options& options);
    ~FtpTestServer();
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    // Whether the server program is installed (tools/setup unpacks it).
    static bool Available(Kind kind);
    bool Started() const { return m_pid > 0; }
    const std::string& Error() const { return m_error; }
    uint16_t Port() const { return m_port; }
    // The Linux folder behind the client's Folder().
    const std::string& Files() const { return m_files; }
    // The writable folder as the client names it: "/pub" (vsftpd's anonymous
    // area) or "" (pure-ftpd's user home).
    const char16_t* Folder() const { return m_options.kind == Kind::Vsftpd ? u"/pub" : u""; }
    // The login: anonymous on vsftpd, a virtual user on pure-ftpd.
    const char* User() const { return m_options.kind == Kind::Vsftpd ? "" : "tester"; }
    const char* Password() const { return m_options.kind == Kind::Vsftpd ? "" : "Secret-Pass-123"; }
    // The test authority's certificate file (PEM), and a server certificate
    // and key it signed for localhost and 127.0.0.1.
    static std::string AuthorityFile();
    static std::string ServerCertificateFile();
    static std::string ServerKeyFile();

private:
    bool Launch();
    bool WriteVsftpdConfig(const std::string& path);
    bool PreparePureFtpd(std::string* database);
    bool WaitForGreeting();
    void Stop();

    Options m_options;
    std::string m_dir;
    std::string m_files;
    std::string m_error;
    uint16_t m_port = 0;
    pid_t m_pid = -1;
};

}  // namespace ftptesting
