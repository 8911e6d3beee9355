/*
 * Exercises the writing of single output files, the checks made before a run, the telling of
 * recordings by their first bytes, and sets of files that appear together. A typical test puts
 * kOld under a name, writes kNew over it, then compares both the bytes and the folder's listing,
 * so a leftover temporary file fails it as surely as wrong content does. The order of calls is
 * write, then commit, with finish between the two for the files of a set; without a commit the old
 * state has to survive. Failures arrive as exceptions, which errorOf and refusalOf turn into text
 * to compare. Tests that end the process or lower its limits do so in the child process of
 * EXPECT_EXIT, and the parent then looks at what is left on disk.
 */
#include "platform/output_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/headless_run.h"

namespace ddv {
namespace {

namespace fs = std::filesystem;
using test::freshFolder;
using test::readBytes;
using test::writeBytes;

// The two differ in length (3 and 5 bytes) and in content, so an untouched file can't pass for a
// replaced one, nor a half-written one for either.
const std::vector<std::uint8_t> kOld = {'O', 'L', 'D'};
const std::vector<std::uint8_t> kNew = {1, 2, 3, 4, 5};

// The names in a folder, sorted: a temporary file left behind shows here.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  // The iterator skips only "." and "..", so hidden temporary names are listed as well. Its order
  // is unspecified, hence the sort before the lists are compared with literal ones.
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  // lstat describes a symbolic link itself and not its target, so a regular file reported here
  // proves that the name is no longer a link.
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

// Returns the message of an OutputError, or "" when the action ends normally. An exception of
// another type is not caught here and fails the test that called it.
std::string errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const OutputError& e) {
    return e.what();
  }
  return "";
}

TEST(OutputFile, ANewFileAppearsWholeOnlyAtCommit) {
  const fs::path folder = freshFolder("output_new");
  const fs::path target = folder / "OUT";
  {
    // The inner scope ends the OutputFile's life before the last checks, so they also cover what
    // its destructor does after a commit.
    OutputFile out(target.string());
    EXPECT_FALSE(out.direct());
    out.write(kNew);
    EXPECT_FALSE(fs::exists(target));
    // Nameless until the commit where the file system allows it, else a hidden name.
    ASSERT_LE(namesIn(folder).size(), 1u);
    if (!namesIn(folder).empty()) {
      // The hidden name starts with a dot, the target's name and another dot: five characters for
      // OUT.
      EXPECT_EQ(namesIn(folder)[0].substr(0, 5), ".OUT.");
    }
    out.commit();
  }
  EXPECT_EQ(readBytes(target), kNew);
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"OUT"});
}

TEST(OutputFile, ANewFileHasTheUsualPermissions) {
  struct Case {
    mode_t umask, mode;
  };
  // The mode is 0666 without the bits of the umask: 027 takes write from the group and everything
  // from others, which leaves 0640.
  const Case cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {0, 0666}};
  const fs::path target = freshFolder("output_umask") / "OUT";
  for (const Case& c : cases) {
    // The umask belongs to the whole process, so the earlier one is put back right after the
    // write, before later cases and tests create files.
    const mode_t before = ::umask(c.umask);
    writeOutputFile(target.string(), kNew);
    ::umask(before);
    EXPECT_EQ(modeOf(target) & 07777, c.mode) << std::oct << c.umask;
    // Each case needs a name that is free: an existing file would hand its own permissions on, and
    // the umask would not show.
    fs::remove(target);
  }
}

TEST(OutputFile, AnOldFileKeepsItsPermissionsButNeverItsSetIdBits) {
  struct Case {
    mode_t before, after;
  };
  // The plain permission bits come through as they are, the special ones go: 04755 becomes 0755,
  // 06777 becomes 0777, and the sticky bit of 01644 is dropped too.
  const Case cases[] = {{0640, 0640},  {0600, 0600},  {0755, 0755}, {04755, 0755},
                        {02755, 0755}, {06777, 0777}, {01644, 0644}};
  const fs::path folder = freshFolder("output_modes");
  const fs::path target = folder / "OUT";
  for (const Case& c : cases) {
    writeBytes(target, kOld);
    // chmod is not subject to the umask, so the file starts with exactly the listed bits. It comes
    // after writeBytes because writing to a file can itself clear the set-ID bits.
    ASSERT_EQ(::chmod(target.c_str(), c.before), 0);
    writeOutputFile(target.string(), kNew);
    EXPECT_EQ(readBytes(target), kNew);
    EXPECT_EQ(modeOf(target) & 07777, c.after) << std::oct << c.before;
  }
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"OUT"});
}

