// The web-services library's readers of each service's answers (statuses,
// results, album and gallery lists, form-encoded replies), over any text a
// service might send.
// Input: one byte choosing the reader, then the answer as UTF-16LE.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/MemPool.h"
#include "fuzz/support/Fuzz.h"
#include "netpost/BuzznetService.h"
#include "netpost/FotkiService.h"
#include "netpost/MySpaceService.h"
#include "netpost/PhotobucketService.h"
#include "netpost/PicasaService.h"
#include "netpost/ServiceSupport.h"
#include "netpost/TwitPicService.h"
#include "platform/wstring.h"

namespace {

// Writes the layout that the target takes apart: the selector byte, then each character low byte
// first, so U+00E9 becomes E9 00.
std::string Input(uint8_t reader, const std::u16string& text) {
    std::string bytes(1, static_cast<char>(reader));
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

// Every album of a list holds texts that lie within the answer's length.
void CheckAlbums(const AlbumInfo* album, size_t length) {
    // The counter also ends a list that loops back on itself. With an empty answer, one album
    // passes and a second one traps.
    for (int n = 0; album; album = album->next, ++n) {
        // A field may be null and is then skipped; the others may exceed the answer's length by up
        // to 16 characters.
        for (const WCHAR* text : {album->id, album->title, album->description, album->location})
            if (text && wcslen(text) > length + 16) __builtin_trap();
        if (n > static_cast<int>(length)) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return -1;
    // The remainder keeps every byte value usable: 9 picks reader 2, for example.
    const int reader = data[0] % 7;
    std::u16string text;
    // The text starts at an odd offset, so characters are put together from bytes instead of
    // reading the buffer as char16_t. A last byte without a partner is dropped: size 4 gives one
    // character.
    for (size_t i = 1; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    const WCHAR* answer = text.c_str();
    // The readers get a null-terminated string, so the bound is the length up to the first null,
    // which can be less than text.size().
    const size_t length = wcslen(answer);
    // The album readers are given this pool together with the list, so it is declared outside the
    // switch and outlives each CheckAlbums call.
    MemPool pool(1024);
    AlbumInfo* albums = nullptr;
    switch (reader) {
    case 0: {
        TwitPicService::ReadStatus(answer);
        std::u16string value;
        // The value is checked only when the call succeeds, against the same limit that was passed
        // in.
        if (QuotedValue(answer, u"code", 64, &value) && value.size() > 64) __builtin_trap();
        if (TextAfter(answer, u"oauth_token=", u'&', false, 256, &value) && value.size() > 256) __builtin_trap();
        // The results of this call and the next are ignored; they run only so that a bad memory
        // access would show.
        TextAfter(answer, u"Auth=", u'\n', true, 1024, &value);
        HasFailStatus(answer);
        break;
    }
    case 1: {
        FotkiService::ReadResult(answer);
        WCHAR folder[260];
        // Success differs between readers: here and for Picasa it is zero or more, for the others
        // exactly 1. The folder buffer starts uninitialized, so it is read only after success.
        if (FotkiService::ReadAlbums(answer, &pool, &albums, folder) >= 0) {
            CheckAlbums(albums, length);
            // A length of 260 or more would mean the terminating null lies outside the buffer.
            if (wcslen(folder) >= 260) __builtin_trap();
        }
        break;
    }
    case 2:
        if (BuzznetService::ReadGalleries(answer, u"owner", &pool, &albums) == 1) CheckAlbums(albums, length);
        break;
    case 3:
        PicasaService::ReadError(answer);
        // ReadError and ReadAlbums both see the same text, whichever of the two kinds it is. A
        // null list passes CheckAlbums, whose loop then never runs.
        if (PicasaService::ReadAlbums(answer, &pool, &albums) >= 0) CheckAlbums(albums, length);
        ReadCount(answer);
        break;
    case 4:
        PhotobucketService::ReadStatus(answer);
        if (PhotobucketService::ReadAlbums(answer, u"owner", &pool, &albums) == 1) CheckAlbums(albums, length);
        break;
    case 5:
        if (MySpaceService::ReadAlbums(answer, u"owner", &pool, &albums) == 1) CheckAlbums(albums, length);
        break;
    default: {
        const std::u16string escaped = XmlEscape(answer);
        // Escaping may replace a character with a longer entity but must not lose one, so the
        // result can't be shorter than the input.
        if (escaped.size() < length) __builtin_trap();
        PercentEncoded(answer);
        break;
    }
    }
    return 0;
}

// The number given to Input must be the case that reads that service; after a change in the switch
// order, a seed would reach the wrong reader.
void FuzzSeeds(fuzz::SeedWriter& seeds) {
    seeds.Add("twitpic.bin", Input(0, u"<rsp stat=\"fail\"><err code=\"1001\" msg=\"Invalid\" /></rsp>"));
    seeds.Add("fotki.bin", Input(1, u"<response><result>ok</result><folders><folder folder_id=\"12\" folder_name="
                                    u"\"Public Home\"><albums><album><id>301</id><name>Trips &amp; more</name></album>"
                                    u"</albums></folder><folder folder_id=\"13\" folder_name=\"Private Home\"><albums>"
                                    u"<album><id>302</id><name>F</name></album></albums></folder></folders></response>"));
    seeds.Add("buzznet.bin", Input(2, u"<value><array><data><value><struct><member><name>title</name><value><string>"
                                      u"Beach</string></value></member><member><name>category_id</name><value>"
                                      u"<string>41</string></value></member></struct></value></data></array></value>"));
    seeds.Add("picasa.bin", Input(3, u"<feed><title type='text'>ann</title><entry><gphoto:id>5001</gphoto:id><title "
                                     u"type='text'>Trip</title><gphoto:numphotos>12</gphoto:numphotos></entry></feed>"));
    // Uses case 3 like the feed above, but holds name=value lines instead of XML.
    seeds.Add("clientlogin.bin", Input(3, u"Url=http://h/\nError=CaptchaRequired\nCaptchaToken=ct\n"));
    seeds.Add("photobucket.bin", Input(4, u"<response><status>OK</status><content><album name=\"ann\" photo_count=\"2\">"
                                          u"<album name=\"ann/Trips\" photo_count=\"5\"/></album></content></response>"));
    seeds.Add("myspace.bin", Input(5, u"<albums><album><albumid>a1</albumid><title>Trip &amp; more</title><privacy>"
                                      u"Everyone</privacy><photos count=\"4\"/></album></albums>"));
    // Mixes the markup characters, both kinds of quote and a non-ASCII letter.
    seeds.Add("text.bin", Input(6, u"Tom & <Jerry> \"q\" 'a' é"));
}
