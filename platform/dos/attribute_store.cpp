#include "platform/dos/attribute_store.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace dos {

namespace {
constexpr int kHexBase = 16;
}  // namespace

std::string AttributeStore::Key(const std::filesystem::path& host) const {
  return host.lexically_relative(root_).generic_string();
}

AttributeStore::Table AttributeStore::Load() const {
  Table table;
  std::ifstream in(root_ / kFileName);
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const unsigned long value = std::strtoul(line.substr(0, tab).c_str(), nullptr, kHexBase);
    // Bits DOS cannot set (directory, volume) from an edited or damaged table would make a
    // file look like a directory.
    table[line.substr(tab + 1)] = static_cast<uint8_t>(value & attr::kSettable);
  }
  return table;
}

void AttributeStore::Save(const Table& table) const {
  // Written aside and renamed over, so that a reader never sees half a table.
  const std::filesystem::path temporary = root_ / (std::string(kFileName) + ".new");
  {
    std::ofstream out(temporary, std::ios::trunc);
    for (const auto& [key, value] : table) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", value);
      out << hex << '\t' << key << '\n';
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, root_ / kFileName, ec);
}

uint8_t AttributeStore::Get(const std::filesystem::path& host) const {
  const Table table = Load();
  const auto it = table.find(Key(host));
  return it == table.end() ? attr::kArchive : it->second;
}

void AttributeStore::Set(const std::filesystem::path& host, uint8_t attributes) {
  Table table = Load();
  const std::string key = Key(host);
  const auto it = table.find(key);
  if (it != table.end() && it->second == attributes) return;
  if (it == table.end() && attributes == attr::kArchive) return;
  table[key] = attributes;
  Save(table);
}

void AttributeStore::Forget(const std::filesystem::path& host) {
  Table table = Load();
  if (table.erase(Key(host)) > 0) Save(table);
}

void AttributeStore::Move(const std::filesystem::path& from, const std::filesystem::path& to) {
  Table table = Load();
  const std::string fromKey = Key(from);
  const std::string toKey = Key(to);
  const std::string fromPrefix = fromKey + "/";
  Table moved;
  bool changed = table.erase(toKey) > 0;
  for (auto it = table.begin(); it != table.end();) {
    if (it->first == fromKey || it->first.compare(0, fromPrefix.size(), fromPrefix) == 0) {
      moved[toKey + it->first.substr(fromKey.size())] = it->second;
      it = table.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }
  if (!changed) return;
  table.merge(moved);
  Save(table);
}

}  // namespace dos
