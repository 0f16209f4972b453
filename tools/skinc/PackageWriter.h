#pragma once
// Packs named files into a skin package: the "ZP#" header and the entries
// in ascending order of their case-insensitive name hash.
#include <cstdint>
#include <string>
#include <vector>

namespace skinc {

class PackageWriter {
public:
    // A second file of the same name (ignoring case) replaces the first.
    void Add(const std::u16string& name, std::vector<uint8_t> data);
    std::vector<uint8_t> Build() const;
    // Writes the package to path through a temporary file; false on failure.
    bool WriteFile(const std::string& path) const;

private:
    struct File {
        std::u16string name;
        std::vector<uint8_t> data;
    };
    std::vector<File> m_files;
};

// False for a text that is no valid UTF-8.
bool ToUtf16(const std::string& utf8, std::u16string* out);

}  // namespace skinc