TEST(OutputFile, WhatIsNotCommittedLeavesTheOldFileAndNothingElse) {
  const fs::path folder = freshFolder("output_discard");
  const fs::path target = folder / "OUT";
  writeBytes(target, kOld);
  {
    // No commit and no discard: the destructor alone has to drop the new bytes.
    OutputFile out(target.string());
    out.write(kNew);
  }
  {
    OutputFile out(target.string());
    out.write(kNew);
    out.discard();
    out.commit();  // after a discard there is nothing left to commit
  }
  EXPECT_EQ(readBytes(target), kOld);
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"OUT"});
}

TEST(OutputFile, EveryNameAFolderHoldsSaves) {
  const fs::path folder = freshFolder("output_long");
  // 255 bytes is the longest name common Linux file systems take. A hidden name made of a dot, the
  // whole target name and a dot would already be too long for the last two lengths (254 + 2 =
  // 256), so these cases fail if such a name is used without shortening it.
  for (const std::size_t length : {1u, 247u, 248u, 254u, 255u}) {
    const fs::path target = folder / std::string(length, 'n');
    writeOutputFile(target.string(), kNew);
    EXPECT_EQ(readBytes(target), kNew) << length;
    fs::remove(target);
  }
  const std::string tooLong = (folder / std::string(256, 'n')).string();
  EXPECT_EQ(errorOf([&] { writeOutputFile(tooLong, kNew); }),
            tooLong + ": cannot write (File name too long)");
  EXPECT_TRUE(namesIn(folder).empty());
}

// Each refusal names the file and why, and leaves the name as it was.
TEST(OutputFile, RefusesWhatMustNotBeWrittenAndLeavesItAsItWas) {
  const fs::path folder = freshFolder("output_refused");
  // Making device nodes needs root. Without it the link leads to the real /dev/null, and the cases
  // marked needsRoot are passed over.
  const bool root = ::geteuid() == 0;
  fs::create_directory(folder / "sub");
  ::mkfifo((folder / "fifo").c_str(), 0644);
  fs::create_symlink("fifo", folder / "to-fifo");
  fs::create_symlink("sub", folder / "to-sub");
  // A link to a device: to a copy of /dev/null where a node can be made.
  const fs::path device = root ? folder / "null" : fs::path("/dev/null");
  if (root) {
    ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  }
  fs::create_symlink(device, folder / "to-null");
  if (root) {
    ASSERT_EQ(::mknod((folder / "blk").c_str(), S_IFBLK | 0600, makedev(7, 250)), 0);
    fs::create_symlink("blk", folder / "to-blk");
  }
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketName = (folder / "sock").string();
  // sun_path is a short fixed array, and the strict comparison leaves room for the closing zero
  // byte, so this has to hold before the strcpy.
  ASSERT_LT(socketName.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketName.c_str());
  // Binding is what creates the socket's name in the folder; nothing has to listen on it.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  struct Case {
    const char* name;
    const char* reason;
    bool needsRoot;
  };
  // A FIFO or a character device is refused here only when reached through a link; named directly
  // they are written in place, as later tests show. A block device is refused both ways.
  const Case cases[] = {{"sub", "it is a folder", false},
                        {"sub/", "it is a folder", false},
                        {"to-sub", "it is a folder", false},
                        {"to-fifo", "it is a link to a FIFO", false},
                        {"to-null", "it is a link to a device", false},
                        {"sock", "it is a socket", false},
                        {"missing/OUT", "No such file or directory", false},
                        {"blk", "it is a block device", true},
                        {"to-blk", "it is a link to a block device", true}};
  // Taken after all the nodes and links are made and before the first attempt, so whatever a
  // refused attempt left behind would show as a difference.
  const auto before = namesIn(folder);
  for (const Case& c : cases) {
    if (c.needsRoot && !root) continue;
    const std::string path = (folder / c.name).string();
    // The refusal comes from the constructor, before any byte is written. Nobody reads the FIFO,
    // so a blocking open of it for writing would hang the test at to-fifo.
    EXPECT_EQ(errorOf([&] { OutputFile out(path); }), path + ": cannot write (" + c.reason + ")");
  }
  EXPECT_EQ(namesIn(folder), before);
  EXPECT_TRUE(namesIn(folder / "sub").empty());
  EXPECT_TRUE(S_ISFIFO(modeOf(folder / "fifo")));
  EXPECT_EQ(fs::read_symlink(folder / "to-null"), device);
  if (root) {
    EXPECT_TRUE(S_ISBLK(modeOf(folder / "blk")));
    EXPECT_EQ(fs::read_symlink(folder / "to-blk"), "blk");
  }
  ::close(listener);
}

