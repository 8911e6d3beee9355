#pragma once
// The recording conditions that the preparation is measured and tested against: what
// people's digitised tapes suffer from, each made with the tape synthesizer, and the
// file they end up in.

#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "synth/synth.h"

namespace ddv::prep {

// The file a recording is saved in. 8-bit mono at 44,100 Hz is the converter's own input;
// anything else needs the preparation before the converter can read it.
struct FileFormat {
  int rate = 44100;
  int sndfileFormat = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
  int channels = 1;
  // In a file of several channels the tape is on the first; the others carry white
  // noise of this RMS in 8-bit sample steps (0: digital silence), or what `other` says.
  double otherChannelNoise = 0;
  enum class Other { kNoise, kSpeech, kOpposite } other = Other::kNoise;
  double otherLevel = 0;  // kSpeech: its peak; kOpposite: white noise of this RMS on each channel
  // A lossy codec's compression level (0 best .. 1 smallest), when the format has one.
  double compression = -1;
};

struct Condition {
  std::string id;  // a short name for test names: letters and digits only
  std::string name;
  synth::Channel channel;
  FileFormat format;
  int dropouts = 0;     // dropouts of 5 ms to 30 % spread evenly over the tape
  double humSteps = 0;  // mains hum added at 50 Hz, amplitude in sample steps
  double speedDrift =
      0;  // the change of speed from the tape's start to its end (-0.15: 15 % slower)
  // A side of several files: `files` tapes, each after `gapSeconds` of what the channel
  // gives between them (hiss, when it has noise); the first after its silence before.
  int files = 1;
  double gapSeconds = 5;
};

// A list of conditions, each the default channel changed by a function.
class ConditionList {
 public:
  template <typename Change>
  void add(std::string id, std::string name, Change change, FileFormat format = {}) {
    Condition c{std::move(id), std::move(name), synth::Channel{}, format};
    change(c.channel);
    c.channel.sampleRate = format.rate;
    list_.push_back(std::move(c));
  }
  // White noise and tape hiss, each at every one of the signal-to-noise ratios.
  void addNoise(std::initializer_list<double> snrs) {
    for (double snr : snrs) {
      const std::string db = std::to_string(static_cast<int>(snr));
      for (const auto& [noise, id, name] :
           {std::tuple{synth::Noise::White, "WhiteNoise", "white noise, "},
            std::tuple{synth::Noise::Hiss, "Hiss", "tape hiss, "}}) {
        add(id + db + "dB", name + db + " dB", [noise = noise, snr](synth::Channel& c) {
          c.noise = noise;
          c.snrDb = snr;
        });
      }
    }
  }
  Condition& back() { return list_.back(); }
  std::vector<Condition> take() { return std::move(list_); }

