#pragma once
// Whole small files read from the host (configurations, definitions): only regular files, and
// never more than a limit, so that /dev/zero or a FIFO cannot eat the memory or hang a start.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace pc {

inline constexpr size_t kMaxSettingsFileBytes = 4u << 20;

// The file's bytes in `content`; otherwise a German reason ("ist keine gewöhnliche Datei").
[[nodiscard]] std::optional<std::string> ReadSmallFile(const std::filesystem::path& path,
                                                       size_t maxBytes, std::string& content);

}  // namespace pc
