#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ddv {

// The SHA-256 of a file's bytes, in lower-case hexadecimal (as sha256sum prints it): for the
// takes a rescue reads, and the files a set of outputs records in its folder's manifest.
// Throws std::runtime_error ("PATH: reason") when the file cannot be read.
std::string sha256OfFile(const std::string& path);
// The same of bytes in memory.
std::string sha256Of(std::span<const std::uint8_t> bytes);

}  // namespace ddv
