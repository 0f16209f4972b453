/*
 * Checks how the platform seals and opens data, derives its per-application device identifier,
 * reports the hardware id and computes SHA-256. The device tests share a fixture whose root
 * directory holds the device's identity, so a test that calls TearDown and then SetUp in its body
 * goes on as if on another device. Small helpers turn the blob and buffer calls into strings, with
 * an empty string or false for failure. The digest test needs no device and compares with known
 * values.
 */
#include <cstring>
#include <string>

#include "DeviceFixture.h"
#include "platform/crypto.h"
#include "platform/deviceid.h"
#include "platform/memory.h"
#include "platform/modules.h"

namespace {

class Crypto : public DeviceTest {
protected:
    // The hardware id test switches the identity off. Switching it on here rather than at the end
    // of that test also covers a failed ASSERT, which leaves the test body early.
    void TearDown() override {
        platform::SetDeviceIdentityAvailable(true);
        DeviceTest::TearDown();
    }
    // Returns an empty string on failure, so callers must check for that before using the result.
    // Empty entropy is passed as a null pointer, not as a blob of length zero.
    static std::string Seal(const std::string& text, const std::string& entropy = "") {
        DATA_BLOB in{static_cast<DWORD>(text.size()), reinterpret_cast<BYTE*>(const_cast<char*>(text.data()))};
        DATA_BLOB extra{static_cast<DWORD>(entropy.size()), reinterpret_cast<BYTE*>(const_cast<char*>(entropy.data()))};
        DATA_BLOB out{};
        if (!CryptProtectData(&in, u"test", entropy.empty() ? nullptr : &extra, nullptr, nullptr, 0, &out)) return "";
        // The length is given explicitly because sealed bytes may contain zeros. The copy has to
        // come before LocalFree, which releases the buffer the call allocated.
        std::string sealed(reinterpret_cast<char*>(out.pbData), out.cbData);
        LocalFree(out.pbData);
        return sealed;
    }
    // On failure the text keeps its old value and the function returns at once, so the test can
    // still read the last error of the refused call.
    static bool Open(const std::string& sealed, std::string* text, const std::string& entropy = "") {
        DATA_BLOB in{static_cast<DWORD>(sealed.size()), reinterpret_cast<BYTE*>(const_cast<char*>(sealed.data()))};
        DATA_BLOB extra{static_cast<DWORD>(entropy.size()), reinterpret_cast<BYTE*>(const_cast<char*>(entropy.data()))};
        DATA_BLOB out{};
        if (!CryptUnprotectData(&in, nullptr, entropy.empty() ? nullptr : &extra, nullptr, nullptr, 0, &out))
            return false;
        text->assign(reinterpret_cast<char*>(out.pbData), out.cbData);
        LocalFree(out.pbData);
        return true;
    }
    // The length goes in as the room in the buffer and comes back as the bytes written. A failure
    // gives an empty string, which the test's size check of 20 catches.
    static std::string UniqueId(const std::string& app) {
        BYTE out[20];
        DWORD length = sizeof out;
        if (FAILED(GetDeviceUniqueID(reinterpret_cast<const BYTE*>(app.data()), static_cast<DWORD>(app.size()), 1,
                                     out, &length)))
            return "";
        return std::string(reinterpret_cast<char*>(out), length);
    }
};

TEST_F(Crypto, SealedDataOpensOnlyUnchangedOnTheSameDeviceWithTheSameEntropy) {
    const std::string secret = "token-secret\xC3\xA9";
    const std::string sealed = Seal(secret);
    ASSERT_FALSE(sealed.empty());
    EXPECT_EQ(sealed.find("token-secret"), std::string::npos);   // never in the clear
    EXPECT_NE(Seal(secret), sealed);                             // a fresh nonce each time
    std::string text;
    ASSERT_TRUE(Open(sealed, &text));
    EXPECT_EQ(text, secret);

    // Flips the lowest bit of one byte at positions 0, 7, 14 and so on, each time in a new copy.
    // This samples the sealed data from end to end without opening it once per byte.
    for (size_t i = 0; i < sealed.size(); i += 7) {
        std::string changed = sealed;
        changed[i] = static_cast<char>(changed[i] ^ 0x01);
        EXPECT_FALSE(Open(changed, &text)) << i;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    }
    EXPECT_FALSE(Open(sealed.substr(0, 20), &text));
    EXPECT_FALSE(Open("", &text));

    // Entropy given when sealing is part of the key to opening: leaving it out and giving another
    // value must both be refused.
    const std::string withEntropy = Seal(secret, "user");
    EXPECT_FALSE(Open(withEntropy, &text));
    EXPECT_FALSE(Open(withEntropy, &text, "other"));
    ASSERT_TRUE(Open(withEntropy, &text, "user"));
    EXPECT_EQ(text, secret);

    std::string empty;
    // Empty text is valid input. Had Seal failed, its empty result would be refused by Open, as
    // checked above, so a failure cannot pass for an empty text.
    ASSERT_TRUE(Open(Seal(""), &empty));
    EXPECT_TRUE(empty.empty());

    // Another device (a fresh root) cannot open it.
    TearDown();
    // Pairs with the TearDown above; the framework's own TearDown after the body then ends this
    // second device.
    SetUp();
    EXPECT_FALSE(Open(sealed, &text));
}

TEST_F(Crypto, TheDeviceIdentifierIsStablePerApplicationAndKeptInTheRoot) {
    const std::string a = UniqueId("Marovel!");
    ASSERT_EQ(a.size(), 20u);
    EXPECT_EQ(UniqueId("Marovel!"), a);
    EXPECT_NE(UniqueId("Another!"), a);
    EXPECT_TRUE(Exists(".identity"));
    const std::string kept = Get(".identity");
    // Leaves the root and returns to it. The same identifier and an unchanged file show that the
    // identity is read back from the root, not made again.
    platform::SetDeviceRoot("");
    platform::SetDeviceRoot(m_root);
    EXPECT_EQ(UniqueId("Marovel!"), a);
    EXPECT_EQ(Get(".identity"), kept);

    BYTE out[20];
    // One byte too few: the call fails but sets the length to the 20 it needs.
    DWORD length = 19;
    EXPECT_EQ(GetDeviceUniqueID(reinterpret_cast<const BYTE*>("Marovel!"), 8, 1, out, &length),
              HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(length, 20u);
    // Restores enough room, so that the next two refusals come from the arguments and not from the
    // buffer size. Five bytes of application data are too few, while the eight used above are
    // accepted.
    length = 20;
    EXPECT_EQ(GetDeviceUniqueID(reinterpret_cast<const BYTE*>("short"), 5, 1, out, &length), E_INVALIDARG);
    EXPECT_EQ(GetDeviceUniqueID(reinterpret_cast<const BYTE*>("Marovel!"), 8, 2, out, &length), E_INVALIDARG);

    // Found by name in the kernel's module, as programs look for it.
    HMODULE core = LoadLibraryW(u"coredll.dll");
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(core, "GetDeviceUniqueID")),
              reinterpret_cast<void*>(&GetDeviceUniqueID));
    FreeLibrary(core);

