/*
 * Checks the rectangle calls of platform/rect.h with fixed coordinates. The first test runs a
 * table of pairs through intersection and union, then reuses an operand as the result; the second
 * carries one rectangle through a chain of calls, so each expected value there depends on the
 * steps before it.
 */
#include <gtest/gtest.h>

#include "platform/rect.h"

namespace {

// Compares the fields directly, so results are not judged by EqualRect, which is itself tested
// below.
bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(Rect, IntersectionAndUnion) {
    struct Case {
        RECT a, b;
        BOOL meets;
        RECT common;
        RECT both;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 20}, TRUE, {5, 5, 10, 10}, {0, 0, 20, 20}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, FALSE, {0, 0, 0, 0}, {0, 0, 20, 10}},    // edges touch only
        {{0, 0, 10, 10}, {2, 3, 4, 5}, TRUE, {2, 3, 4, 5}, {0, 0, 10, 10}},         // inside
        {{-5, -5, 0, 0}, {1, 1, 2, 2}, FALSE, {0, 0, 0, 0}, {-5, -5, 2, 2}},
        {{3, 3, 3, 9}, {0, 0, 10, 10}, FALSE, {0, 0, 0, 0}, {0, 0, 10, 10}},        // empty one is left out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.left << "," << c.a.top << " & " << c.b.left << "," << c.b.top);
        // The sevens show that a FALSE intersection still writes zeros: an untouched result would
        // not match.
        RECT out{7, 7, 7, 7};
        EXPECT_EQ(IntersectRect(&out, &c.a, &c.b), c.meets);
        EXPECT_TRUE(Same(out, c.common));
        EXPECT_TRUE(UnionRect(&out, &c.a, &c.b));
        EXPECT_TRUE(Same(out, c.both));
    }
    RECT r{0, 0, 10, 10};
    const RECT other{4, -2, 30, 6};
    // Left is max(0, 4) = 4, top max(0, -2) = 0, right min(10, 30) = 10, bottom min(10, 6) = 6.
    EXPECT_TRUE(IntersectRect(&r, &r, &other));   // the result may be an operand
    EXPECT_TRUE(Same(r, RECT{4, 0, 10, 6}));
    const RECT empty{5, 5, 5, 5};
    EXPECT_FALSE(UnionRect(&r, &empty, &empty));
    EXPECT_TRUE(Same(r, RECT{0, 0, 0, 0}));
}

TEST(Rect, EmptinessMovesAndPoints) {
    // Zero width or height is empty, and so are edges in reverse order.
    const RECT empties[] = {{0, 0, 0, 0}, {5, 0, 5, 9}, {0, 5, 9, 5}, {9, 9, 1, 1}};
    for (const RECT& e : empties) EXPECT_TRUE(IsRectEmpty(&e));
    EXPECT_TRUE(IsRectEmpty(nullptr));
    RECT r{1, 2, 3, 4};
    EXPECT_FALSE(IsRectEmpty(&r));
    EXPECT_TRUE(OffsetRect(&r, 10, -2));
    EXPECT_TRUE(Same(r, RECT{11, 0, 13, 2}));
    EXPECT_TRUE(InflateRect(&r, 1, 2));
    EXPECT_TRUE(Same(r, RECT{10, -2, 14, 4}));
    // Left 10 + 2 and right 14 - 2 meet at 12; top -2 + 3 and bottom 4 - 3 meet at 1.
    EXPECT_TRUE(InflateRect(&r, -2, -3));
    EXPECT_TRUE(IsRectEmpty(&r));
    const RECT box{0, 0, 4, 4};
    EXPECT_TRUE(PtInRect(&box, POINT{0, 0}));
    EXPECT_TRUE(PtInRect(&box, POINT{3, 3}));
    EXPECT_FALSE(PtInRect(&box, POINT{4, 3}));   // right and bottom edges are outside
    EXPECT_FALSE(PtInRect(&box, POINT{-1, 0}));
    EXPECT_TRUE(SetRectEmpty(&r));
    EXPECT_TRUE(Same(r, RECT{0, 0, 0, 0}));
    const RECT same{0, 0, 4, 4}, other{0, 0, 4, 5};
    EXPECT_TRUE(EqualRect(&box, &same));
    EXPECT_FALSE(EqualRect(&box, &other));
    EXPECT_FALSE(EqualRect(&box, nullptr));
}

}  // namespace
