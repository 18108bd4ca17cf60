/*
 * Records, under one mutex, each change SQLite makes to the files of one folder, so that write_cut
 * can rebuild what a power cut would leave. Every file SQLite opens gets a header with its owner
 * and path in front of the wrapped VFS's own file. Writes and truncations first save the bytes and
 * size they replace, deletions save the whole file, and successful syncs are noted; each call then
 * passes through. Reads, locks and shared memory are forwarded, and memory-mapped fetches are
 * refused. record must come before the changes, and finish before write_cut, which undoes changes
 * newest first from the snapshot finish takes.
 */
#include "power_loss_vfs.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>

namespace korvel::testing {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, since the failed stream yields no
// characters.
std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// What SQLite allocates for each open file: this header, then the wrapped VFS's own file.
struct PowerLossVfs::File {
  // Must stay the first member: SQLite hands back a pointer to it, which File::of reads as the
  // whole header.
  sqlite3_file base;
  PowerLossVfs* owner;
  std::string path;  // as SQLite named it; empty for its nameless temporary files

  // Rounds the header up to a multiple of 16 so the wrapped file after it starts aligned; a sum of
  // 50 bytes, say, gives (50 + 15) / 16 * 16 = 64.
  static constexpr std::size_t kHeaderBytes =
      (sizeof(sqlite3_file) + sizeof(void*) + sizeof(std::string) + 15) / 16 * 16;
  static File* of(sqlite3_file* file) { return reinterpret_cast<File*>(file); }
  // The wrapped VFS's file lies right after the header, inside the szOsFile bytes SQLite allocated
  // for this file.
  sqlite3_file* real() {
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(this) + kHeaderBytes);
  }
};

// Whatever VFS is the default when this is constructed is the one wrapped.
PowerLossVfs::PowerLossVfs() : base_(sqlite3_vfs_find(nullptr)) {
  static_assert(sizeof(File) <= File::kHeaderBytes);
  vfs_ = *base_;  // every call but opening and deleting goes to the wrapped VFS as it is
  vfs_.pNext = nullptr;
  vfs_.zName = "korvel-power-loss";
  // SQLite allocates this many bytes per open file: the header, then room for the wrapped file,
  // e.g. 64 + 120 = 184.
  vfs_.szOsFile = static_cast<int>(File::kHeaderBytes) + base_->szOsFile;
  // The static callbacks find this object again through pAppData.
  vfs_.pAppData = this;
  vfs_.xOpen = &PowerLossVfs::open;
  vfs_.xDelete = &PowerLossVfs::remove;

  // Version 3 tells SQLite that the shared-memory and fetch methods below are present.
  methods_.iVersion = 3;
  methods_.xClose = &PowerLossVfs::close;
  methods_.xRead = [](sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
    return real_of(f)->pMethods->xRead(real_of(f), data, amount, offset);
  };
  methods_.xWrite = &PowerLossVfs::write;
  methods_.xTruncate = &PowerLossVfs::truncate;
  methods_.xSync = &PowerLossVfs::sync;
  methods_.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
    return real_of(f)->pMethods->xFileSize(real_of(f), size);
  };
  methods_.xLock = [](sqlite3_file* f, int lock) {
    return real_of(f)->pMethods->xLock(real_of(f), lock);
  };
  methods_.xUnlock = [](sqlite3_file* f, int lock) {
    return real_of(f)->pMethods->xUnlock(real_of(f), lock);
  };
  methods_.xCheckReservedLock = [](sqlite3_file* f, int* out) {
    return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
  };
  methods_.xFileControl = [](sqlite3_file* f, int op, void* arg) {
    return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
  };
  methods_.xSectorSize = [](sqlite3_file* f) {
    return real_of(f)->pMethods->xSectorSize(real_of(f));
  };
  methods_.xDeviceCharacteristics = [](sqlite3_file* f) {
    return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
  };
  methods_.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return real_of(f)->pMethods->xShmMap(real_of(f), region, size, extend, out);
  };
  methods_.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
    return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
  };
  methods_.xShmBarrier = [](sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); };
  methods_.xShmUnmap = [](sqlite3_file* f, int delete_flag) {
    return real_of(f)->pMethods->xShmUnmap(real_of(f), delete_flag);
  };
  // No memory-mapped reads: every page comes through xRead, as every change goes through xWrite.
  methods_.xFetch = [](sqlite3_file*, sqlite3_int64, int, void** out) {
    *out = nullptr;
    return SQLITE_OK;
  };
  methods_.xUnfetch = [](sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; };

  // Registered with the default flag set, so connections opened afterwards without naming a VFS
  // use this one.
  if (sqlite3_vfs_register(&vfs_, 1) != SQLITE_OK) {
    throw std::runtime_error("the power-loss VFS could not be registered");
  }
}

