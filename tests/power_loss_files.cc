/*
 * Simulates power loss for files in one folder. The linker-wrapped open, write, fsync, close,
 * renameat2, link and unlink pass through to the real calls and, while a FileCuts is alive, note
 * each successful call that touches the folder. after_cut replays the first cut notes and answers
 * every content a named file could have after a crash at that point. All of it shares one Notes
 * instance under a mutex, so calls from any thread land in one ordered list.
 */
#include "power_loss_files.h"

#include <fcntl.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <map>
#include <mutex>
#include <stdexcept>

namespace korvel::testing {
namespace {

namespace fs = std::filesystem;

struct Call {
  enum Kind { kCreate, kWrite, kSyncFile, kSyncFolder, kRename, kLink, kUnlink } kind;
  int file = -1;      // kCreate, kWrite, kSyncFile: which file, by order of creation
  std::string name;   // kCreate, kRename, kLink, kUnlink: the name in the folder
  std::string to;     // kRename, kLink: the new name
  std::string bytes;  // kWrite: appended
};

// The notes, shared with the wrapped calls of every thread.
struct Notes {
  // Atomic so the wrappers can test it before taking the mutex.
  std::atomic<bool> on = false;
  std::mutex mutex;
  std::string folder;              // with a trailing '/'
  // Lets writes and fsyncs, which carry only a descriptor, be tied back to a file index or to the
  // folder.
  std::map<int, int> descriptors;  // open descriptor -> file; -1 for the folder itself
  std::vector<Call> calls;
  int files = 0;

  // The name within the folder, or "" for a path elsewhere.
  std::string name_of(const char* path) const {
    const std::string_view text(path);
    if (!text.starts_with(folder)) return "";
    const std::string_view rest = text.substr(folder.size());
    // Only direct children count: "folder/a" gives "a", while "folder/sub/a" gives "" and is not
    // noted.
    return rest.find('/') == std::string_view::npos ? std::string(rest) : "";
  }
  bool is_folder(const char* path) const {
    return std::string(path) + "/" == folder || std::string(path) == folder;
  }
};

Notes& notes() {
  static Notes instance;
  return instance;
}

}  // namespace

FileCuts::FileCuts(const fs::path& folder) {
  Notes& n = notes();
  std::lock_guard lock(n.mutex);
  // Notes is one static instance, so a second live FileCuts would wipe the first one's record.
  if (n.on) throw std::logic_error("one FileCuts at a time");
  // Made absolute because name_of compares raw path text; calls given relative paths will not
  // match it.
  n.folder = fs::absolute(folder).string() + "/";
  n.descriptors.clear();
  n.calls.clear();
  n.files = 0;
  n.on = true;
}

FileCuts::~FileCuts() {
  Notes& n = notes();
  std::lock_guard lock(n.mutex);
  n.on = false;
}

std::size_t FileCuts::calls() const {
  Notes& n = notes();
  std::lock_guard lock(n.mutex);
  return n.calls.size();
}

std::vector<std::optional<std::string>> FileCuts::after_cut(std::size_t cut,
                                                            const std::string& name) const {
  Notes& n = notes();
  std::lock_guard lock(n.mutex);
  struct File {
    std::string written;
    std::size_t flushed = 0;
  };
  std::vector<File> files;
  // names is what the folder holds after every replayed call; durable_names is its snapshot at the
  // last folder fsync.
  std::map<std::string, int> names, durable_names;  // name -> file
  std::vector<const Call*> unflushed_names;         // since the folder's last fsync
  const auto rename = [](std::map<std::string, int>& names, const Call& call) {
    const auto found = names.find(call.name);
    switch (call.kind) {
      case Call::kCreate:
        names[call.name] = call.file;
        break;
      case Call::kRename:
        if (found != names.end()) {
          names[call.to] = found->second;
          names.erase(call.name);
        }
        break;
      case Call::kLink:
        if (found != names.end()) names[call.to] = found->second;
        break;
      case Call::kUnlink:
        if (found != names.end()) names.erase(found);
        break;
      default:
        break;
    }
  };
  for (std::size_t i = 0; i < cut && i < n.calls.size(); ++i) {
    const Call& call = n.calls[i];
    switch (call.kind) {
      case Call::kCreate:
        files.resize(std::max(files.size(), static_cast<std::size_t>(call.file) + 1));
        [[fallthrough]];
      case Call::kRename:
      case Call::kLink:
      case Call::kUnlink:
        rename(names, call);
        // Each name change since the last folder fsync may or may not have reached the disk.
        unflushed_names.push_back(&call);
        break;
      case Call::kWrite:
        files[call.file].written += call.bytes;
        break;
      case Call::kSyncFile:
        // Only bytes written before this fsync are sure to survive; later ones may be lost.
        files[call.file].flushed = files[call.file].written.size();
        break;
      case Call::kSyncFolder:
        durable_names = names;
        unflushed_names.clear();
        break;
    }
  }
  std::vector<std::optional<std::string>> contents;
  // Name changes are taken to reach the disk in order up to some point, and kept counts how many
  // of the unflushed ones survived, from none to all. Example: create "a", write "xy", fsync the
  // file, write "z", with no folder fsync. That leaves one unflushed create, so kept 0 answers
  // nullopt and kept 1 answers "xy" then "xyz".
  for (std::size_t kept = 0; kept <= unflushed_names.size(); ++kept) {
    std::map<std::string, int> state = durable_names;
    for (std::size_t i = 0; i < kept; ++i) rename(state, *unflushed_names[i]);
    const auto found = state.find(name);
    if (found == state.end()) {
      contents.emplace_back(std::nullopt);
      continue;
    }
    const File& file = files[found->second];
    // A present name adds two entries, the fsynced prefix and everything written, while an absent
    // name adds one.
    contents.emplace_back(file.written.substr(0, file.flushed));
    contents.emplace_back(file.written);
  }
  return contents;
}

}  // namespace korvel::testing

