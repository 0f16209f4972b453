/*
 * Turns the text of a skin source into a binary package. Parse cuts the text into statements and
 * runs them in order; Statement fills the layout and hands the inside of a node to NodeBody, which
 * calls back for nested nodes. Variables, entries, fonts and pictures gather in members that
 * parsing does not clear, so a name must be defined before the line that uses it, and a later
 * source sees what an earlier one defined. Compile comes last and packs the layout with the
 * gathered pictures. A fault ends the run with false and its text in m_error.
 */
#include "tools/skinc/SkinSource.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. AddPicture passes it on so that the renderer
// inherits the environment.
extern char** environ;

namespace skinc {

namespace {

// A type without a name here can still be written as a number, since Statement falls back to
// Number when this lookup fails.
const std::map<std::string, uint16_t> kTypes = {
    {"panel", 2048},  {"list", 2052},  {"button", 2070}, {"tabbar", 2071},    {"label", 2073},
    {"edit", 2074},   {"slider", 2075}, {"picture", 2076}, {"imageview", 2077}, {"window", 2078},
    {"menu", 2080},   {"html", 2081},  {"template", 6},  {"colour", 10},      {"transition", 21},
};

// The words are combined by OR: centre|vcentre|singleline gives 0x1 | 0x4 | 0x20 = 0x25. left and
// top add no bit, so they do not undo another word.
const std::map<std::string, uint32_t> kTextFlags = {
    {"left", 0},       {"centre", 0x1},     {"right", 0x2},        {"top", 0},
    {"vcentre", 0x4},  {"bottom", 0x8},     {"wordbreak", 0x10},   {"singleline", 0x20},
    {"noprefix", 0x800}, {"endellipsis", 0x8000},
};

// Bits for the style line of a node: hscroll|vscroll gives 0x400000 | 0x800000 = 0xC00000.
const std::map<std::string, uint32_t> kStyles = {
    {"hide-close", 0x10},        {"transparent", 0x100},   {"save-background", 0x400},
    {"keys", 0x1000},            {"all-messages", 0x2000}, {"long-press", 0x20000},
    {"double-tap", 0x40000},     {"pointer-transparent", 0x80000}, {"up-down", 0x100000},
    {"own-children", 0x200000},  {"hscroll", 0x400000},    {"vscroll", 0x800000},
    {"visible", 0x4000000},      {"disabled", 0x8000000},  {"explicit-rect", 0x10000000},
};

// centre is both axis bits together, 0x1 | 0x2 = 0x3. Unlike text flags and styles, image flags
// take no plain number.
const std::map<std::string, uint32_t> kImageFlags = {
    {"centre-y", 0x1}, {"centre-x", 0x2}, {"centre", 0x3}, {"whole", 0x4},
};

// Keeps empty parts, so callers can rely on the count: "a,,b" gives three parts. An empty text
// gives none at all.
std::vector<std::string> Split(const std::string& s, char by) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, by)) out.push_back(part);
    // getline yields nothing after a final separator; without this "1,2," would count as two parts
    // and pass for a pair.
    if (!s.empty() && s.back() == by) out.push_back("");
    return out;
}

// Splits a line into words: quoted texts are one word, braces stand alone.
bool Words(const std::string& line, std::vector<std::string>* out) {
    for (size_t i = 0; i < line.size();) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
            // Two slashes start a comment only where a word could start; inside a word, as in
            // a//b, they are kept.
            break;
        } else if (c == '{' || c == '}') {
            out->push_back(std::string(1, c));
            ++i;
        } else {
            std::string word;
            bool quoted = false;
            // Quotes are dropped but do not end the word: face="Two Words" becomes the single word
            // face=Two Words, which Option can then split. Between quotes, blanks, braces and
            // slashes are ordinary characters.
            while (i < line.size()) {
                const char d = line[i];
                if (d == '"') {
                    quoted = !quoted;
                    ++i;
                    continue;
                }
                if (!quoted && (d == ' ' || d == '\t' || d == '\r' || d == '{' || d == '}')) break;
                word += d;
                ++i;
            }
            if (quoted) return false;
            // A bare "" arrives here as an empty word and still counts as a word of the statement.
            out->push_back(word);
        }
    }
    return true;
}

// Splits key=value.
bool Option(const std::string& word, std::string* key, std::string* value) {
    // The first = divides, so the value may hold more of them: a=b=c gives a and b=c.
    const size_t eq = word.find('=');
    if (eq == std::string::npos) return false;
    *key = word.substr(0, eq);
    *value = word.substr(eq + 1);
    return true;
}

