#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "base/failure.h"
#include "base/record_id.h"

namespace korvel {
namespace {

void write_all(int fd, std::span<const unsigned char> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_with_errno(errno);
    written += static_cast<std::size_t>(n);
  }
}

constexpr const char* kPartialSuffix = ".partial";

// Gives `partial` the name `path` unless something is there already (a link in its place
// included): `refuse(EEXIST)` then. File systems that cannot rename without replacing (NFS) get
// a hard link instead, which never replaces either.
void put_in_place(const std::filesystem::path& partial, const std::filesystem::path& path,
                  const std::function<void(int)>& refuse) {
  if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS) refuse(errno);
  if (::link(partial.c_str(), path.c_str()) != 0) refuse(errno);
  ::unlink(partial.c_str());
}

}  // namespace

bool is_partial_file_name(std::string_view name) {
  return name.starts_with('.') && name.ends_with(kPartialSuffix);
}

void fail_with_errno(int error) {
  throw Failure(std::error_code(error, std::generic_category()).message());
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);  // only on a failure path; its error changes nothing
}

void FileDescriptor::close() {
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail_with_errno(errno);
}

void write_new_file(const std::filesystem::path& path, mode_t mode,
                    const std::function<void(const WriteBytes&)>& fill,
                    const char* exists_message) {
  // The system call would stop at a NUL and create a different file than the one named.
  if (path.native().find('\0') != std::string::npos) fail_with_errno(EINVAL);
  const auto refuse_existing = [&](int error) {
    if (error == EEXIST && exists_message != nullptr) throw Failure(exists_message);
    fail_with_errno(error);
  };
  // Refused early, before anything is written, when something is there already (checked again
  // when the file is put in place).
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0) refuse_existing(EEXIST);

  // The content goes to a new name beside the file and only a complete, flushed file is given
  // the real name: after a power cut the name holds nothing or all of it (a file being filled
  // under its own name could be found empty or cut short).
  const std::filesystem::path partial = path.parent_path() / ("." + path.filename().string() + "." +
                                                              new_record_id() + kPartialSuffix);
  FileDescriptor file(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (file.get() < 0) fail_with_errno(errno);
  try {
    fill([fd = file.get()](std::span<const unsigned char> bytes) { write_all(fd, bytes); });
    if (::fsync(file.get()) != 0) fail_with_errno(errno);
    file.close();
    put_in_place(partial, path, refuse_existing);
  } catch (const Failure&) {
    ::unlink(partial.c_str());  // the write's own error is the one to report
    throw;
  }
  const FileDescriptor folder(::open(std::filesystem::absolute(path).parent_path().c_str(),
                                     O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
}

}  // namespace korvel
