// A power cut, as SQLite sees its files: a VFS wrapping the default one that records every change
// the connections make to the files of one folder (writes, truncations, deletions) and every sync.
// From the recording it writes out what the folder would hold had the power gone after any chosen
// number of changes: every change that came later is gone, and so is every change made since the
// last sync of its file. Connections opened while it is registered use it without knowing: it is
// the process's default VFS until it is destroyed.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace korvel::testing {

class PowerLossVfs {
 public:
  // Registers this VFS as the default. Every connection it serves must be closed before it ends.
  PowerLossVfs();
  ~PowerLossVfs();  // makes the previous default the default again
  PowerLossVfs(const PowerLossVfs&) = delete;
  PowerLossVfs& operator=(const PowerLossVfs&) = delete;

  // Starts recording the changes to the files in `folder`; what they hold now counts as synced.
  void record(const std::filesystem::path& folder);
  // Stops recording and keeps what the folder's files hold now, the end of the recording.
  void finish();
  // Changes recorded so far: the cut points run from 0 to this.
  std::size_t changes() const;
  // Writes into the empty folder `target` the folder's files as a power cut after the first `cut`
  // changes would leave them (the shared-memory index, which SQLite rebuilds, left out).
  void write_cut(std::size_t cut, const std::filesystem::path& target) const;

 private:
  struct Change {
    std::string file;        // name within the folder
    bool sync = false;       // a sync: every earlier change to the file is durable
    bool deletion = false;   // the file was deleted; `before` is all it held
    std::size_t offset = 0;  // where `before` lies
    std::string before;      // the bytes the change overwrote or removed
    std::size_t size_before = 0;
  };
  struct File;

  static sqlite3_file* real_of(sqlite3_file* file);  // the wrapped VFS's file inside ours
  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out);
  static int remove(sqlite3_vfs* vfs, const char* name, int sync_dir);
  static int close(sqlite3_file* file);
  static int write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset);
  static int truncate(sqlite3_file* file, sqlite3_int64 size);
  static int sync(sqlite3_file* file, int flags);

  // The name within the recorded folder of a path SQLite gives, or "" when it lies elsewhere or
  // nothing is being recorded. Called with mutex_ held.
  std::string recorded_name(const char* path) const;
  void add(Change change);  // with mutex_ held

  sqlite3_vfs* base_;  // the default VFS this one wraps
  sqlite3_vfs vfs_{};
  sqlite3_io_methods methods_{};
  mutable std::mutex mutex_;  // guards what follows; connections may run on other threads
  std::string folder_;        // recorded folder, with a trailing '/'; empty: not recording
  std::vector<Change> changes_;
  std::map<std::string, std::string> final_files_;  // the folder's files when recording finished
};

}  // namespace korvel::testing
