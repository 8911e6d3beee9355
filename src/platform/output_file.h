#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace ddv {

// Why an output file could not be written: what() says "NAME: cannot write (WHY)"; the
// name and the reason are also there apart, for a tool's "program: NAME: WHY".
class OutputError : public std::runtime_error {
 public:
  OutputError(const std::string& path, const std::string& reason);
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

// An output that the program will not write, as asked: it is one of the run's inputs, the
// same file as another output, or a file of another kind that only --force replaces.
// The tools end with status 64 on it; what() is the whole line, naming both files.
class OutputRefused : public std::runtime_error {
 public:
  OutputRefused(const std::string& path, const std::string& reason);
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

// What the name "-" means: the tools' outputs take it for standard output; the converter
// takes the answer it is given as a plain name.
enum class Dash { Name, StandardOutput };

// Which file a name is, for telling whether two names are one file: the device and inode
// of the file it leads to (through links), or for a name that leads to nothing yet the
// folder's device and inode and the name in it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string newName;           // empty for a file that exists
  bool characterDevice = false;  // /dev/null, a terminal: written by many at once freely

  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && newName == other.newName;
  }
};
// The identity of `path` as an output (dash: what "-" means there) or, with
// Dash::StandardOutput for an input, "-" as standard input. Nothing when it cannot be told.
std::optional<FileIdentity> outputIdentity(const std::string& path, Dash dash);
std::optional<FileIdentity> inputIdentity(const std::string& path);

// The kind of recording that bytes at the start of a file show (RIFF/WAVE, RF64, FLAC,
// Ogg, AIFF, MP3), as "a WAV file", "a FLAC file", ...; nothing for other bytes.
std::optional<std::string> recordingKindOf(std::span<const std::uint8_t> head);
// The same for a regular file that exists (through links); nothing for anything else.
std::optional<std::string> recordingKindOfFile(const std::string& path);

// What an output holds: a recording of a kind ("a WAV file", as recordingKindOf names it)
// or, with the kind empty, data (a FIAD file, a report); with the words that name it in a
// refusal ("the FIAD file").
struct PlannedOutput {
  std::string path;
  std::string recordingKind;
  std::string what;
  // For a recording: whether an existing recording of its own kind is of another format,
  // which it replaces only with --force; what that file is ("a WAV file of another
  // format (16-bit stereo at 48000 Hz)"), or nothing when it may be replaced. Unset: any
  // recording of its kind may be replaced.
  std::function<std::optional<std::string>(const std::string& path)> otherFormat = {};
};

// First deals with what runs killed in their commits left in the outputs' folders
// (finishInterruptedCommits). Then refuses, with OutputRefused, a run whose outputs would
// replace one of its inputs or one another (compared by identity, never by name), or,
// unless `force`, a file of another kind: data over an existing recording, a recording
// over an existing file (not empty) that is no recording of its own kind (a prepared WAV
// over the FLAC it came from) or, as its otherFormat says, one of another format (a
// prepared WAV over the 16-bit stereo take it came from). Character devices (/dev/null, a
// terminal) are shared freely. `forceOffered`: the refusal names --force (a program
// without it says nothing of it).
void checkOutputs(const std::vector<std::string>& inputs, const std::vector<PlannedOutput>& outputs,
                  bool force, Dash dash = Dash::StandardOutput, bool forceOffered = true);

// Every file the programs of the suite write goes through this class, by one set of rules:
//
// - A regular file, new or old, is written to a temporary file beside it, which commit()
//   flushes to disk and renames over the name (then it flushes the folder). Until then an
//   old file stays whole; a file given up (discard(), the destructor, an error, or SIGINT,
//   SIGTERM or SIGHUP ending a program that does not catch them) leaves nothing behind.
//   Where the file system allows it the temporary file has no name until commit()
//   (O_TMPFILE, then linkat), so that even SIGKILL leaves nothing; elsewhere it is a
//   hidden name beside the target (".NAME.XXXXXX"). A recording tool that wants a killed
//   run to leave what it recorded asks for the named temporary file (Temporary::Named).
//   An old file's permissions are kept, without its set-user-id and set-group-id bits; one
//   the user may not write is refused. Every name a folder holds (255 bytes) can be saved.
//   A file of an OutputSet (below) is written in the set's staging folder instead, and
//   committed with the others.
// - A character device or a FIFO named directly (/dev/null, a FIFO a script made), the
//   name of an open descriptor (/dev/stdout, /dev/fd/N) and, when allowed, "-" are written
//   in place and stay what they are.
// - A block device is never written. A symbolic link is replaced by the new file when it
//   leads to a regular file or nowhere; one that leads to a device or a FIFO is refused,
//   as is a folder or a socket.
//
// Whole files are written with write(); a library that writes by itself (libsndfile's
// sf_open_fd) is given fd(). Errors are thrown as OutputError; a failed write leaves the
// file open, so that what was written can still be committed.
enum class Temporary { Hidden, Named };

class OutputSet;

class OutputFile {
 public:
  explicit OutputFile(const std::string& path, Dash dash = Dash::Name,
                      Temporary temporary = Temporary::Hidden);
  ~OutputFile();  // discards what was not committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  // Written in place (a device, a FIFO, standard output): no rename, maybe no seeking.
  bool direct() const { return direct_; }

