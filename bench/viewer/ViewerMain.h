#pragma once
// The viewer benchmarks' main: a set of one picture (one is all the viewer
// opens; a set made for more is used as it is), libvips beside the viewer on
// one thread, and the program ended before libvips is.
// Include after the suite's headers: glib defines TRUE and FALSE only when they are not defined yet.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <vips/vips.h>

// vipsCache false: libvips keeps no operation cache, so each run does the whole work.
template <class Program>
int RunViewerBenchmarks(int argc, char** argv, Program*& program, bool vipsCache) {
    setenv("SUITE_BENCH_LIBRARY_PICTURES", "1", 0);
    if (VIPS_INIT(argv[0])) return 1;
    vips_concurrency_set(1);
    if (!vipsCache) vips_cache_set_max(0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete program;
    program = nullptr;
    vips_shutdown();
    return 0;
}
