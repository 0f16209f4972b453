#pragma once
// The order of a slideshow over the browser's list: forward, backward or
// random, with or without repeat; which transition each slide gets.
#include "imaging/ViewerServices.h"
#include "platform/types.h"

// The list a show walks, as the show sees it.
class SlideShowList {
public:
    virtual ~SlideShowList() = default;
    virtual int GetItemCount() = 0;
    virtual int GetCurrentIndex() = 0;
    virtual bool IsPicture(int index) = 0;          // folders and albums are skipped
    virtual DWORD GetItemFlags(int index) = 0;
    virtual void SetItemFlags(int index, DWORD flags) = 0;
};

class SlideShowOrder {
public:
    enum : DWORD { kForward = 0, kBackward = 1, kRandom = 2 };
    static constexpr DWORD kRandomMark = 16;        // item flag: not shown yet in this random pass
    using RandomSource = int (*)();                 // 0 to 32767, as rand()

    SlideShowOrder(SlideShowList* list, const SlideShowSettings* settings, RandomSource random);

    // The first picture from start upwards (downwards), -1 when the search
    // runs off the list.
    int FindPicture(int start, bool downwards);
    // The first slide of a show started at start; -1 when there is none.
    int FirstIndex(int start);
    // The slide after the current one; -1 when there is none.
    int NextIndex();
    // True when the show has no slide left (never with repeat, except over a
    // list with no picture at all).
    bool IsAtEnd();
    // Marks every picture for the random order, except the current one.
    void MarkAll();

    int GetPool() const { return m_pool; }
    int GetPendingIndex() const { return m_pending; }
    void ClearPendingIndex() { m_pending = -1; }

    // The transition for the next slide: backward variants in backward
    // order, a random one (1 to 18) for 255.
    static DWORD SlideEffect(DWORD effect, DWORD direction, RandomSource random);
    // How long a transition lasts: fades through black or white take longer.
    static DWORD EffectDurationMs(DWORD effect) { return effect == 18 || effect == 19 ? 600 : 300; }

private:
    int PickRandom();
    bool HasPicture();

    SlideShowList* m_list;
    const SlideShowSettings* m_settings;
    RandomSource m_random;
    int m_pool = 0;
    int m_pending = -1;
};
