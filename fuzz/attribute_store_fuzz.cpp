// The attribute side file of a drive, as another machine or an editor may have left it.
// Whatever it holds, a file's attributes are only the ones DOS can set, and setting one
// file's attributes keeps every other file's.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/scratch.h"
#include "fuzz/fuzz_check.h"
#include "platform/dos/attribute_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path root =
      std::filesystem::canonical(fuzz::ScratchFolder("attribute_store_fuzz"));
  if (size == 0) return 0;
  const uint8_t wanted = data[0] & dos::attr::kSettable;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  fuzz::WriteHostFile(root / dos::AttributeStore::kFileName, text);

  // The names the file's lines give, and one it does not hold.
  std::vector<std::filesystem::path> files;
  for (size_t at = 0; at < text.size() && files.size() < 16;) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    if (const size_t tab = line.find('\t'); tab != std::string_view::npos) {
      files.push_back(root / std::string(line.substr(tab + 1)));
    }
    at = end + 1;
  }
  const std::filesystem::path fresh = root / "NEU" / "DATEI.TXT";

  dos::AttributeStore store(std::make_shared<const dos::DriveFolder>(root));
  std::vector<uint8_t> before;
  for (const auto& file : files) {
    const uint8_t a = store.Get(file);
    FUZZ_CHECK((a & ~dos::attr::kSettable) == 0);
    before.push_back(a);
  }
  FUZZ_CHECK(store.Set(fresh, wanted));
  FUZZ_CHECK(store.Get(fresh) == wanted);
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].lexically_normal() == fresh) continue;
    FUZZ_CHECK(store.Get(files[i]) == before[i]);
  }
  return 0;
}
