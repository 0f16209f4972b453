#include "imaging/TransitionEffect.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace {

constexpr WORD kNewTag = 0x8000;

// Two 16-bit bottom-up pictures whose pixels name their own position as seen
// (x + y * width, top row first; the new one tagged), and a destination.
// Rows are padded so that the strides differ from the row length.
struct Pictures {
    int w, h, stride;               // stride in pixels
    std::vector<WORD> oldPix, newPix, dst;

    Pictures(int width, int height) : w(width), h(height), stride(width + 3) {
        oldPix.assign(static_cast<size_t>(stride) * h, 0x7777);
        newPix = oldPix;
        dst.assign(static_cast<size_t>(stride + 1) * h, 0x5555);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                At(oldPix, x, y, stride) = static_cast<WORD>(x + y * w);
                At(newPix, x, y, stride) = static_cast<WORD>(kNewTag | (x + y * w));
            }
    }
    // Seen row y lies at memory row h - 1 - y.
    WORD& At(std::vector<WORD>& v, int x, int y, int s) { return v[static_cast<size_t>(h - 1 - y) * s + x]; }
    WORD Dst(int x, int y) { return At(dst, x, y, stride + 1); }
    static WORD Old(int w, int x, int y) { return static_cast<WORD>(x + y * w); }
    static WORD New(int w, int x, int y) { return static_cast<WORD>(kNewTag | (x + y * w)); }

    // Top rows with negative strides, as the framework hands them over.
    void Bind(TransitionEffect* e) {
        e->SetTarget(reinterpret_cast<BYTE*>(&At(dst, 0, 0, stride + 1)), w, h, -2 * (stride + 1), 2);
        e->Setup(reinterpret_cast<const BYTE*>(&At(oldPix, 0, 0, stride)),
                 reinterpret_cast<const BYTE*>(&At(newPix, 0, 0, stride)), w, h, -2 * stride, 2);
    }
    bool ShowsOld() {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (Dst(x, y) != Old(w, x, y)) return false;
        return true;
    }
    bool ShowsNew() {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (Dst(x, y) != New(w, x, y)) return false;
        return true;
    }
};

std::unique_ptr<TransitionEffect> Make(int id) {
    TransitionEffect* e = nullptr;
    EXPECT_TRUE(CreateTransitionEffect(&e, id)) << id;
    return std::unique_ptr<TransitionEffect>(e);
}

}  // namespace

TEST(TransitionEffectTest, FirstFrameIsTheOldPictureAndLastTheNew) {
    for (int id = 1; id <= 19; ++id) {
        Pictures p(40, 36);
        auto e = Make(id);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->GetEffectId(), id);
        p.Bind(e.get());
        EXPECT_EQ(e->Step(0), 0) << id;
        EXPECT_TRUE(p.ShowsOld()) << id;
        EXPECT_EQ(e->Step(50), 0) << id;
        EXPECT_EQ(e->Step(100), 1) << id;
        EXPECT_TRUE(p.ShowsNew()) << id;
        // Played again from the start.
        EXPECT_EQ(e->Step(0), 0) << id;
        EXPECT_TRUE(p.ShowsOld()) << id;
        EXPECT_EQ(e->Step(130), 1) << id;
        EXPECT_TRUE(p.ShowsNew()) << id;
        // The padding beside the destination rows is never written.
        for (int y = 0; y < p.h; ++y) EXPECT_EQ(p.dst[static_cast<size_t>(y) * (p.stride + 1) + p.w], 0x5555);
    }
}

TEST(TransitionEffectTest, CreateKnowsIdsOneToNineteenAndRandom) {
    for (int id : {0, 20, -1, 254, 256}) {
        TransitionEffect* e = reinterpret_cast<TransitionEffect*>(1);
        EXPECT_EQ(CreateTransitionEffect(&e, id), 0) << id;
        EXPECT_EQ(e, nullptr);
    }
    for (int i = 0; i < 20; ++i) {
        auto e = Make(kRandomTransition);
        ASSERT_TRUE(e);
        EXPECT_GE(e->GetEffectId(), 1);
        EXPECT_LE(e->GetEffectId(), 18);
    }
}

