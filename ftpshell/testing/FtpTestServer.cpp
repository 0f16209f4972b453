/*
 * Runs a real FTP daemon for the lifetime of one object. The constructor checks programs and
 * certificates, makes a temporary folder and calls Launch until a server greets it or five tries
 * are used up. Launch picks a port, prepares the configuration, forks the daemon into its own
 * process group and waits for its 220 greeting. m_pid ties the methods together: it is positive
 * from the fork until the process is reaped, and both Started() and Stop go by it. The
 * certificates are made by the first caller that needs them and shared by the whole process.
 */
#include "ftpshell/testing/FtpTestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace ftptesting {

namespace {

namespace fs = std::filesystem;

// A non-empty environment variable wins and its value is taken as it is, without a check that the
// program exists. Otherwise the first place that may be executed is returned. An empty result
// means not found, which Available() turns into false.
std::string Find(const char* variable, const std::vector<std::string>& places) {
    if (const char* v = std::getenv(variable); v && *v) return v;
    for (const auto& p : places)
        if (::access(p.c_str(), X_OK) == 0) return p;
    return {};
}

std::string VsftpdProgram() {
    return Find("SUITE_VSFTPD", {"/opt/suite/vsftpd/usr/sbin/vsftpd", "/usr/sbin/vsftpd"});
}
std::string PureFtpdProgram() {
    return Find("SUITE_PURE_FTPD", {"/opt/suite/pure-ftpd/usr/sbin/pure-ftpd", "/usr/sbin/pure-ftpd"});
}
std::string PurePwProgram() {
    return Find("SUITE_PURE_PW", {"/opt/suite/pure-ftpd/usr/bin/pure-pw", "/usr/bin/pure-pw"});
}

// Goes through the shell, which the callers need for cd, && and redirection. Only exit status 0
// counts as success.
bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// mkdtemp overwrites the six X in place, so the pattern is copied into a writable buffer with its
// own terminating zero. An empty result means failure, and callers test for it before building
// paths on it.
std::string MakeTempDir(const char* prefix) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!::mkdtemp(buffer.data())) return {};
    return buffer.data();
}

// The test authority and the server certificates it signs, made once per process.
struct Certificates {
    // Empty when no folder could be made; the destructor then has nothing to remove.
    std::string dir;
    std::string ca;
    // The "Both" file holds the key followed by the certificate, for pure-ftpd, which is given a
    // single file; vsftpd gets the two separate ones.
    std::string serverCert, serverKey, serverBoth;
    // Signed by the same authority but issued for ftp.example.invalid, so a client that trusts the
    // authority can object only to the host name.
    std::string otherCert, otherKey, otherBoth;
    bool ok = false;

    Certificates() {
        dir = MakeTempDir("suite-ftp-ca-");
        if (dir.empty()) return;
        ca = dir + "/ca.pem";
        const std::string q = "cd '" + dir + "' && ";
        const std::string quiet = " >/dev/null 2>&1";
        // The order matters: Issue signs with the ca.pem and ca.key that the first command writes.
        // The && chain stops at the first failure, so ok is true only when the authority and both
        // server certificates exist.
        ok = Run(q + "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key "
                     "-out ca.pem -days 30 -subj '/O=Suite tests/CN=Suite FTP Test Authority' "
                     "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign" +
                 quiet) &&
             Issue("server", "DNS:localhost,IP:127.0.0.1", &serverCert, &serverKey, &serverBoth) &&
             Issue("other", "DNS:ftp.example.invalid", &otherCert, &otherKey, &otherBoth);
    }
    ~Certificates() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }

    // Makes a key and a signing request, has the authority sign it with the extensions from the
    // .ext file, then joins key and certificate. The output strings are set only after all three
    // commands succeeded.
    bool Issue(const std::string& name, const std::string& altNames, std::string* cert, std::string* key,
               std::string* both) {
        const std::string q = "cd '" + dir + "' && ";
        const std::string quiet = " >/dev/null 2>&1";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before openssl reads the file.
        std::ofstream(dir + "/" + name + ".ext") << "subjectAltName=" << altNames
                                                 << "\nbasicConstraints=critical,CA:FALSE"
                                                    "\nextendedKeyUsage=serverAuth\n";
        if (!Run(q + "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + name +
                 ".key -out " + name + ".csr -subj '/O=Suite tests/CN=" + name + "'" + quiet) ||
            !Run(q + "openssl x509 -req -in " + name + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -out " +
                 name + ".pem -days 30 -extfile " + name + ".ext" + quiet) ||
            !Run(q + "cat " + name + ".key " + name + ".pem > " + name + ".both"))
            return false;
        *cert = dir + "/" + name + ".pem";
        *key = dir + "/" + name + ".key";
        *both = dir + "/" + name + ".both";
        ::chmod(both->c_str(), 0600);
        return true;
    }
};