// A regular file's bytes; false for a folder or anything else that cannot be
// read as a file (the stream library would throw on reading a folder).
bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
    out->clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    // Asking the open handle rather than the path makes the check apply to the very file that is
    // read.
    struct stat info {};
    bool ok = ::fstat(::fileno(f), &info) == 0 && S_ISREG(info.st_mode);
    uint8_t chunk[65536];
    for (size_t n; ok && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) out->insert(out->end(), chunk, chunk + n);
    // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
    // before the handle is closed. After a failure, out may hold the part already read.
    ok = ok && !std::ferror(f);
    std::fclose(f);
    return ok;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

SkinSource::SkinSource(CompileOptions options) : m_options(std::move(options)) {}

// Returns false so that callers can write return Fail(...). Each call replaces the message before
// it, so where a caller fails again after a helper has failed, as with cells= or dim, the outer
// text is the one kept.
bool SkinSource::Fail(const Line& line, const std::string& message) {
    m_error = m_sourceName + ":" + std::to_string(line.number) + ": " + message;
    return false;
}

// Replaces $name, taking the longest run of letters, digits and underscores as the name. An
// unknown name stays as written, dollar sign included, and inserted text is not scanned again.
// With size set to 12, "$size,$size" becomes "12,12".
bool SkinSource::Expand(const std::string& word, std::string* expanded) const {
    // Each variable may hold others twice over: the words are bounded, or a
    // few lines would ask for more memory than there is.
    constexpr size_t kMaxWord = 65536;
    std::string& out = *expanded;
    out.clear();
    for (size_t i = 0; i < word.size();) {
        // Tested before each step, so the text overshoots the limit by one variable's value at
        // most; the test on return covers the last step.
        if (out.size() > kMaxWord) return false;
        if (word[i] != '$') {
            out += word[i++];
            continue;
        }
        size_t j = i + 1;
        while (j < word.size() && (std::isalnum(static_cast<unsigned char>(word[j])) || word[j] == '_')) ++j;
        auto found = m_variables.find(word.substr(i + 1, j - i - 1));
        out += found != m_variables.end() ? found->second : word.substr(i, j - i);
        i = j;
    }
    return out.size() <= kMaxWord;
}

// Base 0 lets the prefix choose the base: 0x10 is 16 and 010 is 8. The whole word must be used up,
// so 12px fails, though out has been written by then.
bool SkinSource::Number(const Line& line, const std::string& word, long* out) {
    char* end = nullptr;
    *out = std::strtol(word.c_str(), &end, 0);
    if (word.empty() || *end) return Fail(line, "not a number: " + word);
    return true;
}

// Takes none, #RRGGBB or #AARRGGBB and stores red in the lowest byte. #112233 becomes 0x00332211,
// or 0xFF332211 with opaqueAlpha; #80112233 becomes 0x80332211 either way, as it brings its own
// alpha.
bool SkinSource::Colour(const Line& line, const std::string& word, uint32_t* out, bool opaqueAlpha) {
    if (word == "none") {
        *out = kNoColour;
        return true;
    }
    if (word.size() != 7 && word.size() != 9) return Fail(line, "not a colour: " + word);
    if (word[0] != '#') return Fail(line, "not a colour: " + word);
    char* end = nullptr;
    const unsigned long v = std::strtoul(word.c_str() + 1, &end, 16);
    // The tests above look only at the length and the #; this one refuses a digit that is not
    // hexadecimal, as in #11223G.
    if (*end) return Fail(line, "not a colour: " + word);
    const uint32_t r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
    uint32_t alpha = word.size() == 9 ? (v >> 24) & 0xFF : (opaqueAlpha ? 0xFF : 0);
    *out = alpha << 24 | b << 16 | g << 8 | r;
    return true;
}

// Packs a coordinate into 16 bits: the value in the low 12, the marks above it (! is 0x8000, ~ is
// 0x2000, % is 0x1000). "!50%" becomes 0x8000 | 0x1000 | 50 = 0x9032; at scale 2, "~10" becomes
// 0x2000 | 20 = 0x2014. Percentages are not scaled.
bool SkinSource::Coordinate(const Line& line, const std::string& word, int16_t* out) {
    std::string w = word;
    uint16_t flags = 0;
    while (!w.empty() && (w[0] == '!' || w[0] == '~')) {
        flags |= w[0] == '!' ? 0x8000 : 0x2000;
        w.erase(0, 1);
    }
    bool percent = !w.empty() && w.back() == '%';
    if (percent) {
        w.pop_back();
        flags |= 0x1000;
    }
    long v = 0;
    if (!Number(line, w, &v)) return false;
    if (!percent) v *= m_options.scale;
    // Tested after scaling, so that the value cannot spill into the mark bits: at scale 2, 2047
    // still fits, while 2048 becomes 4096 and is refused.
    if (v < 0 || v > 0xFFF) return Fail(line, "coordinate out of range: " + word);
    *out = static_cast<int16_t>(flags | v);
    return true;
}

