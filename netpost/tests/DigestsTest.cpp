// SHA-1, HMAC-SHA1 and base64 against their published vectors and against
// OpenSSL; the entity table, the text cleaner and the encoding stream.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <random>
#include <string>
#include <vector>

#include "base/Stream.h"
#include "netpost/Base64EncodeStream.h"
#include "netpost/Encodings.h"
#include "netpost/Sha1.h"
#include "platform/wstring.h"

namespace {

// Digests and base64 are computed through small helpers that return printable strings, then
// compared with fixed vectors and with OpenSSL's results for the same input. The entity lookup and
// the text cleaner are checked against tables of input and expected output. The encoding stream is
// read in pieces of varying size, and the joined pieces must equal what the one-shot encoder
// gives. Random input comes from fixed seeds, so a failure can be repeated.
std::string Hex(const BYTE* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// A fresh Sha1 object takes the data in one Update. Finish then writes the 20 bytes of the digest,
// so no state passes from one call to the next.
std::string Sha1Hex(const std::string& data) {
    Sha1 h;
    h.Update(data.data(), data.size());
    BYTE d[20];
    h.Finish(d);
    return Hex(d, 20);
}

// The key comes first here, while HmacSha1 takes the message before the key; swapping them would
// compile and give wrong digests.
std::string HmacHex(const std::string& key, const std::string& message) {
    BYTE d[20];
    HmacSha1(message.data(), message.size(), key.data(), key.size(), d);
    return Hex(d, 20);
}

std::string B64(const std::string& data) {
    std::string out(Base64EncodedSize(data.size()), '\0');
    const size_t n = Base64Encode(data.data(), data.size(), out.data());
    // The returned length leaves out the terminator, which must follow the last character. Reading
    // out[n] is valid even if n equals the string's size.
    EXPECT_EQ(out[n], '\0');
    out.resize(n);
    return out;
}

TEST(Digests, Sha1MatchesThePublishedVectors) {
    EXPECT_EQ(Sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // A million "a", given in uneven pieces.
    Sha1 h;
    // 997 is not a multiple of the 64-byte block (15 * 64 + 37), so the pieces keep crossing block
    // borders and the hash has to carry partial blocks. There are 1003 full pieces and a last one
    // of 9 bytes.
    const std::string piece(997, 'a');
    size_t left = 1000000;
    while (left) {
        const size_t n = left < piece.size() ? left : piece.size();
        h.Update(piece.data(), n);
        left -= n;
    }
    BYTE d[20];
    h.Finish(d);
    EXPECT_EQ(Hex(d, 20), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Digests, HmacSha1MatchesRfc2202) {
    EXPECT_EQ(HmacHex(std::string(20, '\x0b'), "Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00");
    EXPECT_EQ(HmacHex("Jefe", "what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    EXPECT_EQ(HmacHex(std::string(20, '\xaa'), std::string(50, '\xdd')), "125d7342b9ac11cd91a39af48aa17b4f63f175d3");
    // Keys longer than a block are hashed first.
    EXPECT_EQ(HmacHex(std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First"),
              "aa4ae5e15272d00e95705637ce8a3b55ed402112");
    // Here the key and the message are both longer than one block of 64 bytes.
    EXPECT_EQ(HmacHex(std::string(80, '\xaa'),
                      "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
              "e8e99d0f45237d786d6bbaa7965c7808bbff1a91");
}

TEST(Digests, AgreeWithOpenSslOnRandomData) {
    std::mt19937 random(29);
    // The lengths sit around the padding borders. A last block holds at most 55 data bytes beside
    // the 0x80 byte and the 8-byte bit count, so 56 needs one more block; 119 and 120 repeat this
    // one block later.
    for (size_t length : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000u, 4097u}) {
        std::string data(length, '\0');
        for (char& c : data) c = static_cast<char>(random());
        BYTE expected[20];
        SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), expected);
        EXPECT_EQ(Sha1Hex(data), Hex(expected, 20)) << length;

        // The key is a prefix of the data, from 0 to 65 bytes long. Length 65 gives the one key in
        // this loop that exceeds a block and is hashed first.
        const std::string key = data.substr(0, length % 97);
        unsigned int n = 0;
        HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(data.data()), data.size(), expected, &n);
        EXPECT_EQ(HmacHex(key, data), Hex(expected, 20)) << length;

        // EVP_EncodeBlock also writes a terminator, hence the extra character, which the resize
        // below removes. For length 1 that is 5 characters, cut to 4; for length 0 it is 1, cut to
        // none.
        std::string b64(4 * ((length + 2) / 3) + 1, '\0');
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size()));
        b64.resize(b64.size() - 1);
        EXPECT_EQ(B64(data), b64) << length;
    }
}

TEST(Digests, Base64MatchesRfc4648) {
    const std::pair<const char*, const char*> cases[] = {{"", ""},          {"f", "Zg=="},        {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},   {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"}, {"ab", "YWI="},
                                                         {"a", "YQ=="}};
    for (const auto& c : cases) EXPECT_EQ(B64(c.first), c.second) << c.first;
    // These bytes split into the six-bit values 62, 63, 63, 62, which reach the last two
    // characters of the standard alphabet.
    EXPECT_EQ(B64("\xfb\xff\xfe"), "+//+");
}

TEST(Digests, EntitiesAreFoundByTheirExactNames) {
    // Case is significant: the capital letter has its own code, 201 against 233.
    EXPECT_EQ(LookupEntity(u"Eacute"), 201);
    EXPECT_EQ(LookupEntity(u"eacute"), 233);
    EXPECT_EQ(LookupEntity(u"Iacute"), 205);
    EXPECT_EQ(LookupEntity(u"Igrave"), 204);
    EXPECT_EQ(LookupEntity(u"AElig"), 198);
    EXPECT_EQ(LookupEntity(u"yuml"), 255);
    // The non-breaking space is mapped to the plain space 32, not to 160.
    EXPECT_EQ(LookupEntity(u"nbsp"), 32);
    EXPECT_EQ(LookupEntity(u"Nbsp"), 32);
    EXPECT_EQ(LookupEntity(u"hibar"), 175);
    EXPECT_EQ(LookupEntity(u"trade"), 8482);
    EXPECT_EQ(LookupEntity(u"amp"), u'&');
    // 0 means not found. A mere beginning of a longer name gives it, and so does a known name with
    // a character added, as "ampx" below.
    EXPECT_EQ(LookupEntity(u"sup"), 0);
    EXPECT_EQ(LookupEntity(u"macr"), 0);
    EXPECT_EQ(LookupEntity(u"AMP"), 0);
    EXPECT_EQ(LookupEntity(u""), 0);
    EXPECT_EQ(LookupEntity(u"ampx"), 0);
}

TEST(Digests, CleanTextTurnsAnswersIntoPlainText) {
    // With CLEAN_ALL a <br> vanishes without a space. An <a> tag leaves its address in brackets,
    // while <abbr> with the same attribute leaves nothing. Unknown or malformed entities stay as
    // written. Leading line breaks are dropped, a run of them becomes one space, and a break after
    // a tab adds nothing.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"a&amp;b<br>c", u"a&bc"},
        {u"x&#233;y", u"x\u00e9y"},
        {u"&#255;", u"&#255;"},
        {u"see <a class=\"x\" href=\"http://h/p\">here</a>", u"see [http://h/p]here"},
        {u"<A\tHREF=\"u\">", u"[u]"},
        {u"<abbr href=\"u\">t", u"t"},
        {u"a < b", u"a < b"},
        {u"1 &lt; 2 &bogus; &toolongname; &", u"1 < 2 &bogus; &toolongname; &"},
        {u"\r\nline one\r\n\r\nline two\n", u"line one line two "},
        {u"tab\t\nnext", u"tab\tnext"},
        {u"&#;&#x41;&#65;", u"&#;&#x41;A"},
    };
    for (const auto& c : cases) {
        std::u16string text = c.first;
        // The buffer has room for the source length and a terminator, so no result here may grow
        // beyond its source. Cleaning in place needs the same: "<A\tHREF=\"u\">" shrinks from 12
        // characters to the 3 of "[u]". The '?' filling exposes a missing terminator.
        std::u16string out(text.size() + 1, u'?');
        CleanText(out.data(), text.c_str(), CLEAN_ALL);
        EXPECT_EQ(std::u16string(out.c_str()), c.second) << platform::ToUtf8(c.first);
        // In place gives the same.
        CleanText(text.data(), text.c_str(), CLEAN_ALL);
        EXPECT_EQ(std::u16string(text.c_str()), c.second);
    }
    // Without the line-break flag, <br> and </p> give line feeds.
    WCHAR out[32];
    // The opening <p> gives nothing, and tag names are matched in either case, as </P> shows.
    CleanText(out, u"a<br/>b</P>c<p>d", CLEAN_TAGS);
    EXPECT_EQ(std::u16string(out), u"a\nb\ncd");
}

// A stream over a block, for the encoding stream.
std::string ReadAllSplit(Base64EncodeStream* s, const std::vector<DWORD>& pieces) {
    std::string out;
    size_t i = 0;
    for (;;) {
        // The piece sizes are used in rotation until the stream ends. None may be 0, because a
        // read of nothing is taken as the end.
        const DWORD want = pieces[i % pieces.size()];
        ++i;
        std::string buffer(want, '\0');
        const DWORD got = s->Read(buffer.data(), want);
        if (got == 0) break;
        // A read may deliver less than was asked for, so just the delivered part is appended.
        out.append(buffer, 0, got);
    }
    return out;
}

TEST(Digests, TheEncodingStreamDeliversBase64InAnySplit) {
    std::string data = "\x01\x02\x03\x04";
    Stream* inner = nullptr;
    ASSERT_EQ(CreateMemoryStream(&inner, data.data(), 4), 0);
    Base64EncodeStream* s = Base64EncodeStream::Create(inner);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetSize(), 8u);
    // The first read stops after "AQI", inside a group of four characters. The stream has to keep
    // the rest of that group for the next read.
    EXPECT_EQ(ReadAllSplit(s, {3, 5}), "AQIDBA==");
    EXPECT_TRUE(s->IsEndOfStream());
    EXPECT_EQ(s->Tell(), 8u);
    // Seeking is refused, even to the start; Reset is the way to read the stream again.
    EXPECT_EQ(s->Seek(0, 0), static_cast<DWORD>(-1));
    s->Reset();
    EXPECT_EQ(ReadAllSplit(s, {1}), "AQIDBA==");
    // Both objects are released, the encoder first because it reads from the inner stream.
    s->Release();
    inner->Release();

    std::mt19937 random(7);
    std::string big(5000, '\0');
    for (char& c : big) c = static_cast<char>(random());
    ASSERT_EQ(CreateMemoryStream(&inner, big.data(), static_cast<DWORD>(big.size())), 0);
    s = Base64EncodeStream::Create(inner);
    EXPECT_EQ(s->GetSize(), 4 * ((5000u + 2) / 3));
    // 1000 ends on a group border, but the 7 after it does not, so later reads begin at shifting
    // places in a group. The 5000 bytes also leave a remainder of 2, which needs padding.
    EXPECT_EQ(ReadAllSplit(s, {1000, 7, 333}), B64(big));
    s->Release();
    inner->Release();

    EXPECT_EQ(Base64EncodeStream::Create(nullptr), nullptr);
}

}  // namespace
