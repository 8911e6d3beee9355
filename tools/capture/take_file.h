#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/options.h"
#include "platform/output_file.h"
#include "prep/take_tags.h"

typedef struct sf_private_tag SNDFILE;

namespace ddv::capture {

// The take on disk, written as it arrives: 16-bit WAV through libsndfile, or FLAC through
// libFLAC, into a temporary file beside the target that becomes the target at finish().
// Where it came from (`tags`) goes into it before the first sample: a WAV file's LIST/INFO
// chunk and bext, a FLAC file's Vorbis comments (of names libsndfile cannot write: DEVICE,
// ENCODER). A WAV file's header is brought up to date with every write, so even a take
// whose program was killed leaves a readable temporary file. Space is held ahead of the
// end, so that a full disk ends the take while the stream can still be finished whole.
class TakeFile {
 public:
  // Creates the file: a target that cannot be written throws OutputError here, before
  // anything is recorded.
  TakeFile(const std::string& path, TakeFormat format, int rate, int channels,
           const prep::TakeTags& tags = {});
  ~TakeFile();
  TakeFile(const TakeFile&) = delete;
  TakeFile& operator=(const TakeFile&) = delete;

  // Writes `frames` frames of interleaved samples. Returns false when they could not all
  // be written, or when the disk has no room left beyond what is held for the end (a full
  // disk): failure() says why, and nothing more is written.
  bool write(const std::int16_t* samples, std::size_t frames);
  // Completes the file and puts it in place of the target, with all that was written.
  void finish();

  std::uint64_t framesWritten() const { return frames_; }
  const std::string& failure() const { return failure_; }
  const std::string& path() const { return path_; }

 private:
  struct Flac;  // libFLAC's encoder and what it writes through; see the .cpp
  std::string path_;
  int channels_;
  OutputFile file_;
  SNDFILE* sound_ = nullptr;
  std::unique_ptr<Flac> flac_;
  bool reserveAhead();

  std::uint64_t frames_ = 0;
  std::string failure_;
  bool reserving_ = true;
  off_t reserved_ = 0;  // the file's length with the space held ahead
};

}  // namespace ddv::capture
