/*
 * Checks a stream that reads ahead from another stream into a ring buffer, both directly and with
 * a reader thread. Callers take data by copying with Read or by borrowing it with Peek; borrowed
 * bytes count as consumed only at the next call, which is why Tell lags behind after a Peek. An
 * in-memory inner stream records read sizes and seeks, so the tests can tell buffered work from
 * real access. A large random copy mixes these operations, and the last test deletes a stream
 * whose reader is stuck.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/ReadAheadStream.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/testing/Eventually.h"

namespace {

// An in-memory inner stream that records what is asked of it; its reads can
// be made to hang until released.
class InnerStream : public Stream {
public:
    explicit InnerStream(std::string data) : m_data(std::move(data)) {}
    ~InnerStream() override {
        // The flag lives outside the object, so it can still be read after the object is gone. It
        // is atomic because the destructor may run on the reader's thread.
        if (destroyed) *destroyed = true;
    }
    UINT_PTR GetHandle() override { return 0x1234; }
    BOOL SetBufferSize(DWORD) override { return TRUE; }
    DWORD Read(void* buffer, DWORD count) override {
        {
            // The request is recorded before any hang, under the lock that Release and
            // WaitUntilHanging also take. The wait gives up the lock, so Release can get in to end
            // the hang.
            std::unique_lock<std::mutex> lock(m_lock);
            readSizes.push_back(count);
            if (hang) {
                hanging = true;
                m_cv.notify_all();
                m_cv.wait(lock, [&] { return !hang; });
            }
        }
        // The inner min keeps the unsigned subtraction from wrapping when the position is past the
        // end: at 120 of 100 bytes it gives 100 - 100 = 0.
        const DWORD n = std::min<DWORD>(count, static_cast<DWORD>(m_data.size() - std::min(m_pos, m_data.size())));
        std::memcpy(buffer, m_data.data() + m_pos, n);
        m_pos += n;
        return n;
    }
    DWORD Peek(const BYTE**, DWORD*) override { return 0; }
    DWORD Write(const void*, DWORD) override { return 0; }
    DWORD Seek(LONG offset, int) override {
        ++seeks;
        // The origin is ignored and the offset is taken from the start, so this double suits only
        // callers that seek to absolute positions.
        m_pos = static_cast<size_t>(offset);
        return static_cast<DWORD>(m_pos);
    }
    DWORD Tell() override { return static_cast<DWORD>(m_pos); }
    DWORD GetSize() override { return static_cast<DWORD>(m_data.size()); }
    BOOL IsEndOfStream() override { return m_pos >= m_data.size(); }
    LONG_PTR Option(UINT code, LONG_PTR) override { return code == 7 ? 42 : 0; }

    void Release(bool stopHanging) {
        std::lock_guard<std::mutex> lock(m_lock);
        // Passing false arms the hang for later reads, and true lets a waiting read go on.
        hang = !stopHanging;
        m_cv.notify_all();
    }
    void WaitUntilHanging() {
        std::unique_lock<std::mutex> lock(m_lock);
        // hanging is not cleared again, so this reports that a read has hung at some time, not
        // that one is hanging now.
        m_cv.wait(lock, [&] { return hanging; });
    }

    std::vector<DWORD> readSizes;
    int seeks = 0;
    bool hang = false;
    bool hanging = false;
    std::atomic<bool>* destroyed = nullptr;

private:
    std::string m_data;
    size_t m_pos = 0;
    std::mutex m_lock;
    std::condition_variable m_cv;
};

std::string Pattern(size_t size, unsigned seed) {
    // The generator yields the same sequence for the same seed, so a failure can be repeated.
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(random());
    return data;
}

TEST(ReadAheadStream, RingSizes) {
    // A request of 0 gets two chunks. The other sizes give the whole chunks in the request plus
    // one more: 100 / 16 is 6, so the ring is 7 x 16 = 112.
    EXPECT_EQ(ReadAheadStream::RingSizeFor(0, 32768), 65536u);
    EXPECT_EQ(ReadAheadStream::RingSizeFor(40000, 32768), 65536u);
    EXPECT_EQ(ReadAheadStream::RingSizeFor(65536, 32768), 98304u);
    EXPECT_EQ(ReadAheadStream::RingSizeFor(100, 16), 112u);
    InnerStream inner("x");
    ReadAheadStream s(&inner, 0, 0, FALSE, FALSE, nullptr);
    EXPECT_EQ(s.GetRingSize(), 65536u);
    EXPECT_EQ(s.GetHandle(), 0x1234u);
    // The inner stream would answer 42, so the 1 shows that the read-ahead stream replies to this
    // code itself.
    EXPECT_EQ(s.Option(7, 0), 1);
    EXPECT_EQ(s.Option(8, 0), 0);
    EXPECT_EQ(s.Write("a", 1), 0u);
}

TEST(ReadAheadStream, ShortInnerStream) {
    InnerStream inner(std::string(100, 'z'));
    ReadAheadStream s(&inner, 0, 0, FALSE, FALSE, nullptr);
    const BYTE* data = nullptr;
    DWORD length = 0;
    // A length of 0 asks for whatever is available, and the call writes back how much that was.
    EXPECT_EQ(s.Peek(&data, &length), 100u);
    EXPECT_EQ(length, 100u);
    EXPECT_EQ(inner.readSizes, std::vector<DWORD>{32768});
    EXPECT_FALSE(s.IsEndOfStream());   // 100 bytes still handed out
    length = 0;
    // This call first consumes the 100 borrowed bytes. Only then is the stream at its end and Tell
    // at 100.
    EXPECT_EQ(s.Peek(&data, &length), 0u);
    EXPECT_TRUE(s.IsEndOfStream());
    EXPECT_EQ(s.Tell(), 100u);
    EXPECT_EQ(s.Peek(nullptr, &length), 0u);
}

TEST(ReadAheadStream, PeekAskedLengthAndSeeksInsideTheWindow) {
    const std::string data = Pattern(100000, 1);
    InnerStream inner(data);
    ReadAheadStream s(&inner, 4096, 8192, FALSE, FALSE, nullptr);
    const BYTE* p = nullptr;
    DWORD length = 10;
    EXPECT_EQ(s.Peek(&p, &length), 10u);
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(std::memcmp(p, data.data(), 10), 0);
    length = 0;
    // One chunk of 4096 was read, and 10 bytes of it are gone, which leaves 4086.
    EXPECT_EQ(s.Peek(&p, &length), 4086u);   // the 10 were consumed first
    EXPECT_EQ(std::memcmp(p, data.data() + 10, 4086), 0);
    EXPECT_EQ(s.Tell(), 10u);                 // peeked bytes count at the next call

    char buf[64];
    // Consumes the 4086 borrowed bytes first, so the copy starts at 4096 and ends at 4116.
    EXPECT_EQ(s.Read(buf, 20), 20u);
    EXPECT_EQ(std::memcmp(buf, data.data() + 4096, 20), 0);
    EXPECT_EQ(s.Tell(), 4116u);
    EXPECT_EQ(s.Seek(-10, 1), 4106u);         // back inside the window: no inner seek
    EXPECT_EQ(inner.seeks, 0);
    EXPECT_EQ(s.Read(buf, 5), 5u);
    EXPECT_EQ(std::memcmp(buf, data.data() + 4106, 5), 0);
    EXPECT_EQ(s.Seek(90000, 0), 90000u);      // far ahead: inner seek and refill
    EXPECT_EQ(inner.seeks, 1);
    EXPECT_EQ(s.Read(buf, 64), 64u);
    EXPECT_EQ(std::memcmp(buf, data.data() + 90000, 64), 0);
    EXPECT_EQ(s.Seek(-100, 2), 99900u);
    // An unknown origin and a target before the start both fail with -1.
    EXPECT_EQ(s.Seek(0, 3), static_cast<DWORD>(-1));
    EXPECT_EQ(s.Seek(-1, 0), static_cast<DWORD>(-1));
    // Each inner read asks for a whole chunk, also after the seek.
    for (DWORD size : inner.readSizes) EXPECT_EQ(size, 4096u);
}

TEST(ReadAheadStream, ChangingTheBufferKeepsTheBytesReadAhead) {
    const std::string data = Pattern(50000, 2);
    InnerStream inner(data);
    ReadAheadStream s(&inner, 1000, 3000, FALSE, FALSE, nullptr);
    char buf[2500];
    ASSERT_EQ(s.Read(buf, 2500), 2500u);      // 3000 read ahead, 500 buffered
    const BYTE* p = nullptr;
    DWORD length = 1;
    ASSERT_EQ(s.Peek(&p, &length), 1u);
    // Resizing would pull the ring from under the borrowed byte, so it is refused until another
    // call has consumed that byte.
    EXPECT_FALSE(s.SetBufferSize(20000));      // something is handed out
    ASSERT_EQ(s.Read(buf, 1), 1u);             // consumes the peeked byte, reads one more
    ASSERT_EQ(std::memcmp(buf, data.data() + 2501, 1), 0);
    EXPECT_TRUE(s.SetBufferSize(20000));
    EXPECT_EQ(s.GetRingSize(), 21000u);
    std::string rest(50000 - 2502, '\0');
    // Bytes 2502 to 2999 were already read into the old ring. With no inner seek allowed, they
    // reach the caller only if the resize carried them over.
    EXPECT_EQ(s.Read(rest.data(), static_cast<DWORD>(rest.size())), rest.size());
    EXPECT_EQ(rest, data.substr(2502));
    EXPECT_EQ(inner.seeks, 0);
    EXPECT_EQ(s.Read(buf, 1), 0u);
    EXPECT_TRUE(s.IsEndOfStream());
}

class ReadAheadFileTest : public ManualClockDeviceTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ReadAheadFileTest, LargeFileCopiedWithPeeksAndSeeks) {
    // The fixture starts with a manual clock, which nothing in this test would advance.
    platform::UseRealClock();
    // The odd 12345 bytes keep the size from being a multiple of the 32768 chunk, so the last
    // inner read is short.
    const std::string data = Pattern(3 * 1024 * 1024 + 12345, 3);
    WriteHostFile(u"\\big.bin", data);
    Stream* s = nullptr;
    ASSERT_EQ(OpenFileStreamBuffered(&s, u"\\big.bin", 32768, 100000, GetParam(), nullptr), 0);
    ASSERT_EQ(s->GetSize(), data.size());

    std::string copy;
    std::mt19937 random(4);
    size_t detours = 0;
    DWORD pending = 0;   // bytes of the last Peek, consumed by the next call
    while (!s->IsEndOfStream()) {
        // copy already holds the peeked bytes while Tell does not count them yet, so pending makes
        // up the difference.
        ASSERT_EQ(s->Tell() + pending, copy.size());
        const DWORD at = static_cast<DWORD>(copy.size());
        const bool peek = random() % 4 == 0;
        switch (peek ? 0 : random() % 3 + 1) {
        case 0: {   // zero-copy piece
            const BYTE* p = nullptr;
            // Two times in three the length is 0, taking whatever is ready; otherwise up to 69999
            // bytes are asked for.
            DWORD length = random() % 3 ? 0 : random() % 70000;
            const DWORD got = s->Peek(&p, &length);
            copy.append(reinterpret_cast<const char*>(p), got);
            pending = got;
            break;
        }
        case 1: {
            std::string piece(random() % 100000 + 1, '\0');
            const DWORD got = s->Read(piece.data(), static_cast<DWORD>(piece.size()));
            copy.append(piece, 0, got);
            break;
        }
        case 2: {   // a look back and a return
            const DWORD back = std::min<DWORD>(at, random() % 50000);
            // The relative seek starts after any borrowed bytes, since at includes them.
            ASSERT_EQ(s->Seek(-static_cast<LONG>(back), 1), at - back);
            char c;
            // With back at 0 the position may be the end of the data, where there is no byte to
            // read.
            if (back) {
                ASSERT_EQ(s->Read(&c, 1), 1u);
                ASSERT_EQ(c, data[at - back]);
            }
            ASSERT_EQ(s->Seek(at, 0), at);
            break;
        }
        case 3: {   // a detour far ahead, then back
            // Capped at the last byte, so that the one-byte read after the seek can succeed.
            const DWORD ahead = static_cast<DWORD>(std::min<size_t>(data.size() - 1, at + 500000 + random() % 500000));
            ASSERT_EQ(s->Seek(ahead, 0), ahead);
            char c;
            ASSERT_EQ(s->Read(&c, 1), 1u);
            ASSERT_EQ(c, data[ahead]);
            ASSERT_EQ(s->Seek(at, 0), at);
            ++detours;
            break;
        }
        }
        // Read and Seek consume what the last Peek lent out, so only a Peek leaves something
        // pending.
        if (!peek) pending = 0;
    }
    EXPECT_EQ(copy.size(), data.size());
    EXPECT_TRUE(copy == data);
    // Makes sure that the random sequence really took the far-seek branch.
    EXPECT_GT(detours, 0u);
    s->Release();
}

INSTANTIATE_TEST_SUITE_P(Threading, ReadAheadFileTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Threaded" : "Direct"; });

TEST(ReadAheadStream, MissingFileGivesNoStream) {
    // Starts as a non-null value so that the null found afterwards must have been written by the
    // call.
    Stream* s = reinterpret_cast<Stream*>(1);
    EXPECT_EQ(OpenFileStreamBuffered(&s, u"\\no such file.jpg", 32768, 0, TRUE, nullptr), -1);
    EXPECT_EQ(s, nullptr);
}

TEST(ReadAheadStream, AHangingReaderIsAbandonedAfterTenSeconds) {
    platform::UseManualClock();
    std::atomic<bool> destroyed{false};
    auto* inner = new InnerStream(Pattern(10, 5));
    inner->destroyed = &destroyed;
    // Set before the stream exists, because its reader thread may start reading at once.
    inner->hang = true;
    auto* s = new ReadAheadStream(inner, 0, 0, TRUE, TRUE, nullptr);
    // Without this wait the delete could run before the read is stuck, and there would be nothing
    // to abandon.
    inner->WaitUntilHanging();

    bool destructorWaited = false;
    // The delete blocks this thread, so another one has to move the clock.
    std::thread clock([&destructorWaited] {
        // Once the destructor waits for the reader (the hanging read waits on
        // the test's own condition, not on the clock), let ten seconds pass.
        destructorWaited = platform::testing::Eventually([] { return platform::ClockWaiterCount() > 0; },
                                                         std::chrono::minutes(2));
        platform::AdvanceClock(10000);
    });
    const uint64_t start = platform::NowMs();
    delete s;
    EXPECT_GE(platform::NowMs() - start, 10000u);
    clock.join();
    EXPECT_TRUE(destructorWaited);
    EXPECT_FALSE(destroyed);   // the abandoned reader still holds the inner stream
    // The inner stream is still valid here because the reader has not finished with it. After this
    // call it may be destroyed at any moment, so only the outside flag is looked at.
    inner->Release(true);      // the read returns; the reader cleans up
    EXPECT_TRUE(platform::testing::Eventually([&] { return destroyed.load(); }));
    platform::UseRealClock();
}

}  // namespace