// The words - and none give 0 before any lookup, so they cannot refer to an entry of that name.
bool SkinSource::Entry(const Line& line, const std::string& name, uint16_t* out) {
    if (name == "-" || name == "none") {
        *out = 0;
        return true;
    }
    auto found = m_entries.find(name);
    if (found == m_entries.end()) return Fail(line, "no such entry: " + name);
    *out = found->second;
    return true;
}

// Reads or renders each file once; later uses take the entry name from m_pictures. An SVG
// therefore keeps the variable values it was filled with at its first use.
bool SkinSource::AddPicture(const Line& line, const std::string& file, std::u16string* entryName) {
    auto known = m_pictures.find(file);
    if (known != m_pictures.end()) {
        *entryName = known->second;
        return true;
    }
    const std::string path = m_folder + "/" + file;
    std::vector<uint8_t> data;
    std::string name = BaseName(file);
    const bool svg = name.size() > 4 && name.compare(name.size() - 4, 4, ".svg") == 0;
    if (svg) {
        std::vector<uint8_t> source;
        if (!ReadFile(path, &source)) return Fail(line, "cannot read " + path);
        std::string text(source.begin(), source.end());
        for (size_t at; (at = text.find("{{")) != std::string::npos;) {
            const size_t end = text.find("}}", at);
            if (end == std::string::npos) return Fail(line, file + ": unterminated {{");
            auto v = m_variables.find(text.substr(at + 2, end - at - 2));
            // Stricter than Expand, which leaves an unknown name in place: here it ends the
            // compilation.
            if (v == m_variables.end()) return Fail(line, file + ": no variable " + text.substr(at + 2, end - at - 2));
            text.replace(at, end + 2 - at, v->second);
        }
        // mkdtemp overwrites the X characters in place, so this has to be a writable array.
        char folder[] = "/tmp/skinc-XXXXXX";
        if (!mkdtemp(folder)) return Fail(line, "cannot make a temporary folder");
        const std::string in = std::string(folder) + "/in.svg", out = std::string(folder) + "/out.png";
        {
            // The enclosing block closes the stream, which flushes the file before the renderer
            // opens it.
            std::ofstream o(in, std::ios::binary);
            o << text;
        }
        const std::string zoom = std::to_string(m_options.scale);
        std::vector<std::string> args = {m_options.svgRenderer, "--zoom", zoom, "--format", "png", "--output", out, in};
        // These pointers lead into the strings of args, so args must stay alive and unchanged
        // until the spawn is done. No shell reads the arguments, so paths need no quoting.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        // Starts as non-zero, so a renderer that cannot be spawned counts as failed. Only a normal
        // exit with code 0 leaves 0 here.
        int status = -1;
        if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
        const bool rendered = status == 0 && ReadFile(out, &data);
        // The cleanup comes before the result is tested, so it runs for success and failure alike.
        // rmdir removes only an empty folder, hence the files go first.
        std::remove(in.c_str());
        std::remove(out.c_str());
        rmdir(folder);
        if (!rendered) return Fail(line, "cannot render " + path + " with " + m_options.svgRenderer);
        // The package entry is named after what it now holds: icon.svg is stored as icon.png.
        name = name.substr(0, name.size() - 4) + ".png";
    } else if (!ReadFile(path, &data)) {
        return Fail(line, "cannot read " + path);
    }
    if (!ToUtf16(name, entryName)) return Fail(line, "file name is not UTF-8: " + file);
    m_package.Add(*entryName, std::move(data));
    // Remembered only after everything has succeeded, so a file that failed is not taken for
    // known.
    m_pictures[file] = *entryName;
    return true;
}

bool SkinSource::ParseFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, &bytes)) {
        // Set directly because there is no line to blame yet, and m_sourceName does not name this
        // source until Parse runs.
        m_error = "cannot read " + path;
        return false;
    }
    // Pictures are looked up beside the source: skins/a.skin gives the folder skins, and a.skin
    // gives "."; /a.skin gives an empty folder, which AddPicture turns into /file when it adds the
    // slash.
    const size_t slash = path.find_last_of('/');
    return Parse(std::string(bytes.begin(), bytes.end()), slash == std::string::npos ? "." : path.substr(0, slash), path);
}

