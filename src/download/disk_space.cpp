#include "download/disk_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <limits>

namespace talvoret::download {

int32_t FreeDiskSpace(const std::string& directory) {
  struct statvfs fs {};
  if (statvfs(directory.c_str(), &fs) != 0) return -1;
  const unsigned long long bytes =
      static_cast<unsigned long long>(fs.f_bavail) * static_cast<unsigned long long>(fs.f_frsize);
  constexpr auto kMax = static_cast<unsigned long long>(std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(bytes > kMax ? kMax : bytes);
}

uint32_t PartialFileSize(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  constexpr auto kMax = static_cast<unsigned long long>(std::numeric_limits<uint32_t>::max());
  const auto size = static_cast<unsigned long long>(st.st_size);
  return static_cast<uint32_t>(size > kMax ? kMax : size);
}

}  // namespace talvoret::download
