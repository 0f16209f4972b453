// The client against a scripted server: replies and data connections that
// real servers give only by accident.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ftpshell/FtpClient.h"
#include "ftpshell/FtpDriver.h"
#include "ftpshell/testing/FtpScriptPeer.h"
#include "ftpshell/testing/TestDevice.h"
#include "platform/files.h"

using ftptesting::FtpScriptPeer;

namespace {

std::string LogOf(const FtpClient& client) {
    // Data() may be null, and a std::string must not be built from a null pointer, so an empty
    // literal takes its place.
    return std::string(client.Log().Data() ? client.Log().Data() : "", client.Log().Length());
}

// Compares whole command lines, arguments included: "USER u" does not match "USER".
bool Saw(const FtpScriptPeer& peer, const std::string& line) {
    for (const auto& c : peer.Commands())
        if (c == line) return true;
    return false;
}

int Connect(FtpClient& client, const FtpScriptPeer& peer, DWORD security = 0, const char* user = "u",
            const char* password = "Pa55word!", int codePage = -1) {
    return client.Connect("127.0.0.1", peer.Port(), user, password, nullptr, security, true, codePage);
}

// A greeting other than 220 has to end the connect before anything is sent, with or without TLS.
// 421 is reported as busy, 120 as an unexpected reply, and a 220 spread over several lines is
// accepted.
TEST(FtpClientScript, GreetingMustBe220InEveryMode) {
    struct Case {
        const char* greeting;
        DWORD security;
        int error;
    } cases[] = {
        {"421 Too many users\r\n", 0, kFtpReplyBusy},
        {"421 Too many users\r\n", kFtpSecurityOptional, kFtpReplyBusy},
        {"120 Ready in 5 minutes\r\n", kFtpSecurityRequired, kFtpUnexpectedReply},
        {"220-Welcome\r\n220-second line\r\n220 Ready\r\n", 0, 0},
    };
    for (const Case& c : cases) {
        FtpScriptPeer peer(c.greeting, [](FtpScriptPeer& p, const std::string& line) { p.Standard(line); });
        FtpClient client;
        EXPECT_EQ(Connect(client, peer, c.security), c.error) << c.greeting;
        // The server must not have seen AUTH or USER once its greeting was turned down.
        if (c.error) {
            EXPECT_FALSE(Saw(peer, "AUTH TLS")) << c.greeting;
            EXPECT_FALSE(Saw(peer, "USER u"));
        }
    }
    // Connects once more to check that each line of a multi-line greeting reaches the log, not
    // just the last.
    FtpScriptPeer peer("220-Welcome\r\n220-second line\r\n220 Ready\r\n",
                       [](FtpScriptPeer& p, const std::string& line) { p.Standard(line); });
    FtpClient client;
    ASSERT_EQ(Connect(client, peer), 0);
    const std::string log = LogOf(client);
    EXPECT_NE(log.find("220-Welcome"), std::string::npos);
    EXPECT_NE(log.find("220-second line"), std::string::npos);
    EXPECT_NE(log.find("220 Ready"), std::string::npos);
}

TEST(FtpClientScript, LoginDetails) {
    // An empty user is anonymous; a 230 to USER needs no PASS; "/home/u/" loses its slash;
    // a refused OPTS UTF8 leaves the OEM code page.
    FtpScriptPeer peer("220 Hi\r\n", [](FtpScriptPeer& p, const std::string& line) {
        if (line == "USER anonymous") p.Reply("230 Welcome\r\n");
        else if (line.rfind("OPTS", 0) == 0) p.Reply("501 No\r\n");
        else if (line == "PWD") p.Reply("257 \"/home/u/\" is current\r\n");
        else p.Standard(line);
    });
    FtpClient client;
    ASSERT_EQ(Connect(client, peer, 0, "", ""), 0);
    EXPECT_TRUE(Saw(peer, "USER anonymous"));
    // rfind(text, 0) is 0 only when the line starts with the text, so this says that no command
    // began with PASS.
    for (const auto& c : peer.Commands()) EXPECT_NE(c.rfind("PASS", 0), 0u);
    EXPECT_STREQ(client.CurrentFolder(), "/home/u");
    EXPECT_EQ(client.CodePage(), 1);
    // The current folder is stored without its last slash, so a path that starts with one is
    // simply appended: "/home/u" and "/a b" give "/home/u/a b". A null path gives the folder
    // alone.
    EXPECT_STREQ(client.BuildRemotePath(u"/a b"), "/home/u/a b");
    EXPECT_STREQ(client.BuildRemotePath(u"/"), "/home/u/");
    EXPECT_STREQ(client.BuildRemotePath(nullptr), "/home/u");
}

// The same refusal has two outcomes: optional security goes on in plain text, required security
// ends the connect.
TEST(FtpClientScript, TlsRefusedByTheServer) {
    for (DWORD security : {kFtpSecurityOptional, kFtpSecurityRequired}) {
        FtpScriptPeer peer("220 Hi\r\n", [](FtpScriptPeer& p, const std::string& line) {
            if (line == "AUTH TLS") p.Reply("500 Unknown command\r\n");
            else p.Standard(line);
        });
        FtpClient client;
        const int error = Connect(client, peer, security);
        const std::string log = LogOf(client);
        if (security == kFtpSecurityOptional) {
            // Plain text goes on, and the caller and the log are told so.
            EXPECT_EQ(error, 0);
            EXPECT_FALSE(client.IsControlProtected());
            EXPECT_NE(log.find("PlainText"), std::string::npos);
            EXPECT_FALSE(Saw(peer, "PBSZ 0"));
        } else {
            EXPECT_EQ(error, kFtpTlsRefused);
            EXPECT_NE(log.find("--->SecureConnectFailed"), std::string::npos);
            // The login must not go out over a connection that failed to become secure.
            EXPECT_FALSE(Saw(peer, "USER u"));
        }
    }
}

// The control connection does become secure here; what the server refuses comes after that. The
// handshake has to succeed first, which is why the device is made to trust the test authority.
TEST(FtpClientScript, RefusedProtectionFailsTheConnectWhenItIsRequired) {
    ftptesting::TestDevice device;
    ASSERT_TRUE(device.TrustTestAuthority());
    struct Case {
        const char* refused;
        DWORD security;
        int error;
    } cases[] = {
        {"PROT", kFtpSecurityRequired | kFtpProtectData, kFtpTlsRefused},
        {"PBSZ", kFtpSecurityRequired | kFtpProtectData, kFtpTlsRefused},
        {"PROT", kFtpSecurityRequired, 0},      // clear data asked for: PROT C is not checked
    };
    for (const Case& c : cases) {
        const std::string refused = c.refused;
        FtpScriptPeer peer("220 Hi\r\n", [&refused](FtpScriptPeer& p, const std::string& line) {
            if (line == "AUTH TLS") {
                // The 234 has to leave in plain text before the handshake starts, because the
                // client waits for it before it speaks TLS.
                p.Reply("234 Go ahead\r\n");
                p.StartTls();
            } else if (line.rfind(refused, 0) == 0 && line != "PROT C") {
                p.Reply("534 Not possible\r\n");
            } else if (line.rfind("PBSZ", 0) == 0 || line.rfind("PROT", 0) == 0) {
                p.Reply("200 OK\r\n");
            } else {
                p.Standard(line);
            }
        });
        FtpClient client;
        EXPECT_EQ(client.Connect("127.0.0.1", peer.Port(), "u", "p", nullptr, c.security, true, -1), c.error)
            << c.refused << " " << LogOf(client);
        if (!c.error) {
            // In the case that succeeds, the commands are encrypted while the data connections
            // stay clear.
            EXPECT_TRUE(client.IsControlProtected());
            EXPECT_FALSE(client.ProtectsData());
        }
    }
}

// Uses reply lines of more than 2500 characters. The log may shorten them, but the client must
// still find the folder in them and read on to the line end.
TEST(FtpClientScript, LongReplyLinesAreCutInTheLogAndReadToTheirEnd) {
    const std::string banner(3000, 'b');
    const std::string folder = "/home/u/" + std::string(200, 'f');
    FtpScriptPeer peer("220-" + banner + "\r\n220 Ready\r\n", [&](FtpScriptPeer& p, const std::string& line) {
        if (line == "PWD") p.Reply("257 \"" + folder + "\" " + std::string(2500, 't') + "\r\n");
        else if (line == "NOOP") p.Reply("200 Still here\r\n");
        else p.Standard(line);
    });
    FtpClient client;
    ASSERT_EQ(Connect(client, peer), 0);
    // The folder is 208 characters long and must come back whole, although the line that carries
    // it is far longer.
    EXPECT_EQ(std::string(client.CurrentFolder()), folder.substr(0, folder.size()));
    int code = 0;
    // If the rest of a long line were left unread, it would be taken for the answer to this
    // command. A clean 200 shows that the client is in step.
    ASSERT_EQ(client.SendCommand(FtpCommandWord("NOOP"), nullptr), 0);
    ASSERT_EQ(client.ReadReply(&code), 0);
    EXPECT_EQ(code, 200);
    const std::string log = LogOf(client);
    // Of the 3000 letters the log holds at least 300 followed by "...", but no run of 600.
    EXPECT_EQ(log.find(std::string(600, 'b')), std::string::npos);
    EXPECT_NE(log.find(std::string(300, 'b') + "..."), std::string::npos);
    EXPECT_LT(log.size(), 3000u);
}

// A CR or LF inside an argument would end the command early and turn the rest into a second one:
// "a\r\nDELE b" would delete b as well.
TEST(FtpClientScript, LineBreaksInArgumentsAreRefused) {
    FtpScriptPeer peer("220 Hi\r\n", [](FtpScriptPeer& p, const std::string& line) {
        // The script says yes to nearly everything, so a smuggled command would be carried out and
        // show up in Commands().
        if (line.rfind("RNFR", 0) == 0) p.Reply("350 Go on\r\n");
        else if (!p.Standard(line)) p.Reply("250 Done\r\n");
    });
    FtpClient client;
    ASSERT_EQ(Connect(client, peer), 0);
    EXPECT_EQ(client.SendCommand(FtpCommandWord("DELE"), "a\r\nDELE b"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(client.DeleteRemote(u"/x\nRMD y"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(client.RenameRemote(u"/", u"a", u"b\rDELE c"), ERROR_INVALID_PARAMETER);
    for (const auto& c : peer.Commands()) {
        EXPECT_NE(c, "DELE b");
        EXPECT_NE(c, "RMD y");
        EXPECT_NE(c, "DELE c");
    }
    // An ordinary path still works afterwards, so the refusals have not upset the connection.
    EXPECT_EQ(client.DeleteRemote(u"/fine"), 0);
}

TEST(FtpClientScript, ThePasswordNeverReachesTheLog) {
    FtpScriptPeer peer("220 Hi\r\n", [](FtpScriptPeer& p, const std::string& line) {
        if (line.rfind("PASS", 0) == 0) p.Reply("530 Login incorrect\r\n");
        else p.Standard(line);
    });
    FtpClient client;
    EXPECT_EQ(Connect(client, peer, 0, "u", "Pa55word!"), kFtpNotLoggedIn);
    // The server must get the real password. This shows that the stars checked below are in the
    // log only.
    EXPECT_TRUE(Saw(peer, "PASS Pa55word!"));
    const std::string log = LogOf(client);
    EXPECT_EQ(log.find("Pa55word!"), std::string::npos);
    EXPECT_NE(log.find("****"), std::string::npos);
    EXPECT_NE(log.find("OpenErr"), std::string::npos);
}

TEST(FtpClientScript, PassiveRepliesWithEqualsAndAForeignAddress) {
    // The address in the reply is ignored: the data goes to the server we talk to.
    FtpScriptPeer peer("220 Hi\r\n", [](FtpScriptPeer& p, const std::string& line) {
        if (line == "PASV") {
            p.ReplyPassive("227 Entering Passive Mode =10,0,0,5,%u,%u");
        } else if (line == "LIST") {
            p.Reply("150 Here\r\n");
            p.SendData("-rw-r--r-- 1 o g 3 Jan  5  2010 one\r\n");
            p.Reply("226 Done\r\n");
        } else {
            p.Standard(line);
        }
    });
    FtpClient client;
    ASSERT_EQ(Connect(client, peer), 0);
    FtpListing listing;
    ASSERT_EQ(client.OpenListing(u"/", &listing, 0), 0);
    FtpListingEntry entry;
    ASSERT_EQ(client.ReadListingEntry(&listing, &entry), 0);
    EXPECT_EQ(std::u16string(entry.name), u"one");
    // The single line gives a single entry; the end of the data is reported by a code of its own,
    // not as a failure.
    EXPECT_EQ(client.ReadListingEntry(&listing, &entry), kFtpNoMoreEntries);
    EXPECT_EQ(client.CloseTransfer(listing.ended), 0);
}

TEST(FtpClientScript, ListingsKeepOnlyUsableNames) {
    std::string data;
    // The length of 36 is given because a plain literal would end at the NUL and lose the "b": 33
    // characters up to the name, then a, NUL and b.
    data += std::string("-rw-r--r-- 1 o g 10 Jan  5  2010 a\0b", 36) + "\r\n";      // NUL in the name
    data += "-rw-r--r-- 1 o g 10 Jan  5  2010 x/y\r\n";                               // a separator
    data += "-rw-r--r-- 1 o g 10 Jan  5  2010 back\\slash\r\n";
    data += "-rw-r--r-- 1 o g 10 Jan  5  2010 ctrl\x01name\r\n";
    data += "-rw-r--r-- 1 o g 10 Jan  5  2010 " + std::string(100000, 'L') + "\r\n";   // longer than the buffer
    data += "drwxr-xr-x 2 o g 0 Jan  5  2010 .\r\n";
    data += "drwxr-xr-x 2 o g 0 Jan  5  2010 ..\r\n";
    data += "total 7\n";
    // 5368709120 is five times 2^30 and does not fit into 32 bits, so a size cut to a DWORD would
    // fail below. The line also ends in a bare LF, which has to be accepted.
    data += "-rw-r--r-- 1 o g 5368709120 Jan  5  2010 big.bin\n";
    data += "drwxr-xr-x 2 o g 0 Jan  5  2010 sub\r\n";
    // A last line without its end may be cut in the middle of the name, so it must not be listed.
    data += "-rw-r--r-- 1 o g 1 Jan  5  2010 unfinished";                               // no line end
    FtpScriptPeer peer("220 Hi\r\n", [&](FtpScriptPeer& p, const std::string& line) {
        if (line == "LIST") {
            p.Reply("150 Here\r\n");
            p.SendData(data);
            p.Reply("226 Done\r\n");
        } else {
            p.Standard(line);
        }
    });
    FtpDriver driver;
    ASSERT_EQ(driver.Client().Connect("127.0.0.1", peer.Port(), "u", "p", nullptr, 0, true, -1), 0);
    FtpListing* listing = nullptr;
    ASSERT_EQ(driver.OpenList(u"/", &listing, false), 0);
    std::vector<std::u16string> names;
    WCHAR name[MAX_PATH];
    FtpEntry entry;
    int error;
    while ((error = driver.ReadEntry(listing, name, &entry)) == 0) {
        names.push_back(name);
        if (names.back() == u"big.bin") {
            EXPECT_EQ(entry.size, 5368709120ULL);
            EXPECT_EQ(entry.attributes, 0u);
        }
        if (names.back() == u"sub") {
            EXPECT_EQ(entry.attributes, FILE_ATTRIBUTE_DIRECTORY);
        }
        EXPECT_EQ(entry.mask, kFtpEntryFields);
    }
    EXPECT_EQ(error, kFtpNoMoreEntries);
    // Of the eleven lines only these two are usable, and they come after the bad ones, so a bad
    // line must be skipped without ending the listing.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"big.bin", u"sub"}));
    EXPECT_EQ(driver.CloseList(listing), 0);
}

// The defaults describe a healthy server: SIZE announces ten bytes and ten are sent. Each test
// changes only what it wants to go wrong.
struct FileServer {
    std::string sizeReply = "213 10\r\n";
    std::string content = "0123456789";
    bool hold = false;          // never send the data
    bool oneAbortReply = false;
};

void ServeFile(FtpScriptPeer& p, const std::string& line, const FileServer& f) {
    // Entering anything but "/" fails, so /f.bin cannot pass for a folder.
    if (line.rfind("CWD", 0) == 0 && line != "CWD /") p.Reply("550 Not a folder\r\n");
    else if (line.rfind("SIZE", 0) == 0) p.Reply(f.sizeReply);
    else if (line.rfind("RETR", 0) == 0) {
        p.Reply("150 Opening\r\n");
        // Returns after the 150 without data or a closing reply, so the transfer stays open until
        // the client aborts it.
        if (f.hold) {
            p.HoldData();
            return;
        }
        p.SendData(f.content);
        // Five bytes against an announced ten end with 426. Five bytes without a known size end
        // with 226, as the server has nothing to contradict.
        p.Reply(f.content.size() < 10 && f.sizeReply == "213 10\r\n" ? "426 Broken\r\n" : "226 Sent\r\n");
    } else if (line == "ABOR") {
        // An abort during a transfer normally brings two replies, 426 for the transfer and 226 for
        // the ABOR itself; oneAbortReply leaves out the first.
        p.Reply(f.oneAbortReply ? "226 Abort done\r\n" : "426 Aborted\r\n226 Abort done\r\n");
    } else if (line == "NOOP") {
        p.Reply("200 Here\r\n");
    } else {
        p.Standard(line);
    }
}

// With a known size, the end of data after 5 of 10 bytes is an error, and the 426 makes closing
// fail too. Without a size the end of the data is simply the end of the file.
TEST(FtpClientScript, DownloadsThatEndEarlyOrHaveNoSize) {
    struct Case {
        const char* what;
        FileServer server;
        uint64_t expectedBytes;
        int readError;
        int closeError;
    } cases[] = {
        {"whole", {}, 10, 0, 0},
        {"cut short", {"213 10\r\n", "01234"}, 5, ERROR_HANDLE_EOF, kFtpUnexpectedReply},
        {"no SIZE", {"502 Command not implemented\r\n", "hello"}, 5, 0, 0},
    };
    for (const Case& c : cases) {
        FtpScriptPeer peer("220 Hi\r\n", [&c](FtpScriptPeer& p, const std::string& line) { ServeFile(p, line, c.server); });
        FtpDriver driver;
        ASSERT_EQ(driver.Client().Connect("127.0.0.1", peer.Port(), "u", "p", nullptr, 0, true, -1), 0);
        FtpInfo info{};
        FtpTransfer* transfer = nullptr;
        ASSERT_EQ(driver.OpenFile(u"/f.bin", 0x2001, &info, &transfer), 0) << c.what;
        ASSERT_NE(transfer, nullptr);
        char buffer[64];
        uint64_t total = 0;
        int error = 0;
        // Limited to ten reads, so a transfer that never reports Done fails the checks instead of
        // looping for ever.
        for (int i = 0; i < 10 && !transfer->Done(); ++i) {
            // Added before the error is looked at, so bytes that arrive together with an error
            // still count.
            total += static_cast<uint64_t>(transfer->Read(buffer, sizeof buffer, &error));
            if (error) break;
        }
        EXPECT_EQ(total, c.expectedBytes) << c.what;
        EXPECT_EQ(error, c.readError) << c.what;
        EXPECT_EQ(driver.CloseFile(transfer), c.closeError) << c.what;
    }
}

// Closes a download that is still running, once against a server that sends both abort replies and
// once against one that sends a single reply. In the second case the client must not wait long for
// a reply that never comes.
TEST(FtpClientScript, AbortWaitsForItsSecondReplyOnlyBriefly) {
    for (bool oneReply : {false, true}) {
        FileServer f;
        f.hold = true;
        f.oneAbortReply = oneReply;
        FtpScriptPeer peer("220 Hi\r\n", [&f](FtpScriptPeer& p, const std::string& line) { ServeFile(p, line, f); });
        FtpDriver driver;
        ASSERT_EQ(driver.Client().Connect("127.0.0.1", peer.Port(), "u", "p", nullptr, 0, true, -1), 0);
        FtpInfo info{};
        FtpTransfer* transfer = nullptr;
        ASSERT_EQ(driver.OpenFile(u"/f.bin", 0x2001, &info, &transfer), 0);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(driver.CloseFile(transfer), 0);
        const auto spent = std::chrono::steady_clock::now() - start;
        // The two seconds on top of the client's own limit leave room for a slow machine.
        EXPECT_LT(spent, std::chrono::milliseconds(FtpClient::kAbortReplyWaitMs + 2000));
        EXPECT_TRUE(Saw(peer, "ABOR"));
        // The control connection still pairs commands with their replies.
        int code = 0;
        // If a 226 from the abort were left over, it would be read here and code would be 226
        // instead of 200.
        ASSERT_EQ(driver.Client().SendCommand(FtpCommandWord("NOOP"), nullptr), 0);
        ASSERT_EQ(driver.Client().ReadReply(&code), 0);
        EXPECT_EQ(code, 200) << oneReply;
    }
}

TEST(FtpClientScript, ABlockedUploadFailsAfterItsTimeOutInsteadOfLeavingHoles) {
    FtpScriptPeer peer("220 Hi\r\n", [](FtpScriptPeer& p, const std::string& line) {
        if (line.rfind("STOR", 0) == 0) {
            p.Reply("150 Send it\r\n");
            p.HoldData();
        } else {
            p.Standard(line);
        }
    });
    FtpDriver driver;
    // Set before connecting and kept short, because the test has to sit through this time-out.
    driver.Client().SetIoTimeout(300);
    ASSERT_EQ(driver.Client().Connect("127.0.0.1", peer.Port(), "u", "p", nullptr, 0, true, -1), 0);
    FtpInfo info{kFtpInfoAttributes, 0, 0};
    FtpTransfer* transfer = nullptr;
    ASSERT_EQ(driver.OpenFile(u"/up.bin", 0x1002, &info, &transfer), 0);
    std::vector<char> block(1 << 20, 'x');
    int error = 0;
    uint64_t sent = 0;
    const auto start = std::chrono::steady_clock::now();
    // Offers up to 64 blocks of 1 MiB, meant to be more than the socket buffers hold. The peer
    // takes no data, so a write has to block and time out before the loop ends.
    for (int i = 0; i < 64 && !error; ++i)
        sent += static_cast<uint64_t>(transfer->Write(block.data(), static_cast<DWORD>(block.size()), &error));
    // Either code will do: the time-out may be reported as a system or as a socket error.
    EXPECT_TRUE(error == ERROR_TIMEOUT || error == WSAETIMEDOUT) << error;
    // Reaching the full 64 MiB would mean that the writes never blocked and the time-out was not
    // tested.
    EXPECT_LT(sent, 64ull << 20);
    EXPECT_EQ(transfer->Tell(), sent);     // only what went out is counted
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    delete transfer;
}

}  // namespace
