/*
 * Runs an FTP session over one control connection and at most one data connection: connecting,
 * optional TLS, login, folder changes, listings, transfers and remote file operations. Connect
 * opens the control socket and lets Login set the code page and the folder that paths are joined
 * onto. Requests go through Command, which sends a line and waits for its final reply; MapReply
 * turns refusals into error codes. Listings and transfers also open a data socket, and
 * CloseTransfer has to end it before another command can be sent. The command, reply and path
 * buffers are shared members, so their contents last only until the next use.
 */
#include "ftpshell/FtpClient.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ftpshell/FtpListParser.h"
#include "platform/wstring.h"

namespace {

constexpr const char* kSecureFailed = "--->SecureConnectFailed. Unsupported by server?";
constexpr const char* kAnonymousPassword = "anonymous@";
constexpr size_t kLoggedLineMax = 400;     // longer texts are cut in the log

// Compares characters directly, so the result does not depend on the locale and bytes above 127
// are simply not digits.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The command word as text ("USER", "CWD").
void CommandText(uint32_t command, char out[5]) {
    // The first letter sits in the highest byte: 0x55534552 gives "USER". A three-letter word has
    // a zero lowest byte, so 0x43574400 gives "CWD" and the text ends early.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((command >> (24 - 8 * i)) & 0xFF);
    out[4] = 0;
}

// Skips leading spaces and stops at the first character that is not a digit; no digits at all
// gives 0. A number too large for 64 bits returns UINT64_MAX instead of wrapping round, and the
// test comes before the multiplication so that it cannot overflow itself.
uint64_t ReadNumber(const char* text) {
    uint64_t v = 0;
    while (*text == ' ') ++text;
    for (; IsDigit(*text); ++text) {
        const unsigned d = static_cast<unsigned>(*text - '0');
        if (v > (UINT64_MAX - d) / 10) return UINT64_MAX;
        v = v * 10 + d;
    }
    return v;
}

// A name that may become an item: no path separators, no control characters.
bool IsUsableName(const char* name, size_t length) {
    if (length == 0) return false;
    for (size_t i = 0; i < length; ++i) {
        // Taken as unsigned so that bytes from 0x80 up, which belong to UTF-8 or code page
        // letters, are not seen as negative and refused as control characters.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    }
    return true;
}

}  // namespace

// ---- log ----

void FtpClient::LogText(const char* text, size_t length) {
    if (!m_log.IsCreated()) return;
    // A text of 1000 bytes is logged as its first 400 followed by three dots.
    if (length > kLoggedLineMax) {
        m_log.Write(text, kLoggedLineMax);
        m_log.Write("...", 3);
    } else {
        m_log.Write(text, length);
    }
    m_log.Write("\r\n", 2);
}

void FtpClient::LogLine(const char* format, ...) {
    char line[kLoggedLineMax + 1];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the length the text would have had, which can exceed the buffer, so it is
    // limited to the 400 characters really written. Such a line ends without the dots that LogText
    // adds to longer texts.
    LogText(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
}

// ---- code page ----

unsigned FtpClient::WideCodePage() const {
    // m_codePage holds the session's own setting: 65001 is UTF-8 and 1 stands for the OEM code
    // page. Other values, including -1 before NegotiateUtf8 has run, fall back to the ANSI code
    // page.
    if (m_codePage == 65001) return CP_UTF8;
    if (m_codePage == 1) return CP_OEMCP;
    return CP_ACP;
}

bool FtpClient::ToCodePage(const WCHAR* text, char* out, size_t outSize) const {
    if (!text || !*text) {
        out[0] = 0;
        return true;
    }
    // The length of -1 makes the terminating zero part of the conversion, so a positive result
    // means a complete, terminated string. A text that does not fit gives 0 and out must not be
    // used.
    const int n = WideCharToMultiByte(WideCodePage(), 0, text, -1, out, static_cast<int>(outSize), nullptr, nullptr);
    return n > 0;
}

// ---- replies and commands ----

int FtpClient::MapReply(int code) {
    // Meant for replies the caller has already found to be no success: a code such as 250 would
    // come out as kFtpUnexpectedReply here.
    switch (code) {
    case 421: case 450: return kFtpReplyBusy;
    case 332: case 532: case 550: return kFtpReplyRefused;
    case 452: return kFtpReplyNoSpace;
    case 530: return kFtpNotLoggedIn;
    default: return kFtpUnexpectedReply;
    }
}

int FtpClient::SendCommand(uint32_t command, const char* argument) {
    // While a data connection is open, the next reply on the control connection belongs to the
    // transfer. A command sent now would read that as its own answer, so CloseTransfer has to come
    // first.
    if (m_data.socket != INVALID_SOCKET) return kFtpNotPossible;
    if (m_control.socket == INVALID_SOCKET) return WSAENOTCONN;
    char word[5];
    CommandText(command, word);
    const size_t wordLength = std::strlen(word);
    const size_t argumentLength = argument ? std::strlen(argument) : 0;
    // A name from the server or the user must not smuggle in a command of its own.
    if (argument && std::strpbrk(argument, "\r\n")) return ERROR_INVALID_PARAMETER;
    // Counts the word, a space, the argument and the line end: "CWD" with a ten-byte path needs 3
    // + 1 + 10 + 2 = 16 bytes. Too long a command is refused whole, since a shortened path would
    // name something else.
    if (wordLength + 1 + argumentLength + 2 > sizeof m_command) return ERROR_FILENAME_EXCED_RANGE;
    // Late answers to an earlier abort are thrown away just before the new command goes out;
    // otherwise the first of them would be taken as its reply.
    if (m_staleReplies) DiscardStaleReplies();

    size_t n = 0;
    std::memcpy(m_command, word, wordLength);
    n = wordLength;
    ++m_commandCounter;
    LogLine("*%d) %s", m_commandCounter, word);
    if (argument) {
        m_command[n++] = ' ';
        std::memcpy(m_command + n, argument, argumentLength);
        n += argumentLength;
        // The log receives four stars whatever the password's length, so not even the length is
        // shown.
        const bool secret = command == FtpCommandWord("PASS");
        LogText(secret ? "****" : argument, secret ? 4 : argumentLength);
    }
    m_command[n++] = '\r';
    m_command[n++] = '\n';
    int error = 0;
    SendAll(&m_control, m_command, static_cast<int>(n), &error);
    // The password is wiped from the member buffer once it is sent, where it would otherwise stay
    // until a later command overwrote it.
    if (command == FtpCommandWord("PASS")) std::memset(m_command, 0, sizeof m_command);
    return error;
}

bool FtpClient::TakeReplyLine(const char* line, size_t length, int* code) {
    // Three digits and a space mark the last line of a reply. "230 Logged in" ends it, while
    // "230-Welcome" is a continuation and is only logged.
    const bool final = length >= 4 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) && line[3] == ' ';
    if (!final) {
        if (length > 1) LogText(line, length);   // continuation lines, banners
        return false;
    }
    *code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    m_lastCode = *code;
    // Keeps the text after the code for callers that read data from it, such as the folder from
    // PWD. ReadReply passes at most one byte less than the size of m_reply, and m_replyText must
    // have room for that line without its code, plus the terminator.
    std::memcpy(m_replyText, line + 4, length - 4);
    m_replyText[length - 4] = 0;
    // Only the log is shortened here; the code and the full text have already been stored. A long
    // 150 reply is logged as its first 18 characters and three dots.
    if (*code == 250) {
        LogText("250 OK", 6);
    } else if (*code == 150 && length > 25) {
        char cut[21];
        std::memcpy(cut, line, 18);
        std::memcpy(cut + 18, "...", 3);
        LogText(cut, sizeof cut);
    } else {
        LogText(line, length);
    }
    return true;
}

int FtpClient::ReadReply(int* code) {
    *code = 0;
    // Each round uses up the complete lines already held and receives more only if none of them
    // ended the reply. Bytes after the final line stay in the buffer for the next call, so two
    // replies arriving together are returned one by one.
    for (;;) {
        // Take the complete lines held.
        while (m_replyScan < m_replyEnd) {
            const char* start = m_reply + m_replyScan;
            const char* lf = static_cast<const char*>(std::memchr(start, '\n', m_replyEnd - m_replyScan));
            if (!lf) break;
            // Moved past the line before it is examined, so the line counts as consumed even when
            // the function returns from within the loop.
            m_replyScan = static_cast<size_t>(lf - m_reply) + 1;
            if (m_replyDropping) {      // the tail of a line that did not fit
                m_replyDropping = false;
                continue;
            }
            size_t length = static_cast<size_t>(lf - start);
            if (length && start[length - 1] == '\r') --length;
            if (TakeReplyLine(start, length, code)) return 0;
        }
        // Keep what is not consumed at the front, then receive more.
        if (m_replyScan > 0) {
            // Source and target may overlap, so memcpy would not do.
            std::memmove(m_reply, m_reply + m_replyScan, m_replyEnd - m_replyScan);
            m_replyEnd -= m_replyScan;
            m_replyScan = 0;
        }
        if (m_replyEnd == sizeof m_reply) {
            // A line longer than the buffer: its start stands for the line
            // (cut), the rest is skipped up to its end.
            const bool first = !m_replyDropping;
            // Marks the buffer as empty, but its bytes are still there for TakeReplyLine below. If
            // the line goes on for several buffers, first is false from the second one on, and its
            // later parts are not read as new replies.
            m_replyEnd = 0;
            m_replyDropping = true;
            if (first && TakeReplyLine(m_reply, sizeof m_reply - 1, code)) return 0;
        }
        int error = 0;
        // At least one byte of room is left at this point. Asking for zero bytes could return 0,
        // which is taken below as the server closing the connection.
        const int n = SocketIo(false, &m_control, m_reply + m_replyEnd, static_cast<int>(sizeof m_reply - m_replyEnd),
                               &error);
        if (n > 0) {
            m_replyEnd += static_cast<size_t>(n);
            continue;
        }
        if (n == 0) {
            LogLine("RcvErr 0x%x", static_cast<unsigned>(kFtpConnectionClosed));
            return kFtpConnectionClosed;
        }
        if (m_replyEnd >= 2) LogText(m_reply, m_replyEnd);
        LogLine("RcvErr 0x%x", static_cast<unsigned>(error));
        return error;
    }
}

int FtpClient::Command(uint32_t command, const char* argument, int* code) {
    *code = 0;
    // A non-zero result means that no reply was obtained, and code stays 0. A refusal by the
    // server is a successful exchange here, so callers have to check both the result and the code.
    int error = SendCommand(command, argument);
    if (error) return error;
    return ReadReply(code);
}

void FtpClient::DiscardStaleReplies() {
    m_staleReplies = false;
    // Old answers may be held in the buffer as well as wait in the socket, so both are emptied.
    m_replyEnd = m_replyScan = 0;
    m_replyDropping = false;
    u_long on = 1;
    // Non-blocking for the length of the loop, so that it stops when nothing more is waiting
    // instead of sitting out the timeout for a reply that may not come.
    ioctlsocket(m_control.socket, FIONBIO, &on);
    char scrap[256];
    for (;;) {
        const int n = platform::SecureRecv(m_control.socket, scrap, sizeof scrap, 0);
        if (n <= 0) break;
        LogText(scrap, static_cast<size_t>(n));
    }
    u_long off = 0;
    ioctlsocket(m_control.socket, FIONBIO, &off);
}

const char* FtpClient::BuildRemotePath(const WCHAR* path) {
    // Joins the path to m_currentFolder with one slash between them: with "/pub", both "a.txt" and
    // "/a.txt" give "/pub/a.txt", so a leading slash means the session's start folder and not the
    // server's root. Null gives the folder alone. The result is in m_path and the next call
    // overwrites it, so callers that need two paths copy the first. Null is returned if it does
    // not fit.
    const size_t folderLength = std::strlen(m_currentFolder);
    std::memcpy(m_path, m_currentFolder, folderLength + 1);
    if (!path) return m_path;
    size_t n = folderLength;
    if (path[0] != u'/' && (folderLength == 0 || m_currentFolder[folderLength - 1] != '/')) {
        if (n + 1 >= sizeof m_path) return nullptr;
        m_path[n++] = '/';
        m_path[n] = 0;
    }
    if (!path[0]) return m_path;
    if (!ToCodePage(path, m_path + n, sizeof m_path - n)) return nullptr;
    return m_path;
}

// ---- connect and login ----

int FtpClient::NegotiateUtf8() {
    if (m_codePage != 65001 && m_codePage != -1) return 0;
    // Set to the OEM code page before asking, so any answer other than 200 leaves the session
    // there. Only a server that accepts the option is spoken to in UTF-8.
    m_codePage = 1;
    int code = 0;
    const int error = Command(FtpCommandWord("OPTS"), "UTF8 ON", &code);
    if (error) return error;
    if (code == 200) m_codePage = 65001;
    return 0;
}

int FtpClient::Login(const char* user, const char* password, DWORD security, const WCHAR* startFolder) {
    int code = 0;
    LogLine("WaitForServer");
    // The server speaks first. Its greeting has to be read before any command, or it would be
    // taken as the answer to that command.
    int error = ReadReply(&code);
    if (!error && code != 220) error = MapReply(code);
    if (error) {
        LogLine("%s", kSecureFailed);
        return error;
    }

    const DWORD level = security & 3;
    if (level) {
        error = Command(FtpCommandWord("AUTH"), "TLS", &code);
        if (error) {
            LogLine("%s", kSecureFailed);
            return error;
        }
        if (code == 234) {
            // The handshake follows directly on the 234 reply, so that the user name and password
            // are already sent over the protected channel.
            error = SocketHandshake(&m_control);
            if (error) {
                LogLine("%s", kSecureFailed);
                return error;
            }
            m_controlProtected = true;
            LogLine("***Secure Channel***");
        } else if (level == kFtpSecurityRequired) {
            // Ends the login before USER and PASS, so nothing of the account is sent in plain text
            // when TLS is required.
            LogLine("%s", kSecureFailed);
            return kFtpTlsRefused;
        } else {
            // Optional TLS: the session goes on, and says so.
            LogLine("--->PlainText: the server refused AUTH TLS (%d)", code);
        }
    }
    // PROT is negotiated only on a protected control connection, so without one the wish for
    // protected data is dropped and KeepData skips its handshake.
    if (!m_controlProtected) m_protectData = false;

    const char* name = user && *user ? user : "anonymous";
    LogLine("USER: %s", name);
    error = Command(FtpCommandWord("USER"), name, &code);
    if (error) return error;
    // A server may answer USER with 230 at once and want no password. The check for 230 below
    // covers both ways.
    if (code == 331) {
        error = Command(FtpCommandWord("PASS"), password && *password ? password : kAnonymousPassword, &code);
        if (error) return error;
    }
    if (code != 230) return MapReply(code);

    // Has to come before the start folder is converted, since the code page decides which bytes
    // the folder's name becomes.
    error = NegotiateUtf8();
    if (error) return error;

    if (startFolder && startFolder[0] == u'/') {
        char folder[MAX_PATH - 1];
        if (!ToCodePage(startFolder, folder, sizeof folder)) return ERROR_FILENAME_EXCED_RANGE;
        size_t length = std::strlen(folder);
        // The folder is kept without a closing slash because BuildRemotePath puts one in: "/pub/"
        // becomes "/pub" and "/" becomes an empty string.
        if (length && folder[length - 1] == '/') folder[--length] = 0;
        std::memcpy(m_currentFolder, folder, length + 1);
    } else {
        error = Command(FtpCommandWord("PWD"), nullptr, &code);
        if (error) return error;
        if (code != 257) return MapReply(code);
        // The folder stands between the first two double quotes of the reply: from "/home/me" is
        // current the part /home/me is taken.
        const char* open = std::strchr(m_replyText, '"');
        const char* close = open ? std::strchr(open + 1, '"') : nullptr;
        if (!open || !close) return kFtpUnexpectedReply;
        size_t length = static_cast<size_t>(close - open - 1);
        if (length > MAX_PATH - 1) length = MAX_PATH - 1;
        std::memcpy(m_currentFolder, open + 1, length);
        m_currentFolder[length] = 0;
        if (length && m_currentFolder[length - 1] == '/') m_currentFolder[length - 1] = 0;
    }

    if (m_controlProtected) {
        // PBSZ has to precede PROT, and with TLS its value is 0. A refusal of either ends the
        // login only if the data was to be protected; with PROT C it makes no difference.
        error = Command(FtpCommandWord("PBSZ"), "0", &code);
        if (error) return error;
        if (m_protectData && code / 100 != 2) return kFtpTlsRefused;
        error = Command(FtpCommandWord("PROT"), m_protectData ? "P" : "C", &code);
        if (error) return error;
        if (m_protectData && code / 100 != 2) {
            LogLine("%s", kSecureFailed);
            return kFtpTlsRefused;
        }
    }
    return 0;
}

int FtpClient::Connect(const char* host, uint16_t port, const char* user, const char* password,
                       const WCHAR* startFolder, DWORD security, bool passive, int codePage) {
    // Connect can be called again on the same object: the old session is closed first and the
    // state below starts afresh, including the remembered transfer type, which a new server does
    // not know.
    Close();
    m_control = FtpSocket{};
    m_data = FtpSocket{};
    m_serverAddress = 0;
    m_replyEnd = m_replyScan = 0;
    m_replyDropping = m_staleReplies = m_controlProtected = false;
    m_replyText[0] = m_currentFolder[0] = m_path[0] = 0;
    m_lastCode = 0;
    m_commandCounter = 0;
    m_transferType = 0;
    m_codePage = codePage;
    m_passive = passive;
    m_protectData = (security & kFtpProtectData) != 0;
    std::snprintf(m_host, sizeof m_host, "%s", host ? host : "");
    int error = m_log.Create(5000);
    if (error) return error;
    WSADATA data;
    error = WSAStartup(MAKEWORD(2, 2), &data);
    if (error) return error;
    // Records that a WSACleanup is owed. Each failure below calls it and clears the flag, so that
    // Close does not call it a second time.
    m_winsock = true;

    // A numeric address is used as it is; a lookup is made only for other text.
    uint32_t address = inet_addr(m_host);
    if (address == INADDR_NONE) {
        HOSTENT* entry = gethostbyname(m_host);
        if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list[0]) {
            error = WSAGetLastError();
            // The lookup can succeed and still give no IPv4 address, with no error set. A fixed
            // code is put in so that the failure is not returned as 0.
            if (!error) error = WSAHOST_NOT_FOUND;
            LogLine("CantFindServer:\n%d", error);
            WSACleanup();
            m_winsock = false;
            return error;
        }
        std::memcpy(&address, entry->h_addr_list[0], sizeof address);
    }
    // Kept in network byte order for the data connections: OpenPassive connects to it and
    // OpenActive compares the caller with it.
    m_serverAddress = address;
    const unsigned char* a = reinterpret_cast<const unsigned char*>(&address);
    LogLine("=%d.%d.%d.%d", a[0], a[1], a[2], a[3]);