// All lines are cut into words before the first statement runs, so an open quote anywhere fails
// before anything of this text is compiled.
bool SkinSource::Parse(const std::string& text, const std::string& folder, const std::string& sourceName) {
    m_folder = folder;
    m_sourceName = sourceName;
    std::vector<Line> lines;
    std::istringstream in(text);
    std::string raw;
    for (int number = 1; std::getline(in, raw); ++number) {
        Line line;
        line.number = number;
        std::vector<std::string> words;
        if (!Words(raw, &words)) return Fail(line, "unterminated quote");
        // Braces end a statement: "node A panel { rect ... }" is three statements.
        for (const std::string& word : words) {
            // Words waiting before a closing brace become a statement of their own, so } always
            // stands alone and NodeBody can recognise it as the first word.
            if (word == "}" && !line.words.empty()) {
                lines.push_back(line);
                line.words.clear();
            }
            line.words.push_back(word);
            // An opening brace stays as the last word of its header, which is where Statement
            // looks for it.
            if (word == "{" || word == "}") {
                lines.push_back(line);
                line.words.clear();
            }
        }
        if (!line.words.empty()) lines.push_back(line);
    }
    for (size_t at = 0; at < lines.size();) {
        // The writers throw where a record outgrows its format (a text over
        // 64 KB, too many entries): the line being compiled is the fault.
        try {
            if (!Statement(lines, &at, -1)) return false;
        } catch (const std::exception& e) {
            return Fail(*m_current, e.what());
        }
    }
    return true;
}

