#pragma once
// Passwords are kept only as libsodium argon2id strings.

#include <optional>
#include <string>
#include <string_view>

namespace fileserver {

enum class HashCost {
  kInteractive,  // what `workstation --hash-password` writes
  kMinimal,      // tests and benchmarks only: fast and weak
};

// nullopt only when libsodium cannot get the memory.
std::optional<std::string> HashPassword(std::string_view password,
                                        HashCost cost = HashCost::kInteractive);
bool VerifyPassword(const std::string& hash, std::string_view password);
// The shape check a definition makes: an argon2id string that libsodium can read.
bool IsArgon2idHash(std::string_view hash);

}  // namespace fileserver