    error = SocketOpen(address, port, &m_control, m_ioTimeoutMs, m_host);
    if (error) {
        LogLine("ConnectErr:\n%d", error);
        WSACleanup();
        m_winsock = false;
        return error;
    }

    error = Login(user, password, security, startFolder);
    if (!error && startFolder && startFolder[0]) {
        if (startFolder[0] == u'/') {
            // Login has already made an absolute start folder the base, so "/" here means that
            // folder, and the command proves that the server lets us in. There is no second try
            // because it would be the same command.
            error = ChangeFolder(u"/", false);
        } else {
            error = ChangeFolder(startFolder, true);
            if (!error) {
                // The folder just entered becomes the one every path starts from.
                const char* entered = BuildRemotePath(startFolder);
                // Built anew because ChangeFolder may have used m_path for another path. A null
                // result is given a length that fails the test below, and a folder that only just
                // fits is refused as well, to leave room for the slash added later.
                const size_t length = entered ? std::strlen(entered) : sizeof m_currentFolder;
                if (length >= sizeof m_currentFolder - 1) error = ERROR_FILENAME_EXCED_RANGE;
                else std::memcpy(m_currentFolder, entered, length + 1);
            }
        }
    }
    if (error) {
        LogLine("OpenErr:\n%d", error);
        SocketClose(&m_control);
        WSACleanup();
        m_winsock = false;
        return error;
    }
    m_connected = true;
    return 0;
}