// Middle frames of slides, pushes and wipes, in seen coordinates (top row
// first) of a bottom-up picture 8 wide and 6 high.
TEST(TransitionEffectTest, SlidesPushesAndWipes) {
    const int W = 8, H = 6;
    using Expect = WORD (*)(int x, int y, int k);
    static constexpr auto so = [](int x, int y) { return Pictures::Old(W, x, y); };
    static constexpr auto sn = [](int x, int y) { return Pictures::New(W, x, y); };
    struct Case {
        int id;
        Expect expect;
    };
    const Case cases[] = {
        {1, [](int x, int y, int k) { return x >= W - k ? sn(x - (W - k), y) : so(x, y); }},
        {2, [](int x, int y, int k) { return x < k ? sn(W - k + x, y) : so(x, y); }},
        {3, [](int x, int y, int k) { return y < k ? sn(x, H - k + y) : so(x, y); }},
        {4, [](int x, int y, int k) { return y >= H - k ? sn(x, y - (H - k)) : so(x, y); }},
        {5, [](int x, int y, int k) { return x < W - k ? so(x + k, y) : sn(x - (W - k), y); }},
        {6, [](int x, int y, int k) { return x < k ? sn(W - k + x, y) : so(x - k, y); }},
        {7, [](int x, int y, int k) { return y < k ? sn(x, H - k + y) : so(x, y - k); }},
        {8, [](int x, int y, int k) { return y < H - k ? so(x, y + k) : sn(x, y - (H - k)); }},
        {9, [](int x, int y, int k) { return x < W - k ? so(x + k, y) : sn(x, y); }},
        {10, [](int x, int y, int k) { return x < k ? sn(x, y) : so(x - k, y); }},
        {11, [](int x, int y, int k) { return y < k ? sn(x, y) : so(x, y - k); }},
        {12, [](int x, int y, int k) { return y >= H - k ? sn(x, y) : so(x, y + k); }},
    };
    for (const Case& c : cases) {
        const bool vertical = c.id == 3 || c.id == 4 || c.id == 7 || c.id == 8 || c.id == 11 || c.id == 12;
        for (int percent : {25, 50, 99}) {
            const int k = (vertical ? H : W) * percent / 100;
            Pictures p(W, H);
            auto e = Make(c.id);
            p.Bind(e.get());
            e->Step(0);
            EXPECT_EQ(e->Step(percent), 0);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    EXPECT_EQ(p.Dst(x, y), c.expect(x, y, k))
                        << "id " << c.id << " at " << percent << "% pixel " << x << "," << y;
        }
    }
}

TEST(TransitionEffectTest, PushLeftHalfWay) {
    Pictures p(240, 4);
    auto e = Make(5);
    p.Bind(e.get());
    e->Step(0);
    e->Step(50);
    for (int x = 0; x < 120; ++x) EXPECT_EQ(p.Dst(x, 2), Pictures::Old(240, 120 + x, 2));
    for (int x = 120; x < 240; ++x) EXPECT_EQ(p.Dst(x, 2), Pictures::New(240, x - 120, 2));
}

TEST(TransitionEffectTest, DissolveCopiesWholeBlocks) {
    Pictures p(256, 256);
    auto e = Make(16);
    p.Bind(e.get());
    e->Step(0);
    EXPECT_EQ(e->Step(50), 0);
    // 8 x 128 draws over 1024 blocks, some twice: well over half of them and
    // each one whole; the partial frame stays within the blocks drawn.
    std::set<int> blocks;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const WORD v = p.Dst(x, y);
            const bool isNew = v == Pictures::New(256, x, y);
            ASSERT_TRUE(isNew || v == Pictures::Old(256, x, y));
            const int bx = x / 8, by = y / 8;
            const WORD corner = p.Dst(bx * 8, by * 8);
            EXPECT_EQ(isNew, corner == Pictures::New(256, bx * 8, by * 8)) << x << "," << y;
            if (isNew) blocks.insert(by * 32 + bx);
        }
    EXPECT_GT(blocks.size(), 500u);
    EXPECT_LE(blocks.size(), 1024u);
    // A later step adds blocks; the same sixteenth adds none.
    const std::vector<WORD> before = p.dst;
    e->Step(51);
    EXPECT_EQ(before, p.dst);
}

