/*
 * Computes SHA-256 with Nettle, over a file's blocks or bytes in memory, and returns 64 lowercase
 * hex digits.
 */
#include "platform/sha256.h"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/input_file.h"

namespace ddv {
namespace {

std::string hexDigest(sha256_ctx& ctx) {
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  static const char* kHex = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : digest) {
    // High half first: byte 0x3f gives "3", then "f".
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

}  // namespace

std::string sha256OfFile(const std::string& path) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  // The context carries the hash state from block to block, so block sizes do not affect the
  // digest, but their order does.
  readFileInBlocks(path, [&ctx](std::span<const std::uint8_t> block) {
    sha256_update(&ctx, block.size(), block.data());
  });
  return hexDigest(ctx);
}

std::string sha256Of(std::span<const std::uint8_t> bytes) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, bytes.size(), bytes.data());
  return hexDigest(ctx);
}

}  // namespace ddv
