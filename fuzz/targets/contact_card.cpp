// The contact store's vCard files: a card of any bytes is read for its name
// and picture, and given a new picture. A card that took a picture holds it
// inside the card and takes a second one.
#include <cstdint>
#include <string>

#include "fuzz/support/Fuzz.h"
#include "platform/pimstore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16)) return -1;
    const std::string card(reinterpret_cast<const char*>(data), size);
    platform::VCardName(card);
    std::string photo;
    platform::VCardPhoto(card, &photo);
    std::string updated;
    if (!platform::VCardSetPhoto(card, "\xFF\xD8jpeg", &updated)) return 0;
    // The new picture is in the card, and the card takes another one.
    if (updated.find("PHOTO;ENCODING=b;TYPE=JPEG:/9hqcGVn") == std::string::npos) __builtin_trap();
    std::string again;
    if (!platform::VCardSetPhoto(updated, "x", &again)) __builtin_trap();
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds)
{
    seeds.Add("card", std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\\, Baker\r\nN:Baker;Ann;;;\r\n"
                                   "item1.PHOTO;ENCODING=b;TYPE=JPEG:AAAA\r\n BBBB\r\nEND:VCARD\r\n"));
    seeds.Add("lf", std::string("BEGIN:VCARD\nN:Smith;Joe\nPHOTO;BASE64:AAEC\nEND:VCARD"));
    seeds.Add("uri", std::string("BEGIN:VCARD\nPHOTO:data:image/jpeg;base64,AAEC\nEND:VCARD\n"));
    std::string written;
    platform::VCardSetPhoto("BEGIN:VCARD\r\nFN:Bob\r\nEND:VCARD\r\n", std::string(300, '\x7F'), &written);
    seeds.Add("written", written);
}
