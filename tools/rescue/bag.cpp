#include "rescue/bag.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/input_file.h"
#include "platform/local_time.h"
#include "rescue/rescue_error.h"
#include "rescue/take.h"

namespace ddv::rescue {
namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A tag line's value holds no line break: every control character becomes a space.
std::string oneLine(std::string value) {
  for (char& c : value) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return value;
}

// The payload files a manifest lists: their paths under the bag's folder and their SHA-256.
std::vector<std::pair<std::string, std::string>> listed(const fs::path& manifest) {
  std::vector<std::pair<std::string, std::string>> files;
  std::ifstream in(manifest);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t gap = line.find("  data/");
    if (gap != std::string::npos) files.emplace_back(line.substr(gap + 2), line.substr(0, gap));
  }
  return files;
}

// Copies `source` to `target` through the output-file module.
void copyFile(const std::string& source, const std::string& target) {
  OutputFile out(target);
  try {
    readFileInBlocks(source, [&out](std::span<const std::uint8_t> block) { out.write(block); });
  } catch (const std::runtime_error& error) {
    throw OutputError(target, std::string("cannot read ") + error.what());
  }
  out.commit();
}

}  // namespace

Bag::Bag(std::string folder) : folder_(std::move(folder)) {
  std::error_code error;
  if (fs::exists(folder_, error) && !fs::is_empty(folder_, error) &&
      !fs::exists(fs::path(folder_) / "bagit.txt", error)) {
    throw OutputRefused(folder_, "holds other files and is no bag; a bag is a folder of its own");
  }
  before_ = listed(fs::path(folder_) / "manifest-sha256.txt");
  fs::create_directories(fs::path(folder_) / "data", error);
  if (error) throw OutputError(folder_, "cannot make the folder (" + error.message() + ")");
}

std::string Bag::payloadPath(const std::string& path) const {
  return (fs::path(folder_) / "data" / path).string();
}

void Bag::written(const std::string& path, std::span<const std::uint8_t> bytes) {
  payload_.push_back(
      {fs::path(path).lexically_relative(folder_).generic_string(), sha256Of(bytes), bytes.size()});
}

void Bag::take(const std::string& source, const std::string& name) {
  takes_.emplace_back(source, "data/takes/" + name);
}

void Bag::tagFiles(const std::vector<std::pair<std::string, std::string>>& info,
                   OutputSet& outputs) {
  // The takes are hashed where they are: a hard link is the same file, a copy the same bytes.
  for (const auto& [source, path] : takes_) {
    std::error_code error;
    const std::uint64_t size = fs::file_size(source, error);
    if (error) throw RescueError(source + ": " + error.message());
    payload_.push_back({path, sha256OfFile(source), size});
  }
  std::sort(payload_.begin(), payload_.end(),
            [](const Entry& a, const Entry& b) { return a.path < b.path; });
  std::uint64_t octets = 0;
  std::string manifest;
  for (const Entry& entry : payload_) {
    octets += entry.bytes;
    manifest += entry.sha256 + "  " + entry.path + "\n";
  }
  const std::string bagit = "BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n";
  std::string bagInfo = "Bagging-Date: " + localDateTime().substr(0, 10) + "\n";
  for (const auto& [label, value] : info) bagInfo += label + ": " + oneLine(value) + "\n";
  bagInfo +=
      "Payload-Oxum: " + std::to_string(octets) + "." + std::to_string(payload_.size()) + "\n";
  const std::pair<const char*, const std::string*> tags[] = {
      {"bagit.txt", &bagit}, {"bag-info.txt", &bagInfo}, {"manifest-sha256.txt", &manifest}};
  std::string tagManifest;
  for (const auto& [name, text] : tags) {
    tagManifest += sha256Of(bytesOf(*text)) + "  " + name + "\n";
    outputs.add((fs::path(folder_) / name).string()).write(bytesOf(*text));
  }
  outputs.add((fs::path(folder_) / "tagmanifest-sha256.txt").string()).write(bytesOf(tagManifest));
}

void Bag::finish() {
  for (const auto& [source, path] : takes_) {
    const fs::path target = fs::path(folder_) / path;
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error)
      throw OutputError(target.parent_path().string(),
                        "cannot make the folder (" + error.message() + ")");
    // A link to what is there already (the same take, placed before) stays.
    if (fs::equivalent(source, target, error)) continue;
    fs::remove(target, error);
    if (::link(source.c_str(), target.c_str()) != 0) copyFile(source, target.string());
  }
  // What an earlier bag here held and this one does not goes, while it is what that bag
  // wrote (a file changed since is someone's and stays), with the folders it leaves empty:
  // the bag holds this run's payload alone.
  std::set<std::string> now;
  for (const Entry& entry : payload_) now.insert(entry.path);
  for (const auto& [path, sha256] : before_) {
    if (now.count(path) != 0 || path.find("..") != std::string::npos) continue;
    std::error_code error;
    fs::path gone = fs::path(folder_) / path;
    try {
      if (sha256OfFile(gone.string()) != sha256) continue;
    } catch (const std::exception&) {
      continue;  // gone already, or unreadable: not this run's to remove
    }
    fs::remove(gone, error);
    for (gone = gone.parent_path(); gone != fs::path(folder_) / "data"; gone = gone.parent_path()) {
      if (!fs::is_empty(gone, error) || !fs::remove(gone, error)) break;
    }
  }
}

}  // namespace ddv::rescue
