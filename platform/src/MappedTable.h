#pragma once
// A fixed-size file of the device's runtime directory, mapped into every
// process that uses it. It is changed under an exclusive lock and read under
// a shared one; the lock holds between processes (a file lock) and between
// the threads of one process.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace platform {

class MappedTable {
public:
    // The table at `path` (made, zero-filled, on first use) whose first four
    // bytes hold `magic`; a file that lacks it is cleared. Null when the file
    // cannot be made or mapped. The object lives for the whole process.
    static MappedTable* At(const std::string& path, size_t size, uint32_t magic);

    uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }

    // Holds the table's lock for a scope.
    class Guard {
    public:
        Guard(MappedTable& table, bool exclusive);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        MappedTable& m_table;
    };

private:
    MappedTable(int fd, uint8_t* data, size_t size) : m_fd(fd), m_data(data), m_size(size) {}

    int m_fd = -1;
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    std::mutex m_threads;      // flock does not order the threads of one process
};

}  // namespace platform
