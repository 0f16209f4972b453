// Folder change notifications on inotify: one inotify instance and one
// thread per watch; a pipe wakes the thread to end it.

#include "platform/filewatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "device_internal.h"

namespace {

// IN_CLOSE_WRITE reports a changed file once its writer closes it, not at each write. The last
// three flags refuse symbolic links, accept folders only and silence entries already unlinked.
constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                             IN_DONT_FOLLOW | IN_ONLYDIR | IN_EXCL_UNLINK;

// One watched folder, or a tree of them. The map of folders has no lock: WatchFolder fills it
// before the thread starts, and from then on only that thread uses it.
struct Watch {
    int fd = -1;
    // Run polls the first end; UnwatchFolder writes a byte into the second.
    int wake[2] = {-1, -1};
    bool subtree = false;
    DWORD mask = 0;
    platform::FileChangeCallback callback;
    std::string rootLinux;                      // the device root when the watch began
    std::unordered_map<int, std::string> dirs;  // watch descriptor -> Linux folder
    std::thread thread;
    std::atomic<bool> stopping{false};

    // The thread must be joined or detached by now, because destroying a joinable std::thread ends
    // the process.
    ~Watch() {
        if (fd >= 0) ::close(fd);
        for (int p : wake)
            if (p >= 0) ::close(p);
    }

    // The watch is set before the folder is read, so a subfolder made in between is found by the
    // scan or reported as an event.
    void AddFolder(const std::string& dir) {
        const int wd = ::inotify_add_watch(fd, dir.c_str(), kEvents);
        // A folder that cannot be watched is left out without an error. WatchFolder notices only
        // when the map stays empty.
        if (wd < 0) return;
        dirs[wd] = dir;
        if (!subtree) return;
        if (DIR* d = ::opendir(dir.c_str())) {
            while (dirent* e = ::readdir(d)) {
                if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
                const std::string child = dir + "/" + e->d_name;
                struct stat st {};
                // lstat does not follow symbolic links, so a link to a parent folder cannot cause
                // endless recursion.
                if (::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) AddFolder(child);
            }
            ::closedir(d);
        }
    }

    // A watched folder was renamed: the folders below it follow.
    void Renamed(const std::string& from, const std::string& to) {
        // inotify watches stay with the folder itself, so only the stored paths need changing.
        // Renaming /r/a to /r/b turns /r/a/c into /r/b/c and leaves /r/ab alone.
        for (auto& [wd, dir] : dirs) {
            if (dir == from) dir = to;
            else if (dir.compare(0, from.size() + 1, from + "/") == 0) dir = to + dir.substr(from.size());
        }
    }

    // Passes on an event the caller asked for, unless the watch is stopping or a path has no
    // device form. The callback runs on the watch's thread with no lock held.
    void Emit(DWORD event, const std::string& path, const std::string& second, bool folder) {
        if (!(mask & event) || stopping) return;
        // The registry's own files are not part of the device's view.
        if (path.compare(0, rootLinux.size() + 10, rootLinux + "/.registry") == 0) return;
        platform::FileChange change;
        change.event = event;
        if (!platform::LinuxPathToDevice(path, &change.path)) return;
        if (!second.empty() && !platform::LinuxPathToDevice(second, &change.secondPath)) return;
        change.attributes = folder ? FILE_ATTRIBUTE_DIRECTORY : 0;
        callback(change);
    }

