#include <gtest/gtest.h>

#include "base/NameHash.h"

namespace {

struct Node {
    Node* nextSibling = nullptr;
    const char* name = nullptr;
    UINT32 nameHash = 0;
    WORD type = 0;
};

Node MakeNode(const char* name, WORD type) {
    Node n;
    n.name = name;
    n.nameHash = name ? HashNameAnsiNoCase(name) : 0;
    n.type = type;
    return n;
}

TEST(NameHash, ThreeFunctionsShareTheRule) {
    EXPECT_EQ(HashName(u"AB"), 2211u);
    EXPECT_EQ(HashNameAnsiNoCase("ab"), 2211u);
    EXPECT_EQ(HashNameNoCase(u"ab"), 2211u);
    EXPECT_NE(HashName(u"ab"), HashName(u"AB"));
    EXPECT_EQ(HashName(u""), 0u);
    EXPECT_EQ(HashName(nullptr), 0u);
    // Only a..z fold: other letters and bytes keep their values.
    EXPECT_NE(HashNameNoCase(u"\u00e4"), HashNameNoCase(u"\u00c4"));
    EXPECT_EQ(HashNameAnsiNoCase("\xe9"), 0xE9u);
    // 32-bit wrap-around.
    EXPECT_EQ(HashName(u"zzzzzzzzzz"), [] {
        UINT32 h = 0;
        for (int i = 0; i < 10; ++i) h = h * 33 + 'z';
        return h;
    }());
}

TEST(NameHash, FindLayoutNodeByNameAndType) {
    Node button = MakeNode("Button", 2070);
    Node unnamed = MakeNode(nullptr, 2070);
    Node lower = MakeNode("button", 6);
    Node tmpl = MakeNode(nullptr, 6);
    button.nextSibling = &unnamed;
    unnamed.nextSibling = &lower;
    lower.nextSibling = &tmpl;

    // A name without a type compares with case.
    EXPECT_EQ(FindLayoutNode(&button, "button", 0, 0, 0xFFF), &lower);
    EXPECT_EQ(FindLayoutNode(&button, "Button", 0, 0, 0xFFF), &button);
    EXPECT_EQ(FindLayoutNode(&button, "BUTTON", 0, 0, 0xFFF), nullptr);
    // With a type the name compares without case.
    EXPECT_EQ(FindLayoutNode(&button, "BUTTON", 6, 0, 0xFFF), &lower);
    EXPECT_EQ(FindLayoutNode(&button, "button", 2070, 0, 0xFFF), &button);
    // A type without a name skips named nodes.
    EXPECT_EQ(FindLayoutNode(&button, nullptr, 2070, 0, 0xFFF), &unnamed);
    EXPECT_EQ(FindLayoutNode(&button, nullptr, 6, 0, 0xFFF), &tmpl);
    // The mask limits what of the type is compared.
    EXPECT_EQ(FindLayoutNode(&button, nullptr, 0x800, 0, 0xF00), &unnamed);
    // A given hash is used as it is.
    EXPECT_EQ(FindLayoutNode(&button, "Button", 0, 12345, 0xFFF), nullptr);
    EXPECT_EQ(FindLayoutNode(&button, nullptr, 0, 0, 0xFFF), nullptr);
    EXPECT_EQ(FindLayoutNode<Node>(nullptr, "Button", 0, 0, 0xFFF), nullptr);
}

}  // namespace
