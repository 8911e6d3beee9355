#pragma once
// A BagIt bag (RFC 8493, the Library of Congress's packaging for digital archives), the
// form in which archives take in a rescue: the folder holds
//
//   bagit.txt               "BagIt-Version: 1.0" and the tag files' encoding, UTF-8
//   bag-info.txt            what the bag is: its date, its payload's size (Payload-Oxum),
//                           the software, the command line, and each take's name, label,
//                           date and device
//   manifest-sha256.txt     the SHA-256 of every file of the payload: "HASH  data/NAME"
//   tagmanifest-sha256.txt  the same of the three files above
//   data/                   the payload: what the rescue wrote, and the takes
//
// so that `sha256sum -c manifest-sha256.txt`, run in the folder, checks every file. The
// tag files are written with the run's other outputs, all or none; the takes are placed
// after them, hard-linked where the file system allows it, else copied.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/output_file.h"

namespace ddv::rescue {

class Bag {
 public:
  // The bag in `folder` (a name ending in "/"), made if missing. A folder that holds
  // anything but a bag is refused (OutputRefused): a bag is a folder of its own.
  explicit Bag(std::string folder);

  // Where a payload file goes: data/PATH in the bag.
  std::string payloadPath(const std::string& path) const;

  // A payload file the run writes (its path under the bag's folder, as payloadPath gives
  // it, and its bytes), for the manifest.
  void written(const std::string& path, std::span<const std::uint8_t> bytes);
  // A take to place as data/takes/NAME once the rest is committed.
  void take(const std::string& source, const std::string& name);

  // The tag files, written into `outputs` to be committed with the run's other outputs.
  // bag-info.txt gets `info` (labels and values: "Bag-Software-Agent", ...) after the
  // date, and the payload's size at its end. Throws RescueError when a take cannot be read.
  void tagFiles(const std::vector<std::pair<std::string, std::string>>& info, OutputSet& outputs);

  // Once the outputs are committed: places the takes (a hard link, else a copy), and
  // removes the payload files an earlier bag in the folder held that this one does not.
  // Throws OutputError when a take cannot be placed.
  void finish();

 private:
  struct Entry {
    std::string path;  // under the folder: "data/..."
    std::string sha256;
    std::uint64_t bytes = 0;
  };
  std::string folder_;
  std::vector<Entry> payload_;
  std::vector<std::pair<std::string, std::string>> takes_;  // source, path under the folder
  // The payload an earlier bag here listed: each file's path and SHA-256.
  std::vector<std::pair<std::string, std::string>> before_;
};

}  // namespace ddv::rescue