// Takes over two sockets that are already open, without connecting or logging in; Close will close
// them. m_winsock stays false, so the matching WSACleanup is left to whoever started Winsock.
void FtpClient::Adopt(SOCKET control, SOCKET data) {
    Close();
    m_log.Create(5000);
    m_control.socket = control;
    m_data.socket = data;
    m_replyEnd = m_replyScan = 0;
    m_replyDropping = false;
}

// The sockets are closed before WSACleanup, which they need to be closed properly. Each part is
// tested first, so closing twice or before any connection does no harm.
void FtpClient::Close() {
    if (m_data.socket != INVALID_SOCKET) SocketClose(&m_data);
    if (m_control.socket != INVALID_SOCKET) SocketClose(&m_control);
    if (m_winsock) WSACleanup();
    m_winsock = false;
    m_connected = false;
    m_controlProtected = false;
    m_log.Free();
}

// ---- folders, types, sizes ----

int FtpClient::ChangeFolder(const WCHAR* path, bool retry) {
    const char* remote = BuildRemotePath(path);
    if (!remote) return ERROR_FILENAME_EXCED_RANGE;
    char first[MAX_PATH];
    // Copied because the retry builds the home path in the same m_path and would overwrite the
    // folder still to be entered.
    std::memcpy(first, remote, std::strlen(remote) + 1);
    int code = 0;
    int error = Command(FtpCommandWord("CWD"), first, &code);
    if (error) return error;
    // Some failures depend on the folder the session is in, so after a 550 it goes back to the
    // start folder and asks once more.
    if (code == 550 && retry) {
        const char* home = BuildRemotePath(u"/");
        if (!home) return ERROR_FILENAME_EXCED_RANGE;
        error = Command(FtpCommandWord("CWD"), home, &code);
        if (error) return error;
        if (code == 250) {
            error = Command(FtpCommandWord("CWD"), first, &code);
            if (error) return error;
        } else {
            // The folder asked for is reported as refused, whatever the server said about the
            // start folder.
            code = 550;
        }
    }
    return code / 100 == 2 ? 0 : MapReply(code);
}

