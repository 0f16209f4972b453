#pragma once
// A paired benchmark: ours and the peer doing the same work in turn in every
// iteration, so that load on the shared machine falls on both alike. Each
// side answers the seconds it took (negative: it failed). The row prints
// each side's min and median and the ratio, pair by pair: peer time over
// ours (higher = ours faster), or ours over the peer's ("x peer", for floors
// such as one memcpy of a frame).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace paired {

enum class Ratio { PeerOverOurs, OursOverPeer };

struct MinMedian {
    double min = 0, median = 0;
};
inline MinMedian Of(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? MinMedian{} : MinMedian{v.front(), v[v.size() / 2]};
}

// Prints ours_*, peer_* (in ms) and ratio_min / ratio_median.
inline void Report(benchmark::State& state, const std::vector<double>& ours, const std::vector<double>& peer,
                   Ratio kind = Ratio::PeerOverOurs)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size() && i < peer.size(); ++i)
        ratios.push_back(kind == Ratio::PeerOverOurs ? peer[i] / ours[i] : ours[i] / peer[i]);
    const MinMedian o = Of(ours), p = Of(peer), r = Of(ratios);
    state.counters["ours_min_ms"] = o.min * 1000;
    state.counters["ours_median_ms"] = o.median * 1000;
    state.counters["peer_min_ms"] = p.min * 1000;
    state.counters["peer_median_ms"] = p.median * 1000;
    state.counters["ratio_min"] = r.min;
    state.counters["ratio_median"] = r.median;
}

// Runs both in turn per iteration (with UseManualTime the iteration's time is both).
template <class Ours, class Peer>
void Run(benchmark::State& state, Ours ours, Peer peer, Ratio kind = Ratio::PeerOverOurs)
{
    std::vector<double> a, b;
    for (auto _ : state) {
        const double x = ours();
        const double y = x < 0 ? -1 : peer();
        if (x < 0 || y < 0) {
            state.SkipWithError(x < 0 ? "ours failed" : "the peer failed");
            break;
        }
        a.push_back(x);
        b.push_back(y);
        state.SetIterationTime(x + y);
    }
    Report(state, a, b, kind);
}

}  // namespace paired
