// Element and attribute reading of answers, and percent-encoding.

#include <gtest/gtest.h>

#include "base/MemPool.h"
#include "base/StringList.h"
#include "netpost/AnswerReading.h"
#include "platform/wstring.h"

namespace {

// These tests hand short literal texts to the reading, encoding and sorting functions and compare
// return codes as well as results. Encoded runs PercentEncode twice, first to learn the size and
// then to fill a buffer of that size. Items turns a StringList into a vector, so that a list can
// be compared whole, with its order and length. Failing calls are followed by a look at what they
// left behind, because callers may see a partly filled list.
std::u16string Encoded(const char16_t* text) {
    int capacity = 0;
    const int needed = PercentEncode(text, nullptr, &capacity, true);
    if (needed < 1) return u"error";
    std::u16string out(static_cast<size_t>(needed), u'?');
    EXPECT_EQ(PercentEncode(text, out.data(), &capacity, false), 1);
    // Going through c_str() drops the terminator counted in the buffer, which would otherwise be
    // part of the string and spoil the comparison.
    return out.c_str();
}

std::vector<std::u16string> Items(const StringList& list) {
    std::vector<std::u16string> out;
    // A null entry becomes a visible text, since a std::u16string must not be built from a null
    // pointer.
    for (int i = 0; i < list.count; ++i) out.push_back(list.GetString(i) ? list.GetString(i) : u"(null)");
    return out;
}

TEST(AnswerReading, ElementsAreFoundByTheirExactNames) {
    MemPool pool(512);
    EXPECT_EQ(std::u16string(ExtractTagText(u"<ab>1</ab><a>2</a>", u"a", &pool)), u"2");
    EXPECT_EQ(std::u16string(ExtractTagText(u"<photo id=\"7\" x='y'>text</photo>", u"photo", &pool)), u"text");
    EXPECT_EQ(std::u16string(ExtractTagText(u"<a></a>", u"a", &pool)), u"");
    EXPECT_EQ(ExtractTagText(u"<a>open", u"a", &pool), nullptr);
    EXPECT_EQ(ExtractTagText(u"<a", u"a", &pool), nullptr);
    // The first '>' ends the opening tag, and here that is the one in "</a>", so no closing tag is
    // left to find.
    EXPECT_EQ(ExtractTagText(u"<a x</a>", u"a", &pool), nullptr);
    EXPECT_EQ(ExtractTagText(u"", u"a", &pool), nullptr);
    EXPECT_EQ(ExtractTagText(u"<a>1</ab>", u"a", &pool), nullptr);
    // No nesting: the first closing tag ends the element.
    EXPECT_EQ(std::u16string(ExtractTagText(u"<a><a>in</a>out</a>", u"a", &pool)), u"<a>in");

    StringList list;
    EXPECT_TRUE(ExtractTagList(u"<id>1</id><idx>no</idx><id a=\"b\">2</id> tail", u"id", &list));
    EXPECT_EQ(Items(list), (std::vector<std::u16string>{u"1", u"2"}));
    StringList cut;
    // An unclosed element makes the result false, but the items read before it stay in the list.
    EXPECT_FALSE(ExtractTagList(u"<id>1</id><id>2", u"id", &cut));
    EXPECT_EQ(Items(cut), (std::vector<std::u16string>{u"1"}));

    StringList attributes;
    EXPECT_TRUE(ExtractTagAttributes(u"<img src=\"a\"/><img><img  b=\"c\">", u"img", &attributes));
    // The text starts one character after the name, so the second blank of "<img  b" is kept, as
    // is the slash of "/>". The bare <img> adds no entry.
    EXPECT_EQ(Items(attributes), (std::vector<std::u16string>{u"src=\"a\"/", u" b=\"c\""}));
    StringList open;
    EXPECT_FALSE(ExtractTagAttributes(u"<img src=\"a\"", u"img", &open));
}

TEST(AnswerReading, AttributesReadAsNamesAndValues) {
    StringList list;
    EXPECT_TRUE(ParseAttributes(u"id=\"12\" Name=\"x y\" flag last", &list));
    // Names and values alternate. "flag" is ended by a blank and gets an empty value; "last" runs
    // into the end of the text and is left out, though the result is still true.
    EXPECT_EQ(Items(list), (std::vector<std::u16string>{u"id", u"12", u"Name", u"x y", u"flag", u""}));

    MemPool pool(512);
    StringList copy;
    EXPECT_TRUE(ParseAttributes(u"id=\"12\" Name=\"x y\"", &copy));
    EXPECT_EQ(std::u16string(FindAttributeValue(&copy, u"NAME", &pool)), u"x y");
    StringList other;
    ParseAttributes(u"id=\"12\"", &other);
    EXPECT_EQ(FindAttributeValue(&other, u"12", &pool), nullptr);   // values are not names

    StringList broken;
    EXPECT_FALSE(ParseAttributes(u"a=\"1\" b=\"open", &broken));
    // The name was stored before its value turned out to be unterminated, so this list ends in a
    // name without a partner.
    EXPECT_EQ(Items(broken).back(), u"b");
}

TEST(AnswerReading, PercentEncodingFollowsRfc3986) {
    int capacity = 0;
    EXPECT_EQ(PercentEncode(u"a b/\u00e9", nullptr, &capacity, true), 15);
    EXPECT_EQ(Encoded(u"a b/\u00e9"), u"a%20b%2F%C3%A9");
    EXPECT_EQ(Encoded(u"AZaz09-._~"), u"AZaz09-._~");
    EXPECT_EQ(Encoded(u"!*'();:@&=+$,/?#[]"), u"%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%23%5B%5D");
    // A surrogate pair is encoded as one code point of four octets, not as two halves.
    EXPECT_EQ(Encoded(u"\U0001F600"), u"%F0%9F%98%80");

    WCHAR small[8];
    capacity = 8;
    EXPECT_EQ(PercentEncode(u"a b/\u00e9", small, &capacity, true), -10);
    // On -10 the capacity variable receives the size needed, so a caller can allocate and try
    // again.
    EXPECT_EQ(capacity, 15);
    EXPECT_EQ(PercentEncode(nullptr, small, &capacity, true), -7);
    // A null buffer is accepted only together with the true flag, as in the measuring call above.
    EXPECT_EQ(PercentEncode(u"x", nullptr, &capacity, false), -7);

    WCHAR out[32];
    EXPECT_EQ(PercentDecode(u"a%20b%2F%C3%A9", out), 1);
    EXPECT_EQ(std::u16string(out), u"a b/\u00e9");
    // Malformed escapes pass through unchanged: "%zz" has no hex digits and "%4" is one digit
    // short.
    EXPECT_EQ(PercentDecode(u"100%zz%4", out), 1);
    EXPECT_EQ(std::u16string(out), u"100%zz%4");
    EXPECT_EQ(PercentDecode(u"%E9t%E9", out), 1);       // not UTF-8: the octets as characters
    EXPECT_EQ(std::u16string(out), u"\u00e9t\u00e9");
    EXPECT_EQ(PercentDecode(nullptr, out), -7);
}

TEST(AnswerReading, ParametersSortByNameRegardlessOfCase) {
    // The entry with the null name ends the array and must keep its place. "A" stays before "a",
    // since names equal but for case keep their order.
    NameValue params[] = {{u"b", u"1"}, {u"A", u"2"}, {u"a", u"3"}, {u"C", nullptr}, {nullptr, u"end"}};
    SortParams(params);
    EXPECT_EQ(std::u16string(params[0].name), u"A");
    EXPECT_EQ(std::u16string(params[1].name), u"a");
    EXPECT_EQ(std::u16string(params[2].name), u"b");
    EXPECT_EQ(std::u16string(params[3].name), u"C");
    EXPECT_EQ(params[4].name, nullptr);
    EXPECT_EQ(std::u16string(params[4].value), u"end");
}

}  // namespace