int FtpClient::SetType(int type) {
    // Sends nothing when the server already has this type. The type is remembered only after a
    // 200, so a refused change is tried again next time. 1 is text and 2 is binary.
    if (type == m_transferType) return 0;
    if (type != 1 && type != 2) return kFtpConnectionClosed;
    int code = 0;
    const int error = Command(FtpCommandWord("TYPE"), type == 1 ? "A" : "I", &code);
    if (error) return error;
    if (code != 200) return kFtpUnexpectedReply;
    m_transferType = type;
    return 0;
}

int FtpClient::GetSize(const WCHAR* path, uint64_t* size) {
    // The size a server reports can depend on the transfer type, so binary is set first to get the
    // count of stored bytes.
    int error = SetType(2);
    if (error) return error;
    const char* remote = BuildRemotePath(path);
    if (!remote) return ERROR_FILENAME_EXCED_RANGE;
    int code = 0;
    error = Command(FtpCommandWord("SIZE"), remote, &code);
    if (error) return error;
    if (code != 213) return MapReply(code);
    *size = ReadNumber(m_replyText);
    return 0;
}

// ---- data connections ----

int FtpClient::KeepData(FtpSocket* data) {
    // Reached only after the server has accepted the transfer command. The handshake takes the
    // control socket along so its session can be resumed; if it fails, the socket is closed here
    // and the caller must not close it again.
    if (m_protectData) {
        // Servers commonly insist that the data connection resumes the control connection's session.
        const int error = SocketHandshake(data, m_control.socket);
        if (error) {
            SocketClose(data);
            return error;
        }
    }
    // With lingering off, closing returns at once and the system still delivers data that is
    // waiting to be sent.
    linger off{0, 0};
    setsockopt(data->socket, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    m_data = *data;
    return 0;
}

int FtpClient::OpenPassive(uint32_t command, const char* argument) {
    int code = 0;
    int error = Command(FtpCommandWord("PASV"), nullptr, &code);
    if (error) return error;
    if (code != 227) return kFtpUnexpectedReply;
    const char* p = std::strchr(m_replyText, '(');
    if (!p) p = std::strchr(m_replyText, '=');
    if (!p) return kFtpUnexpectedReply;
    ++p;
    unsigned numbers[6] = {};
    for (int i = 0; i < 6; ++i) {
        unsigned v = 0;
        while (IsDigit(*p)) {
            v = v * 10 + static_cast<unsigned>(*p - '0');
            // The cap keeps a long run of digits from overflowing the number on the next
            // multiplication.
            if (v > 65535) v = 65535;
            ++p;
        }
        numbers[i] = v;
        if (*p != ',') break;
        ++p;
    }
    // The last two numbers are the high and low byte of the port: 19 and 137 give 19 * 256 + 137 =
    // 5001. Numbers missing from the reply count as 0.
    const uint16_t port = static_cast<uint16_t>(((numbers[4] & 0xFF) << 8) | (numbers[5] & 0xFF));
    // The address in the reply is not used: data goes to the server we are talking to.
    FtpSocket data;
    error = SocketOpen(m_serverAddress, port, &data, m_ioTimeoutMs, m_host);
    if (error) return error;
    error = Command(command, argument, &code);
    if (error) {
        SocketClose(&data);
        return error;
    }
    // 125 says that the data connection is already in use and 150 that the transfer is about to
    // start. Anything else means no transfer, so the socket is closed before the reply is mapped.
    if (code != 125 && code != 150) {
        SocketClose(&data);
        return MapReply(code);
    }
    return KeepData(&data);
}

int FtpClient::OpenActive(uint32_t command, const char* argument) {
    FtpSocket listener;
    sockaddr_in bound{};
    // Listening has to start first, because PORT must name the port on which the server is to call
    // back.
    int error = SocketListen(&listener, &bound, m_host);
    if (error) return error;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // The address comes from our end of the control connection, since that is the one by which the
    // server is already being reached. Only the port is taken from the listener.
    if (getsockname(m_control.socket, reinterpret_cast<SOCKADDR*>(&local), &length) != 0) {
        error = WSAGetLastError();
        SocketClose(&listener);
        return error ? error : WSAEINVAL;
    }
    const unsigned char* a = reinterpret_cast<const unsigned char*>(&local.sin_addr.s_addr);
    const unsigned port = ntohs(bound.sin_port);
    char argumentText[40];
    // The port is split into two bytes, the reverse of what OpenPassive does: 5001 is sent as
    // 19,137.
    std::snprintf(argumentText, sizeof argumentText, "%d,%d,%d,%d,%d,%d", a[0], a[1], a[2], a[3], port >> 8,
                  port & 0xFF);
    int code = 0;
    error = Command(FtpCommandWord("PORT"), argumentText, &code);
    if (!error && code != 200) error = MapReply(code);
    if (!error) error = Command(command, argument, &code);
    if (!error && code != 125 && code != 150) error = MapReply(code);
    if (!error) {
        sockaddr_in from{};
        FtpSocket data;
        error = SocketAccept(listener.socket, &from, kFtpConnectSeconds, &data.socket);
        // Another machine could reach the open port first. A caller that is not the server is cut
        // off and the transfer fails.
        if (!error && from.sin_addr.s_addr != m_serverAddress) {
            LogLine("DataFromElsewhere");
            SocketClose(&data);
            error = WSAECONNREFUSED;
        }
        if (!error) {
            SecureSocketSetup(data.socket, m_host);
            SetSocketIoTimeout(data.socket, m_ioTimeoutMs);
            error = KeepData(&data);
        }
    }
    // One connection is enough, so the listener is closed on success too.
    SocketClose(&listener);
    return error;
}

int FtpClient::OpenData(uint32_t command, const char* argument) {
    if (m_data.socket != INVALID_SOCKET) return kFtpNotPossible;
    return m_passive ? OpenPassive(command, argument) : OpenActive(command, argument);
}

int FtpClient::CloseTransfer(bool done) {
    if (m_data.socket == INVALID_SOCKET) return 0;
    // The shutdown tells the server that no more data will come. After an upload it sends its
    // final reply only then, so this has to precede ReadReply.
    int error = SocketShutdown(&m_data);
    if (error) LogLine("SockShutdownErr 0x%x", static_cast<unsigned>(error));
    int result = 0;
    int code = 0;
    if (done) {
        result = ReadReply(&code);
        if (!result && code != 226 && code != 250) result = kFtpUnexpectedReply;
    }
    SocketClose(&m_data);
    if (!done) {
        // The data socket is closed before this point because SendCommand refuses to work while
        // one is open.
        result = SendCommand(FtpCommandWord("ABOR"), nullptr);
        if (!result) result = ReadReply(&code);
        if (!result) {
            // The abort's own answer; a server that gives only one is not waited for long.
            SetSocketIoTimeout(m_control.socket, kAbortReplyWaitMs);
            const int second = ReadReply(&code);
            SetSocketIoTimeout(m_control.socket, m_ioTimeoutMs);
            if (second == ERROR_TIMEOUT) m_staleReplies = true;
            else result = second;
        }
    }
    return result;
}

// ---- listings ----

int FtpClient::OpenListing(const WCHAR* path, FtpListing* listing, DWORD flags) {
    if (!listing->Allocate()) return ERROR_NOT_ENOUGH_MEMORY;
    listing->flags = flags;
    // The folder is entered first and LIST is sent without an argument, so its name is not mixed
    // up with options that some servers accept there. On success the data connection stays open
    // until CloseTransfer; on failure the buffer is freed here.
    int error = ChangeFolder(path, true);
    if (!error) error = SetType(1);
    if (!error) error = OpenData(FtpCommandWord("LIST"), nullptr);
    if (error) listing->Free();
    return error;
}

int FtpClient::ReadListingEntry(FtpListing* listing, FtpListingEntry* entry) {
    if (!listing->buffer) return kFtpNoMoreEntries;
    // Goes on until a line gives a usable entry. Lines that cannot be parsed, contain a zero byte
    // or have an unusable name are passed over without an error.
    for (;;) {
        char* lf = static_cast<char*>(std::memchr(listing->buffer, '\n', listing->held));
        if (lf) {
            const size_t consumed = static_cast<size_t>(lf - listing->buffer) + 1;
            size_t length = consumed - 1;
            if (length && listing->buffer[length - 1] == '\r') --length;
            bool accepted = false;
            if (listing->dropping) {
                listing->dropping = false;
            } else if (!std::memchr(listing->buffer, 0, length)) {
                ListEntry parsed;
                if (ParseListLine(&parsed, listing->buffer, length) &&
                    IsUsableName(parsed.name, parsed.nameLength)) {
                    // One place is kept for the terminator added below, as the conversion does not
                    // write one for a counted length. A name that does not fit gives 0 and the
                    // line is skipped.
                    const int n = MultiByteToWideChar(WideCodePage(), 0, parsed.name,
                                                      static_cast<int>(parsed.nameLength), entry->name, MAX_PATH - 1);
                    if (n > 0) {
                        entry->name[n] = 0;
                        entry->folder = parsed.folder;
                        entry->size = parsed.size;
                        entry->time = parsed.time;
                        accepted = true;
                    }
                }
            }
            // The line is removed whether it was accepted or not, otherwise the loop would find it
            // again for ever.
            std::memmove(listing->buffer, listing->buffer + consumed, listing->held - consumed);
            listing->held -= consumed;
            if (accepted) return 0;
            continue;
        }
        if (listing->ended) return kFtpNoMoreEntries;
        // The buffer is full and holds no line end. It grows step by step up to kMaxSize; beyond
        // that the line is dropped. Both ways leave room for the receive below.
        if (listing->held == listing->capacity) {
            if (listing->capacity + FtpListing::kGrowth <= FtpListing::kMaxSize) {
                char* grown = static_cast<char*>(std::realloc(listing->buffer, listing->capacity + FtpListing::kGrowth));
                if (!grown) return ERROR_NOT_ENOUGH_MEMORY;
                // Replaced only after realloc has succeeded; on failure the old buffer is still
                // valid and still belongs to the listing.
                listing->buffer = grown;
                listing->capacity += FtpListing::kGrowth;
            } else {
                listing->held = 0;          // a line this long is no entry: skip to its end
                listing->dropping = true;
            }
        }
        int error = 0;
        const int n = SocketIo(false, &m_data, listing->buffer + listing->held,
                               static_cast<int>(listing->capacity - listing->held), &error);
        if (n < 0) return error;
        if (n == 0) {
            listing->ended = true;
            return kFtpNoMoreEntries;
        }
        listing->held += static_cast<size_t>(n);
    }
}

// ---- transfers ----

int FtpClient::OpenTransfer(const WCHAR* path, bool read, FtpTransfer* transfer) {
    // Binary for both directions, so that the file's bytes arrive unchanged. This has to come
    // before the data connection is opened, as no command can be sent after that.
    int error = SetType(2);
    if (error) return error;
    const char* remote = BuildRemotePath(path);
    if (!remote) return ERROR_FILENAME_EXCED_RANGE;
    char target[MAX_PATH];
    std::memcpy(target, remote, std::strlen(remote) + 1);
    error = OpenData(FtpCommandWord(read ? "RETR" : "STOR"), target);
    if (error) return error;
    transfer->Start(read);
    return 0;
}

// ---- remote operations ----

int FtpClient::DeleteRemote(const WCHAR* path) {
    const char* remote = BuildRemotePath(path);
    if (!remote) return ERROR_FILENAME_EXCED_RANGE;
    char target[MAX_PATH];
    std::memcpy(target, remote, std::strlen(remote) + 1);
    int code = 0;
    int error = Command(FtpCommandWord("DELE"), target, &code);
    if (error) return error;
    if (code == 250) return 0;
    // Only 550 is worth another attempt, since it can also mean that the path is a folder or was
    // not understood in this form. Other refusals are final.
    if (code != 550) return MapReply(code);
    if (path && path[0] == u'/') {
        const char* home = BuildRemotePath(u"/");
        if (!home) return ERROR_FILENAME_EXCED_RANGE;
        error = Command(FtpCommandWord("CWD"), home, &code);
        if (error) return error;
        // Second attempt for a path with a leading slash: from the start folder, "/docs/a.txt" is
        // deleted as "docs/a.txt".
        char relative[MAX_PATH];
        if (!ToCodePage(path + 1, relative, sizeof relative)) return ERROR_FILENAME_EXCED_RANGE;
        error = Command(FtpCommandWord("DELE"), relative, &code);
        if (error) return error;
        if (code == 250) return 0;
    }
    // Perhaps a folder.
    const char* home = BuildRemotePath(u"/");
    if (!home) return ERROR_FILENAME_EXCED_RANGE;
    // Leaves whatever folder the session is in, because a server may refuse to remove the current
    // one. RMD then uses the full path saved in target, as m_path now holds the home folder.
    error = Command(FtpCommandWord("CWD"), home, &code);
    if (error) return error;
    error = Command(FtpCommandWord("RMD"), target, &code);
    if (error) return error;
    return code == 250 ? 0 : MapReply(code);
}

int FtpClient::RenameRemote(const WCHAR* folder, const WCHAR* oldName, const WCHAR* newName) {
    // Both names are sent as plain names, so the session has to be in their folder first.
    int error = ChangeFolder(folder, true);
    if (error) return error;
    char from[MAX_PATH];
    char to[MAX_PATH];
    if (!ToCodePage(oldName, from, sizeof from) || !ToCodePage(newName, to, sizeof to))
        return ERROR_FILENAME_EXCED_RANGE;
    int code = 0;
    error = Command(FtpCommandWord("RNFR"), from, &code);
    if (error) return error;
    // The server answers 350 when it has the old name and waits for the new one, so RNTO must
    // follow directly. A refusal of either command reaches the mapping below.
    if (code == 350) {
        error = Command(FtpCommandWord("RNTO"), to, &code);
        if (error) return error;
        if (code == 250) return 0;
    }
    return MapReply(code);
}

int FtpClient::MakeFolder(const WCHAR* parent, const WCHAR* name) {
    int error = ChangeFolder(parent, true);
    if (error) return error;
    char folder[MAX_PATH];
    if (!ToCodePage(name, folder, sizeof folder)) return ERROR_FILENAME_EXCED_RANGE;
    int code = 0;
    error = Command(FtpCommandWord("MKD"), folder, &code);
    if (error) return error;
    // MKD reports success with 257, unlike the other folder commands, which use 250.
    return code == 257 ? 0 : MapReply(code);
}
