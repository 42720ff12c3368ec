// The network definition parser on arbitrary bytes: it must answer a definition or an error.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/fileserver/network_definition.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = fileserver::ParseNetworkDefinition(text, "fuzz.toml");
  if (const auto* error = std::get_if<fileserver::DefinitionError>(&parsed)) {
    (void)error->ToString();
  }
  return 0;
}
