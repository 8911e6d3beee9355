// The margin benchmark: how far each way of reading a tape stands from the physical limit.
//
// A tape file of 40 records of random bytes in the synthesizer's channel with a swing of 10
// written as 16-bit samples (so that no noise clips), at --snr +8 to -8 dB in 1 dB steps,
// white noise and hiss, three seeds; then dropouts (20 of 10 ms at 30, 20, 10 and 5 % of
// the level, in hiss at 8 dB) and wow of 1 % in hiss at 4 to 6 dB. On every take, side by
// side, the records recovered exactly:
//
//   rescue      deduvidiro-rescue as built, run on the take (-j 1: the takes themselves run
//               in parallel); also its records verified, combined and repaired, and those
//               of each with wrong bytes, and the repairs' stated odds;
//   rescue 1    the same with --no-receiver: the converter's readings only (and its
//               records verified with wrong bytes);
//   converter   deduvidiro-prep, then the converter headless on what it made;
//   ideal 1     the ideal detector (ideal_detector.h): exact timing and response, a
//               record recovered when one of its copies is decided without a wrong bit;
//   ideal 2     the same with the two copies' soft values added.
//
// Then, per column, the SNR at which it crosses 50 % and 95 % of the records (linear
// between the sweep's points, coming down from the top), and its gap to the ideal single
// copy, in dB. --quick: every second SNR step and one seed; --jobs N: takes at once
// (default 8). The takes live in a folder of the benchmark's own in the temporary folder,
// one at a time per job, removed as soon as they are read.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ideal_detector.h"
#include "programs.h"
#include "reading/reading.h"
#include "receiver/copy_framer.h"
#include "receiver/receiver.h"
#include "receiver/soft_record.h"
#include "synth/synth.h"
#include "synthetic_take.h"

