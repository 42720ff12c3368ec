#pragma once
// Scratch files of a fuzz target: one folder per process below the temporary directory,
// removed at exit.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace fuzz {

namespace stdfs = std::filesystem;

// A folder below the temporary directory for this process, gone at exit.
inline const stdfs::path& ScratchFolder(std::string_view name) {
  static const stdfs::path folder = [&] {
    stdfs::path p = stdfs::temp_directory_path() /
                    (std::string(name) + "-" + std::to_string(::getpid()));
    stdfs::remove_all(p);
    stdfs::create_directories(p);
    return p;
  }();
  static const bool cleanup = [] {
    std::atexit([] {
      std::error_code ec;
      stdfs::remove_all(folder, ec);
    });
    return true;
  }();
  (void)cleanup;
  return folder;
}

inline void WriteHostFile(const stdfs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace fuzz
