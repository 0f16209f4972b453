/*
 * Checks the string-table parser and source generator by direct calls, and the built rescomp
 * program by running it. The direct tests compare parsed entries, generated text and error
 * messages. The RescompTool tests write input files to a temporary directory, start the program
 * through the shell and look only at its exit status and output files, since its messages are
 * discarded. A change to an error text therefore shows up in the direct tests alone.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/resources.h"
#include "tools/rescomp/StringTableText.h"

namespace {

TEST(StringTableText, EntriesContinuationsAndEscapes) {
    rescomp::StringTable table;
    std::string error;
    // The input mixes CRLF and LF line ends, a blank line, leading blanks, a tab after the id and
    // a comment behind an entry; none of these may leak into a text.
    ASSERT_TRUE(rescomp::ParseStringTable(
        "# comment\r\n"
        "\n"
        "  10 \"a\\tb\"   # trailing comment\n"
        "0x0B \"first \"\n"
        "     \"second\\n\"\n"
        "12\t\"\\u00e9\xc3\xa9\\\"\\\\\"\n",
        "t.strings", table, error))
        << error;
    // Six lines give three entries: the comment and the blank line give none, and the line that
    // starts with a quote extends id 11.
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0], std::make_pair(10u, std::u16string(u"a\tb")));
    // 0x0B is 11. The two parts are joined with nothing between them, so the blank in the result
    // is the one inside "first ".
    EXPECT_EQ(table[1], std::make_pair(11u, std::u16string(u"first second\n")));
    EXPECT_EQ(table[2], std::make_pair(12u, std::u16string(u"\u00e9\u00e9\"\\")));
}

TEST(StringTableText, ErrorsNameFileAndLine) {
    struct { const char* text; const char* message; } cases[] = {
        {"1 \"a\"\n1 \"b\"\n", "t.strings:2: string id 1 given twice"},
        {"1 \"open\n", "t.strings:1: the quoted text does not end on its line"},
        {"\"lonely\"\n", "t.strings:1: a continued text without an entry before it"},
        {"70000 \"big\"\n", "t.strings:1: string id out of range (0..65535)"},
        {"x1 \"a\"\n", "t.strings:1: expected a string id"},
        {"5\n", "t.strings:1: a quoted text must follow the id"},
        {"5 \"a\" junk\n", "t.strings:1: unexpected text after the quoted text"},
        {"5 \"\\q\"\n", "t.strings:1: unknown escape"},
        {"5 \"\\u12\"\n", "t.strings:1: \\u needs four hexadecimal digits"},
        {"\n\n5 \"\xff\"\n", "t.strings:3: the text is not UTF-8"},
        {"5 \"\xc3\"", "t.strings:1: the text is not UTF-8"},
    };
    // Each case starts from an empty table, because ids 1 and 5 recur and an entry kept from an
    // earlier case could turn the expected error into "given twice".
    for (auto& c : cases) {
        rescomp::StringTable table;
        std::string error;
        EXPECT_FALSE(rescomp::ParseStringTable(c.text, "t.strings", table, error)) << c.text;
        EXPECT_EQ(error, c.message) << c.text;
    }
    // Ids are unique across the files of one table.
    rescomp::StringTable table;
    std::string error;
    // The second call gets the table the first one filled. Its error names the second file and
    // counts lines from 1 again.
    ASSERT_TRUE(rescomp::ParseStringTable("7 \"a\"\n", "a.strings", table, error));
    EXPECT_FALSE(rescomp::ParseStringTable("7 \"b\"\n", "b.strings", table, error));
    EXPECT_EQ(error, "b.strings:1: string id 7 given twice");
}

// A NUL byte used to end the file silently: the entries and errors after it
// were never read.
TEST(StringTableText, ANulByteIsAnErrorWithItsLine) {
    using namespace std::string_literals;
    // The s suffix keeps the full length; as a plain C string each text would be cut at its NUL.
    // The NUL stands on a line of its own, inside quotes, in a comment and as the very last byte.
    for (const std::string& text : {"1 \"a\"\n\0\n2 \"b\"\n"s, "1 \"a\"\n2 \"b\0\"\n"s, "1 \"a\"\n2 \"b\" # c\0\n"s,
                                    "1 \"a\"\n2 \"b\"\0"s}) {
        rescomp::StringTable table;
        std::string error;
        EXPECT_FALSE(rescomp::ParseStringTable(text, "x.strings", table, error));
        EXPECT_NE(error.find("x.strings:"), std::string::npos) << error;
        EXPECT_NE(error.find("NUL"), std::string::npos) << error;
    }
    rescomp::StringTable table;
    std::string error;
    // The loop above looks only for parts of the message; this case fixes its full wording and
    // line number.
    EXPECT_FALSE(rescomp::ParseStringTable("1 \"a\"\n\0\n"s, "x.strings", table, error));
    EXPECT_EQ(error, "x.strings:2: a NUL byte in the file");
}

TEST(StringTableText, GeneratedSourceEscapesEveryCharacter) {
    // The text has 11 UTF-16 units, the number expected at the end of the entry: nine single units
    // up to U+00E9, then two surrogates for U+1F600. An octal escape ends after its third digit,
    // so the x behind \001 stays a character of its own.
    const rescomp::StringTable table = {{1, u"q\"b\\n\n\001x\u00e9\U0001F600"}};
    const std::string src = rescomp::GenerateTableSource(table, "x.strings");
    EXPECT_NE(src.find("{1, u\"q\\\"b\\\\n\\n\\001x\\u00E9\\U0001F600\", 11}"), std::string::npos) << src;
}

// Gives each test an empty directory and the means to run the program on files in it.
class RescompTool : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        m_dir = std::filesystem::temp_directory_path() /
                ("rescomp_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = (m_dir / name).string();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the program is started on it.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Answers the exit status, or -1 when the program did not exit by itself, for instance after a
    // signal. The shell splits args at blanks, so paths in it must contain none.
    int Run(const std::string& args) {
        const std::string cmd = std::string(RESCOMP_PATH) + " " + args + " 2>/dev/null";
        // system answers a wait status rather than the exit code, hence the macros below.
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::filesystem::path m_dir;
};

TEST_F(RescompTool, WritesALanguageModuleFromSeveralFiles) {
    const std::string a = Write("a.strings", "1 \"Eins\"\n");
    const std::string b = Write("b.strings", "2 \"Zwei\"\n");
    const std::string out = (m_dir / "prog.0407.mui").string();
    // The two inputs must end up in one module: the id looked up below comes from the second file.
    ASSERT_EQ(Run("--mui 0407 " + out + " " + a + " " + b), 0);
    std::ifstream in(out, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto module = platform::LanguageModule::Parse(bytes.data(), bytes.size());
    ASSERT_TRUE(module);
    EXPECT_EQ(module->Language(), 0x0407);
    UINT length = 0;
    ASSERT_NE(module->Find(2, &length), nullptr);
    // The check above has already set length. That matters because the order in which these two
    // arguments are evaluated is not fixed.
    EXPECT_EQ(std::u16string(module->Find(2, &length), length), u"Zwei");
}

TEST_F(RescompTool, AFailedRunLeavesNoOutput) {
    const std::string bad = Write("bad.strings", "1 \"a\"\n1 \"b\"\n");
    const std::string out = (m_dir / "out.cpp").string();
    // The repeated id makes the parse fail, and that happens before the temporary file is opened.
    EXPECT_EQ(Run("--cpp " + out + " " + bad), 1);
    EXPECT_FALSE(std::filesystem::exists(out));
    // The language id is checked before an input is read, so the status is 2 for the command line
    // and not 1 for the bad file.
    EXPECT_EQ(Run("--mui zz " + out + " " + bad), 2);
    EXPECT_EQ(Run("--cpp " + out + " " + (m_dir / "missing.strings").string()), 1);
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
