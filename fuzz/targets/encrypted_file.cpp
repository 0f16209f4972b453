// Encrypted ".zxf" files: the input as a file on the device, checked and
// read by the header readers (from the file and from memory), decrypted
// with a fixed password, and read through the decrypting stream.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "crypting/DecryptStream.h"
#include "crypting/EncryptedFile.h"
#include "crypting/EncryptionSettings.h"
#include "fuzz/support/Fuzz.h"
#include "platform/files.h"
#include "platform/wstring.h"

namespace {

// The lambda initialises a static, so the device root is set once per process and later calls do
// nothing more. Both entry points call this before they use a device path, because those paths are
// mapped below that root.
void Setup() {
    static const bool done = [] {
        const std::string root = fuzz::ScratchDirectory() + "/device";
        ::mkdir(root.c_str(), 0700);
        platform::SetDeviceRoot(root);
        return true;
    }();
    (void)done;
}

// Writes with the host's stdio, so the device path is mapped to a Linux one first. Opening with
// "wb" creates or empties the file, so a size of 0 still leaves an empty file behind.
void PutFile(const WCHAR* device, const uint8_t* data, size_t size) {
    std::string path;
    if (!platform::DevicePathToLinux(device, &path)) __builtin_trap();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) __builtin_trap();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

CryptOptions Options() {
    CryptOptions options = {};
    // Seven characters of two bytes each make 14; the terminator comes from the zero
    // initialisation above.
    std::memcpy(options.password, u"Secret1", 14);
    return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 200000) return 0;
    Setup();
    const WCHAR* path = u"\\in_bin.zxf";
    // Removes a plain file left by an earlier input, so that each run starts without one.
    DeleteFileW(u"\\in.bin");
    PutFile(path, data, size);

    // The readers on the open file.
    HANDLE file = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) __builtin_trap();
    WCHAR name[MAX_PATH];
    // The check gets a writable copy of the path, because the name it leaves there is tested
    // below.
    wcscpy(name, path);
    const BOOL accepted = CheckEncryptedHeader(file, name);
    if (accepted && (wcslen(name) >= MAX_PATH || wcschr(name, u'/'))) __builtin_trap();
    int version = 0;
    EncryptedFileHeader header;
    DWORD originalSize = 0;
    WCHAR* provider = nullptr;
    BYTE* blob = nullptr;
    if (ReadEncryptedHeader(file, &version, &header, &originalSize, &provider, &blob)) {
        // A successful read must give a provider, and a key blob whenever the header states a
        // length for it.
        if (!provider || (header.keyBlobLength && !blob)) __builtin_trap();
    }
    // The caller owns both arrays. They are freed even after a failed read, which is harmless
    // while they are still null.
    delete[] provider;
    delete[] blob;
    CloseHandle(file);

    // The same from memory.
    provider = nullptr;
    // Both pointers still hold freed addresses here; without the reset, a parse that fails before
    // setting them would lead to a second delete[] below.
    blob = nullptr;
    DWORD consumed = 0;
    if (ParseEncryptedHeader(data, static_cast<DWORD>(size), &version, &header, &originalSize, &provider, &blob,
                             &consumed) &&
        consumed > size) {
        __builtin_trap();
    }
    delete[] provider;
    delete[] blob;

    // Decryption to a file, and through the stream.
    CryptContext context = {};
    CryptOptions options = Options();
    DecryptFile(&context, path, &options, nullptr, TRUE);
    DeleteFileW(u"\\in.bin");
    DecryptStream* stream = nullptr;
    if (OpenDecryptStream(nullptr, path, &options, nullptr, &stream) == kCryptOk) {
        BYTE buffer[4096];
        DWORD total = 0;
        // Read returns 0 at the end or when it can give no more, so the total may fall short of
        // GetSize but must not exceed it.
        for (DWORD got; (got = stream->Read(buffer, sizeof buffer)) != 0;) total += got;
        if (total > stream->GetSize()) __builtin_trap();
        stream->Release();
    }
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    Setup();
    // The settings are created before the first EncryptFile call and freed after the last, so all
    // three rounds share them.
    CreateProcessEncryptionSettings();
    for (size_t size : {size_t(0), size_t(5), size_t(40000)}) {
        std::string plain(size, 'x');
        // The cast keeps the low byte, so the content varies instead of being one repeated letter:
        // i = 9 gives 279, stored as 23.
        for (size_t i = 0; i < size; ++i) plain[i] = static_cast<char>(i * 31);
        PutFile(u"\\seed.txt", reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
        CryptContext context = {};
        CryptOptions options = Options();
        // Each round encrypts to the same name, so the previous result is removed first.
        DeleteFileW(u"\\seed_txt.zxf");
        if (EncryptFile(&context, u"\\seed.txt", &options, nullptr, TRUE) != kCryptOk) __builtin_trap();
        std::string linux;
        platform::DevicePathToLinux(u"\\seed_txt.zxf", &linux);
        FILE* f = std::fopen(linux.c_str(), "rb");
        std::string bytes;
        char chunk[4096];
        // Testing f in the condition skips the loop if the file did not open. Appending with a
        // length keeps zero bytes in the encrypted data.
        for (size_t got; f && (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, got);
        if (f) std::fclose(f);
        seeds.Add("zxf_" + std::to_string(size), bytes);
    }
    FreeProcessEncryptionSettings();
}