// The static local is built on the first call, which runs openssl, and C++ makes that safe between
// threads. Its destructor removes the folder at process exit, so the returned paths hold until
// then.
const Certificates& TestCertificates() {
    static Certificates c;
    return c;
}

// Binding to port 0 lets the kernel choose a free port, which getsockname then reads back. The
// socket is closed again so that the server can bind the port. Another process could take it in
// between, which is one reason why the constructor tries more than once.
uint16_t FreePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(s);
    return ntohs(a.sin_port);
}

// A user without privileges whose home folder exists (vsftpd enters it
// before its anonymous root).
std::string AnonymousUser() {
    // getpwent walks a single position shared by the whole process, so two callers at once would
    // skip each other's entries.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    std::string chosen;
    setpwent();
    while (passwd* p = getpwent()) {
        if (p->pw_uid == 0 || !p->pw_dir) continue;
        struct stat st {};
        if (::stat(p->pw_dir, &st) == 0 && S_ISDIR(st.st_mode)) {
            // Copied at once, because the entry lives in storage that the passwd functions reuse.
            chosen = p->pw_name;
            break;
        }
    }
    endpwent();
    return chosen;
}

}  // namespace

// Each of these three calls may be the one that makes the certificates. The authority's path is
// set before openssl runs, so a non-empty path alone does not prove that the file exists.
std::string FtpTestServer::AuthorityFile() { return TestCertificates().ca; }
std::string FtpTestServer::ServerCertificateFile() { return TestCertificates().serverCert; }
std::string FtpTestServer::ServerKeyFile() { return TestCertificates().serverKey; }

// pure-ftpd also needs pure-pw for its user database and a process running as root. vsftpd does
// without root, see run_as_launching_user in its configuration.
bool FtpTestServer::Available(Kind kind) {
    if (kind == Kind::Vsftpd) return !VsftpdProgram().empty();
    return !PureFtpdProgram().empty() && !PurePwProgram().empty() && ::geteuid() == 0;
}

// Nothing is thrown for the failures checked here: the object stays without a server and Error()
// tells why. A later successful attempt does not clear the text of an earlier one, so callers
// should go by Started().
FtpTestServer::FtpTestServer(const Options& options) : m_options(options) {
    if (!Available(options.kind)) {
        m_error = "server program not installed (tools/setup)";
        return;
    }
    if (options.tls != Tls::None && !TestCertificates().ok) {
        m_error = "test certificates could not be made";
        return;
    }
    m_dir = MakeTempDir("suite-ftp-server-");
    if (m_dir.empty()) {
        m_error = "no temporary folder";
        return;
    }
    // Ends as soon as m_pid is positive. Each attempt asks for a new port, so a port lost to
    // another process costs one attempt only.
    for (int attempt = 0; attempt < 5 && !Started(); ++attempt) Launch();
}

FtpTestServer::~FtpTestServer() {
    // The server must be gone before its folder is removed, or it could still write there.
    Stop();
    std::error_code ec;
    if (!m_dir.empty()) fs::remove_all(m_dir, ec);
}

