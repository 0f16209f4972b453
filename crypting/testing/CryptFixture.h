/*
 * Gives the encryption tests a device in a known state and the means to look at what the engine
 * did to it. CryptTest builds on DeviceTest: before each test it resets the providers, loads the
 * process's settings and fills the options with a password, and afterwards it undoes this in
 * reverse order. Its helpers write, read and list files by device path, and check a result by
 * decrypting it through the stream. ProgressRecorder stands apart from the fixture: a test creates
 * one and passes its window to the engine as the progress window.
 */
#pragma once
// A fresh device with the process's encryption settings loaded, a progress
// window that records what the engine sends (and can ask to cancel), and
// file helpers in device paths.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "crypting/CryptTypes.h"
#include "crypting/DecryptStream.h"
#include "crypting/EncryptedFile.h"
#include "crypting/EncryptionSettings.h"
#include "platform/cryptoapi.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/windows.h"
#include "platform/windowstyles.h"
#include "platform/wstring.h"

struct ProgressRecord {
    UINT message;
    WPARAM a;
    LPARAM b;
};

// The engine's progress window: keeps every message; answers non-zero (cancel)
// to the n-th message of kind cancelOn.
class ProgressRecorder {
public:
    ProgressRecorder() {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = &ProgressRecorder::Proc;
        wc.lpszClassName = u"CryptProgressRecorder";
        RegisterClassW(&wc);
        m_window = CreateWindowExW(0, u"CryptProgressRecorder", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                   nullptr);
        // Messages sent while the window is being created arrive before this line. Proc finds no
        // object for them and leaves them to the default procedure.
        SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~ProgressRecorder() {
        // The window goes before its class, because a class with a living window can't be
        // unregistered.
        DestroyWindow(m_window);
        UnregisterClassW(u"CryptProgressRecorder", nullptr);
    }
    HWND Window() const { return m_window; }
    // The count starts at 1. With nth = 2 the first such message takes the counter to 1 and gets
    // 0, the second takes it to 0 and gets 1; later ones go below zero and get 0 again.
    void CancelOn(UINT message, int nth) {
        m_cancelOn = message;
        m_cancelAt = nth;
    }
    // Called with each message before it is answered.
    std::function<void(UINT)> m_onMessage;
    std::vector<ProgressRecord> m_records;

private:
    static LRESULT Proc(HWND window, UINT message, WPARAM a, LPARAM b) {
        auto* self = reinterpret_cast<ProgressRecorder*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!self || message < kProgressAddBytes || message > kProgressOverallBar) return DefWindowProcW(window, message, a, b);
        // Recorded before the callback runs, so the callback already finds this message at the end
        // of m_records.
        self->m_records.push_back({message, a, b});
        if (self->m_onMessage) self->m_onMessage(message);
        // The counter moves only for the chosen message, thanks to the order of the two
        // conditions.
        if (message == self->m_cancelOn && --self->m_cancelAt == 0) return 1;
        return 0;
    }
    HWND m_window = nullptr;
    UINT m_cancelOn = 0;
    int m_cancelAt = 0;
};

class CryptTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        platform::ResetCryptProviders();
        CreateProcessEncryptionSettings();
        // Leaves every other option at zero, so a test that wants the source deleted has to set
        // that itself.
        std::memset(&m_options, 0, sizeof m_options);
        SetPassword(u"Secret1");
    }
    void TearDown() override {
        ReleaseContext();
        FreeProcessEncryptionSettings();
        platform::ResetCryptProviders();
        DeviceTest::TearDown();
    }
    // TearDown calls this even when the test never used the context, so the release has to accept
    // one that is all zero.
    void ReleaseContext() { ReleaseCryptContext(&m_context); }
    void SetPassword(const std::u16string& password) {
        // Without clearing, a shorter password would keep the tail of the longer one: "wrong" over
        // "Secret1" would read "wrongt1". The clearing also supplies the terminator.
        std::memset(m_options.password, 0, sizeof m_options.password);
        std::memcpy(m_options.password, password.data(), password.size() * 2);
    }
    // Chooses the cipher of the process's settings.
    void UseCipher(const WCHAR* provider, ALG_ID id, DWORD bits) {
        EncryptionSettings* s = ProcessEncryptionSettings();
        wcscpy(s->m_provider, provider);
        s->m_algorithmId = id;
        s->m_bits = bits;
        wcscpy(s->m_algorithm, u"x");
    }

    // Files by device path ("\My Documents\a.jpg").
    std::string Linux(const std::u16string& device) const {
        std::string out;
        platform::DevicePathToLinux(device.c_str(), &out);
        return out;
    }
    void Put(const std::u16string& device, const std::vector<BYTE>& bytes) const {
        std::ofstream out(Linux(device), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<BYTE> Get(const std::u16string& device) const {
        // Opened at the end, so the position gives the size. A missing file comes back empty just
        // like a file of no bytes; Exists tells them apart.
        std::ifstream in(Linux(device), std::ios::binary | std::ios::ate);
        if (!in) return {};
        std::vector<BYTE> bytes(static_cast<size_t>(in.tellg()));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }
    bool Exists(const std::u16string& device) const {
        return GetFileAttributesW(device.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    // Whether a ".zxf" decrypts completely to the plaintext.
    bool DecryptsTo(const std::u16string& zxf, const std::vector<BYTE>& plain) {
        DecryptStream* stream = nullptr;
        if (OpenDecryptStream(nullptr, zxf.c_str(), &m_options, nullptr, &stream) != kCryptOk) return false;
        // The 16 spare bytes expose a stream that runs too long: for 1000 expected bytes the read
        // asks for 1016, and anything but exactly 1000 fails.
        std::vector<BYTE> read(plain.size() + 16);
        const DWORD got = stream->Read(read.data(), static_cast<DWORD>(read.size()));
        const bool complete = stream->GetSize() == plain.size() && got == plain.size() &&
                              std::equal(plain.begin(), plain.end(), read.begin());
        stream->Release();
        return complete;
    }
    // Removes every file of a device folder.
    void ClearFolder(const std::u16string& folder) const {
        // With the error code nothing throws: a missing folder gives an empty walk, and an entry
        // that can't be removed is passed over.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(Linux(folder), ec))
            std::filesystem::remove(entry.path(), ec);
    }
    // Names in a device folder (without the standard entries).
    std::vector<std::u16string> Names(const std::u16string& folder) const {
        std::vector<std::u16string> names;
        WIN32_FIND_DATAW data;
        HANDLE search = FindFirstFileW((folder + u"\\*").c_str(), &data);
        if (search == INVALID_HANDLE_VALUE) return names;
        // The search call has already filled in the first entry, so the name is taken before the
        // next one is fetched.
        do {
            names.push_back(data.cFileName);
        } while (FindNextFileW(search, &data));
        FindClose(search);
        return names;
    }
    // The same size and seed give the same bytes every time, and a longer pattern begins with the
    // shorter one of its seed. The unsigned arithmetic wraps by definition.
    static std::vector<BYTE> Pattern(size_t size, unsigned seed = 1) {
        std::vector<BYTE> bytes(size);
        unsigned x = seed * 2654435761u + 1;
        for (auto& b : bytes) {
            x = x * 1103515245u + 12345u;
            // Taken from the middle of the word, since the low bits of such a generator repeat
            // after short periods.
            b = static_cast<BYTE>(x >> 16);
        }
        return bytes;
    }

    CryptContext m_context = {};
    CryptOptions m_options;
};
