/*
 * Draws random texts from OpenSSL's generator, and signs and compares texts. A generator failure
 * throws, so no caller receives a predictable text in its place.
 */
#include "Secrets.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace velmor::service {

namespace {

std::string toHex(const unsigned char *bytes, size_t count) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        // The high half of the byte comes first: 0x3A gives "3a".
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 0x0F];
    }
    return hex;
}

} // namespace

std::string randomHex(size_t count) {
    std::vector<unsigned char> bytes(count);
    if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1)
        throw std::runtime_error("no random bytes");
    return toHex(bytes.data(), count);
}

std::string randomDigits(size_t count) {
    std::string digits;
    while (digits.size() < count) {
        // Each round draws one byte; 250 to 255 are thrown away and drawn again, while 137 gives
        // the digit 7. The result is a text, so leading zeros are kept.
        unsigned char byte;
        if (RAND_bytes(&byte, 1) != 1)
            throw std::runtime_error("no random bytes");
        if (byte < 250) // 250 is a multiple of 10: no digit is likelier than another
            digits += static_cast<char>('0' + byte % 10);
    }
    return digits;
}

std::string signText(const std::string &key, const std::string &message) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char *>(message.data()), message.size(), digest, &length);
    // Keeps 16 of the 32 digest bytes.
    return toHex(digest, 16);
}

bool equalInConstantTime(const std::string &a, const std::string &b) {
    // CRYPTO_memcmp needs equal lengths, so unequal sizes are settled first.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace velmor::service
