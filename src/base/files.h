// Files that are whole or absent. A new file is filled under a temporary name beside it, flushed
// to stable storage, then given its name where nothing was (never replacing what is there) and
// the name made durable; a failure removes the temporary file, so a half-written export, backup or
// program file never looks like one, not even after a power cut.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

namespace korvel {

// Bytes handed on as they are produced.
using WriteBytes = std::function<void(std::span<const unsigned char> bytes)>;

// Failure with the system's text for `error` (an errno value).
[[noreturn]] void fail_with_errno(int error);

// An open descriptor, closed when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the error a close can still bring (a delayed write failure).
  void close();

 private:
  int fd_;
};

// Creates `path` with `mode` (less the umask), lets `fill` write its content through the function
// it is handed (into "." + the file's name + "." + a RecordId + ".partial" in the same folder),
// flushes it, puts it in place and syncs its folder. Something already at `path` (a link included)
// is never opened or truncated: Failure(exists_message) when one is given, else the system's text,
// as for every other failure. A folder that refuses to be synced (some file systems do) does not
// make the written file any less complete.
void write_new_file(const std::filesystem::path& path, mode_t mode,
                    const std::function<void(const WriteBytes&)>& fill,
                    const char* exists_message = nullptr);

// Whether `name` is one write_new_file gives a file while filling it: only a write cut short (a
// power cut, a kill) leaves one behind.
bool is_partial_file_name(std::string_view name);

}  // namespace korvel