TEST(OutputFile, ALinkToAFileIsReplacedAndItsTargetLeftAlone) {
  const fs::path folder = freshFolder("output_link");
  writeBytes(folder / "elsewhere", kOld);
  fs::create_symlink("elsewhere", folder / "OUT");
  // A link whose target does not exist: writing through it would create "nowhere", which the final
  // listing rules out.
  fs::create_symlink("nowhere", folder / "DANGLING");
  writeOutputFile((folder / "OUT").string(), kNew);
  writeOutputFile((folder / "DANGLING").string(), kNew);
  EXPECT_EQ(readBytes(folder / "elsewhere"), kOld);
  for (const char* name : {"OUT", "DANGLING"}) {
    // The type has to be checked as well as the bytes, since readBytes would give the same bytes
    // through a link that was still there.
    EXPECT_TRUE(S_ISREG(modeOf(folder / name))) << name;
    EXPECT_EQ(readBytes(folder / name), kNew) << name;
  }
  EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"DANGLING", "OUT", "elsewhere"}));
}

TEST(OutputFile, ADeviceNamedDirectlyIsWrittenAndStaysADevice) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  const fs::path folder = freshFolder("output_device");
  const fs::path node = folder / "null";
  ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  OutputFile out(node.string());
  // Direct means that the bytes go straight into the named node, with no temporary file and no
  // rename that would put a regular file in its place.
  EXPECT_TRUE(out.direct());
  out.write(kNew);
  out.commit();
  EXPECT_TRUE(S_ISCHR(modeOf(node)));
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"null"});

  // A device that fails the write says so (a copy of /dev/full).
  const fs::path full = folder / "full";
  ASSERT_EQ(::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  EXPECT_EQ(errorOf([&] { writeOutputFile(full.string(), kNew); }),
            full.string() + ": cannot write (No space left on device)");
  EXPECT_TRUE(S_ISCHR(modeOf(full)));
}

TEST(OutputFile, AFifoAndAnOpenDescriptorAreWrittenInPlace) {
  const fs::path folder = freshFolder("output_fifo");
  const fs::path fifo = folder / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::vector<std::uint8_t> got;
  // Opening a FIFO blocks until the other end is opened too, so reader and writer need a thread
  // each. The reader ends when the writer closes its end, and got may be looked at only after the
  // join.
  std::thread reader([&] { got = readBytes(fifo); });
  writeOutputFile(fifo.string(), kNew);
  reader.join();
  EXPECT_EQ(got, kNew);
  EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // Both names reach the pipe's write end through the open descriptor. The loop needs that
  // descriptor twice, so the second round would fail if the first OutputFile had closed it.
  for (const std::string& name :
       {"/dev/fd/" + std::to_string(ends[1]), "/proc/self/fd/" + std::to_string(ends[1])}) {
    OutputFile out(name);
    EXPECT_TRUE(out.direct()) << name;
    out.write(kNew);
    out.commit();
    std::vector<std::uint8_t> bytes(kNew.size());
    // One thread can write and then read here because five bytes fit into the pipe's buffer.
    ASSERT_EQ(::read(ends[0], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(bytes, kNew) << name;
  }
  ::close(ends[0]);
  ::close(ends[1]);
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"fifo"});
}