TEST(TransitionEffectTest, DissolveOnPicturesSmallerThanABlock) {
    for (auto [w, h] : {std::pair{7, 5}, std::pair{100, 7}, std::pair{3, 100}, std::pair{1, 1}}) {
        Pictures p(w, h);
        auto e = Make(16);
        p.Bind(e.get());
        e->Step(0);
        EXPECT_EQ(e->Step(50), 0);
        EXPECT_TRUE(p.ShowsOld()) << w << "x" << h;
        EXPECT_EQ(e->Step(100), 1);
        EXPECT_TRUE(p.ShowsNew());
    }
}

TEST(TransitionEffectTest, DissolveLeavesPartialBlocksToTheLastFrame) {
    Pictures p(20, 20);   // two whole blocks across and up, partial ones at the right and the top
    auto e = Make(16);
    p.Bind(e.get());
    e->Step(0);
    e->Step(99);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            if (x >= 16 || y < 4) {
                EXPECT_EQ(p.Dst(x, y), Pictures::Old(20, x, y)) << x << "," << y;
            }
        }
    }
}

TEST(TransitionEffectTest, Blinds) {
    // Horizontal: bands of 16 rows from the bottom, each filled upward.
    {
        Pictures p(4, 40);
        auto e = Make(14);
        p.Bind(e.get());
        e->Step(0);
        e->Step(50);   // eight sixteenths
        for (int y = 0; y < 40; ++y) {
            const int fromBottom = 39 - y;
            const bool drawn = fromBottom % 16 < 8;
            EXPECT_EQ(p.Dst(1, y), drawn ? Pictures::New(4, 1, y) : Pictures::Old(4, 1, y)) << y;
        }
        e->Step(75);
        for (int y = 0; y < 40; ++y) EXPECT_EQ(p.Dst(2, y) & kNewTag, (39 - y) % 16 < 12 ? kNewTag : 0) << y;
    }
    // Vertical: bands of 16 columns from the left.
    {
        Pictures p(40, 3);
        auto e = Make(13);
        p.Bind(e.get());
        e->Step(0);
        e->Step(25);   // four sixteenths
        for (int x = 0; x < 40; ++x) EXPECT_EQ(p.Dst(x, 0) & kNewTag, x % 16 < 4 ? kNewTag : 0) << x;
    }
}

TEST(TransitionEffectTest, Comb) {
    Pictures p(10, 40);   // bands from the bottom: rows 24-39, 8-23 drawn; the top 8 rows wait
    auto e = Make(15);
    p.Bind(e.get());
    e->Step(0);
    e->Step(30);   // three pixels
    for (int y = 0; y < 40; ++y) {
        const int fromBottom = 39 - y;
        for (int x = 0; x < 10; ++x) {
            WORD want = Pictures::Old(10, x, y);
            if (fromBottom < 16 && x < 3) want = Pictures::New(10, 7 + x, y);        // slides in from the left
            if (fromBottom >= 16 && fromBottom < 32 && x >= 7) want = Pictures::New(10, x - 7, y);  // from the right
            EXPECT_EQ(p.Dst(x, y), want) << x << "," << y;
        }
    }
    // Lower than two bands: the old picture until the last frame.
    Pictures low(10, 31);
    auto f = Make(15);
    low.Bind(f.get());
    f->Step(0);
    f->Step(60);
    EXPECT_TRUE(low.ShowsOld());
}