    void Run();
};

// The first half of a rename, kept until the event with the same cookie arrives or the wait runs
// out.
struct Pending {
    uint32_t cookie = 0;
    std::string path;
    bool folder = false;
    bool set = false;
};

// Turns inotify events into callbacks until the wake pipe has data. Both halves of a move are
// joined into one rename; a half left alone becomes a deletion or a creation.
void Watch::Run() {
    alignas(inotify_event) char buffer[16384];
    Pending pending;
    auto flushPending = [&]() {
        if (!pending.set) return;
        Emit(pending.folder ? SHCNE_RMDIR : SHCNE_DELETE, pending.path, "", pending.folder);
        pending.set = false;
    };
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
        // A move out of the folder shows only its first half: wait briefly
        // for the second before calling it a deletion.
        const int ready = ::poll(fds, 2, pending.set ? 20 : -1);
        if (ready < 0 && errno == EINTR) continue;
        // Looked at before the events, so a stop request wins over events still waiting.
        if (fds[1].revents) return;
        // The wait has a limit only while a first half is pending, so a timeout means its second
        // half did not come.
        if (ready == 0) {
            flushPending();
            continue;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) continue;
        for (char* p = buffer; p < buffer + n;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            // Records vary in length: the fixed header is followed by len bytes of name, padding
            // included.
            p += sizeof(inotify_event) + e->len;
            auto dir = dirs.find(e->wd);
            // The kernel has dropped this watch, for instance because the folder was deleted, so
            // its descriptor is forgotten.
            if (e->mask & IN_IGNORED) {
                if (dir != dirs.end()) dirs.erase(dir);
                continue;
            }
            // Events without a name concern the watched folder itself, not an entry in it.
            if (dir == dirs.end() || e->len == 0) continue;
            const std::string path = dir->second + "/" + e->name;
            const bool folder = e->mask & IN_ISDIR;
            // Any other named event settles the pending half as a deletion, reported first to keep
            // the order. A half still pending below therefore has the matching cookie.
            if (pending.set && !((e->mask & IN_MOVED_TO) && e->cookie == pending.cookie)) flushPending();
            if (e->mask & IN_MOVED_FROM) {
                pending = Pending{e->cookie, path, folder, true};
            } else if (e->mask & IN_MOVED_TO) {
                if (pending.set) {
                    if (folder) Renamed(pending.path, path);
                    Emit(folder ? SHCNE_RENAMEFOLDER : SHCNE_RENAMEITEM, pending.path, path, folder);
                    pending.set = false;
                } else {
                    // Without a first half the entry came from outside the watched folders, so it
                    // counts as new.
                    if (folder && subtree) AddFolder(path);
                    Emit(folder ? SHCNE_MKDIR : SHCNE_CREATE, path, "", folder);
                }
            } else if (e->mask & IN_CREATE) {
                if (folder && subtree) AddFolder(path);
                Emit(folder ? SHCNE_MKDIR : SHCNE_CREATE, path, "", folder);
            } else if (e->mask & IN_DELETE) {
                Emit(folder ? SHCNE_RMDIR : SHCNE_DELETE, path, "", folder);
            } else if (e->mask & IN_CLOSE_WRITE) {
                Emit(SHCNE_UPDATEITEM, path, "", false);
            } else if (e->mask & IN_ATTRIB) {
                Emit(SHCNE_ATTRIBUTES, path, "", folder);
            }
        }
    }
}

struct Watches {
    std::mutex lock;
    std::map<int, std::shared_ptr<Watch>> active;
    // Starts at 1 because WatchFolder returns 0 for failure.
    int next = 1;
};

// Not destroyed at exit, since that would destroy watches whose threads are still running.
Watches& W() {
    static Watches* watches = new Watches;
    return *watches;
}

}  // namespace

namespace platform {

int WatchFolder(const WCHAR* devicePath, bool subtree, DWORD eventMask, FileChangeCallback callback) {
    device::Resolved r;
    if (!device::Resolve(devicePath ? devicePath : u"\\", &r)) return 0;
    if (!r.exists || !S_ISDIR(r.st.st_mode)) {
        ::SetLastError(r.exists ? ERROR_DIRECTORY : ERROR_PATH_NOT_FOUND);
        return 0;
    }
    auto watch = std::make_shared<Watch>();
    // Non-blocking, so a read that finds nothing returns to poll and the thread can still be
    // woken.
    watch->fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch->fd < 0 || ::pipe2(watch->wake, O_CLOEXEC) != 0) {
        device::FailErrno();
        return 0;
    }
    watch->subtree = subtree;
    watch->mask = eventMask;
    watch->callback = std::move(callback);
    watch->rootLinux = platform::DeviceRoot();
    watch->AddFolder(r.linux);
    if (watch->dirs.empty()) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    // The thread holds the watch too, so that a watch ended from its own
    // callback lives until the thread is out of it.
    watch->thread = std::thread([watch] { watch->Run(); });
    Watches& all = W();
    std::lock_guard<std::mutex> guard(all.lock);
    // The thread is already running, so a callback may come before the caller has this id.
    const int id = all.next++;
    all.active[id] = std::move(watch);
    return id;
}

void UnwatchFolder(int id) {
    std::shared_ptr<Watch> watch;
    {
        // The lock is released before the join below; a callback that needs it could otherwise
        // never finish.
        Watches& all = W();
        std::lock_guard<std::mutex> guard(all.lock);
        auto it = all.active.find(id);
        if (it == all.active.end()) return;
        watch = std::move(it->second);
        all.active.erase(it);
    }
    // Set before the wake-up so that events already read are no longer reported.
    watch->stopping = true;
    const char stop = 1;
    (void)!::write(watch->wake[1], &stop, 1);
    if (watch->thread.get_id() == std::this_thread::get_id()) {
        watch->thread.detach();  // called from its own callback: it ends when that returns
        return;
    }
    // Once this returns, no further callback of this watch runs.
    watch->thread.join();
}

}  // namespace platform
