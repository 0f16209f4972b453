// The web-services library's readers of service answers: element, list and
// attribute extraction, the text cleaner, percent-decoding and the XML-RPC
// fault reader, over any text a service might send.
// Input: one byte choosing the element name, then the answer as UTF-16LE.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/MemPool.h"
#include "base/StringList.h"
#include "fuzz/support/Fuzz.h"
#include "netpost/AnswerReading.h"
#include "netpost/Encodings.h"
#include "netpost/XmlRpcClient.h"
#include "platform/wstring.h"

namespace {

const char16_t* const kTags[] = {u"a", u"id", u"photo", u"fault", u"int", u"string", u"entry", u"img"};

std::string Input(uint8_t tag, const std::u16string& text) {
    std::string bytes(1, static_cast<char>(tag));
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return -1;
    const char16_t* tag = kTags[data[0] % 8];
    std::u16string text;
    for (size_t i = 1; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    const WCHAR* answer = text.c_str();
    const size_t length = wcslen(answer);

    MemPool pool(512);
    if (const WCHAR* content = ExtractTagText(answer, tag, &pool)) {
        if (wcslen(content) > length) __builtin_trap();   // a part of the answer, never more
    }
    StringList list;
    ExtractTagList(answer, tag, &list);
    StringList attributes;
    ExtractTagAttributes(answer, tag, &attributes);
    StringList pairs;
    ParseAttributes(answer, &pairs);
    FindAttributeValue(&pairs, u"id", &pool);

    // The cleaner never writes more than it read, in place or not.
    std::u16string out(length + 1, u'\0');
    CleanText(out.data(), answer, CLEAN_ALL);
    if (wcslen(out.c_str()) > length) __builtin_trap();
    CleanText(out.data(), answer, CLEAN_TAGS);
    std::u16string inPlace(answer);
    CleanText(inPlace.data(), inPlace.c_str(), CLEAN_ALL);
    if (PercentDecode(answer, out.data()) == 1 && wcslen(out.c_str()) > length) __builtin_trap();
    int capacity = 0;
    PercentEncode(answer, nullptr, &capacity, true);

    XmlRpcClient client;
    client.ReadFault(answer);
    return 0;
}

void FuzzSeeds(fuzz::SeedWriter& seeds) {
    seeds.Add("album.bin", Input(2, u"<photos><photo id=\"7\" title=\"Beach\">http://h/p.jpg</photo>"
                                     u"<photo id=\"8\">x</photo></photos>"));
    seeds.Add("fault.bin", Input(3, u"<methodResponse><fault><value><struct><member><name>faultCode</name><value><int>4"
                                     u"</int></value></member><member><name>faultString</name><value><string>Too many"
                                     u"</string></value></member></struct></value></fault></methodResponse>"));
    seeds.Add("html.bin", Input(0, u"see <a class=\"x\" href=\"http://h/\">here</a> &amp; &#233;<br/>\r\nnext"));
    seeds.Add("escaped.bin", Input(1, u"<id>a%20b%2F%C3%A9%zz</id>"));
    seeds.Add("attributes.bin", Input(7, u"<img src=\"a.jpg\" width=\"10\" flag/><img><img  b=\"open"));
}
