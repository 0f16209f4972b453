// langc OUTPUT INPUT: writes the UTF-8 text INPUT as UTF-16 little-endian
// with an FF FE mark, the form in which the keyboard's language files ship.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/utf.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: langc OUTPUT INPUT\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "langc: cannot read %s\n", argv[2]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string wide = platform::Utf8ToUtf16(text.data(), text.size());
    if (!wide.empty() && wide[0] == u'\uFEFF') wide.erase(0, 1);   // an editor's UTF-8 mark
    if (wide.find(u'\uFFFD') != std::u16string::npos) {
        std::fprintf(stderr, "langc: %s is not UTF-8 text\n", argv[2]);
        return 1;
    }
    std::string bytes = "\xFF\xFE";
    for (char16_t c : wide) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    const std::string temporary = std::string(argv[1]) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
            std::fprintf(stderr, "langc: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), argv[1]) != 0) {
        std::fprintf(stderr, "langc: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
