#include "base/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/failure.h"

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

}  // namespace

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
  // O_EXCL: an existing file (or a link in its place) is refused, never opened or truncated.
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (file.get() < 0) {
    if (errno == EEXIST && exists_message != nullptr) throw Failure(exists_message);
    fail_with_errno(errno);
  }
  try {
    fill([fd = file.get()](std::span<const unsigned char> bytes) { write_all(fd, bytes); });
    if (::fsync(file.get()) != 0) fail_with_errno(errno);
    file.close();
  } catch (const Failure&) {
    std::error_code ignored;  // the write's own error is the one to report
    std::filesystem::remove(path, ignored);
    throw;
  }
  const FileDescriptor folder(::open(std::filesystem::absolute(path).parent_path().c_str(),
                                     O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
}

}  // namespace korvel