TEST(OutputFile, ADashIsAPlainNameUnlessStandardOutputIsMeant) {
  // The file written as "-" is read back from here.path(), so the test relies on this folder being
  // the working directory while the object lives.
  test::TempFolder here;
  writeOutputFile("-", kNew);
  EXPECT_EQ(readBytes(here.path() / "-"), kNew);
  OutputFile out("-", Dash::StandardOutput);
  EXPECT_TRUE(out.direct());
  out.discard();
  EXPECT_EQ(namesIn(here.path()), std::vector<std::string>{"-"});
}

TEST(OutputFile, ASignalThatEndsTheProgramTakesTheTemporaryFileWithIt) {
  const fs::path folder = freshFolder("output_signal");
  const fs::path target = folder / "OUT";
  writeBytes(target, kOld);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // KilledBySignal asks that the process really dies of the signal: a handler that removes the
    // temporary file and then exits with a code would fail. The default action is set before the
    // OutputFile is made, because a signal ignored by the parent process would otherwise stay
    // ignored.
    EXPECT_EXIT(
        {
          std::signal(signal, SIG_DFL);
          OutputFile out(target.string());
          out.write(kNew);
          std::raise(signal);
        },
        testing::KilledBySignal(signal), "");
    EXPECT_EQ(readBytes(target), kOld) << signal;
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"OUT"}) << signal;
  }
}

// Writes more than the file size limit lets through, then commits what got written.
[[noreturn]] void writePastTheSizeLimit(const fs::path& target) {
  // By default SIGXFSZ ends the process; ignored, it lets the write fail with "File too large",
  // which can be reported.
  std::signal(SIGXFSZ, SIG_IGN);
  // Soft and hard limit are both 100 bytes and hold for the whole process, so this function
  // belongs in a child process only.
  const rlimit limit{100, 100};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  OutputFile out(target.string());
  try {
    // Of the 300 bytes the first 100 fit, and the rest meet the limit.
    out.write(std::vector<std::uint8_t>(300, 7));
  } catch (const OutputError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    out.commit();
    std::exit(3);
  }
  // Reached only if the write did not fail; the parent expects code 3, so 0 fails the test.
  std::exit(0);
}

// A full disk (here: the file size limit) stops the write; what was written can still
// be kept, as a recording tool keeps the take it had.
TEST(OutputFile, AFailedWriteCanStillCommitWhatWasWritten) {
  const fs::path folder = freshFolder("output_full");
  const fs::path target = folder / "OUT";
  EXPECT_EXIT(writePastTheSizeLimit(target), testing::ExitedWithCode(3), "File too large");
  EXPECT_EQ(readBytes(target), std::vector<std::uint8_t>(100, 7));
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"OUT"});
}

TEST(OutputFile, AReadOnlyFileIsRefused) {
  // Root passes over permission bits, so the refusal could not be seen.
  if (::geteuid() == 0)
    GTEST_SKIP() << "root may write any file (tests/e2e covers this as another user)";
  const fs::path folder = freshFolder("output_read_only");
  const fs::path target = folder / "OUT";
  writeBytes(target, kOld);
  ::chmod(target.c_str(), 0444);
  // A rename over a file needs write permission on the folder only, not on the file. The refusal
  // therefore shows that the old file's own permission is respected too.
  EXPECT_EQ(errorOf([&] { writeOutputFile(target.string(), kNew); }),
            target.string() + ": cannot write (Permission denied)");
  EXPECT_EQ(readBytes(target), kOld);
}

}  // namespace
}  // namespace ddv