PowerLossVfs::~PowerLossVfs() { sqlite3_vfs_unregister(&vfs_); }

// The trailing '/' keeps a sibling folder such as data2 from matching the prefix data in
// recorded_name; clearing the notes and the snapshot makes the files' present contents the
// starting point.
void PowerLossVfs::record(const fs::path& folder) {
  std::lock_guard lock(mutex_);
  folder_ = fs::absolute(folder).string() + "/";
  changes_.clear();
  final_files_.clear();
}

// Snapshots only regular files directly in the folder; clearing folder_ then makes recorded_name
// return "", so later calls are no longer noted.
void PowerLossVfs::finish() {
  std::lock_guard lock(mutex_);
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
    if (entry.is_regular_file()) {
      final_files_[entry.path().filename().string()] = read_whole(entry.path());
    }
  }
  folder_.clear();
}

std::size_t PowerLossVfs::changes() const {
  std::lock_guard lock(mutex_);
  return changes_.size();
}

void PowerLossVfs::write_cut(std::size_t cut, const fs::path& target) const {
  std::lock_guard lock(mutex_);
  // Each file's last sync among the changes before the cut: what came before it is on the disk.
  std::map<std::string, std::size_t> synced;
  for (std::size_t i = 0; i < cut && i < changes_.size(); ++i) {
    // i + 1 counts the changes up to and including this sync, so change j is durable when it
    // exceeds j: with write 0, sync 1, write 2 and cut 3, the file maps to 2, change 0 is kept and
    // change 2 undone.
    if (changes_[i].sync) synced[changes_[i].file] = i + 1;
  }
  // Undone newest first, from the files as they ended: everything after the cut, and before it
  // whatever no sync of its file followed. Deletions before the cut stay done.
  std::map<std::string, std::string> files = final_files_;
  // Counting down with i-- > 0 visits every index from the last to 0 without wrapping the unsigned
  // counter.
  for (std::size_t i = changes_.size(); i-- > 0;) {
    const Change& change = changes_[i];
    if (change.sync) continue;
    if (i < cut) {
      const auto sync = synced.find(change.file);
      // Deletions before the cut stay done whatever syncs followed; writes and truncations before
      // the cut stay only when a sync of their file follows them before the cut.
      if (change.deletion || (sync != synced.end() && sync->second > i)) continue;
    }
    // operator[] adds an empty entry for a file absent at finish, so undoing its changes rebuilds
    // it.
    std::string& content = files[change.file];
    if (change.deletion) {
      content = change.before;
      continue;
    }
    // Widens content when it is shorter than the range to restore, so replace never starts past
    // the end.
    if (content.size() < change.offset + change.before.size()) {
      content.resize(change.offset + change.before.size());
    }
    content.replace(change.offset, change.before.size(), change.before);
    // Worked example: a 100-byte write at offset 4096 to a 4096-byte file saved nothing, so
    // replace changes nothing and this resize drops the 4196-byte content back to 4096; a
    // truncation from 8192 to 4096 saved 4096 bytes at offset 4096, which come back before the
    // resize to 8192.
    content.resize(change.size_before);
  }
  for (const auto& [name, content] : files) {
    if (name.ends_with("-shm")) continue;
    // Every remaining entry is written, empty ones included.
    std::ofstream(target / name, std::ios::binary) << content;
  }
}

sqlite3_file* PowerLossVfs::real_of(sqlite3_file* file) { return File::of(file)->real(); }

// Only files directly inside the folder count: with folder_ /w/, the path /w/db-wal gives db-wal,
// while /w/sub/f and SQLite's nameless files give "".
std::string PowerLossVfs::recorded_name(const char* path) const {
  if (folder_.empty() || path == nullptr) return "";
  const std::string_view name(path);
  if (!name.starts_with(folder_)) return "";
  const std::string_view rest = name.substr(folder_.size());
  return rest.find('/') == std::string_view::npos ? std::string(rest) : "";
}

void PowerLossVfs::add(Change change) { changes_.push_back(std::move(change)); }

int PowerLossVfs::open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                       int* out) {
  auto& self = *static_cast<PowerLossVfs*>(vfs->pAppData);
  // The header is built in SQLite's memory with base.pMethods null; SQLite calls close on a file
  // only when its pMethods is set after opening.
  File* wrapper = new (file) File{{nullptr}, &self, name ? name : ""};
  const int rc = self.base_->xOpen(self.base_, name, wrapper->real(), flags, out);
  // When the wrapped open leaves no methods, the header's string is destroyed here and ours stays
  // null; otherwise close destroys the header later, whatever rc was.
  if (wrapper->real()->pMethods == nullptr) {
    wrapper->~File();
    file->pMethods = nullptr;
    return rc;
  }
  file->pMethods = &self.methods_;
  return rc;
}

