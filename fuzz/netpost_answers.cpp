// Fuzz target: the web-services library's readers of service answers (tag,
// list and attribute extraction, the text cleaner, percent-decoding and the
// XML-RPC fault reader) over arbitrary UTF-16 text.
// Input: one byte choosing the tag, then the answer as UTF-16LE.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/MemPool.h"
#include "base/StringList.h"
#include "netpost/AnswerReading.h"
#include "netpost/Encodings.h"
#include "netpost/XmlRpcClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char16_t* const kTags[] = {u"a", u"id", u"photo", u"fault", u"int", u"string", u"entry", u"img"};
    const char16_t* tag = kTags[data[0] % 8];
    std::u16string text;
    for (size_t i = 1; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    const WCHAR* answer = text.c_str();

    MemPool pool(512);
    ExtractTagText(answer, tag, &pool);
    StringList list;
    ExtractTagList(answer, tag, &list);
    StringList attributes;
    ExtractTagAttributes(answer, tag, &attributes);
    StringList pairs;
    ParseAttributes(answer, &pairs);
    FindAttributeValue(&pairs, u"id", &pool);

    std::u16string out(text.size() + 1, u'\0');
    CleanText(out.data(), answer, CLEAN_ALL);
    CleanText(out.data(), answer, CLEAN_TAGS);
    std::u16string inPlace = text;
    CleanText(inPlace.data(), inPlace.c_str(), CLEAN_ALL);
    PercentDecode(answer, out.data());
    int capacity = 0;
    PercentEncode(answer, nullptr, &capacity, true);

    XmlRpcClient client;
    client.ReadFault(answer);
    return 0;
}
