// The speaker written as a WAV file: the header a player reads, the length of the span, and
// the square wave of a tone between silences.
#include "apps/rizor/screen/wav.h"
#include "tests/support/temp_drive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using machine::Tone;
using test_support::Bytes;
using test_support::file_bytes;
using test_support::TempDrive;

constexpr std::uint64_t SECOND = machine::PIT_INPUT_HZ;
constexpr std::size_t HEADER = 44;

std::uint32_t u32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t u16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::string tag(const Bytes& b, std::size_t at) {
    return std::string(b.begin() + at, b.begin() + at + 4);
}

std::vector<std::int16_t> samples_of(const Bytes& file) {
    std::vector<std::int16_t> samples;
    for (std::size_t at = HEADER; at + 1 < file.size(); at += 2) {
        samples.push_back(static_cast<std::int16_t>(u16(file, at)));
    }
    return samples;
}

Tone tone_of(std::uint16_t divisor, std::uint64_t start, std::uint64_t end) {
    Tone tone;
    tone.divisor = divisor;
    tone.hz = machine::Pit::hz_of(divisor);
    tone.start.cycles = start;
    tone.end.cycles = end;
    return tone;
}

TEST(SpeakerWav, HasAMono16BitPcmHeader) {
    TempDrive folder;
    const auto file = folder.root() / "speaker.wav";
    ASSERT_TRUE(rizor::write_speaker_wav(file, {}, SECOND).ok());
    const Bytes bytes = file_bytes(file);
    ASSERT_EQ(bytes.size(), HEADER + 2 * 22050);
    EXPECT_EQ(tag(bytes, 0), "RIFF");
    EXPECT_EQ(u32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(tag(bytes, 8), "WAVE");
    EXPECT_EQ(tag(bytes, 12), "fmt ");
    EXPECT_EQ(u32(bytes, 16), 16u);    // format block size
    EXPECT_EQ(u16(bytes, 20), 1);      // PCM
    EXPECT_EQ(u16(bytes, 22), 1);      // mono
    EXPECT_EQ(u32(bytes, 24), 22050u); // sample rate
    EXPECT_EQ(u32(bytes, 28), 44100u); // byte rate
    EXPECT_EQ(u16(bytes, 32), 2);      // block align
    EXPECT_EQ(u16(bytes, 34), 16);     // bits a sample
    EXPECT_EQ(tag(bytes, 36), "data");
    EXPECT_EQ(u32(bytes, 40), 2u * 22050);
}

struct Span {
    std::uint64_t end_cycles;
    std::uint32_t rate;
    std::uint64_t samples;
};

class SpeakerWavSpans : public testing::TestWithParam<Span> {};

// One sample for each sample time before the end of the span.
TEST_P(SpeakerWavSpans, HoldOneSampleForEachSampleTime) {
    const Span& span = GetParam();
    EXPECT_EQ(rizor::speaker_sample_count(span.end_cycles, span.rate), span.samples);
    TempDrive folder;
    const auto file = folder.root() / "span.wav";
    ASSERT_TRUE(rizor::write_speaker_wav(file, {}, span.end_cycles, span.rate).ok());
    const Bytes bytes = file_bytes(file);
    EXPECT_EQ(bytes.size(), HEADER + 2 * span.samples);
    EXPECT_EQ(u32(bytes, 40), 2 * span.samples);
}

INSTANTIATE_TEST_SUITE_P(Spans, SpeakerWavSpans,
                         testing::Values(Span{0, 22050, 0}, Span{1, 22050, 1},
                                         Span{SECOND / 2, 22050, 11025}, Span{SECOND, 22050, 22050},
                                         Span{3 * SECOND + 1, 8000, 24001},
                                         Span{10 * SECOND, 44100, 441000}));

TEST(SpeakerWav, CarriesA742HzSquareWaveOnlyWhileTheToneSounds) {
    TempDrive folder;
    const auto file = folder.root() / "tone.wav";
    const std::uint16_t divisor = 1608; // 742 Hz
    const std::uint64_t start = SECOND / 10;
    const std::uint64_t end = 6 * SECOND / 10;
    ASSERT_TRUE(
        rizor::write_speaker_wav(file, {tone_of(divisor, start, end)}, 7 * SECOND / 10).ok());
    const std::vector<std::int16_t> samples = samples_of(file_bytes(file));
    ASSERT_EQ(samples.size(), 15435u);

    const double samples_per_period = 22050.0 * divisor / machine::PIT_INPUT_HZ;
    std::vector<std::size_t> rising_edges;
    std::size_t sounding_samples = 0;
    std::size_t high_samples = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::uint64_t at = i * SECOND / 22050;
        const bool sounding = at >= start && at < end;
        if (!sounding) {
            ASSERT_EQ(samples[i], 0) << "sample " << i;
            continue;
        }
        ASSERT_EQ(std::abs(samples[i]), rizor::WAV_AMPLITUDE) << "sample " << i;
        ++sounding_samples;
        high_samples += samples[i] > 0 ? 1 : 0;
        if (samples[i] > 0 && (i == 0 || samples[i - 1] <= 0)) {
            rising_edges.push_back(i);
        }
    }
    // A square wave: high for half of each period.
    EXPECT_NEAR(static_cast<double>(high_samples) / static_cast<double>(sounding_samples), 0.5,
                0.01);
    ASSERT_GE(rising_edges.size(), 370u);
    for (std::size_t e = 1; e < rising_edges.size(); ++e) {
        EXPECT_NEAR(static_cast<double>(rising_edges[e] - rising_edges[e - 1]), samples_per_period,
                    1.0)
            << "edge " << e;
    }
    // Over many periods the edges keep the exact pitch, not one rounded to whole samples.
    const double average = static_cast<double>(rising_edges.back() - rising_edges.front()) /
                           static_cast<double>(rising_edges.size() - 1);
    EXPECT_NEAR(average, samples_per_period, 0.01);
}

TEST(SpeakerWav, LeavesOutWhatLiesOutsideTheSpanAndWhatCannotBeSampled) {
    TempDrive folder;
    const auto file = folder.root() / "edges.wav";
    const std::vector<Tone> tones = {tone_of(1608, SECOND / 2, 2 * SECOND),
                                     tone_of(20, 0, SECOND / 4)}; // 59.7 kHz, in any order
    ASSERT_TRUE(rizor::write_speaker_wav(file, tones, SECOND).ok());
    const std::vector<std::int16_t> samples = samples_of(file_bytes(file));
    ASSERT_EQ(samples.size(), 22050u);
    for (std::size_t i = 0; i < 11025; ++i) {
        ASSERT_EQ(samples[i], 0) << "sample " << i;
    }
    EXPECT_NE(samples.back(), 0);
}

TEST(SpeakerWav, GivesTheReasonWhenTheFileCannotBeWritten) {
    TempDrive folder;
    const auto file = folder.root() / "no such folder" / "speaker.wav";
    const auto written = rizor::write_speaker_wav(file, {}, SECOND);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(),
              "--wav: cannot write '" + file.string() + "': No such file or directory");
    EXPECT_FALSE(rizor::write_speaker_wav(folder.root() / "a.wav", {}, SECOND, 0).ok());
}

} // namespace