namespace ddv {
namespace {

// What checkOutputs says of a run, "" when it lets it go.
std::string refusalOf(const std::vector<std::string>& inputs,
                      const std::vector<PlannedOutput>& outputs, bool force = false) {
  try {
    // Only OutputRefused becomes text here; another exception passes on to the test.
    checkOutputs(inputs, outputs, force);
  } catch (const OutputRefused& e) {
    return e.what();
  }
  return "";
}

TEST(CheckOutputs, RefusesAnInputOrAnotherOutputByIdentityAndAFileOfAnotherKind) {
  const fs::path folder = freshFolder("check_outputs");
  const std::string dir = folder.string() + "/";
  writeBytes(folder / "take.wav", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
  writeBytes(folder / "take.flac", {'f', 'L', 'a', 'C', 0, 0, 0, 34});
  writeBytes(folder / "notes.txt", {'h', 'i', '\n'});
  writeBytes(folder / "empty", {});
  fs::create_symlink("take.wav", folder / "link.wav");
  fs::create_hard_link(folder / "take.wav", folder / "hard.wav");
  // The fields in order: the path, the kind of recording that will be written ("" for data such as
  // a report), and the words a refusal uses for this output.
  const PlannedOutput wav{dir + "out.wav", "a WAV file", "the WAV file"};
  auto wavAt = [&](const std::string& name) {
    return PlannedOutput{dir + name, "a WAV file", "the WAV file"};
  };
  auto dataAt = [&](const std::string& name) {
    return PlannedOutput{dir + name, "", "the report"};
  };
  // The same file is recognised through a symbolic link, a hard link or a "./" in the path. A
  // planned recording may replace one of its own kind or an empty file, but not a FLAC file or a
  // text; planned data may replace a text but not a recording. /dev/null may be input and output
  // at once.
  const struct {
    std::vector<std::string> inputs;
    std::vector<PlannedOutput> outputs;
    // Force lifts the refusals about what a file holds, as for notes.txt and take.wav, but not
    // those about the input: take.wav, link.wav and hard.wav stay refused with it.
    bool force;
    std::string refusal;  // after the folder's name
  } cases[] = {
      {{dir + "take.wav"}, {wav}, false, ""},
      {{dir + "take.wav"}, {wavAt("take.wav")}, true, "take.wav: is the input "},
      {{dir + "take.wav"}, {wavAt("link.wav")}, true, "link.wav: is the input "},
      {{dir + "take.wav"}, {wavAt("hard.wav")}, true, "hard.wav: is the input "},
      {{dir + "take.wav"}, {wav, dataAt("out.wav")}, false, "out.wav: is also the WAV file "},
      {{dir + "take.wav"}, {wav, dataAt("./out.wav")}, false, "./out.wav: is also the WAV file "},
      {{}, {wavAt("take.flac")}, false, "take.flac: is a FLAC file; the WAV file would replace it"},
      {{}, {wavAt("notes.txt")}, false, "notes.txt: is no recording; the WAV file would replace"},
      {{}, {wavAt("notes.txt")}, true, ""},
      {{}, {wavAt("empty")}, false, ""},
      {{}, {wavAt("take.wav")}, false, ""},
      {{}, {dataAt("take.wav")}, false, "take.wav: is a WAV file, a recording; the report would"},
      {{}, {dataAt("link.wav")}, false, "link.wav: is a WAV file, a recording"},
      {{}, {dataAt("take.wav")}, true, ""},
      {{}, {dataAt("notes.txt")}, false, ""},
      {{"/dev/null"}, {dataAt("x"), PlannedOutput{"/dev/null", "", "the map"}}, false, ""},
  };
  for (const auto& c : cases) {
    const std::string refusal = refusalOf(c.inputs, c.outputs, c.force);
    if (c.refusal.empty()) {
      EXPECT_EQ(refusal, "") << c.outputs[0].path;
    } else {
      // rfind from position 0 tests for a prefix, so the table may cut the expected messages
      // short. A run that is let go gives "", which has no folder name to match and is compared
      // apart.
      EXPECT_EQ(refusal.rfind(dir + c.refusal, 0), 0u) << refusal;
    }
  }
}

TEST(RecordingKind, IsToldByTheFirstBytes) {
  // Heads with zero bytes inside are built with their length of 12, since a plain literal would
  // end at the first zero and leave only "RIFF".
  const struct {
    std::string head;
    std::string kind;
  } cases[] = {
      {std::string("RIFF\0\0\0\0WAVE", 12), "a WAV file"},
      {std::string("RF64\0\0\0\0WAVE", 12), "a WAV file"},
      {std::string("RIFF\0\0\0\0AVI ", 12), ""},
      {"fLaC", "a FLAC file"},
      {"OggS", "an Ogg file"},
      {std::string("FORM\0\0\0\0AIFC", 12), "an AIFF file"},
      {"ID3\x04", "an MP3 file"},
      {"\xff\xfb\x90\x64", "an MP3 file"},
      {"\xff\xff\xff\xff", ""},  // a reserved layer and bit rate: samples at full scale
      {"GAME      ", ""},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> kind = recordingKindOf(
        std::span(reinterpret_cast<const std::uint8_t*>(c.head.data()), c.head.size()));
    // An empty optional means that no recording was recognised; it reads as "" here, like the kind
    // in the table.
    EXPECT_EQ(kind.value_or(""), c.kind) << c.head;
  }
}

TEST(OutputSet, EveryFileOrNoneAndTheOldOnesAsTheyWere) {
  const fs::path folder = freshFolder("output_set");
  writeBytes(folder / "a", kOld);
  writeBytes(folder / "b", kOld);
  {
    OutputSet set;
    set.add((folder / "a").string()).write(kNew);
    set.add((folder / "b").string()).write(kNew);
    set.commit();
  }
  EXPECT_EQ(readBytes(folder / "a"), kNew);
  EXPECT_EQ(readBytes(folder / "b"), kNew);
  EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"a", "b"}));
  // The third rename fails (its target became a folder): the first two are put back.
  writeBytes(folder / "a", kOld);
  // The name must be free when the set adds it, because a folder there would be refused at once
  // and the commit never reached.
  fs::remove(folder / "b");
  {
    OutputSet set;
    set.add((folder / "c").string()).write(kNew);
    set.add((folder / "a").string()).write(kNew);
    set.add((folder / "b").string()).write(kNew);
    // Made only after add has accepted the name, so that the failure falls in the commit, after c
    // and a. A file can't be renamed over a folder.
    fs::create_directory(folder / "b");
    writeBytes(folder / "b" / "inside", kOld);
    EXPECT_THROW(set.commit(), OutputError);
  }
  EXPECT_EQ(readBytes(folder / "a"), kOld);
  // Putting back means two things: a gets its old bytes again, while c, which did not exist
  // before, has to go.
  EXPECT_FALSE(fs::exists(folder / "c"));
  EXPECT_TRUE(fs::is_directory(folder / "b"));
  EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"a", "b"}));
  // Given up: nothing of it stays.
  {
    OutputSet set;
    set.add((folder / "a").string()).write(kNew);
    OutputFile& d = set.add((folder / "d").string());
    d.write(kNew);
    // One file is finished and the other only written, so the destructor has to drop files in both
    // states.
    d.finish();
  }
  EXPECT_EQ(readBytes(folder / "a"), kOld);
  EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"a", "b"}));
}

