#pragma once
// What every fuzz target shares: the seed writer and the two functions a
// target defines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// Writes the seed corpus of a target: one file per valid input.
class SeedWriter {
public:
    explicit SeedWriter(std::string directory) : m_directory(std::move(directory)) {}
    void Add(const std::string& name, const void* data, size_t size);
    void Add(const std::string& name, const std::vector<uint8_t>& bytes) { Add(name, bytes.data(), bytes.size()); }
    void Add(const std::string& name, const std::string& text) { Add(name, text.data(), text.size()); }
    int Written() const { return m_written; }

private:
    std::string m_directory;
    int m_written = 0;
};

// A private scratch folder of this process (created on first use), for
// targets whose reader works on files.
const std::string& ScratchDirectory();

}  // namespace fuzz

// Defined by each target: feeds one input to the reader.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Defined by each target: writes its seed inputs (run as `fuzz_NAME -write_seeds=DIR`).
void FuzzSeeds(fuzz::SeedWriter& seeds);
