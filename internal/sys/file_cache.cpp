/*
 * Asks the kernel to drop a regular file's cached pages, from its start to its end, and ignores
 * the answer.
 */
#include "internal/sys/file_cache.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace orvanta::sys {

void DropCachedPages(std::FILE* stream) {
#if defined(_WIN32)
  (void)stream;
#else
  const int fd = fileno(stream);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  (void)posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
#endif
}

}  // namespace orvanta::sys
