// A helper process for the interruption test: encrypts or decrypts one file
// of a device and exits with the result code. The test kills it at random.
//   crypting_worker DEVICE_ROOT encrypt|decrypt DEVICE_PATH PASSWORD [delete]

#include <cstring>
#include <string>

#include "crypting/EncryptedFile.h"
#include "crypting/EncryptionSettings.h"
#include "platform/files.h"
#include "platform/wstring.h"

int main(int argc, char** argv) {
    if (argc < 5) return 100;
    platform::SetDeviceRoot(argv[1]);
    CreateProcessEncryptionSettings();
    CryptOptions options = {};
    for (size_t i = 0; argv[4][i] && i < 100; ++i) options.password[i] = static_cast<unsigned char>(argv[4][i]);
    options.deleteSource = argc > 5 && std::strcmp(argv[5], "delete") == 0;
    WCHAR path[MAX_PATH] = {};
    for (size_t i = 0; argv[3][i] && i < MAX_PATH - 1; ++i) path[i] = static_cast<unsigned char>(argv[3][i]);
    CryptContext context = {};
    const bool encrypt = std::strcmp(argv[2], "encrypt") == 0;
    const int result = encrypt ? EncryptFile(&context, path, &options, nullptr, TRUE)
                               : DecryptFile(&context, path, &options, nullptr, TRUE);
    FreeProcessEncryptionSettings();
    return result == 0 ? 0 : 1;
}
