#pragma once

#include <cstddef>
#include <cstdint>

namespace ddv {

// Where a recording's bytes come from when they are not a file on disk: a pipe, a stream
// being recorded, memory. The input file reads through it block by block, as it reads a
// file, so the scan never knows the difference.
//
// The input file asks for the blocks in order, each once (from offset 0: the header's
// bytes, then the samples), so a source need not keep what it has served. A live source
// may block in `read` until the bytes at `offset` arrive. A source whose
// length is not known in advance (a stream whose header gives its data size as 0 or as
// 0xFFFFFFFF) serves whatever has arrived and returns 0 once it has ended: from there on
// every byte reads as 0, as past the end of a file. To end the run when the stream ends,
// a source may call endProgram() from `read`; the conversion runner catches it like every
// other end.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Copies up to `length` bytes from `offset` on into `into`; returns how many, 0 at the end.
  virtual std::size_t read(std::uint64_t offset, std::uint8_t* into, std::size_t length) = 0;
};

}  // namespace ddv
