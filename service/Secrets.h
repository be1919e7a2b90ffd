// Random texts for tokens, codes and secrets, and the signatures of storage addresses.
#pragma once

#include <string>

namespace velmor::service {

// count random bytes from OpenSSL's generator as lower-case hex (2 * count characters).
std::string randomHex(size_t count);
// A number of the given count of decimal digits, for user codes and confirmation codes.
std::string randomDigits(size_t count);
// HMAC-SHA256 of message under key, as the first 32 hex digits.
std::string signText(const std::string &key, const std::string &message);
// Compares without an early exit, so a signature check does not leak how much matched.
bool equalInConstantTime(const std::string &a, const std::string &b);

} // namespace velmor::service
