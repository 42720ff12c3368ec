/*
 * Makes and checks argon2id password strings with libsodium. Each function first needs
 * SodiumReady, which initialises the library once per process, and answers failure without it.
 * VerifyPassword lets IsArgon2idHash look at the stored string before any costly hashing.
 */
#include "platform/fileserver/password.h"

#include <sodium.h>


namespace fileserver {
namespace {

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::optional<std::string> HashPassword(std::string_view password, HashCost cost) {
  if (!SodiumReady()) return std::nullopt;
  const bool minimal = cost == HashCost::kMinimal;
  const unsigned long long ops =
      minimal ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
  const size_t mem = minimal ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), ops, mem,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return std::nullopt;
  }
  return std::string(out);
}

bool VerifyPassword(const std::string& hash, std::string_view password) {
  if (!SodiumReady() || !IsArgon2idHash(hash)) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool IsArgon2idHash(std::string_view hash) {
  constexpr std::string_view kPrefix = "$argon2id$";
  // STRBYTES counts the terminating zero, so a string of that length is already too long.
  if (hash.size() >= crypto_pwhash_STRBYTES || hash.substr(0, kPrefix.size()) != kPrefix) {
    return false;
  }
  if (!SodiumReady()) return false;
  // needs_rehash answers -1 for a string it cannot parse.
  const std::string text(hash);
  // Both 0 and 1 mean the string was parsed, so a hash made at either cost passes.
  return crypto_pwhash_str_needs_rehash(text.c_str(), crypto_pwhash_OPSLIMIT_MIN,
                                        crypto_pwhash_MEMLIMIT_MIN) != -1;
}

}  // namespace fileserver