    TearDown();
    SetUp();
    EXPECT_NE(UniqueId("Marovel!"), a);   // another device
}

TEST_F(Crypto, TheHardwareIdNeedsRoomForItsRecord) {
    BYTE buffer[64] = {};
    DEVICE_ID* id = reinterpret_cast<DEVICE_ID*>(buffer);
    id->dwSize = 20;
    DWORD returned = 99;
    EXPECT_FALSE(KernelIoControl(IOCTL_HAL_GET_DEVICEID, nullptr, 0, buffer, 20, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The refused call has replaced the 20 with the full record size, which is how a program
    // learns how much room to provide.
    const DWORD needed = id->dwSize;
    EXPECT_GT(needed, 20u);
    id->dwSize = needed;
    ASSERT_TRUE(KernelIoControl(IOCTL_HAL_GET_DEVICEID, nullptr, 0, buffer, sizeof buffer, &returned));
    EXPECT_EQ(returned, needed);
    // The two ids lie back to back: the preset id ends where the platform id starts, and the
    // platform id ends with the record.
    EXPECT_EQ(id->dwPresetIDOffset + id->dwPresetIDBytes, id->dwPlatformIDOffset);
    EXPECT_EQ(id->dwPlatformIDOffset + id->dwPlatformIDBytes, needed);
    BYTE again[64] = {};
    reinterpret_cast<DEVICE_ID*>(again)->dwSize = needed;
    ASSERT_TRUE(KernelIoControl(IOCTL_HAL_GET_DEVICEID, nullptr, 0, again, sizeof again, &returned));
    EXPECT_EQ(std::memcmp(buffer, again, needed), 0);
    EXPECT_FALSE(KernelIoControl(0x1234, nullptr, 0, again, sizeof again, &returned));

    platform::SetDeviceIdentityAvailable(false);
    EXPECT_FALSE(KernelIoControl(IOCTL_HAL_GET_DEVICEID, nullptr, 0, again, sizeof again, &returned));
    DWORD length = 20;
    EXPECT_EQ(GetDeviceUniqueID(reinterpret_cast<const BYTE*>("Marovel!"), 8, 1, again, &length), E_NOTIMPL);
}

}  // namespace

namespace {

// Writes two lowercase digits per byte, high half first, to match the expected digests: 0xba gives
// "ba".
std::string Hex(const BYTE* bytes, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 15]);
    }
    return out;
}

TEST(Sha256, GivesTheStandardDigests) {
    // The lengths exercise the padding. 56 bytes plus the marker byte and the 8-byte length make
    // 65, one more than a 64-byte block, so a second block is needed. A million bytes fill exactly
    // 15625 blocks, so the padding takes a block of its own.
    const struct {
        std::string data;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        BYTE digest[platform::kSha256Bytes] = {};
        ASSERT_TRUE(platform::Sha256(c.data.data(), c.data.size(), digest)) << c.data.size();
        EXPECT_EQ(Hex(digest, sizeof digest), c.digest) << c.data.size();
    }
    BYTE digest[platform::kSha256Bytes];
    // A null pointer with a length above zero is refused rather than read.
    EXPECT_FALSE(platform::Sha256(nullptr, 3, digest));
}

}  // namespace
