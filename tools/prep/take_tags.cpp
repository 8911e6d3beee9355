/*
 * Reads a take's origin back from its sound file and builds the forms in which it is written.
 * readTakeTags picks the reader by the file's first four bytes; both readers leave a field empty
 * when they find nothing for it. One name table serves the FLAC reader and vorbisComments, so the
 * two agree, and codingHistory puts the device where soundFileTags looks for it.
 */
#include "prep/take_tags.h"

#include <FLAC/metadata.h>
#include <sndfile.h>
#include <strings.h>

#include <cstring>
#include <fstream>

namespace ddv::prep {
namespace {

// The Vorbis comment names, each with its field of TakeTags.
constexpr std::pair<const char*, std::string TakeTags::*> kVorbisNames[] = {
    {"TITLE", &TakeTags::label},   {"COMMENT", &TakeTags::note},     {"DATE", &TakeTags::date},
    {"DEVICE", &TakeTags::device}, {"ENCODER", &TakeTags::software},
};

TakeTags flacTags(const std::string& path) {
  TakeTags tags;
  FLAC__StreamMetadata* block = nullptr;
  if (!FLAC__metadata_get_tags(path.c_str(), &block)) return tags;
  const FLAC__StreamMetadata_VorbisComment& comments = block->data.vorbis_comment;
  for (FLAC__uint32 i = 0; i < comments.num_comments; ++i) {
    const auto* entry = reinterpret_cast<const char*>(comments.comments[i].entry);
    const std::string text(entry, comments.comments[i].length);
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    for (const auto& [name, field] : kVorbisNames) {
      // The length test makes the whole name match: in "date=x", equals is 4, so DATE fits. Case
      // is ignored, and of repeated names the first non-empty value stays.
      if (equals == std::strlen(name) && ::strncasecmp(text.c_str(), name, equals) == 0 &&
          (tags.*field).empty()) {
        tags.*field = text.substr(equals + 1);
      }
    }
  }
  // The block is the caller's to free; the tags hold copies and outlive it.
  FLAC__metadata_object_delete(block);
  return tags;
}

TakeTags soundFileTags(const std::string& path) {
  TakeTags tags;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return tags;
  auto text = [file](int kind) {
    const char* value = sf_get_string(file, kind);
    return value != nullptr ? std::string(value) : std::string();
  };
  tags.label = text(SF_STR_TITLE);
  tags.note = text(SF_STR_COMMENT);
  tags.date = text(SF_STR_DATE);
  tags.software = text(SF_STR_SOFTWARE);
  // The device is the text of the coding history's first line, the analogue signal's.
  SF_BROADCAST_INFO bext{};
  if (sf_command(file, SFC_GET_BROADCAST_INFO, &bext, sizeof bext) == SF_TRUE) {
    // The field may fill its array with no terminating zero, hence the bounded length.
    const std::string history(bext.coding_history,
                              strnlen(bext.coding_history, sizeof bext.coding_history));
    // Cutting here keeps the PCM line's ",T=", the software, from being taken for the device.
    const std::string first = history.substr(0, history.find_first_of("\r\n"));
    if (first.rfind("A=ANALOGUE", 0) == 0) {
      // In "A=ANALOGUE,M=stereo,T=Deck" t is 19 and the device starts at 22; it runs to the line's
      // end, commas included.
      if (const std::size_t t = first.find(",T="); t != std::string::npos)
        tags.device = first.substr(t + 3);
    }
  }
  sf_close(file);
  return tags;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> vorbisComments(const TakeTags& tags) {
  std::vector<std::pair<std::string, std::string>> comments;
  for (const auto& [name, field] : kVorbisNames) {
    if (!(tags.*field).empty()) comments.emplace_back(name, tags.*field);
  }
  return comments;
}

std::string codingHistory(const TakeTags& tags, int rate, int channels) {
  const std::string mode = channels == 1 ? "mono" : "stereo";
  std::string history = "A=ANALOGUE,M=" + mode;
  if (!tags.device.empty()) history += ",T=" + tags.device;
  history += "\r\nA=PCM,F=" + std::to_string(rate) + ",W=16,M=" + mode;
  if (!tags.software.empty()) history += ",T=" + tags.software;
  return history + "\r\n";
}

TakeTags readTakeTags(const std::string& path) {
  char magic[4] = {};
  std::ifstream file(path, std::ios::binary);
  file.read(magic, sizeof magic);
  // A file that didn't open or is shorter than four bytes fails the read and goes to libsndfile.
  if (file && std::memcmp(magic, "fLaC", 4) == 0) return flacTags(path);
  return soundFileTags(path);
}

}  // namespace ddv::prep