// On entry *at is the index of the statement's first line; on success it is just past the
// statement, which for a node means past its closing brace. A parentNode of -1 marks the top
// level.
bool SkinSource::Statement(const std::vector<Line>& lines, size_t* at, int parentNode) {
    const Line& line = lines[*at];
    // Points into the vector owned by Parse, which outlives the call. NodeBody moves it on line by
    // line, so an exception from deep inside a node is reported at the line that caused it.
    m_current = &line;
    std::vector<std::string> w;
    for (const std::string& word : line.words) {
        w.emplace_back();
        if (!Expand(word, &w.back())) return Fail(line, "a word is longer than 64 KB with its variables");
    }
    // This reference and the lambdas below look into w, so w must not grow from here on.
    const std::string& what = w[0];
    // n counts the keyword too: need(3) asks for two words after it.
    auto need = [&](size_t n) { return w.size() >= n ? true : Fail(line, what + ": too few words"); };
    // Pens, brushes, colours, texts, text styles, images, gradients and grids share this one set
    // of names. Fonts have their own.
    auto fresh = [&](const std::string& name) {
        return m_entries.count(name) ? Fail(line, "entry defined twice: " + name) : true;
    };

    if (what == "node") {
        if (!need(4) || w.back() != "{") return Fail(line, "node NAME TYPE {");
        NodeSpec spec;
        spec.name = w[1] == "-" ? "" : w[1];
        auto type = kTypes.find(w[2]);
        long code = 0;
        if (type != kTypes.end()) code = type->second;
        else if (!Number(line, w[2], &code)) return false;
        spec.type = static_cast<uint16_t>(code);
        // The node is added before its body is read, because the body's lines and child nodes
        // refer to it by index. A top-level node passes 0 as its parent.
        const int node = m_layout.AddNode(parentNode < 0 ? 0 : parentNode, spec);
        ++*at;
        return NodeBody(lines, at, node);
    }
    if (parentNode >= 0) return Fail(line, what + " cannot stand inside a node");
    ++*at;

    if (what == "set") {
        if (!need(3)) return false;
        // The value was expanded above, so changing a variable it was built from does not alter it
        // later. Setting a name again is allowed and affects only the lines that follow.
        m_variables[w[1]] = w[2];
        return true;
    }
    if (what == "pen") {
        uint32_t colour;
        long width;
        if (!need(4) || !fresh(w[1]) || !Colour(line, w[2], &colour) || !Number(line, w[3], &width)) return false;
        // The name stands for the outline built on the pen, not for the pen itself.
        m_entries[w[1]] = m_layout.AddOutline(m_layout.AddPen(colour, static_cast<int16_t>(width * m_options.scale)));
        return true;
    }
    if (what == "brush") {
        uint32_t colour;
        // Only a brush asks for opaque alpha: #112233 gets alpha 0xFF here but 0 in a pen or
        // colour statement.
        if (!need(3) || !fresh(w[1]) || !Colour(line, w[2], &colour, true)) return false;
        m_entries[w[1]] = m_layout.AddFill(m_layout.AddBrush(colour));
        return true;
    }
    if (what == "colour") {
        uint32_t colour;
        if (!need(3) || !fresh(w[1]) || !Colour(line, w[2], &colour)) return false;
        m_entries[w[1]] = m_layout.AddColour(colour);
        return true;
    }
    if (what == "text") {
        if (!need(3) || !fresh(w[1])) return false;
        m_entries[w[1]] = m_layout.AddText(w[2]);
        return true;
    }
    if (what == "font") {
        long height;
        if (!need(3) || !Number(line, w[2], &height)) return false;
        if (m_fonts.count(w[1])) return Fail(line, "font defined twice: " + w[1]);
        uint8_t flags = 0;
        // Stays 0 when the statement has no face= word.
        uint16_t face = 0;
        for (size_t i = 3; i < w.size(); ++i) {
            std::string key, value;
            if (w[i] == "bold") flags |= 2;
            else if (w[i] == "italic") flags |= 4;
            else if (w[i] == "underline") flags |= 8;
            else if (w[i] == "cleartype") flags |= 1;
            else if (w[i] == "shrink") flags |= 0x40;
            else if (Option(w[i], &key, &value) && key == "face") {
                std::u16string wide;
                if (!ToUtf16(value, &wide)) return Fail(line, "face is not UTF-8: " + value);
                face = m_layout.InternWideText(wide);
            } else return Fail(line, "unknown font word: " + w[i]);
        }
        m_fonts[w[1]] = m_layout.AddFont(static_cast<int16_t>(height * m_options.scale), face, flags);
        return true;
    }
    if (what == "textstyle") {
        uint32_t colour, shadow = kNoColour, flags = 0;
        if (!need(4) || !fresh(w[1])) return false;
        auto font = m_fonts.find(w[2]);
        if (font == m_fonts.end()) return Fail(line, "no such font: " + w[2]);
        if (!Colour(line, w[3], &colour)) return false;
        for (size_t i = 4; i < w.size(); ++i) {
            std::string key, value;
            if (!Option(w[i], &key, &value)) return Fail(line, "unknown textstyle word: " + w[i]);
            if (key == "shadow") {
                if (!Colour(line, value, &shadow)) return false;
            } else if (key == "flags") {
                // Each part is a known word or a plain number, so bits without a name can be given
                // as well. Repeated flags= words add up.
                for (const std::string& f : Split(value, '|')) {
                    auto known = kTextFlags.find(f);
                    long n;
                    if (known != kTextFlags.end()) flags |= known->second;
                    else if (Number(line, f, &n)) flags |= static_cast<uint32_t>(n);
                    else return false;
                }
            } else {
                return Fail(line, "unknown textstyle word: " + w[i]);
            }
        }
        m_entries[w[1]] = m_layout.AddTextStyle(font->second, colour, shadow, flags);
        return true;
    }
    if (what == "picture") {
        std::u16string name;
        // Only adds the file to the package; no entry is defined, so nothing can refer to it by an
        // entry name.
        return need(2) && AddPicture(line, w[1], &name);
    }
    if (what == "image") {
        if (!need(3) || !fresh(w[1])) return false;
        ImageRecord record;
        std::u16string picture;
        if (!AddPicture(line, w[2], &picture)) return false;
        record.normalName = m_layout.InternWideText(picture);
        uint32_t flags = 0;
        long cell = 0, alpha = 255;
        for (size_t i = 3; i < w.size(); ++i) {
            std::string key, value;
            if (!Option(w[i], &key, &value)) return Fail(line, "unknown image word: " + w[i]);
            const std::vector<std::string> pair = Split(value, ',');
            long a = 0, b = 0;
            // Reads the value as exactly two numbers into a and b. Its own message replaces the
            // one from Number.
            auto two = [&]() {
                return pair.size() == 2 && Number(line, pair[0], &a) && Number(line, pair[1], &b)
                           ? true
                           : Fail(line, key + " takes two numbers");
            };
            if (key == "alt") {
                std::u16string alternate;
                if (!AddPicture(line, value, &alternate)) return false;
                record.alternateName = m_layout.InternWideText(alternate);
            } else if (key == "key") {
                if (!Colour(line, value, &record.colourKey)) return false;
            } else if (key == "fill") {
                if (!Colour(line, value, &record.fillColour)) return false;
            } else if (key == "stretch") {
                if (!two()) return false;
                // At scale 2, stretch=10,5 gives 10 * 2 = 20 for the column and 5 * 2 - 1 = 9 for
                // the row. A negative column, or a row below 1, is stored as -1.
                record.stretchX = static_cast<int16_t>(a < 0 ? -1 : a * m_options.scale);
                // The framework repeats the row after the stretch point's row, but the
                // column at it: the source names the row and column to repeat.
                record.stretchY = static_cast<int16_t>(b < 1 ? -1 : b * m_options.scale - 1);
            } else if (key == "band") {
                if (!two()) return false;
                record.bandWidth = static_cast<uint16_t>(a * m_options.scale);
                record.bandHeight = static_cast<uint16_t>(b * m_options.scale);
            } else if (key == "cells") {
                // Columns come first, then rows. They are counts, so they are not scaled, and each
                // must fit the byte it is stored in.
                if (!two() || a < 1 || b < 1 || a > 255 || b > 255) return Fail(line, "cells out of range");
                record.columns = static_cast<uint8_t>(a);
                record.rows = static_cast<uint8_t>(b);
            } else if (key == "flags") {
                for (const std::string& f : Split(value, '|')) {
                    auto known = kImageFlags.find(f);
                    if (known == kImageFlags.end()) return Fail(line, "unknown image flag: " + f);
                    flags |= known->second;
                }
            } else if (key == "cell") {
                if (!Number(line, value, &cell)) return false;
            } else if (key == "alpha") {
                if (!Number(line, value, &alpha) || alpha < 0 || alpha > 255) return Fail(line, "alpha is 0..255");
            } else {
                return Fail(line, "unknown image word: " + w[i]);
            }
        }
        // Flags, cell and alpha go to the entry, while names, stretch, band and cell counts go to
        // the image record.
        m_entries[w[1]] = m_layout.AddImageEntry(m_layout.AddImage(record), flags, static_cast<int16_t>(cell),
                                                 static_cast<uint8_t>(alpha));
        return true;
    }
    if (what == "gradient") {
        uint32_t first, second;
        if (!need(5) || !fresh(w[1]) || !Colour(line, w[2], &first) || !Colour(line, w[3], &second)) return false;
        if (w[4] != "vertical" && w[4] != "horizontal") return Fail(line, "vertical or horizontal");
        m_entries[w[1]] = m_layout.AddGradient(first, second, w[4] == "vertical" ? 0 : 1);
        return true;
    }
    if (what == "grid") {
        if (!need(3) || !fresh(w[1])) return false;
        if (w[2] == "uniform") {
            long rows, columns;
            // Rows come first here, the reverse of cells= in an image statement.
            if (!need(5) || !Number(line, w[3], &rows) || !Number(line, w[4], &columns)) return false;
            if (rows < 1 || columns < 1) return Fail(line, "a grid has at least one row and column");
            m_entries[w[1]] = m_layout.AddUniformGrid(static_cast<uint16_t>(rows), static_cast<uint16_t>(columns));
            return true;
        }
        if (w[2] != "segments") return Fail(line, "uniform or segments");
        // Each size is 16 bits: with 0x8000 set the low 15 bits are a proportional share, without
        // it they are scaled pixels. At scale 2, "24" is stored as 48.
        std::vector<uint16_t> rows, columns;
        for (size_t i = 3; i < w.size(); ++i) {
            std::string key, value;
            if (!Option(w[i], &key, &value) || (key != "rows" && key != "cols")) return Fail(line, "rows= or cols=");
            for (const std::string& s : Split(value, ',')) {
                long n = 0;
                uint16_t size;
                if (!s.empty() && s.back() == '*') {
                    // A lone * leaves an empty number and is refused; the share has to be written
                    // out.
                    if (!Number(line, s.substr(0, s.size() - 1), &n)) return false;
                    size = static_cast<uint16_t>(0x8000 | (n & 0x7FFF));
                } else if (!s.empty() && s.back() == '%') {
                    if (!Number(line, s.substr(0, s.size() - 1), &n)) return false;
                    // A percentage is a share of 4096: 50% gives 50 * 4096 / 100 = 2048, stored as
                    // 0x8800, the same as "2048*".
                    size = static_cast<uint16_t>(0x8000 | ((n * 4096 / 100) & 0x7FFF));
                } else {
                    if (!Number(line, s, &n)) return false;
                    size = static_cast<uint16_t>((n * m_options.scale) & 0x7FFF);
                }
                (key == "rows" ? rows : columns).push_back(size);
            }
        }
        // A direction that was not given becomes one segment of the full share, equal to writing
        // 100%.
        if (rows.empty()) rows.push_back(0x8000 | 4096);
        if (columns.empty()) columns.push_back(0x8000 | 4096);
        m_entries[w[1]] = m_layout.AddSegmentGrid(rows, columns);
        return true;
    }
    return Fail(line, "unknown statement: " + what);
}