// The wrapped calls: noted when they concern the folder and then made as usual.
using korvel::testing::Call;

namespace {

korvel::testing::Notes& noted() { return korvel::testing::notes(); }

}  // namespace

extern "C" {

int __real_open(const char* path, int flags, ...);
ssize_t __real_write(int fd, const void* data, size_t size);
int __real_fsync(int fd);
int __real_close(int fd);
int __real_renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
int __real_link(const char* from, const char* to);
int __real_unlink(const char* path);

int __wrap_open(const char* path, int flags, ...) {
  mode_t mode = 0;
  // The mode argument is passed only with these flags, so it is read only then.
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  const int fd = __real_open(path, flags, mode);
  auto& n = noted();
  // Failed calls, and any call while no FileCuts is alive, pass through unnoted, as in the other
  // wrappers.
  if (fd < 0 || !n.on) return fd;
  std::lock_guard lock(n.mutex);
  if (n.is_folder(path)) {
    n.descriptors[fd] = -1;
  } else if (std::string name = n.name_of(path); !name.empty() && (flags & O_CREAT) != 0) {
    n.descriptors[fd] = n.files;
    n.calls.push_back({Call::kCreate, n.files++, std::move(name), "", ""});
  }
  return fd;
}

ssize_t __wrap_write(int fd, const void* data, size_t size) {
  const ssize_t written = __real_write(fd, data, size);
  auto& n = noted();
  // Only the bytes the real write took are noted, so a short write records a short append.
  if (written <= 0 || !n.on) return written;
  std::lock_guard lock(n.mutex);
  if (const auto found = n.descriptors.find(fd);
      found != n.descriptors.end() && found->second >= 0) {
    n.calls.push_back({Call::kWrite, found->second, "", "",
                       std::string(static_cast<const char*>(data), static_cast<size_t>(written))});
  }
  return written;
}

int __wrap_fsync(int fd) {
  const int rc = __real_fsync(fd);
  auto& n = noted();
  if (rc != 0 || !n.on) return rc;
  std::lock_guard lock(n.mutex);
  if (const auto found = n.descriptors.find(fd); found != n.descriptors.end()) {
    n.calls.push_back(
        {found->second < 0 ? Call::kSyncFolder : Call::kSyncFile, found->second, "", "", ""});
  }
  return rc;
}

int __wrap_close(int fd) {
  auto& n = noted();
  if (n.on) {
    std::lock_guard lock(n.mutex);
    // Erased before the real close, so another thread's open cannot receive this number and then
    // lose its entry to this erase.
    n.descriptors.erase(fd);
  }
  return __real_close(fd);
}

int __wrap_renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  // The directory descriptors are not consulted: both names are read as paths, and the call is
  // noted only when both lie directly in the folder.
  const int rc = __real_renameat2(from_dir, from, to_dir, to, flags);
  auto& n = noted();
  if (rc != 0 || !n.on) return rc;
  std::lock_guard lock(n.mutex);
  if (std::string a = n.name_of(from), b = n.name_of(to); !a.empty() && !b.empty()) {
    n.calls.push_back({Call::kRename, -1, std::move(a), std::move(b), ""});
  }
  return rc;
}

int __wrap_link(const char* from, const char* to) {
  const int rc = __real_link(from, to);
  auto& n = noted();
  if (rc != 0 || !n.on) return rc;
  std::lock_guard lock(n.mutex);
  // The new name maps to the same file index, so later writes show under both names.
  if (std::string a = n.name_of(from), b = n.name_of(to); !a.empty() && !b.empty()) {
    n.calls.push_back({Call::kLink, -1, std::move(a), std::move(b), ""});
  }
  return rc;
}

int __wrap_unlink(const char* path) {
  const int rc = __real_unlink(path);
  auto& n = noted();
  if (rc != 0 || !n.on) return rc;
  std::lock_guard lock(n.mutex);
  if (std::string name = n.name_of(path); !name.empty()) {
    n.calls.push_back({Call::kUnlink, -1, std::move(name), "", ""});
  }
  return rc;
}

}  // extern "C"
