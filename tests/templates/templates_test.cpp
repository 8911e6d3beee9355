// The shipped template files are what the documented command makes.
#include "templates/templates.h"

#include <gtest/gtest.h>

namespace ddv::templates {
namespace {

// Both folders hold their own set of the four files, and each must match the generated set. A
// change to the generator therefore needs both sets written again.
TEST(ShippedTemplates, RegenerateByteForByte) {
  const TemplateSet set = shippedTemplates();
  for (const char* folder : {"data", "examples"}) {
    for (int k = 0; k < 4; ++k) {
      const auto path = std::filesystem::path(DDV_SOURCE_DIR) / folder / fileName(k);
      EXPECT_EQ(synth::readFile(path.string()), templateWav(member(set, k))) << path;
    }
  }
}

// The header fields are little-endian and the expected values fit in one byte, so checking the low
// byte at each offset is enough.
TEST(ShippedTemplates, AreCanonical32SampleWavs) {
  const auto wav = templateWav(shippedTemplates().bit0pos);
  ASSERT_EQ(wav.size(), 44u + 32);
  EXPECT_EQ(wav[22], 1);   // mono
  EXPECT_EQ(wav[34], 8);   // 8-bit
  EXPECT_EQ(wav[40], 32);  // 32 samples
}

// Samples are unsigned around 128, so a value and its mirror image add up to about 256: 200 pairs
// with 56, and a sum from 253 to 259 passes.
TEST(ShippedTemplates, PhasesMirrorAndBitsDiffer) {
  const TemplateSet set = shippedTemplates();
  for (int k = 0; k < kTemplateSamples; ++k) {
    // Negative phase is the positive one upside down, to within the rounding.
    EXPECT_NEAR(set.bit0pos[k] + set.bit0neg[k], 256, 3) << k;
    EXPECT_NEAR(set.bit1pos[k] + set.bit1neg[k], 256, 3) << k;
  }
  int differ = 0;
  for (int k = 0; k < kTemplateSamples; ++k)
    differ += std::abs(set.bit0pos[k] - set.bit1pos[k]) > 60;
  EXPECT_GE(differ, 10);  // a 1 bit's mid-cell change shows over a third of the cell
}

}  // namespace
}  // namespace ddv::templates

namespace ddv::templates {
namespace {

const std::filesystem::path kExamples = std::filesystem::path(DDV_SOURCE_DIR) / "examples";

// Ties the three demo files together: the recording and the expected result must both follow from
// demo.txt, so editing the text means making the other two again.
TEST(Demo, RegeneratesByteForByte) {
  const synth::TapeData tape =
      synth::tapeFromBytes(synth::readFile((kExamples / "demo.txt").string()));
  EXPECT_EQ(synth::readFile((kExamples / "demo.wav").string()), synth::synthesizeTape(tape));
  EXPECT_EQ(synth::readFile((kExamples / "demo-expected.fiad").string()),
            synth::fiadFile(tape, "DEMO"));
}

// Runs the stored recording through the converter itself, where the test before it only checks how
// the files are made.
TEST(Demo, ConvertsToTheExpectedFiadFile) {
  const synth::TapeData tape =
      synth::tapeFromBytes(synth::readFile((kExamples / "demo.txt").string()));
  const Conversion r = convert(synth::readFile((kExamples / "demo.wav").string()), kExamples, tape);
  ASSERT_TRUE(r.saved) << r.message;
  const auto want = synth::readFile((kExamples / "demo-expected.fiad").string());
  // The sizes must agree before the comparison below, because std::equal takes its length from
  // want alone and would read past the end of a shorter result.
  ASSERT_EQ(r.fiad.size(), want.size());
  // The first ten bytes are left out of the comparison, so they may differ from the expected file.
  EXPECT_TRUE(std::equal(want.begin() + 10, want.end(), r.fiad.begin() + 10));
}

}  // namespace
}  // namespace ddv::templates