// Reads the lines of one node up to its closing brace and leaves *at behind it. Except for style,
// which gathers bits, and the payload lines, which write single words, a repeated line replaces
// the earlier value.
bool SkinSource::NodeBody(const std::vector<Line>& lines, size_t* at, int node) {
    while (*at < lines.size()) {
        const Line& line = lines[*at];
        m_current = &line;
        std::vector<std::string> w;
        for (const std::string& word : line.words) {
        w.emplace_back();
        if (!Expand(word, &w.back())) return Fail(line, "a word is longer than 64 KB with its variables");
    }
        const std::string& what = w[0];
        if (what == "}") {
            ++*at;
            return true;
        }
        if (what == "node") {
            if (!Statement(lines, at, node)) return false;
            // Statement has already moved *at past the whole child node.
            continue;
        }
        ++*at;
        // Looked up again for every line, so no reference is held while a child node is being
        // added to the layout.
        NodeSpec& spec = m_layout.Node(node);
        auto need = [&](size_t n) { return w.size() >= n ? true : Fail(line, what + ": too few words"); };
        uint16_t id = 0;
        if (what == "place") {
            if (!need(2)) return false;
            LayoutCoordinates rects[4];
            // Each position has its own slot, and - leaves that slot as it was constructed: "place
            // - 0,0,100%,100%" fills only the second rectangle, its right and bottom words being
            // 0x1000 | 100 = 0x1064.
            for (size_t k = 1; k < w.size() && k <= 4; ++k) {
                if (w[k] == "-") continue;
                const std::vector<std::string> c = Split(w[k], ',');
                if (c.size() != 4) return Fail(line, "a rectangle is L,T,R,B");
                for (int j = 0; j < 4; ++j)
                    if (!Coordinate(line, c[j], &rects[k - 1].word[j])) return false;
            }
            // place and rect both set geometry, so the later of the two lines decides.
            spec.geometry = static_cast<int16_t>(m_layout.AddOrientationRects(rects));
        } else if (what == "rect") {
            if (!need(2)) return false;
            AnchoredRect r;
            const std::vector<std::string> c = Split(w[1], ',');
            long v[4];
            if (c.size() != 4) return Fail(line, "rect X,Y,RIGHT,BOTTOM");
            for (int j = 0; j < 4; ++j)
                if (!Number(line, c[j], &v[j])) return false;
            r.x = static_cast<int16_t>(v[0] * m_options.scale);
            r.y = static_cast<int16_t>(v[1] * m_options.scale);
            r.rightMargin = static_cast<int16_t>(v[2] * m_options.scale);
            r.bottomMargin = static_cast<int16_t>(v[3] * m_options.scale);
            for (size_t k = 2; k < w.size(); ++k) {
                std::string key, value;
                if (!Option(w[k], &key, &value)) return Fail(line, "unknown rect word: " + w[k]);
                const std::vector<std::string> pair = Split(value, ',');
                if (pair.size() != 2) return Fail(line, key + " takes two values");
                long a = 0, b = 0;
                if (key == "size") {
                    if (!Number(line, pair[0], &a) || !Number(line, pair[1], &b)) return false;
                    r.width = static_cast<uint16_t>(a * m_options.scale);
                    r.height = static_cast<uint16_t>(b * m_options.scale);
                } else if (key == "cell") {
                    if (!Number(line, pair[0], &a) || !Number(line, pair[1], &b)) return false;
                    // Row first, then column. These are positions in a grid, so they are not
                    // scaled.
                    r.row = static_cast<uint16_t>(a);
                    r.column = static_cast<uint16_t>(b);
                } else if (key == "anchor") {
                    static const std::map<std::string, uint8_t> h = {{"left", 0}, {"right", 2}, {"centre", 1}};
                    static const std::map<std::string, uint8_t> v2 = {{"top", 0}, {"bottom", 0x20}, {"middle", 0x10}};
                    if (!h.count(pair[0]) || !v2.count(pair[1])) return Fail(line, "anchor=left|right|centre,top|bottom|middle");
                    // The horizontal choice sits in the low four bits and the vertical one in the
                    // high four: right,bottom gives 0x02 | 0x20 = 0x22.
                    r.anchors = static_cast<uint8_t>(h.at(pair[0]) | v2.at(pair[1]));
                } else {
                    return Fail(line, "unknown rect word: " + w[k]);
                }
            }
            spec.geometry = static_cast<int16_t>(m_layout.AddAnchoredRect(r));
        } else if (what == "background") {
            if (!need(2) || !Entry(line, w[1], &id)) return false;
            spec.content = static_cast<int16_t>(id);
        } else if (what == "text") {
            if (!need(2) || !Entry(line, w[1], &id)) return false;
            spec.word30 = static_cast<int16_t>(id);
        } else if (what == "grid") {
            if (!need(2) || !Entry(line, w[1], &id)) return false;
            spec.grid = static_cast<int16_t>(id);
        } else if (what == "style") {
            if (!need(2)) return false;
            for (const std::string& f : Split(w[1], '|')) {
                auto known = kStyles.find(f);
                long n;
                if (known != kStyles.end()) spec.style |= known->second;
                else if (Number(line, f, &n)) spec.style |= static_cast<uint32_t>(n);
                else return false;
            }
        } else if (what == "dim") {
            long alpha;
            if (!need(2) || !Number(line, w[1], &alpha) || alpha < 0 || alpha > 255) return Fail(line, "dim 0..255");
            spec.dimAlpha = static_cast<uint8_t>(alpha);
        } else if (what == "bars") {
            if (!need(5)) return false;
            // Only ever grows the payload, so bytes written by an earlier word or length line
            // beyond these eight survive. The four bars lie where the word offsets 44, 46, 48 and
            // 50 point.
            if (spec.payload.size() < 8) spec.payload.resize(8, 0);
            for (int k = 0; k < 4; ++k) {
                const uint16_t bar = w[1 + k] == "-" ? 0 : m_layout.InternText(w[1 + k]);
                spec.payload[2 * k] = static_cast<uint8_t>(bar);
                spec.payload[2 * k + 1] = static_cast<uint8_t>(bar >> 8);
            }
        } else if (what == "colour") {
            uint32_t colour;
            if (!need(2) || !Colour(line, w[1], &colour)) return false;
            // The colour is split over the two fields that background and text also use, so these
            // lines overwrite one another. #112233 is 0x00332211: content gets 0x2211 and word30
            // gets 0x0033.
            spec.content = static_cast<int16_t>(colour & 0xFFFF);
            spec.word30 = static_cast<int16_t>(colour >> 16);
        } else if (what == "effect") {
            long effect, duration;
            if (!need(3) || !Number(line, w[1], &effect) || !Number(line, w[2], &duration)) return false;
            spec.content = static_cast<int16_t>(effect);
            spec.word30 = static_cast<int16_t>(duration);
        } else if (what == "word" || what == "length") {
            long offset, value;
            if (!need(3) || !Number(line, w[1], &offset)) return false;
            // VALUE is a number or the name of an entry (list templates name their resources);
            // a length is a number of pixels, scaled with the package.
            const char first = w[2].empty() ? 0 : w[2][0];
            // A first character that is a digit or a minus means a number, so an entry whose name
            // starts with one cannot be reached here. A lone - fails as a number; write none or 0
            // for no entry.
            if (what == "length") {
                if (!Number(line, w[2], &value)) return false;
                value *= m_options.scale;
            } else if ((first >= '0' && first <= '9') || first == '-') {
                if (!Number(line, w[2], &value)) return false;
            } else {
                if (!Entry(line, w[2], &id)) return false;
                value = id;
            }
            // Offsets start at 44, the first payload byte, and go up in steps of two so that words
            // do not overlap halfway.
            if (offset < 44 || offset > 4000 || offset % 2) return Fail(line, "word offsets are even, from 44");
            const size_t at2 = static_cast<size_t>(offset - 44);
            // Grows the payload just far enough and fills the gap with zeros: offset 50 on an
            // empty payload gives index 6 and a size of 8. The value is stored low byte first, so
            // -1 becomes FF FF.
            if (spec.payload.size() < at2 + 2) spec.payload.resize(at2 + 2, 0);
            spec.payload[at2] = static_cast<uint8_t>(value);
            spec.payload[at2 + 1] = static_cast<uint8_t>(value >> 8);
        } else {
            return Fail(line, "unknown node word: " + what);
        }
    }
    // The lines ran out before the closing brace, so the message names the source without a line.
    m_error = m_sourceName + ": a node is not closed";
    return false;
}

bool SkinSource::Compile(std::vector<uint8_t>* package) {
    try {
        // Works on a copy, so m_package keeps only the pictures.
        PackageWriter writer = m_package;
        // Added last, so the layout wins over a picture of the same name. package is assigned only
        // once both builds have succeeded and stays untouched if either throws.
        writer.Add(u"Default.xaml", m_layout.Build());
        *package = writer.Build();
    } catch (const std::exception& e) {
        m_error = m_sourceName + ": " + e.what();
        return false;
    }
    return true;
}

}  // namespace skinc
