// Server bytes on the control connection through the reply reader: greetings,
// multi-line replies, lines longer than the buffer, a connection that ends.
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "ftpshell/FtpClient.h"
#include "fuzz/support/Fuzz.h"
#include "fuzz/targets/FtpServerBytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int peer = -1;
    const int control = ServerBytes(data, size, &peer);
    if (control < 0) return 0;
    {
        FtpClient client;
        client.Adopt(control, INVALID_SOCKET);   // the client closes it
        int code = 0;
        for (int i = 0; i < 10000 && client.ReadReply(&code) == 0; ++i) {
            if (code < 0 || code > 999) __builtin_trap();
        }
    }
    close(peer);
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    seeds.Add("greeting", "220-Welcome\r\n220-second line\r\n220 Ready\r\n");
    seeds.Add("login", "220 Hi\r\n331 Password please\r\n230 Logged in\r\n257 \"/home/u/\" is current\r\n");
    seeds.Add("passive", "227 Entering Passive Mode (127,0,0,1,19,137)\r\n150 Opening\r\n226 Done\r\n");
    seeds.Add("size", "213 5368709120\n250 OK\n");
}
