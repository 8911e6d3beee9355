#pragma once
// Where a take came from, as the recorder writes it into the take and the rescue reads it
// back: Vorbis comments in a FLAC file, a LIST/INFO chunk and BWF's bext in a WAV file.

#include <string>
#include <utility>
#include <vector>

namespace ddv::prep {

struct TakeTags {
  std::string label;     // what the user calls the take (--label): TITLE, INAM
  std::string note;      // the user's note (--note): COMMENT, ICMT
  std::string date;      // when it began, ISO 8601 with the zone's offset: DATE, ICRD
  std::string device;    // what it was recorded from: DEVICE; bext's coding history
  std::string software;  // the program and its version: ENCODER, ISFT

  bool empty() const {
    return label.empty() && note.empty() && date.empty() && device.empty() && software.empty();
  }
};

// The Vorbis comments of a FLAC take, by name, in the order written; empty ones left out.
std::vector<std::pair<std::string, std::string>> vorbisComments(const TakeTags& tags);

// BWF's coding history of a WAV take: the analogue signal from the device, then its
// digitisation by the software ("A=ANALOGUE,M=stereo,T=device\r\nA=PCM,F=44100,...").
std::string codingHistory(const TakeTags& tags, int rate, int channels);

// What a take's file says of its origin: a FLAC file's Vorbis comments, a WAV file's
// LIST/INFO and bext; empty for a file that says nothing (or cannot be read).
TakeTags readTakeTags(const std::string& path);

}  // namespace ddv::prep