namespace {

// Solid 16-bit pictures for the blends.
struct Solid {
    std::vector<WORD> oldPix, newPix, dst;
    explicit Solid(WORD o, WORD n) : oldPix(64, o), newPix(64, n), dst(64, 0x1234) {}
    void Bind(TransitionEffect* e, int bpp = 2) {
        e->SetTarget(reinterpret_cast<BYTE*>(dst.data()), 8, 8, 16, 2);
        e->Setup(reinterpret_cast<const BYTE*>(oldPix.data()), reinterpret_cast<const BYTE*>(newPix.data()),
                 bpp == 2 ? 8 : 4, 8, 16, bpp);
    }
    bool All(WORD v) const {
        for (WORD w : dst)
            if (w != v) return false;
        return true;
    }
};

}  // namespace

TEST(TransitionEffectTest, CrossFade) {
    Solid s(0x0000, 0xFFFF);
    auto e = Make(17);
    s.Bind(e.get());
    e->Step(0);
    EXPECT_TRUE(s.All(0x0000));
    e->Step(50);   // alpha 127 of white over black: half of each channel
    EXPECT_TRUE(s.All(0x7BEF)) << std::hex << s.dst[0];
    e->Step(1);
    EXPECT_TRUE(s.All(0x0000));   // 2/255 is below one step of any channel
}

TEST(TransitionEffectTest, FadeThroughBlackAndWhite) {
    {
        Solid s(0xFFFF, 0xFFFF);
        auto e = Make(18);
        s.Bind(e.get());
        e->Step(0);
        e->Step(25);   // old at alpha 127 against black
        EXPECT_TRUE(s.All(0x7BEF)) << std::hex << s.dst[0];
        e->Step(50);
        EXPECT_TRUE(s.All(0x0000));
        e->Step(60);   // first frame past the middle: the plain colour
        EXPECT_TRUE(s.All(0x0000));
        e->Step(75);   // new at alpha 127 against black
        EXPECT_TRUE(s.All(0x7BEF)) << std::hex << s.dst[0];
        e->Step(100);
        EXPECT_TRUE(s.All(0xFFFF));
    }
    {
        Solid s(0x0000, 0x0000);
        auto e = Make(19);
        s.Bind(e.get());
        e->Step(0);
        e->Step(50);
        EXPECT_TRUE(s.All(0xFFFF));
        e->Step(52);
        EXPECT_TRUE(s.All(0xFFFF));
    }
}

TEST(TransitionEffectTest, BlendsDrawOnlySixteenBitPictures) {
    for (int id : {17, 18, 19}) {
        Pictures p(8, 4);
        auto e = Make(id);
        // 32-bit pictures over the same buffers (width halved).
        e->SetTarget(reinterpret_cast<BYTE*>(p.dst.data()), 4, 4, 2 * (p.stride + 1), 4);
        e->Setup(reinterpret_cast<const BYTE*>(p.oldPix.data()), reinterpret_cast<const BYTE*>(p.newPix.data()), 4,
                 4, 2 * p.stride, 4);
        e->Step(0);
        const std::vector<WORD> first = p.dst;
        e->Step(40);
        e->Step(70);
        EXPECT_EQ(first, p.dst) << id;
    }
}

TEST(TransitionEffectTest, SourcesOfAnotherDepthAreNotCopied) {
    Pictures p(8, 4);
    auto e = Make(1);
    e->SetTarget(reinterpret_cast<BYTE*>(p.dst.data()), 8, 4, 2 * (p.stride + 1), 2);
    e->Setup(reinterpret_cast<const BYTE*>(p.oldPix.data()), reinterpret_cast<const BYTE*>(p.newPix.data()), 4, 4,
             2 * p.stride, 4);
    const std::vector<WORD> before = p.dst;
    e->Step(0);
    e->Step(50);
    EXPECT_EQ(e->Step(100), 1);
    EXPECT_EQ(before, p.dst);
}