std::string textOf(const fs::path& path) {
  const std::vector<std::uint8_t> bytes = readBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// A set of its own in a folder, "name=text" a file; what the folder held besides.
FolderContents writeSet(const fs::path& folder, const std::vector<std::string>& files) {
  OutputSet set(folder.string(), "the test");
  for (const std::string& file : files) {
    // Split at the first "=", so "s01=one" puts "one" into s01. Without an "=" the sum npos + 1
    // wraps to 0, and the file would hold its own name.
    const std::string text = file.substr(file.find('=') + 1);
    OutputFile& out = set.add((folder / file.substr(0, file.find('='))).string());
    out.write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    out.finish();
  }
  // Asked after the last add, because what goes and what stays depends on the names in the set,
  // and before the commit, which is when a caller can still tell the user.
  FolderContents contents = set.folderContents();
  set.commit();
  return contents;
}

TEST(OutputSet, AFolderHoldsOneRunsSetAtATime) {
  // The folder "side" does not exist yet; the first set has to make it.
  const fs::path folder = freshFolder("output_set_folder") / "side";
  // Made with the set, and the manifest says what it wrote, as sha256sum does.
  const FolderContents first = writeSet(folder, {"s01=one", "s02=two", "s03=three", "s04=four"});
  EXPECT_TRUE(first.removed.empty() && first.left.empty());
  EXPECT_EQ(namesIn(folder),
            (std::vector<std::string>{"deduvidiro.sha256", "s01", "s02", "s03", "s04"}));
  const std::string manifest = textOf(folder / kManifestName);
  EXPECT_EQ(manifest.rfind("# The files the test wrote into this folder", 0), 0u) << manifest;
  // The line breaks on both sides pin a whole line: the digest of "two", two spaces and the name.
  EXPECT_NE(
      manifest.find("\n3fc4ccfe745870e2c0d99f71f30ff0656c8dedd41cc1d7d3d376b0dbe685e2f3  s02\n"),
      std::string::npos)
      << manifest;
  // The next set replaces it whole: what the first wrote and the second does not goes,
  // unless it changed since; what no set wrote stays; both are told before the commit.
  writeBytes(folder / "s03", kOld);
  writeBytes(folder / "notes.txt", kOld);
  const FolderContents second = writeSet(folder, {"s01=ONE", "s02=two"});
  // Of the two names missing from the second set, s04 still holds what the first set wrote and
  // goes. s03 was overwritten with kOld in between, so it stays and is listed as left, next to
  // notes.txt, which was in no set.
  EXPECT_EQ(second.removed, std::vector<std::string>{"s04"});
  EXPECT_EQ(second.left, (std::vector<std::string>{"notes.txt", "s03"}));
  EXPECT_EQ(namesIn(folder),
            (std::vector<std::string>{"deduvidiro.sha256", "notes.txt", "s01", "s02", "s03"}));
  EXPECT_EQ(textOf(folder / "s01"), "ONE");
  EXPECT_EQ(readBytes(folder / "s03"), kOld);
  // Once left behind, s03 is no longer listed in the manifest, so the folder's record covers only
  // files of the latest set.
  EXPECT_EQ(textOf(folder / kManifestName).find("s03"), std::string::npos);
  // A manifest that names a file outside its folder cannot make a set remove it.
  writeBytes(folder.parent_path() / "outside", kOld);
  const std::string forged =
      "6e8a3b5d7a8b0c6e1d84a4a1e0f0d2c9e6b2c5f1b2a6a1b8d0d8a7a2d3c9f6e1  ../outside\n";
  writeBytes(folder / kManifestName, std::vector<std::uint8_t>(forged.begin(), forged.end()));
  writeSet(folder, {"s01=ONE"});
  EXPECT_EQ(readBytes(folder.parent_path() / "outside"), kOld);
  // A set given up before anything was written leaves no folder it made.
  const fs::path unused = folder.parent_path() / "unused" / "deeper";
  { OutputSet set(unused.string(), "the test"); }
  // Looking at the upper folder covers both levels the set would have had to make, since "deeper"
  // can't exist without "unused".
  EXPECT_FALSE(fs::exists(unused.parent_path()));
}

// However many files a side holds: a set holds no descriptor for a finished file, nor a
// place among a fixed number of temporary names.
TEST(OutputSet, AnyNumberOfFilesWithFewDescriptors) {
  const fs::path folder = freshFolder("output_set_many");
  // With 32 descriptors for the whole child process, one kept open for each file would run out
  // long before the thousandth. The exit code is 0 only for exactly 1000 names, so a leftover
  // hidden file counts as a failure too.
  EXPECT_EXIT(
      {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 32;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        OutputSet set;
        for (int n = 0; n < 1000; ++n) {
          OutputFile& out = set.add((folder / ("f" + std::to_string(n))).string());
          out.write(kNew);
          // Finishing each file before the next is added is what lets its descriptor go; the
          // commit comes once, after the loop.
          out.finish();
        }
        set.commit();
        std::exit(namesIn(folder).size() == 1000 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(readBytes(folder / "f999"), kNew);
}

// A signal before the commit takes every file with it, its staging folder too (one that
// comes while the set commits waits for its end: user_files.sh).
TEST(OutputSet, ASignalBeforeTheCommitLeavesTheOldFilesAndNothingElse) {
  const fs::path folder = freshFolder("output_set_signal");
  writeBytes(folder / "a", kOld);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          std::signal(signal, SIG_DFL);
          OutputSet set;
          for (int n = 0; n < 100; ++n) {
            // The first file would replace the existing "a" and the other 99 are new, so one
            // signal tests both the keeping of old bytes and the removal of new files.
            OutputFile& out = set.add((folder / (n == 0 ? "a" : "f" + std::to_string(n))).string());
            out.write(kNew);
            out.finish();
          }
          std::raise(signal);
        },
        testing::KilledBySignal(signal), "");
    EXPECT_EQ(readBytes(folder / "a"), kOld) << signal;
    // The listing has to be back to "a" alone, which is also the state the next signal's round
    // starts from.
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"a"}) << signal;
  }
}

}  // namespace
}  // namespace ddv
