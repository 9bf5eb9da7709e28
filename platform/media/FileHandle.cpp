#include "FileHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

TMediaResult TFileHandle::Open(const std::string& fileName, std::shared_ptr<TFileHandle>& handle) {
  handle.reset();
  // O_NONBLOCK keeps the open itself from waiting on a FIFO; such files are refused below.
  const int descriptor = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) {
    const int error = errno;
    const TMediaStatus status = error == ENOENT || error == ENOTDIR ? TMediaStatus::msFileNotFound
                                : error == EACCES || error == EPERM ? TMediaStatus::msAccessDenied
                                                                    : TMediaStatus::msReadError;
    return TMediaResult::Failure(status, fileName + ": " + std::strerror(error));
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return TMediaResult::Failure(TMediaStatus::msNotRegularFile, fileName + ": not a regular file");
  }
  handle =
      std::make_shared<TFileHandle>(TKey(), descriptor, static_cast<std::uint64_t>(status.st_size));
  return TMediaResult::Success();
}

TFileHandle::~TFileHandle() {
  ::close(FDescriptor);
}

std::int64_t TFileHandle::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const {
  auto* bytes = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count && offset + done < FSize) {
    const ssize_t got =
        ::pread(FDescriptor, bytes + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

bool TFileHandle::ReadExact(std::uint64_t offset, void* buffer, std::size_t count) const {
  return ReadAt(offset, buffer, count) == static_cast<std::int64_t>(count);
}
