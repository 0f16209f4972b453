/*
 * Turns a fuzz target into its own seed generator: when -write_seeds=DIR is given, the start-up
 * hook lets the target's FuzzSeeds fill that folder through a SeedWriter and then ends the
 * process, so no fuzzing starts. It also makes the scratch folder, once per process.
 */
#include "fuzz/support/Fuzz.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

void SeedWriter::Add(const std::string& name, const void* data, size_t size)
{
    const std::string path = m_directory + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    // fclose comes last in the chain because buffered bytes may only fail to reach the disk there.
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write the seed %s\n", path.c_str());
        std::exit(1);
    }
    ++m_written;
}

const std::string& ScratchDirectory()
{
    static const std::string directory = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/suite-fuzz-XXXXXX";
        // mkdtemp writes the chosen name into pattern, which is then the folder's path.
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        return pattern;
    }();
    return directory;
}

}  // namespace fuzz

// libFuzzer calls this before it reads its own flags: -write_seeds=DIR makes
// the seed corpus instead of fuzzing.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const char* flag = "-write_seeds=";
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp((*argv)[i], flag, std::strlen(flag)) != 0) continue;
        const char* directory = (*argv)[i] + std::strlen(flag);
        ::mkdir(directory, 0755);
        fuzz::SeedWriter seeds(directory);
        FuzzSeeds(seeds);
        std::printf("%d seeds written to %s\n", seeds.Written(), directory);
        std::exit(seeds.Written() > 0 ? 0 : 1);
    }
    return 0;
}
