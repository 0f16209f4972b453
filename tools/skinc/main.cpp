// skinc: compiles skin sources into a skin package.
//   skinc [--scale N] [--svg-renderer PROGRAM] -o PACKAGE.zpk SOURCE...
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/skinc/SkinSource.h"

// Turns a command line into one package file. A single SkinSource takes the sources in the order
// given, so what an earlier file defines can be used by a later one, and it compiles only after
// the last has parsed. The first failure ends the run: status 2 for a bad command line, 1 for a
// failed parse, compile or write.
int main(int argc, char** argv) {
    skinc::CompileOptions options;
    std::string output;
    std::vector<std::string> sources;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--scale" || a == "--svg-renderer" || a == "-o") && i + 1 < argc) {
            const std::string v = argv[++i];
            if (a == "--scale") options.scale = std::atoi(v.c_str());
            else if (a == "--svg-renderer") options.svgRenderer = v;
            else output = v;
        } else {
            sources.push_back(a);
        }
    }
    // atoi gives 0 for a word that is no number, so "--scale two" ends here just like "--scale 0".
    if (output.empty() || sources.empty() || options.scale < 1 || options.scale > 4) {
        std::fprintf(stderr, "usage: skinc [--scale 1..4] [--svg-renderer PROGRAM] -o PACKAGE SOURCE...\n");
        return 2;
    }
    skinc::SkinSource source(options);
    for (const std::string& s : sources)
        if (!source.ParseFile(s)) {
            std::fprintf(stderr, "skinc: %s\n", source.Error().c_str());
            return 1;
        }
    std::vector<uint8_t> package;
    if (!source.Compile(&package)) {
        std::fprintf(stderr, "skinc: %s\n", source.Error().c_str());
        return 1;
    }
    // The temporary lies beside the output, so the rename stays on one file system and the old
    // package is replaced only after every byte was written.
    const std::string temporary = output + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    const bool ok = f && std::fwrite(package.data(), 1, package.size(), f) == package.size();
    if (f && std::fclose(f) != 0) return 1;
    if (!ok || std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "skinc: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
