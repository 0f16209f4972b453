/*
 * Checks streams over memory and files, the functions that open them, and the helpers that copy
 * one stream to another or to a file. The fixture supplies the device's file system, and the tests
 * compare what a stream reports with the bytes that actually reached the block or file. For the
 * copy helpers a scripted stream takes the place of real storage, so that the number of reads and
 * a refused write can be observed exactly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/Allocator.h"
#include "base/Stream.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/memory.h"
#include "platform/testing/ClockPusher.h"

namespace {

class StreamTest : public ManualClockDeviceTest {};

// A stream over a string that can refuse writes past a limit and counts reads.
class ScriptedStream : public Stream {
public:
    // The default limit is the largest DWORD, which in these tests means that no write is refused.
    explicit ScriptedStream(std::string data, DWORD writeLimit = 0xFFFFFFFF)
        : m_data(std::move(data)), m_writeLimit(writeLimit) {}
    UINT_PTR GetHandle() override { return 1; }
    BOOL SetBufferSize(DWORD) override { return TRUE; }
    DWORD Read(void* buffer, DWORD count) override {
        // Counts the call even when it delivers no bytes, so the final empty read of a copy shows
        // up in the total.
        ++reads;
        const DWORD n = std::min<DWORD>(count, static_cast<DWORD>(m_data.size() - m_pos));
        std::memcpy(buffer, m_data.data() + m_pos, n);
        m_pos += n;
        return n;
    }
    DWORD Peek(const BYTE**, DWORD*) override { return 0; }
    DWORD Write(const void* buffer, DWORD count) override {
        // The limit covers everything written so far, not a single call. With a limit of 10, a
        // first write of 1000 bytes stores 10 and returns 10, and the next one returns 0.
        const DWORD n = std::min<DWORD>(count, m_writeLimit - static_cast<DWORD>(written.size()));
        written.append(static_cast<const char*>(buffer), n);
        return n;
    }
    DWORD Seek(LONG offset, int) override { return m_pos = offset; }
    DWORD Tell() override { return static_cast<DWORD>(m_pos); }
    DWORD GetSize() override { return static_cast<DWORD>(m_data.size()); }
    BOOL IsEndOfStream() override { return m_pos >= m_data.size(); }
    LONG_PTR Option(UINT, LONG_PTR) override { return 0; }

    int reads = 0;
    std::string written;

private:
    std::string m_data;
    size_t m_pos = 0;
    DWORD m_writeLimit;
};

TEST_F(StreamTest, MemoryStreamSeeksReadsAndWrites) {
    BYTE block[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    Stream* s = nullptr;
    ASSERT_EQ(CreateMemoryStream(&s, block, 10), 0);
    EXPECT_EQ(s->GetHandle(), reinterpret_cast<UINT_PTR>(block));
    EXPECT_EQ(s->GetSize(), 10u);   // never written: the capacity
    // For a memory stream, an offset from the end (origin 2) is subtracted: 10 - 3 = 7.
    EXPECT_EQ(s->Seek(3, 2), 7u);
    // Positions are clamped to the block: 20 becomes 10 here, and -5 becomes 0 below.
    EXPECT_EQ(s->Seek(20, 0), 10u);
    EXPECT_TRUE(s->IsEndOfStream());
    EXPECT_EQ(s->Seek(-5, 0), 0u);
    EXPECT_EQ(s->Seek(4, 1), 4u);
    // An unknown origin such as 7 moves to the start, which is why the next read delivers all 10
    // bytes.
    EXPECT_EQ(s->Seek(0, 7), 0u);

    BYTE out[16];
    EXPECT_EQ(s->Read(out, 16), 10u);
    EXPECT_EQ(s->Read(out, 16), 0u);
    s->Seek(8, 0);
    const BYTE four[4] = {0xA, 0xB, 0xC, 0xD};
    // Only two bytes lie between position 8 and the capacity of 10, so the write is cut short
    // instead of running past the block.
    EXPECT_EQ(s->Write(four, 4), 2u);
    EXPECT_EQ(s->GetSize(), 10u);
    EXPECT_EQ(block[8], 0xA);
    EXPECT_EQ(block[9], 0xB);
    // Writing after a backward seek shortens the length; reading still runs to the capacity.
    s->Seek(2, 0);
    EXPECT_EQ(s->Write(four, 1), 1u);
    EXPECT_EQ(s->GetSize(), 3u);
    // The position is 3 after the one-byte write, and 10 - 3 = 7 bytes remain up to the capacity
    // although the length is now 3.
    EXPECT_EQ(s->Read(out, 16), 7u);
    const BYTE* data = nullptr;
    DWORD length = 0;
    EXPECT_EQ(s->Peek(&data, &length), 0u);
    s->Release();

    // A null block is refused, and the pointer left over from the released stream is overwritten
    // with null.
    EXPECT_EQ(CreateMemoryStream(&s, nullptr, 10), -1);
    EXPECT_EQ(s, nullptr);
}

TEST_F(StreamTest, FileStreamsAndFactories) {
    // A non-null starting value proves that a failing call sets the pointer to null itself.
    Stream* s = reinterpret_cast<Stream*>(1);
    EXPECT_EQ(OpenStream(&s, u"\\missing.bin", TRUE, 0), -1);
    EXPECT_EQ(s, nullptr);
    EXPECT_FALSE(Exists(u"\\missing.bin"));

    // Read/write mode creates the file.
    ASSERT_EQ(OpenStream(&s, u"\\new.bin", FALSE, 0), 0);
    EXPECT_EQ(s->Write("hello world", 11), 11u);
    EXPECT_EQ(s->Tell(), 11u);
    EXPECT_EQ(s->GetSize(), 11u);
    EXPECT_TRUE(s->IsEndOfStream());
    EXPECT_EQ(s->Seek(-5, 2), 6u);   // a file's end offset is added
    char buf[16] = {};
    EXPECT_EQ(s->Read(buf, 16), 5u);
    EXPECT_STREQ(buf, "world");
    EXPECT_EQ(s->Option(1, 2), 0);
    s->Release();
    EXPECT_EQ(ReadHostFile(u"\\new.bin"), "hello world");

    // Opening the file under an upper-case name finds the same file, and TRUE gives a stream that
    // accepts no writes.
    ASSERT_EQ(OpenStream(&s, u"\\NEW.BIN", TRUE, 0), 0);
    EXPECT_EQ(s->Write("x", 1), 0u);   // read-only
    s->Release();

    // An attached handle stays the caller's.
    HANDLE h = CreateFileW(u"\\new.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_EQ(AttachFileStream(&s, h), 0);
    EXPECT_EQ(s->Read(buf, 5), 5u);
    s->Release();
    DWORD read = 0;
    // Reading goes on where the stream stopped: 5 of the 11 bytes are consumed, so 6 are left.
    // This works only if Release left the handle open.
    EXPECT_TRUE(ReadFile(h, buf, 6, &read, nullptr));
    EXPECT_EQ(read, 6u);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(AttachFileStream(&s, INVALID_HANDLE_VALUE), -1);

    // Addresses go to the internet stream, whatever the case of the scheme.
    s = reinterpret_cast<Stream*>(1);
    {
        platform::testing::ClockPusher pusher;          // bringing the device online waits on the clock
        EXPECT_NE(OpenStream(&s, u"HTTPS://example.invalid/x.jpg", TRUE, 0), 0);
    }
    EXPECT_EQ(s, nullptr);
    // Had the address been taken for a path, a file with this name could have been left behind.
    EXPECT_FALSE(Exists(u"\\HTTPS:"));
}

TEST_F(StreamTest, OpenReadableStreamNeverCreatesAFile) {
    EXPECT_EQ(OpenReadableStream(u"\\absent.jpg", 0), nullptr);
    EXPECT_FALSE(Exists(u"\\absent.jpg"));
    WriteHostFile(u"\\present.jpg", "abc");
    Stream* s = OpenReadableStream(u"\\present.jpg", 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetSize(), 3u);
    // The stream is writable and starts at offset 0 without truncating the file, so two bytes over
    // "abc" give "XYc".
    EXPECT_EQ(s->Write("XY", 2), 2u);
    s->Release();
    EXPECT_EQ(ReadHostFile(u"\\present.jpg"), "XYc");
}

TEST_F(StreamTest, CopyStreamPieces) {
    // The copy works in pieces of 65536 bytes and ends at the first read that returns less.
    // Exactly 65536 bytes therefore need a second, empty read, while 65537 need two because the
    // second returns 1. For 200000, three full pieces make 196608 and the fourth read brings the
    // remaining 3392.
    struct { size_t size; int reads; } cases[] = {{0, 1}, {100, 1}, {65536, 2}, {65537, 2}, {200000, 4}};
    for (auto& c : cases) {
        std::string data(c.size, '\0');
        for (size_t i = 0; i < c.size; ++i) data[i] = static_cast<char>(i * 31);
        ScriptedStream source(data);
        ScriptedStream target("");
        EXPECT_TRUE(CopyStream(&source, &target, nullptr)) << c.size;
        EXPECT_EQ(source.reads, c.reads) << c.size;
        EXPECT_EQ(target.written, data) << c.size;
    }
    ScriptedStream source(std::string(1000, 'a'));
    // The target takes 10 of the 1000 bytes, and the short count has to make the whole copy fail.
    ScriptedStream full("", 10);
    EXPECT_FALSE(CopyStream(&source, &full, nullptr));

    Allocator allocator;
    ScriptedStream again(std::string(10, 'b'));
    ScriptedStream target("");
    {
        platform::ScopedAllocationFailure noMemory(0);
        EXPECT_FALSE(CopyStream(&again, &target, &allocator));
    }
    // The buffer is obtained before the source is touched, so a failed allocation consumes none of
    // its data.
    EXPECT_EQ(again.reads, 0);
}

TEST_F(StreamTest, SaveStreamToFileReplacesTheWholeFile) {
    WriteHostFile(u"\\target.jpg", std::string(5000, 'o'));
    // The new data is far shorter than the 5000 old bytes, so a file that was not truncated would
    // still show a tail of 'o'.
    ScriptedStream shorter("new contents");
    EXPECT_TRUE(SaveStreamToFile(&shorter, u"\\target.jpg", nullptr));
    EXPECT_EQ(ReadHostFile(u"\\target.jpg"), "new contents");

    // A failed write leaves no half-written file behind.
    platform::InjectFileFault(platform::kFileWrite, u"\\target.jpg", ERROR_DISK_FULL);
    ScriptedStream source("other");
    EXPECT_FALSE(SaveStreamToFile(&source, u"\\target.jpg", nullptr));
    platform::ClearFileFaults();
    EXPECT_FALSE(Exists(u"\\target.jpg"));

    ScriptedStream any("x");
    // The folder does not exist, so the file cannot be created and the save reports failure.
    EXPECT_FALSE(SaveStreamToFile(&any, u"\\no folder\\x.jpg", nullptr));
}

}  // namespace