int PowerLossVfs::remove(sqlite3_vfs* vfs, const char* name, int sync_dir) {
  auto& self = *static_cast<PowerLossVfs*>(vfs->pAppData);
  {
    std::lock_guard lock(self.mutex_);
    // The content is read while the file still exists, and the deletion itself runs after the lock
    // is released.
    if (std::string file = self.recorded_name(name); !file.empty() && fs::exists(name)) {
      Change change;
      change.file = std::move(file);
      change.deletion = true;
      change.before = read_whole(name);
      self.add(std::move(change));
    }
  }
  return self.base_->xDelete(self.base_, name, sync_dir);
}

int PowerLossVfs::close(sqlite3_file* file) {
  File* wrapper = File::of(file);
  // The wrapped file is closed before the header is destroyed; SQLite frees the memory itself.
  const int rc = wrapper->real()->pMethods->xClose(wrapper->real());
  wrapper->~File();
  return rc;
}

int PowerLossVfs::write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  File* wrapper = File::of(file);
  sqlite3_file* real = wrapper->real();
  PowerLossVfs& self = *wrapper->owner;
  {
    std::lock_guard lock(self.mutex_);
    if (std::string name = self.recorded_name(wrapper->path.c_str()); !name.empty()) {
      sqlite3_int64 size = 0;
      // A failing size or read returns its error before anything is noted or written.
      if (const int rc = real->pMethods->xFileSize(real, &size); rc != SQLITE_OK) return rc;
      Change change;
      change.file = std::move(name);
      change.offset = static_cast<std::size_t>(offset);
      change.size_before = static_cast<std::size_t>(size);
      // Only the part of the write inside the old size overwrites bytes: a 4096-byte write at
      // offset 2048 of a 4096-byte file saves 2048 bytes, while a write at or past the end saves
      // none and size_before alone undoes it.
      if (offset < size) {
        change.before.resize(
            static_cast<std::size_t>(std::min<sqlite3_int64>(amount, size - offset)));
        const int rc = real->pMethods->xRead(real, change.before.data(),
                                             static_cast<int>(change.before.size()), offset);
        if (rc != SQLITE_OK) return rc;
      }
      self.add(std::move(change));
    }
  }
  return real->pMethods->xWrite(real, data, amount, offset);
}

int PowerLossVfs::truncate(sqlite3_file* file, sqlite3_int64 size) {
  File* wrapper = File::of(file);
  sqlite3_file* real = wrapper->real();
  PowerLossVfs& self = *wrapper->owner;
  {
    std::lock_guard lock(self.mutex_);
    if (std::string name = self.recorded_name(wrapper->path.c_str()); !name.empty()) {
      sqlite3_int64 old_size = 0;
      if (const int rc = real->pMethods->xFileSize(real, &old_size); rc != SQLITE_OK) return rc;
      Change change;
      change.file = std::move(name);
      // A truncation that grows the file gets offset old_size and saves nothing, so undoing it
      // only resizes back.
      change.offset = static_cast<std::size_t>(std::min(size, old_size));
      change.size_before = static_cast<std::size_t>(old_size);
      change.before.resize(change.size_before - change.offset);
      if (!change.before.empty()) {
        const int rc = real->pMethods->xRead(real, change.before.data(),
                                             static_cast<int>(change.before.size()),
                                             static_cast<sqlite3_int64>(change.offset));
        if (rc != SQLITE_OK) return rc;
      }
      self.add(std::move(change));
    }
  }
  return real->pMethods->xTruncate(real, size);
}

int PowerLossVfs::sync(sqlite3_file* file, int flags) {
  File* wrapper = File::of(file);
  sqlite3_file* real = wrapper->real();
  // The sync runs outside the lock and is noted only if it succeeded, so after a failed sync the
  // earlier changes still count as not durable.
  const int rc = real->pMethods->xSync(real, flags);
  PowerLossVfs& self = *wrapper->owner;
  std::lock_guard lock(self.mutex_);
  if (std::string name = self.recorded_name(wrapper->path.c_str());
      !name.empty() && rc == SQLITE_OK) {
    Change change;
    change.file = std::move(name);
    change.sync = true;
    self.add(std::move(change));
  }
  return rc;
}

}  // namespace korvel::testing