  void write(std::span<const std::uint8_t> bytes);
  // The file is written: it is flushed to disk and closed, and waits for its commit
  // without a descriptor (a set of many files need not hold one open for each). Nothing
  // more may be written.
  void finish();
  // Makes the file what the name holds. After a failure the name still holds the old file.
  // A file of a set is committed by the set.
  void commit();
  // Gives the file up: a temporary file is removed, a direct output just closed.
  void discard();

 private:
  friend class OutputSet;
  OutputFile(const std::string& path, Dash dash, OutputSet& set);
  void open(Dash dash, Temporary temporary, OutputSet* set);
  void openDirect(int fd);
  void openTemporary(bool replacing, unsigned mode, Temporary temporary);
  // commit() in two steps: the file flushed, closed and given its temporary name; then
  // renamed over the target.
  void prepareCommit();
  void finishCommit();
  void syncFolder();
  [[noreturn]] void fail(int err);  // gives the file up, then throws

  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  bool direct_ = false;
  bool unnamed_ = false;      // an O_TMPFILE file, no name until prepareCommit()
  int slot_ = -1;             // the temporary file's slot among the names removed on a signal
  OutputSet* set_ = nullptr;  // the set that commits it
};

// The name of the manifest that an OutputSet's folder holds.
inline constexpr const char* kManifestName = "deduvidiro.sha256";

// What a set's folder holds besides the files of this run: the files an earlier run wrote
// there (as its manifest says, and unchanged since) that this run does not write again,
// which the commit removes, and everything else, which it leaves as it is. Names within
// the folder, sorted.
struct FolderContents {
  std::vector<std::string> removed;
  std::vector<std::string> left;
};

// A run's outputs, committed together: after the commit every name holds its new file,
// before it every name its old one, however the program ends.
//
// Each file is written without a name where the file system allows it, as OutputFile's
// are, and once finished is named in a staging folder of the set's own in its target's
// folder (".deduvidiro-XXXXXX"; elsewhere it is written there from the start). The commit
// flushes them to disk and writes a journal of what it will do, every rename and removal:
// that journal is the point of no return. Then each new file takes its name, swapping
// places with the old one (renameat2's exchange; elsewhere the old one is kept by a hard
// link or, without those, by a rename), and the old files go with the staging folders. A
// rename that fails puts every old file back. A signal that would end the program waits
// for the commit (SignalsDeferred); before it, it removes the staging folders. After
// SIGKILL or a lost power the next set made in that folder finishes the commit from its
// journal (all new) or, when the journal was not complete, removes the staging folders
// (all old). A staging folder still in use is known by the lock its owner holds on it, and
// let be.
//
// A set may have a folder of its own (`-o FOLDER/`): made if missing (and removed again
// when the set is given up before anything was written in it), it holds one run's set at a
// time. The commit writes the manifest (kManifestName): a line per file of the set in the
// folder, its SHA-256 and its name, as sha256sum writes them (`sha256sum -c` checks it),
// after a comment line naming the program. The files an earlier set's manifest names that
// this set does not write again are removed by the same commit, but only while they are
// what that set wrote (the same SHA-256): a file changed since, and anything else in the
// folder, is left as it is (folderContents() tells the caller, to name them).
class OutputSet {
 public:
  OutputSet();
  OutputSet(const std::string& folder, const std::string& program);
  ~OutputSet();  // gives up what was not committed
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  // A file of the set, written by the rules of OutputFile (a device, a FIFO or, with
  // Dash::StandardOutput, "-" are written in place and closed at the commit). Throws
  // OutputError.
  OutputFile& add(const std::string& path, Dash dash = Dash::Name);
  // A folder that outputs will go in, made if missing (removed again, when empty, if the
  // set is given up).
  void makeFolder(const std::string& folder);
  // The manifest's path; empty without a folder.
  std::string manifestPath() const;
  // The set folder's other contents, as the commit will find them with the files added so
  // far; nothing without a folder.
  FolderContents folderContents() const;
  // Every file or none; throws OutputError (the names then hold what they held before).
  void commit();
  // Gives every file up.
  void discard();

 private:
  friend class OutputFile;
  struct Staging;
  void stage(OutputFile& file, unsigned mode);
  std::string stagedName(const OutputFile& file);  // a new name in its staging folder
  Staging& stagingFor(const std::string& folder);
  void writeManifest();
  void renameAll(const FolderContents& contents, const std::string& journal);

  std::string folder_;   // the set's own folder, or empty
  std::string program_;  // the program the manifest names
  std::vector<std::unique_ptr<Staging>>
      stagings_;  // made as files finish; the first holds the journal
  std::vector<std::unique_ptr<OutputFile>> files_;
  std::vector<std::string> madeFolders_;  // made by the set, the outermost first
  std::vector<int> madeSlots_;            // theirs among the names removed on a signal
  int staged_ = 0;                        // files staged so far
  bool committed_ = false;
};

// What runs killed in the middle of an OutputSet's commit left in `folder`: a commit whose
// journal is complete is carried out to its end, and the staging folders of the runs (not
// those of a run still at work) are removed.
void finishInterruptedCommits(const std::string& folder);

// A whole file at once, by the rules above.
void writeOutputFile(const std::string& path, std::span<const std::uint8_t> bytes,
                     Dash dash = Dash::Name);

}  // namespace ddv