// Runs again on every launch, because the port is part of the file. The anonymous root is kept at
// 0755 and only pub below it is open for writing, since vsftpd refuses a writable anonymous root.
bool FtpTestServer::WriteVsftpdConfig(const std::string& path) {
    const Certificates& c = TestCertificates();
    const bool root = ::geteuid() == 0;
    fs::create_directories(m_dir + "/root/pub");
    fs::create_directories(m_dir + "/empty");
    ::chmod((m_dir + "/root").c_str(), 0755);
    ::chmod((m_dir + "/root/pub").c_str(), 0777);
    ::chmod((m_dir + "/empty").c_str(), 0755);
    m_files = m_dir + "/root/pub";
    std::ofstream out(path);
    // background=NO keeps the daemon in the process that was forked; if it detached itself,
    // waitpid would report the server as ended.
    out << "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" << m_port
        << "\nbackground=NO\nanonymous_enable=YES\nlocal_enable=NO\nno_anon_password=YES\n"
           "write_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
           "anon_other_write_enable=YES\nanon_world_readable_only=NO\nanon_umask=022\n"
           "connect_from_port_20=NO\nseccomp_sandbox=NO\nxferlog_enable=NO\n"
           "use_localtime=NO\nport_enable=YES\npasv_enable=YES\n"
        << "anon_root=" << m_dir << "/root\nsecure_chroot_dir=" << m_dir << "/empty\n"
        << "vsftpd_log_file=" << m_dir << "/vsftpd.log\n";
    // Started as root, vsftpd needs an ordinary user to switch to, and without one the launch
    // fails. Otherwise it stays the user who runs the tests.
    if (root) {
        const std::string user = AnonymousUser();
        if (user.empty()) return false;
        out << "ftp_username=" << user << "\nnopriv_user=" << user << "\n";
    } else {
        out << "run_as_launching_user=YES\n";
    }
    if (m_options.tls != Tls::None) {
        // Optional forces nothing, Required forces TLS for logins, and RequiredWithData forces it
        // for logins and data connections.
        const bool required = m_options.tls != Tls::Optional;
        out << "ssl_enable=YES\nallow_anon_ssl=YES\nssl_ciphers=HIGH\nssl_tlsv1=YES\n"
            << "rsa_cert_file=" << (m_options.wrongName ? c.otherCert : c.serverCert) << "\n"
            << "rsa_private_key_file=" << (m_options.wrongName ? c.otherKey : c.serverKey) << "\n"
            << "force_anon_logins_ssl=" << (required ? "YES" : "NO") << "\n"
            << "force_anon_data_ssl=" << (m_options.tls == Tls::RequiredWithData ? "YES" : "NO") << "\n";
    }
    return static_cast<bool>(out);
}

bool FtpTestServer::PreparePureFtpd(std::string* database) {
    m_files = m_dir + "/home";
    fs::create_directories(m_files);
    ::chmod(m_files.c_str(), 0777);
    const std::string passwd = m_dir + "/pureftpd.passwd";
    *database = m_dir + "/pureftpd.pdb";
    // The user line is written here with a SHA-512 crypt hash: pure-pw's own
    // default hash costs seconds per login.
    const std::string hashFile = m_dir + "/hash";
    if (!Run("openssl passwd -6 -salt suitetst '" + std::string(Password()) + "' > '" + hashFile + "'")) return false;
    // openssl ends its output with a line break, which would split the user line below in two.
    std::string hash = ReadText(hashFile);
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
    const struct passwd* nobody = getpwnam("nobody");
    if (!nobody || hash.empty()) return false;
    // The user is mapped to the uid and gid of "nobody", with m_files as home. The temporary
    // stream closes the file at the end of the statement, so that mkdb reads it complete.
    std::ofstream(passwd) << User() << ":" << hash << ":" << nobody->pw_uid << ":" << nobody->pw_gid << "::"
                          << m_files << "/./::::::::::::\n";
    const std::string command = "'" + PurePwProgram() + "' mkdb '" + *database + "' -f '" + passwd +
                                "' >/dev/null 2>&1";
    return Run(command);
}

