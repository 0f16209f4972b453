// Server bytes on the control connection through the reply reader.
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "ftpshell/FtpClient.h"
#include "fuzz/ftp_server_bytes.h"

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