namespace {

using ddv::bench::IdealChannel;
using ddv::bench::kCopyBits;
namespace synth = ddv::synth;

constexpr int kRecords = 40;
constexpr double kSwing = 10;

// A channel condition: the channel without its noise, shared by every take on it.
struct Condition {
  std::string name;  // the table's row group
  synth::Channel channel;
  std::unique_ptr<IdealChannel> ideal;
};

struct Take {
  const Condition* condition = nullptr;
  synth::Noise noise = synth::Noise::White;
  double snr = 0;
  std::uint64_t seed = 1;
};

// What a rescue made of one take: its records exact, and per status those with wrong bytes.
struct RescueCounts {
  int exact = 0, verified = 0, verifiedWrong = 0;
  int combined = 0, combinedWrong = 0, repaired = 0, repairedWrong = 0;
  double repairOdds = 0;  // its repairs' odds of being wrong, added up
  RescueCounts& operator+=(const RescueCounts& o) {
    exact += o.exact, verified += o.verified, verifiedWrong += o.verifiedWrong;
    combined += o.combined, combinedWrong += o.combinedWrong;
    repaired += o.repaired, repairedWrong += o.repairedWrong, repairOdds += o.repairOdds;
    return *this;
  }
};

// What every column made of one take.
struct Counts {
  RescueCounts rescue;      // with the second receiver
  RescueCounts rescueHard;  // --no-receiver: the converter's readings only
  int converterExact = 0;
  int receiverOne = 0, receiverTwo = 0, receiverRepaired = 0;
  int receiverWrong = 0;  // copies, combinations or repairs passing with wrong bytes
  int idealOne = 0, idealTwo = 0;
  double idealSeconds = 0, receiverSeconds = 0;  // CPU time of the ideal detector, the receiver
};

// The first `count` records of a FIAD file (zeros past its end).
std::vector<synth::Record> fiadRecords(const std::string& name, int count) {
  std::vector<synth::Record> records(static_cast<std::size_t>(count));
  std::ifstream in(name, std::ios::binary);
  if (!in) return records;
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  for (int k = 0; k < count; ++k) {
    const std::size_t at = 128 + 64 * static_cast<std::size_t>(k);
    if (at + 64 <= bytes.size()) std::memcpy(records[k].data(), bytes.data() + at, 64);
  }
  return records;
}

// The rescue's columns (with `options` besides its own): its files from the report; the
// file that holds most records exactly is the tape file, its records' statuses are the
// report's.
RescueCounts rescueColumns(const std::string& rescue, const std::string& wav,
                           const std::string& stem, const synth::TapeData& tape,
                           const std::vector<std::string>& options) {
  RescueCounts best;
  const std::string folder = stem + "-out/";
  const std::string report = stem + ".json";
  std::vector<std::string> args = {"-q", "-j", "1",    "--name",   "OUT",
                                   wav,  "-o", folder, "--report", report};
  args.insert(args.end(), options.begin(), options.end());
  ddv::bench::measuredRun(rescue, args, "/dev/null", ddv::bench::kAnyEnd);
  std::ifstream in(report);
  if (in) {
    const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    int bestExact = -1;
    if (json.is_object() && json.contains("files")) {
      for (const nlohmann::json& file : json["files"]) {
        if (!file["output"].is_string()) continue;
        const std::vector<synth::Record> got =
            fiadRecords(file["output"].get<std::string>(), kRecords);
        RescueCounts here;
        for (const nlohmann::json& r : file["records"]) {
          const int n = r["number"].get<int>();
          if (n < 1 || n > kRecords) continue;
          const bool same = got[n - 1] == tape.records[n - 1];
          here.exact += same ? 1 : 0;
          if (r["status"] == "verified") {
            ++here.verified;
            here.verifiedWrong += same ? 0 : 1;
          } else if (r["status"] == "combined") {
            ++here.combined;
            here.combinedWrong += same ? 0 : 1;
          } else if (r["status"] == "repaired") {
            ++here.repaired;
            here.repairedWrong += same ? 0 : 1;
            here.repairOdds += r["repair"]["odds"].get<double>();
          }
        }
        if (here.exact > bestExact) {
          bestExact = here.exact;
          best = here;
        }
      }
    }
  }
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  std::filesystem::remove(report, error);
  return best;
}

// The converter's column: prep, then its output read as the converter reads it (one tape
// file); the record count, if its two copies disagree, taken as true as a user who knows
// the tape would give it, two bad copies kept (go on), nothing saved.
void converterColumn(const std::string& prep, const std::string& wav, const std::string& stem,
                     const synth::TapeData& tape, Counts& counts) {
  const std::string prepared = std::filesystem::absolute(stem + "-prep.wav").string();
  const ddv::bench::Run run =
      ddv::bench::measuredRun(prep, {"-q", "-j", "1", wav, prepared}, "/dev/null", 0);
  if (run.seconds >= 0) {
    ddv::ReadingRequest reading;
    reading.templateFolder =
        std::filesystem::path(ddv::bench::programBeside("x")).parent_path().parent_path() /
        "share" / "deduvidiro";
    reading.recording = prepared;
    reading.wholeSide = false;
    reading.rules.count = kRecords;
    reading.rules.keepBothBad = true;
    const ddv::ReadingResult result = ddv::readRecording(reading);
    std::vector<ddv::RecordBytes> truth(tape.records.begin(), tape.records.end());
    counts.converterExact = result.recordsRecovered(truth);
  }
  std::error_code error;
  std::filesystem::remove(prepared, error);
}

bool exactCopy(const ddv::bench::IdealCopy& copy, const std::vector<std::uint8_t>& truth,
               std::size_t first) {
  for (int b = 0; b < kCopyBits; ++b) {
    if (copy.bits[b] != truth[first + b]) return false;
  }
  return true;
}

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The ideal detector's columns.
void idealColumns(const Take& take, const std::vector<float>& samples, const synth::TapeData& tape,
                  Counts& counts) {
  const IdealChannel& known = *take.condition->ideal;
  synth::Channel noiseChannel = take.condition->channel;
  noiseChannel.noise = take.noise;
  noiseChannel.snrDb = take.snr;
  noiseChannel.seed = take.seed + 1000;
  noiseChannel.dropouts.clear();
  noiseChannel.silenceBefore = 10;
  noiseChannel.silenceAfter = 0;
  const std::vector<float> noise = synth::renderWaveform({}, noiseChannel);
  const double start = threadSeconds();
  const std::vector<ddv::bench::IdealCopy> copies =
      ddv::bench::decideCopies(known, samples, noise, take.noise == synth::Noise::Hiss);
  counts.idealSeconds = threadSeconds() - start;
  const synth::TapeImage image = synth::layOut(tape);
  const std::vector<std::uint8_t> truth = synth::bitsOf(image.bytes);
  std::vector<int> oneCopy(kRecords + 1, 0);
  std::map<int, std::vector<const ddv::bench::IdealCopy*>> byRecord;
  for (std::size_t c = 0; c < copies.size(); ++c) {
    const std::size_t first = (image.copies[c].mark + 1) * 8;
    if (exactCopy(copies[c], truth, first)) oneCopy[copies[c].record] = 1;
    byRecord[copies[c].record].push_back(&copies[c]);
  }
  for (int r = 1; r <= kRecords; ++r) counts.idealOne += oneCopy[r];
  for (const auto& [record, pair] : byRecord) {
    if (pair.size() != 2) continue;
    const std::size_t first = (image.copies[2 * (record - 1)].mark + 1) * 8;
    bool exact = true;
    for (int b = 0; b < kCopyBits && exact; ++b)
      exact = ((pair[0]->llr[b] + pair[1]->llr[b]) > 0 ? 1 : 0) == truth[first + b];
    counts.idealTwo += exact ? 1 : 0;
  }
}

struct Collect : ddv::receiver::SoftBitSink {
  std::vector<ddv::receiver::SoftBit> bits;
  void take(std::span<const ddv::receiver::SoftBit> b) override {
    bits.insert(bits.end(), b.begin(), b.end());
  }
};

// The receiver's columns: its soft bits framed, each copy placed at the synthesizer's copy
// whose mark lies within a quarter cell; a record counts when a copy passes its check, else
// when its copies' ratios added pass (two copies), else when a repair within the check of
// the sum passes (repaired). Anything passing with wrong bytes is counted apart.
void receiverColumns(const Take& take, const std::vector<float>& samples,
                     const synth::TapeData& tape, Counts& counts) {
  namespace rx = ddv::receiver;
  Collect got;
  const double start = threadSeconds();
  {
    rx::Receiver receiver(got);
    for (std::size_t i = 0; i < samples.size(); i += 65536) {
      receiver.push(std::span<const float>(samples).subspan(
          i, std::min<std::size_t>(65536, samples.size() - i)));
    }
    receiver.finish();
  }
  counts.receiverSeconds = threadSeconds() - start;
  const synth::Channel& ch = take.condition->channel;
  const synth::TapeImage& image = take.condition->ideal->image();
  std::vector<double> marks;
  for (const synth::CopyPlace& place : image.copies)
    marks.push_back(synth::cellTime(ch, static_cast<double>(place.mark * 8)) * ch.sampleRate);
  std::vector<std::vector<rx::CopyLlrs>> copies(kRecords + 1);
  std::vector<bool> one(kRecords + 1, false);
  rx::CopyFramer framer;
  for (const rx::SoftBit& bit : got.bits) {
    if (!framer.add(bit)) continue;
    for (std::size_t c = 0; c < marks.size(); ++c) {
      if (std::fabs(marks[c] - static_cast<double>(framer.copy().markAt)) > 8) continue;
      const int record = image.copies[c].record;
      copies[record].push_back(framer.copy().llrs);
      const rx::RecordDecision d = rx::decide(framer.copy().llrs);
      if (d.passes) {
        const bool same = d.data == tape.records[record - 1];
        one[record] = one[record] || same;
        counts.receiverWrong += same ? 0 : 1;
      }
    }
  }
  for (int r = 1; r <= kRecords; ++r) {
    const auto& truth = tape.records[r - 1];
    if (one[r]) {
      ++counts.receiverOne, ++counts.receiverTwo, ++counts.receiverRepaired;
      continue;
    }
    if (copies[r].empty()) continue;
    const rx::CopyLlrs sum = rx::combine(copies[r]);
    const rx::RecordDecision both = rx::decide(sum);
    if (both.passes) {
      const bool same = both.data == truth;
      counts.receiverTwo += same ? 1 : 0;
      counts.receiverRepaired += same ? 1 : 0;
      counts.receiverWrong += same ? 0 : 1;
      continue;
    }
    const rx::Repair repair = rx::repairWithinCheck(sum);
    if (repair.outcome == rx::RepairOutcome::Repaired) {
      const bool same = repair.record.data == truth;
      counts.receiverRepaired += same ? 1 : 0;
      counts.receiverWrong += same ? 0 : 1;
    }
  }
}

Counts measureTake(const Take& take, int index) {
  const synth::TapeData tape = ddv::bench::randomTape(kRecords, static_cast<unsigned>(take.seed));
  synth::Channel channel = take.condition->channel;
  channel.noise = take.noise;
  channel.snrDb = take.snr;
  channel.seed = take.seed;
  const std::string stem = std::filesystem::absolute("take" + std::to_string(index)).string();
  const std::string wav = stem + ".wav";
  const std::vector<std::uint8_t> file =
      synth::wavFile(ddv::bench::rendered(tape, {}, channel), 44100, 16, 1);
  ddv::bench::writeFile(wav, file);
  // The samples as the take holds them, in 8-bit steps.
  std::vector<float> samples((file.size() - 44) / 2);
  for (std::size_t n = 0; n < samples.size(); ++n) {
    const auto v = static_cast<std::int16_t>(file[44 + 2 * n] | (file[45 + 2 * n] << 8));
    samples[n] = static_cast<float>(v) / 256.0f;
  }
  Counts counts;
  const std::string rescue = ddv::bench::programBeside("deduvidiro-rescue");
  counts.rescue = rescueColumns(rescue, wav, stem, tape, {});
  counts.rescueHard = rescueColumns(rescue, wav, stem, tape, {"--no-receiver"});
  converterColumn(ddv::bench::programBeside("deduvidiro-prep"), wav, stem, tape, counts);
  idealColumns(take, samples, tape, counts);
  receiverColumns(take, samples, tape, counts);
  std::error_code error;
  std::filesystem::remove(wav, error);
  return counts;
}

// Where a curve of fractions (per SNR, highest first) first falls below `level`, coming
// down from the top, by linear interpolation; nullopt when it never reaches it or never
// falls below it within the sweep.
std::optional<double> crossing(const std::vector<double>& snrs,
                               const std::vector<double>& fractions, double level) {
  if (fractions.empty() || fractions[0] < level) return std::nullopt;
  for (std::size_t i = 1; i < fractions.size(); ++i) {
    if (fractions[i] < level) {
      const double t = (fractions[i - 1] - level) / (fractions[i - 1] - fractions[i]);
      return snrs[i - 1] + t * (snrs[i] - snrs[i - 1]);
    }
  }
  return std::nullopt;
}

std::string dbText(std::optional<double> v, bool below) {
  char text[32];
  if (v) {
    std::snprintf(text, sizeof text, "%+.1f", *v);
  } else {
    std::snprintf(text, sizeof text, below ? "< bottom" : "> top");
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  unsigned jobs = 8;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[a], "--jobs") == 0 && a + 1 < argc) {
      jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[++a])));
    } else {
      std::fprintf(stderr, "usage: %s [--quick] [--jobs N]\n", argv[0]);
      return 64;
    }
  }
  const auto began = std::chrono::steady_clock::now();
  ddv::bench::WorkFolder folder("deduvidiro-margin-bench");
  const std::vector<std::uint64_t> seeds =
      quick ? std::vector<std::uint64_t>{1} : std::vector<std::uint64_t>{1, 2, 3};
  const double step = quick ? 2 : 1;

  const synth::TapeImage image = synth::layOut(ddv::bench::randomTape(kRecords, 1));
  const std::size_t cells = synth::bitsOf(image.bytes).size();
  synth::Channel base;
  base.swing = kSwing;
  std::vector<std::unique_ptr<Condition>> conditions;
  const auto addCondition = [&](const std::string& name, const synth::Channel& channel) {
    auto c = std::make_unique<Condition>();
    c->name = name;
    c->channel = channel;
    conditions.push_back(std::move(c));
    return conditions.back().get();
  };
  const Condition* plain = addCondition("plain", base);
  std::vector<const Condition*> dropouts;
  for (const double level : {0.3, 0.2, 0.1, 0.05}) {
    synth::Channel ch = base;
    ch.dropouts = synth::spreadDropouts(ch, cells, 20, 0.010, level);
    char name[64];
    std::snprintf(name, sizeof name, "dropouts to %.0f %%, hiss 8 dB", level * 100);
    dropouts.push_back(addCondition(name, ch));
  }
  synth::Channel wowChannel = base;
  wowChannel.wow = 0.01;
  const Condition* wow = addCondition("wow 1 %, hiss", wowChannel);
  // The ideal detector's knowledge of each channel, made in parallel.
  {
    std::vector<std::thread> makers;
    for (auto& c : conditions)
      makers.emplace_back(
          [&c, &image] { c->ideal = std::make_unique<IdealChannel>(c->channel, image); });
    for (std::thread& t : makers) t.join();
  }

  std::vector<double> snrs;
  for (double s = 8; s >= -8 - 1e-9; s -= step) snrs.push_back(s);
  std::vector<Take> takes;
  for (const synth::Noise noise : {synth::Noise::White, synth::Noise::Hiss})
    for (const double snr : snrs)
      for (const std::uint64_t seed : seeds) takes.push_back({plain, noise, snr, seed});
  for (const Condition* d : dropouts)
    for (const std::uint64_t seed : seeds) takes.push_back({d, synth::Noise::Hiss, 8, seed});
  for (const double snr : {6.0, 5.0, 4.0})
    for (const std::uint64_t seed : seeds) takes.push_back({wow, synth::Noise::Hiss, snr, seed});

  std::vector<Counts> results(takes.size());
  std::atomic<std::size_t> next{0};
  std::mutex progress;
  std::size_t done = 0;
  std::vector<std::thread> workers;
  for (unsigned j = 0; j < std::min<std::size_t>(jobs, takes.size()); ++j) {
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < takes.size(); i = next++) {
        results[i] = measureTake(takes[i], static_cast<int>(i));
        std::lock_guard<std::mutex> lock(progress);
        std::fprintf(stderr, "\r%zu of %zu takes", ++done, takes.size());
      }
    });
  }
  for (std::thread& t : workers) t.join();
  std::fprintf(stderr, "\n");

  // The table: per noise and SNR, every column as a percentage of the records of all seeds.
  const char* columns[] = {"rescue",     "rescue 1",  "converter", "receiver",
                           "receiver 2", "rx repair", "ideal 1",   "ideal 2"};
  constexpr int kColumns = 8;
  constexpr int kIdealOne = 6;
  const auto column = [](const Counts& c, int k) {
    const int values[] = {c.rescue.exact, c.rescueHard.exact, c.converterExact, c.receiverOne,
                          c.receiverTwo,  c.receiverRepaired, c.idealOne,       c.idealTwo};
    return values[k];
  };
  std::printf(
      "margin: records recovered exactly of %d (%% over %zu seed%s), swing %.0f, 16-bit takes\n",
      kRecords, seeds.size(), seeds.size() == 1 ? "" : "s", kSwing);
  std::printf("%-28s %8s %8s %5s %5s %5s %5s %5s %9s %5s %9s %9s %9s %9s %6s %9s %9s\n", "",
              "rescue", "verified", "wrong", "comb", "wrong", "rep", "wrong", "rescue 1", "wrong",
              "converter", "receiver", "rx 2", "rx repair", "wrong", "ideal 1", "ideal 2");
  std::size_t index = 0;
  double idealSeconds = 0, receiverSeconds = 0;
  std::size_t idealSamples = 0;
  int receiverWrongTotal = 0;
  RescueCounts rescueTotal, hardTotal;
  std::map<int, std::map<int, std::vector<double>>> curves;  // [noise][column] per SNR
  const auto row = [&](const std::string& label, std::size_t first, std::size_t count) {
    Counts sum;
    for (std::size_t i = first; i < first + count; ++i) {
      const Counts& c = results[i];
      sum.rescue += c.rescue;
      sum.rescueHard += c.rescueHard;
      sum.converterExact += c.converterExact;
      sum.idealOne += c.idealOne;
      sum.idealTwo += c.idealTwo;
      sum.receiverOne += c.receiverOne;
      sum.receiverTwo += c.receiverTwo;
      sum.receiverRepaired += c.receiverRepaired;
      sum.receiverWrong += c.receiverWrong;
      idealSeconds += c.idealSeconds;
      receiverSeconds += c.receiverSeconds;
      idealSamples += takes[i].condition->ideal->samples();
    }
    receiverWrongTotal += sum.receiverWrong;
    rescueTotal += sum.rescue;
    hardTotal += sum.rescueHard;
    const double all = kRecords * static_cast<double>(count);
    const RescueCounts& r = sum.rescue;
    std::printf(
        "%-28s %7.1f%% %7.1f%% %5d %5d %5d %5d %5d %8.1f%% %5d %8.1f%% %8.1f%% %8.1f%% %8.1f%% "
        "%6d %8.1f%% %8.1f%%\n",
        label.c_str(), 100 * r.exact / all, 100 * r.verified / all, r.verifiedWrong, r.combined,
        r.combinedWrong, r.repaired, r.repairedWrong, 100 * sum.rescueHard.exact / all,
        sum.rescueHard.verifiedWrong, 100 * sum.converterExact / all, 100 * sum.receiverOne / all,
        100 * sum.receiverTwo / all, 100 * sum.receiverRepaired / all, sum.receiverWrong,
        100 * sum.idealOne / all, 100 * sum.idealTwo / all);
    return sum;
  };
  for (int noise = 0; noise < 2; ++noise) {
    for (const double snr : snrs) {
      char label[64];
      std::snprintf(label, sizeof label, "%s %+.0f dB", noise == 0 ? "white" : "hiss", snr);
      const Counts sum = row(label, index, seeds.size());
      for (int k = 0; k < kColumns; ++k)
        curves[noise][k].push_back(column(sum, k) / (kRecords * double(seeds.size())));
      index += seeds.size();
    }
  }
  for (const Condition* d : dropouts) {
    row(d->name, index, seeds.size());
    index += seeds.size();
  }
  for (const double snr : {6.0, 5.0, 4.0}) {
    char label[64];
    std::snprintf(label, sizeof label, "wow 1 %%, hiss %+.0f dB", snr);
    row(label, index, seeds.size());
    index += seeds.size();
  }

  std::printf(
      "\nwhere each column crosses 50 %% and 95 %% of the records, and its gap to the ideal single "
      "copy\n");
  std::printf("%-12s %22s %22s %22s %22s\n", "", "white 50 %", "white 95 %", "hiss 50 %",
              "hiss 95 %");
  for (int k = 0; k < kColumns; ++k) {
    std::printf("%-12s", columns[k]);
    for (int noise = 0; noise < 2; ++noise) {
      for (const double level : {0.5, 0.95}) {
        const std::optional<double> at = crossing(snrs, curves[noise][k], level);
        const std::optional<double> ideal = crossing(snrs, curves[noise][kIdealOne], level);
        std::string text = dbText(at, !curves[noise][k].empty() && curves[noise][k][0] >= level);
        if (at && ideal) {
          char gap[32];
          std::snprintf(gap, sizeof gap, " (gap %.1f)", *at - *ideal);
          text += gap;
        }
        std::printf(" %22s", text.c_str());
      }
    }
    std::printf("\n");
  }
  std::printf(
      "\nrescue: %d records verified with wrong bytes over the sweep; %d combined, %d of them "
      "wrong; %d repaired, %d of them wrong (their odds of being wrong add up to %.2f)\n",
      rescueTotal.verifiedWrong, rescueTotal.combined, rescueTotal.combinedWrong,
      rescueTotal.repaired, rescueTotal.repairedWrong, rescueTotal.repairOdds);
  std::printf("rescue 1 (--no-receiver): %d records verified with wrong bytes over the sweep\n",
              hardTotal.verifiedWrong);
  std::printf("receiver: %d copies, sums or repairs passing with wrong bytes over the sweep\n",
              receiverWrongTotal);
  std::printf(
      "ideal detector: %.1f ns per sample; receiver: %.1f ns per sample (one thread;"
      " real time is %.0f)\n",
      1e9 * idealSeconds / double(idealSamples), 1e9 * receiverSeconds / double(idealSamples),
      1e9 / 44100);
  std::printf("%zu takes in %.0f s on %u jobs\n", takes.size(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(),
              jobs);
  return 0;
}