bool FtpTestServer::Launch() {
    m_port = FreePort();
    std::vector<std::string> args;
    if (m_options.kind == Kind::Vsftpd) {
        const std::string config = m_dir + "/vsftpd.conf";
        if (!WriteVsftpdConfig(config)) {
            m_error = "vsftpd configuration";
            return false;
        }
        args = {VsftpdProgram(), config};
    } else {
        std::string database;
        if (m_files.empty() && !PreparePureFtpd(&database)) {
            m_error = "pure-ftpd user database";
            return false;
        }
        database = m_dir + "/pureftpd.pdb";
        args = {PureFtpdProgram(), "-S", "127.0.0.1," + std::to_string(m_port), "-l", "puredb:" + database,
                "-E", "-H", "-4", "-A"};
        if (m_options.tls != Tls::None) {
            const Certificates& c = TestCertificates();
            // The same steps as in the vsftpd configuration: 1 for Optional, 2 for Required, 3 for
            // RequiredWithData.
            const char* level = m_options.tls == Tls::Optional ? "1" : m_options.tls == Tls::Required ? "2" : "3";
            args.push_back("-Y");
            args.push_back(level);
            args.push_back("-2");
            args.push_back(m_options.wrongName ? c.otherBoth : c.serverBoth);
        }
    }
    const std::string logPath = m_dir + "/server.out";
    // Parent and child both call setpgid, so the group exists whichever of them runs first. Stop
    // signals the group, not just the one process.
    const pid_t pid = ::fork();
    if (pid < 0) {
        m_error = "fork";
        return false;
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        // Truncated on each attempt, so the text read back into m_error belongs to this launch
        // alone.
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        const int nothing = ::open("/dev/null", O_RDONLY);
        if (nothing >= 0) ::dup2(nothing, 0);
        // The pointers lead into the strings of args, which stay untouched until execv. If execv
        // fails, _exit leaves without running exit handlers; a normal exit in the child would
        // destroy the static Certificates and delete the folder the parent still uses.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    // Must be set before WaitForGreeting, which watches this process.
    m_pid = pid;
    if (WaitForGreeting()) return true;
    std::ifstream in(logPath);
    m_error = "server did not answer: " + std::string(std::istreambuf_iterator<char>(in), {});
    // Does nothing if WaitForGreeting has already reaped the process and set m_pid to -1.
    Stop();
    return false;
}

// Polls for about ten seconds. A server that has already exited, for instance because its port was
// taken, ends the wait early instead of using up the whole time.
bool FtpTestServer::WaitForGreeting() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // The process is reaped and its number may be given to another one, so Stop must not
            // signal it any more.
            m_pid = -1;
            return false;
        }
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(m_port);
        bool greeted = false;
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            pollfd p{s, POLLIN, 0};
            char b[4];
            // A connection alone is not enough: four bytes must arrive within two seconds and
            // begin with 220. "220 " or "220-" passes, "421 " leads to another try.
            greeted = ::poll(&p, 1, 2000) == 1 && ::recv(s, b, sizeof b, 0) == 4 && b[0] == '2' && b[1] == '2' &&
                      b[2] == '0';
        }
        ::close(s);
        if (greeted) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Asks the group to end and polls 200 times at 10 ms, about two seconds. After that the group is
// killed and the blocking waitpid collects the process, so no zombie stays behind. Calling it
// again is harmless, since m_pid is -1 by then.
void FtpTestServer::Stop() {
    if (m_pid <= 0) return;
    ::kill(-m_pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            ::kill(-m_pid, SIGKILL);    // sessions the server forked, if any are left
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

}  // namespace ftptesting
