// rescomp: compiles string-table text files, and dialog and menu text files.
//   rescomp --cpp OUT.cpp IN...          the program's own table as C++
//   rescomp --mui LANGID OUT.mui IN...   a language module (LANGID in hex, e.g. 0407)
//   rescomp --resources OUT.cpp IN...    dialog templates and menus as C++
// Output is written to a temporary file and renamed, so a failed run leaves
// no half-written output behind.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/resources.h"
#include "tools/rescomp/ResourceText.h"
#include "tools/rescomp/StringTableText.h"

namespace {

// The 2 answered here becomes the exit status for a wrong command line; failures on files end with
// 1.
int Usage() {
    std::cerr << "usage: rescomp --cpp OUT.cpp IN...\n"
                 "       rescomp --mui LANGID OUT.mui IN...\n"
                 "       rescomp --resources OUT.cpp IN...\n";
    return 2;
}

// Binary mode hands CRLF pairs and NUL bytes to the parsers unchanged. False means the file could
// not be opened; an empty file gives an empty text and true.
bool ReadFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

// Called once the content is complete; on POSIX the rename replaces an older output in one step.
// If it fails, the temporary file is removed and the older output stays.
bool Commit(const std::string& temp, const std::string& path) {
    if (std::rename(temp.c_str(), path.c_str()) == 0) return true;
    std::remove(temp.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return Usage();
    const std::string mode = argv[1];
    // Index of the first input; the output path stands right before it, so --mui with its extra
    // argument shifts both by one.
    int first = 3;
    LANGID language = 0;
    if (mode == "--mui") {
        if (argc < 5) return Usage();
        char* end = nullptr;
        // strtoul stops at the first character that is not hexadecimal, so a remaining *end
        // rejects "04g7", while "0407" gives 0x0407. A number too large for it comes back as
        // ULONG_MAX and fails the range check.
        const unsigned long v = std::strtoul(argv[2], &end, 16);
        if (!*argv[2] || *end || v == 0 || v > 0xFFFF) {
            std::cerr << "rescomp: bad language id " << argv[2] << "\n";
            return 2;
        }
        language = static_cast<LANGID>(v);
        first = 4;
    } else if (mode == "--resources") {
        const std::string out = argv[2];
        // Collects the dialogs and menus of all inputs; the first input that fails ends the run
        // before an output file is opened.
        rescomp::ResourceSet set;
        std::string origin;
        for (int i = 3; i < argc; ++i) {
            std::string text, error;
            if (!ReadFile(argv[i], text)) {
                std::cerr << "rescomp: cannot read " << argv[i] << "\n";
                return 1;
            }
            if (!rescomp::ParseResourceText(text, argv[i], set, error)) {
                std::cerr << error << "\n";
                return 1;
            }
            const std::string name = argv[i];
            // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name
            // is kept; "res/a.dialogs" becomes "a.dialogs".
            origin += (origin.empty() ? "" : ", ") + name.substr(name.find_last_of('/') + 1);
        }
        const std::string temp = out + ".tmp";
        {
            // The inner block closes the stream before the rename. A failed open or write leaves
            // the stream in a failed state, so the one test after flush catches both.
            std::ofstream f(temp, std::ios::binary | std::ios::trunc);
            f << rescomp::GenerateResourceSource(set, origin);
            if (!f.flush()) {
                std::remove(temp.c_str());
                std::cerr << "rescomp: cannot write " << out << "\n";
                return 1;
            }
        }
        if (!Commit(temp, out)) {
            std::cerr << "rescomp: cannot write " << out << "\n";
            return 1;
        }
        return 0;
    } else if (mode != "--cpp") {
        return Usage();
    }
    const std::string out = argv[first - 1];

    rescomp::StringTable table;
    std::string origin;
    for (int i = first; i < argc; ++i) {
        std::string text, error;
        if (!ReadFile(argv[i], text)) {
            std::cerr << "rescomp: cannot read " << argv[i] << "\n";
            return 1;
        }
        // The same table goes through each call, so an id repeated in a later file is refused as
        // well.
        if (!rescomp::ParseStringTable(text, argv[i], table, error)) {
            std::cerr << error << "\n";
            return 1;
        }
        const std::string name = argv[i];
        origin += (origin.empty() ? "" : ", ") + name.substr(name.find_last_of('/') + 1);
    }

    const std::string temp = out + ".tmp";
    if (mode == "--mui") {
        // Commit runs only after a successful write. The remove covers a failed write; after a
        // failed Commit the file is already gone.
        if (!platform::WriteLanguageModuleFile(temp, language, table) || !Commit(temp, out)) {
            std::remove(temp.c_str());
            std::cerr << "rescomp: cannot write " << out << "\n";
            return 1;
        }
        return 0;
    }
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        f << rescomp::GenerateTableSource(table, origin);
        if (!f.flush()) {
            std::remove(temp.c_str());
            std::cerr << "rescomp: cannot write " << out << "\n";
            return 1;
        }
    }
    if (!Commit(temp, out)) {
        std::cerr << "rescomp: cannot write " << out << "\n";
        return 1;
    }
    return 0;
}
