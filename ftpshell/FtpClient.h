#pragma once
// The FTP module's protocol client on sockets: the control connection with
// explicit TLS ("AUTH TLS"), login, replies and their error codes, the
// connection log, and the data connections (passive or active, optionally
// protected) for listings, transfers and remote file operations.

#include <cstdint>

#include "ftpshell/FtpListing.h"
#include "ftpshell/FtpLogBuffer.h"
#include "ftpshell/FtpSockets.h"
#include "ftpshell/FtpTransfer.h"
#include "platform/types.h"

// Error codes of the FTP layer beside the Win32 and socket ones.
constexpr int kFtpReplyBusy = 2;                // 421, 450
constexpr int kFtpReplyRefused = 5;             // 332, 532, 550
constexpr int kFtpReplyNoSpace = 112;           // 452
constexpr int kFtpNotLoggedIn = 37111;          // 530
constexpr int kFtpNoMoreEntries = 37116;        // no such entry, the end of a listing
constexpr int kFtpNotPossible = 37118;          // a data connection is open, or not supported
constexpr int kFtpTlsRefused = 38385;           // protection required but refused
constexpr int kFtpUnexpectedReply = 38387;
constexpr int kFtpConnectionClosed = -3;

// Security flags of Connect
constexpr DWORD kFtpSecurityNone = 0;
constexpr DWORD kFtpSecurityOptional = 1;
constexpr DWORD kFtpSecurityRequired = 2;
constexpr DWORD kFtpProtectData = 0x10000;

// A command word as four bytes, big-endian; three-letter words end in a zero byte.
constexpr uint32_t FtpCommandWord(const char* word) {
    uint32_t v = 0;
    bool ended = false;
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = ended ? 0 : static_cast<unsigned char>(word[i]);
        ended = ended || c == 0;
        v = (v << 8) | c;
    }
    return v;
}

class FtpClient {
public:
    static constexpr size_t kReplySize = 1024;
    static constexpr size_t kCommandSize = 500;
    static constexpr DWORD kDefaultIoTimeoutMs = 60000;
    static constexpr DWORD kAbortReplyWaitMs = 3000;

    FtpClient() = default;
    ~FtpClient() { Close(); }
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    int Connect(const char* host, uint16_t port, const char* user, const char* password, const WCHAR* startFolder,
                DWORD security, bool passive, int codePage);
    void Close();
    int SendCommand(uint32_t command, const char* argument);
    int ReadReply(int* code);
    // The current folder with the path appended in the code page; null when
    // the result would not fit the 260-byte buffer.
    const char* BuildRemotePath(const WCHAR* path);
    static int MapReply(int code);

    int ChangeFolder(const WCHAR* path, bool retry);
    int SetType(int type);
    int GetSize(const WCHAR* path, uint64_t* size);
    int OpenData(uint32_t command, const char* argument);
    int OpenListing(const WCHAR* path, FtpListing* listing, DWORD flags);
    int ReadListingEntry(FtpListing* listing, FtpListingEntry* entry);
    int CloseTransfer(bool done);
    int OpenTransfer(const WCHAR* path, bool read, FtpTransfer* transfer);
    int DeleteRemote(const WCHAR* path);
    int RenameRemote(const WCHAR* folder, const WCHAR* oldName, const WCHAR* newName);
    int MakeFolder(const WCHAR* parent, const WCHAR* name);

    bool IsConnected() const { return m_connected; }
    // False when TLS was optional and the server refused it: the session runs in plain text.
    bool IsControlProtected() const { return m_controlProtected; }
    bool ProtectsData() const { return m_protectData; }
    int CodePage() const { return m_codePage; }
    const char* CurrentFolder() const { return m_currentFolder; }
    const char* ReplyText() const { return m_replyText; }
    int LastReplyCode() const { return m_lastCode; }
    const FtpLogBuffer& Log() const { return m_log; }
    FtpSocket* DataConnection() { return &m_data; }
    // Takes over sockets already connected (either may be INVALID_SOCKET) as
    // the control and data connections, with a fresh log: for reading replies
    // and listings on their own.
    void Adopt(SOCKET control, SOCKET data);
    // Bounds every blocking send and receive (the default is a minute).
    void SetIoTimeout(DWORD milliseconds) { m_ioTimeoutMs = milliseconds; }
    DWORD IoTimeout() const { return m_ioTimeoutMs; }

private:
    int Login(const char* user, const char* password, DWORD security, const WCHAR* startFolder);
    int NegotiateUtf8();
    // A reply line: true (with the code) for the final one, else logged and skipped.
    bool TakeReplyLine(const char* line, size_t length, int* code);
    int Command(uint32_t command, const char* argument, int* code);   // send, then read the reply
    int OpenPassive(uint32_t command, const char* argument);
    int OpenActive(uint32_t command, const char* argument);
    int KeepData(FtpSocket* data);
    void DiscardStaleReplies();
    void LogLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void LogText(const char* text, size_t length);
    bool ToCodePage(const WCHAR* text, char* out, size_t outSize) const;
    unsigned WideCodePage() const;

    FtpSocket m_control;
    uint32_t m_serverAddress = 0;           // network order
    char m_host[256] = {};
    char m_reply[kReplySize] = {};
    size_t m_replyEnd = 0;
    size_t m_replyScan = 0;
    bool m_replyDropping = false;           // skipping the rest of a line longer than the buffer
    char m_replyText[kReplySize] = {};      // the last final reply line after its code
    int m_lastCode = 0;
    char m_command[kCommandSize] = {};
    uint16_t m_commandCounter = 0;
    FtpSocket m_data;
    int m_transferType = 0;
    char m_currentFolder[MAX_PATH] = {};
    char m_path[MAX_PATH] = {};
    FtpLogBuffer m_log;
    bool m_connected = false;
    bool m_winsock = false;
    bool m_protectData = false;
    bool m_controlProtected = false;
    bool m_staleReplies = false;            // a reply after ABOR did not come in time
    int m_codePage = -1;
    bool m_passive = true;
    DWORD m_ioTimeoutMs = kDefaultIoTimeoutMs;
};