 private:
  std::vector<Condition> list_;
};

inline std::vector<Condition> standardConditions() {
  const FileFormat dat{48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 0};
  ConditionList list;
  const auto add = [&list](auto&&... args) { list.add(std::forward<decltype(args)>(args)...); };
  using synth::Channel;
  const auto asMade = [](Channel&) {};
  add("Clean", "clean", asMade);
  add("Stereo48kSilentOther", "48 kHz 16-bit stereo, other channel silent", asMade, dat);
  add(
      "Stereo48kNoisyOther", "48 kHz 16-bit stereo, other channel loud noise, tape at swing 30",
      [](Channel& c) { c.swing = 30; }, FileFormat{48000, dat.sndfileFormat, 2, 50});
  add("Flac96k24", "96 kHz 24-bit FLAC", asMade,
      FileFormat{96000, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 0});
  add("Swing10", "swing 10", [](Channel& c) { c.swing = 10; });
  add("Clipped", "clipped (swing 300)", [](Channel& c) { c.swing = 300; });
  add("DcOffset", "DC offset +40", [](Channel& c) { c.dcOffset = 40; });
  add("Inverted", "inverted polarity", [](Channel& c) { c.inverted = true; });
  list.addNoise({30});
  add("HighPass150Hz", "high-pass 150 Hz", [](Channel& c) { c.highPassHz = 150; });
  add("LowPass10kHz", "low-pass 10 kHz", [](Channel& c) { c.lowPassHz = 10000; });
  return list.take();
}

// Harsher conditions, beyond the tests' round trips: where the preparation's choices
// (filter, level, edge shape, hysteresis) make a difference.
inline std::vector<Condition> harderConditions() {
  using synth::Channel;
  ConditionList list;
  const auto add = [&list](auto&&... args) { list.add(std::forward<decltype(args)>(args)...); };
  list.addNoise({24, 18});
  add("Swing3", "swing 3", [](Channel& c) { c.swing = 3; });
  add("HighPass300Hz", "high-pass 300 Hz", [](Channel& c) { c.highPassHz = 300; });
  add("LowPass2500Hz", "low-pass 2.5 kHz", [](Channel& c) { c.lowPassHz = 2500; });
  add("LowPass15kHzQ1", "low-pass 15 kHz, Q 1 (ringing)", [](Channel& c) {
    c.lowPassHz = 15000;
    c.lowPassQ = 1;
  });
  add("SpeedPlus5", "5 % fast", [](Channel& c) { c.speedError = 0.05; });
  add("SpeedMinus5", "5 % slow", [](Channel& c) { c.speedError = -0.05; });
  add("WowFlutter", "wow 1 %, flutter 0.5 %", [](Channel& c) {
    c.wow = 0.01;
    c.flutter = 0.005;
  });
  add("Dropouts", "10 dropouts of 5 ms to 30 %", [](Channel&) {});
  list.back().dropouts = 10;
  add("Hum30", "50 Hz hum of amplitude 30", [](Channel&) {});
  list.back().humSteps = 30;
  add("Hum60", "50 Hz hum of amplitude 60", [](Channel&) {});
  list.back().humSteps = 60;
  add("Everything", "hiss 24 dB, high-pass 150 Hz, DC +20, swing 40", [](Channel& c) {
    c.noise = synth::Noise::Hiss;
    c.snrDb = 24;
    c.highPassHz = 150;
    c.dcOffset = 20;
    c.swing = 40;
  });
  return list.take();
}

// Conditions at and past the limits of the preparation, for choosing its settings.
inline std::vector<Condition> extremeConditions() {
  using synth::Channel;
  ConditionList list;
  const auto add = [&list](auto&&... args) { list.add(std::forward<decltype(args)>(args)...); };
  list.addNoise({12, 9, 6});
  for (double hz : {600.0, 1000.0}) {
    add("HighPass" + std::to_string(static_cast<int>(hz)) + "Hz",
        "high-pass " + std::to_string(static_cast<int>(hz)) + " Hz",
        [hz](Channel& c) { c.highPassHz = hz; });
  }
  for (double hz : {2000.0, 1500.0}) {
    add("LowPass" + std::to_string(static_cast<int>(hz)) + "Hz",
        "low-pass " + std::to_string(static_cast<int>(hz)) + " Hz",
        [hz](Channel& c) { c.lowPassHz = hz; });
  }
  add("SpeedPlus10", "10 % fast", [](Channel& c) { c.speedError = 0.10; });
  add("SpeedMinus10", "10 % slow", [](Channel& c) { c.speedError = -0.10; });
  add("SpeedMinus20", "20 % slow", [](Channel& c) { c.speedError = -0.20; });
  add("SpeedPlus20", "20 % fast", [](Channel& c) { c.speedError = 0.20; });
  add("Wow3Flutter2", "wow 3 %, flutter 2 %", [](Channel& c) {
    c.wow = 0.03;
    c.flutter = 0.02;
  });
  add("Wow6", "wow 6 %", [](Channel& c) { c.wow = 0.06; });
  add("Hiss12dBHighPass300", "tape hiss 12 dB, high-pass 300 Hz", [](Channel& c) {
    c.noise = synth::Noise::Hiss;
    c.snrDb = 12;
    c.highPassHz = 300;
  });
  return list.take();
}

// What people's recordings bring to a tape rescue, one group per kind of fault that
// the preparation answers: noise before the leader (hum, rumble, a thump, clicks),
// interference that moves the baseline, level swings, speed drifting along the tape,
// speech on the other channel or channels in opposite phase, band-limited channels with
// phase distortion, and lossy codecs.
inline std::vector<Condition> realConditions() {
  using synth::Channel;
  ConditionList list;
  const auto add = [&list](auto&&... args) { list.add(std::forward<decltype(args)>(args)...); };
  const auto leadIn = [](Channel& c) { c.silenceBefore = 2; };  // the deck runs before the leader
  add("HumBeforeLeader", "hum 50 Hz of 20, 5 lines, before the leader", [&](Channel& c) {
    leadIn(c);
    c.humSteps = 20;
    c.humHarmonics = 5;
  });
  add("RumbleBeforeLeader", "rumble of RMS 15 before the leader", [&](Channel& c) {
    leadIn(c);
    c.rumbleSteps = 15;
  });
  add("ThumpAndClicks", "a thump of 120 and 6 clicks of 100 before the leader", [&](Channel& c) {
    leadIn(c);
    c.thumpSteps = 120;
    c.clicks = 6;
    c.clickSteps = 100;
  });
  add("AllBeforeLeader", "hum, rumble, thump and clicks, hiss 24 dB", [&](Channel& c) {
    leadIn(c);
    c.humSteps = 15;
    c.humHarmonics = 5;
    c.rumbleSteps = 10;
    c.thumpSteps = 100;
    c.clicks = 6;
    c.clickSteps = 80;
    c.noise = synth::Noise::Hiss;
    c.snrDb = 24;
  });
  add("StrongHum", "hum 50 Hz of 60, 7 lines", [](Channel& c) {
    c.humSteps = 60;
    c.humHarmonics = 7;
  });
  // As loud as the tape itself, in 16 bits so that the sum does not clip.
  const FileFormat deep{48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 0};
  add(
      "StrongHum60", "hum 60 Hz of 40, 5 lines, tape at swing 40",
      [](Channel& c) {
        c.swing = 40;
        c.humSteps = 40;
        c.humHz = 60;
        c.humHarmonics = 5;
      },
      deep);
  add(
      "HeavyRumble", "rumble of RMS 25, tape at swing 50",
      [](Channel& c) {
        c.swing = 50;
        c.rumbleSteps = 25;
      },
      deep);
  add("GainSwing10dB", "level swinging +-10 dB every 5 s", [](Channel& c) {
    c.gainSwingDb = 10;
    c.gainSwingSeconds = 5;
  });
  add("GainSwingHiss", "level swinging +-8 dB every 3 s, hiss 24 dB", [](Channel& c) {
    c.gainSwingDb = 8;
    c.gainSwingSeconds = 3;
    c.noise = synth::Noise::Hiss;
    c.snrDb = 24;
  });
  add("DriftSlower15", "speed drifting to 15 % slow", [](Channel&) {});
  list.back().speedDrift = -0.15;
  add("DriftFastToSlow", "speed drifting from 5 % fast to 10 % slow",
      [](Channel& c) { c.speedError = 0.05; });
  list.back().speedDrift = -0.15;
  const FileFormat dat{48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 0};
  FileFormat speech = dat;
  speech.other = FileFormat::Other::kSpeech;
  speech.otherLevel = 100;
  add(
      "SpeechOther", "speech of 100 on the other channel, tape at swing 40, white noise 24 dB",
      [](Channel& c) {
        c.swing = 40;
        c.noise = synth::Noise::White;
        c.snrDb = 24;
      },
      speech);
  FileFormat opposite = dat;
  opposite.other = FileFormat::Other::kOpposite;
  opposite.otherLevel = 6;
  add(
      "OppositePhase", "channels in opposite phase, white noise 18 dB on each",
      [](Channel& c) { c.swing = 45; }, opposite);
  add("TelephoneBand", "band 300-3400 Hz, 2 all-pass stages at 1 kHz", [](Channel& c) {
    c.bandLowHz = 300;
    c.lowPassHz = 3400;
    c.allPassStages = 2;
  });
  add("MisalignedHead", "low-pass 2.5 kHz, 4 all-pass stages at 1.5 kHz", [](Channel& c) {
    c.lowPassHz = 2500;
    c.allPassStages = 4;
    c.allPassHz = 1500;
  });
  const auto lossy = [](int format, double compression) {
    return FileFormat{48000, format, 1, 0, FileFormat::Other::kNoise, 0, compression};
  };
  // Recorded with some headroom, as a codec's overshoot would clip a full-scale tape.
  const auto asMade = [](Channel& c) { c.swing = 70; };
  add("VorbisLowest", "Ogg Vorbis, lowest quality", asMade,
      lossy(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1.0));
  add("Opus48k", "Opus at about 48 kbit/s", asMade, lossy(SF_FORMAT_OGG | SF_FORMAT_OPUS, 0.84));
  add("Opus24k", "Opus at about 24 kbit/s", asMade, lossy(SF_FORMAT_OGG | SF_FORMAT_OPUS, 0.93));
  add("Mp3Lowest", "MP3, lowest bit rate", asMade,
      lossy(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1.0));
  add("Mp3Middle", "MP3, middle bit rate", asMade,
      lossy(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 0.5));
  return list.take();
}

// Noise at the edge of what the rebuild copes with, and two conditions where too much
// smoothing would hurt: for tuning the filter and the edge detection.
inline std::vector<Condition> noisyConditions() {
  using synth::Channel;
  std::vector<Condition> list;
  auto add = [&](std::string name, synth::Noise noise, double snr, double highPassHz,
                 double lowPassHz) {
    Condition c{"", std::move(name), Channel{}, FileFormat{}};
    c.channel.noise = noise;
    c.channel.snrDb = snr;
    c.channel.highPassHz = highPassHz;
    c.channel.lowPassHz = lowPassHz;
    list.push_back(c);
  };
  add("clean", synth::Noise::None, 60, 20, 4500);
  add("low-pass 1500 Hz", synth::Noise::None, 60, 20, 1500);
  add("wow 1 %, flutter 0.5 %, white noise 12 dB", synth::Noise::White, 12, 20, 4500);
  for (double snr : {9.0, 6.0, 3.0}) {
    add("white noise, " + std::to_string(static_cast<int>(snr)) + " dB", synth::Noise::White, snr,
        20, 4500);
  }
  for (double snr : {12.0, 9.0, 6.0}) {
    add("tape hiss, " + std::to_string(static_cast<int>(snr)) + " dB", synth::Noise::Hiss, snr, 20,
        4500);
  }
  add("tape hiss 9 dB, high-pass 300 Hz", synth::Noise::Hiss, 9, 300, 4500);
  list[2].channel.wow = 0.01;
  list[2].channel.flutter = 0.005;
  return list;
}

// The recordings people bring from a whole side: hiss before the tape, of any length and
// level, several files with hiss between them, and print-through (a ghost of the tape
// 12 to 16 dB down, 1.5 s early or late).
inline std::vector<Condition> hissConditions() {
  using synth::Channel;
  ConditionList list;
  const auto add = [&list](auto&&... args) { list.add(std::forward<decltype(args)>(args)...); };
  const auto hiss = [](double before, synth::Noise noise, double snr) {
    return [=](Channel& c) {
      c.silenceBefore = before;
      c.noise = noise;
      c.snrDb = snr;
    };
  };
  const auto hissy = synth::Noise::Hiss;
  add("Hiss3MinBefore30dB", "3 minutes of hiss at 30 dB before the tape", hiss(180, hissy, 30));
  add("Hiss10sBefore40dBStereo48k", "10 s of hiss at 40 dB before, 48 kHz 16-bit stereo",
      hiss(10, hissy, 40), FileFormat{48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 0});
  add("Hiss4sBefore40dB", "4 s of hiss at 40 dB before the tape", hiss(4, hissy, 40));
  add("White3MinBeforeMinus73dBFS", "3 minutes of white noise at -73 dBFS before, 16-bit",
      hiss(180, synth::Noise::White, 70),
      FileFormat{44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 0});
  add("Hiss10sBefore22dB", "10 s of hiss at 22 dB before the tape", hiss(10, hissy, 22));
  add("FourFilesHiss5s", "four files with 5 s of hiss at 30 dB between them", hiss(5, hissy, 30));
  list.back().files = 4;
  add("Hiss10MinBefore20dB", "10 minutes of hiss at 20 dB before the tape", hiss(600, hissy, 20));
  const auto ghost = [](double db, double seconds, double snr) {
    return [=](Channel& c) {
      c.silenceBefore = 3;
      c.silenceAfter = 3;
      c.printThroughDb = db;
      c.printThroughSeconds = seconds;
      if (snr > 0) {
        c.noise = synth::Noise::Hiss;
        c.snrDb = snr;
      }
    };
  };
  add("PrintThrough16Early", "print-through 16 dB down, 1.5 s early", ghost(-16, -1.5, 0));
  add("PrintThrough12Early", "print-through 12 dB down, 1.5 s early, hiss 30 dB",
      ghost(-12, -1.5, 30));
  add("PrintThrough12Late", "print-through 12 dB down, 1.5 s late, hiss 30 dB",
      ghost(-12, 1.5, 30));
  add("PrintThrough12FourFiles", "four files 5 s apart, print-through 12 dB down, 1.5 s early",
      [](Channel& c) {
        c.silenceBefore = 5;
        c.printThroughDb = -12;
        c.printThroughSeconds = -1.5;
        c.noise = synth::Noise::Hiss;
        c.snrDb = 30;
      });
  list.back().files = 4;
  return list.take();
}

// A tape file of `records` records of random bytes.
inline synth::TapeData randomTape(int records, unsigned seed) {
  std::mt19937 random(seed);
  synth::TapeData tape;
  tape.records.resize(static_cast<std::size_t>(records));
  for (auto& record : tape.records) {
    for (auto& byte : record) byte = static_cast<std::uint8_t>(random());
  }
  return tape;
}

// The tape's waveform as the condition's recorder gives it back, noise drawn from `seed`.
inline std::vector<float> conditionWave(const synth::TapeData& tape, const Condition& condition,
                                        unsigned seed) {
  synth::Channel channel = condition.channel;
  channel.seed = seed;
  const std::vector<std::uint8_t> bits = synth::bitsOf(synth::layOut(tape).bytes);
  if (condition.dropouts > 0) {
    channel.dropouts = synth::spreadDropouts(channel, bits.size(), condition.dropouts, 0.005, 0.3);
  }
  if (condition.speedDrift != 0) {
    const double seconds = double(bits.size()) / (channel.bitRate * (1 + channel.speedError));
    channel.speedDrift = condition.speedDrift / seconds;
  }
  std::vector<float> wave = synth::renderWaveform(synth::halfCellLevels(bits), channel);
  for (std::size_t i = 0; i < wave.size() && condition.humSteps > 0; ++i) {
    wave[i] += static_cast<float>(condition.humSteps *
                                  std::sin(2 * std::numbers::pi * 50 * i / channel.sampleRate));
  }
  return wave;
}

// The tapes of a trial: one per file of the condition, each of its own random bytes.
inline std::vector<synth::TapeData> conditionTapes(const Condition& condition, int records,
                                                   unsigned seed) {
  std::vector<synth::TapeData> tapes;
  for (int k = 0; k < condition.files; ++k) {
    tapes.push_back(randomTape(records, seed + 1000 * static_cast<unsigned>(k)));
  }
  return tapes;
}

// The side's waveform: one tape as conditionWave() gives it, or several as the
// synthesizer records a side (each after the gap, of hiss when the channel has noise; the
// condition's dropouts, hum and drift are for one tape only). `cuts` gets the times
// (seconds) halfway through each gap, where the side is cut into its files.
inline std::vector<float> sideWave(const std::vector<synth::TapeData>& tapes,
                                   const Condition& condition, unsigned seed,
                                   std::vector<double>* cuts = nullptr) {
  if (tapes.size() == 1) return conditionWave(tapes.front(), condition, seed);
  synth::Side side;
  for (const synth::TapeData& tape : tapes) side.files.push_back({"", tape, {}});
  side.gaps = {condition.gapSeconds};
  side.gapKind = synth::GapKind::Hiss;
  synth::Channel channel = condition.channel;
  channel.seed = seed;
  std::vector<float> wave;
  const synth::SideMap map =
      synth::recordSide(side, channel, [&wave](std::span<const float> piece) {
        wave.insert(wave.end(), piece.begin(), piece.end());
      });
  for (std::size_t k = 1; cuts != nullptr && k < map.files.size(); ++k) {
    cuts->push_back(map.files[k].leaderSample / map.sampleRate - condition.gapSeconds / 2);
  }
  return wave;
}

// The file name for a recording in the condition's format: `stem` and its extension.
inline std::string recordingName(const Condition& condition, const std::string& stem) {
  switch (condition.format.sndfileFormat & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_FLAC:
      return stem + ".flac";
    case SF_FORMAT_OGG:
      return stem + ((condition.format.sndfileFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS
                         ? ".opus"
                         : ".ogg");
    case SF_FORMAT_MPEG:
      return stem + ".mp3";
    default:
      return stem + ".wav";
  }
}

// Writes the recording of `wave` (sample steps about the centre) as `path` in `format`.
// Returns false when libsndfile cannot write it.
inline bool writeRecording(const std::string& path, const std::vector<float>& wave,
                           const FileFormat& format, unsigned seed = 1) {
  if (format.sndfileFormat == (SF_FORMAT_WAV | SF_FORMAT_PCM_U8) && format.channels == 1) {
    // The converter's own format, written the way the synthesizer writes it.
    const std::vector<std::uint8_t> bytes = synth::wavFile(wave, format.rate, 8, 1);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
  }
  SF_INFO info{};
  info.samplerate = format.rate;
  info.channels = format.channels;
  info.format = format.sndfileFormat;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  if (format.compression >= 0) {
    double level = format.compression;
    sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
  }
  std::mt19937 random(seed);
  using Other = FileFormat::Other;
  const double noiseRms =
      format.other == Other::kOpposite ? format.otherLevel : format.otherChannelNoise;
  std::normal_distribution<float> gauss(0.0f, static_cast<float>(noiseRms));
  const std::vector<float> speech =
      format.other == Other::kSpeech
          ? synth::speechLike(wave.size(), format.rate, format.otherLevel, seed)
          : std::vector<float>{};
  std::vector<float> frames;
  frames.reserve(wave.size() * format.channels);
  for (std::size_t n = 0; n < wave.size(); ++n) {
    const float value = wave[n];
    const float own = format.other == Other::kOpposite ? gauss(random) : 0.0f;
    frames.push_back((value + own) / 128);
    for (int c = 1; c < format.channels; ++c) {
      float other = 0;
      switch (format.other) {
        case Other::kNoise:
          other = format.otherChannelNoise > 0 ? gauss(random) : 0.0f;
          break;
        case Other::kSpeech:
          other = speech[n];
          break;
        case Other::kOpposite:
          other = -value + gauss(random);
          break;
      }
      frames.push_back(other / 128);
    }
  }
  const auto count = static_cast<sf_count_t>(wave.size());
  const bool ok = sf_writef_float(file, frames.data(), count) == count;
  return sf_close(file) == 0 && ok;
}

}  // namespace ddv::prep
