/*
 * Renders speaker tones as square-wave samples and writes them out as a WAV file. Time is counted
 * in PIT input cycles throughout, and each sample number is converted to a cycle before the wave
 * is asked for its level. The number of samples is worked out before anything is written, because
 * the header comes first and carries the sizes. The samples then follow in blocks, in rising time
 * order, which the wave's cursor through the sorted tones relies on.
 */
#include "apps/rizor/screen/wav.h"

#include "apps/rizor/session/output_error.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <system_error>

namespace rizor {

namespace {

// 12 bytes of RIFF and WAVE, 24 of the format block with its name and size, 8 of the data block's
// name and size; it must match what wav_header writes.
constexpr std::uint32_t HEADER_BYTES = 44;
constexpr std::uint16_t PCM_FORMAT = 1;
constexpr std::uint16_t CHANNELS = 1;
constexpr std::uint16_t BYTES_PER_SAMPLE = 2;
// The RIFF size fields are 32 bits wide and count the file after the first 8 bytes.
constexpr std::uint64_t MAX_DATA_BYTES = 0xFFFFFFFFull - (HEADER_BYTES - 8);
constexpr std::size_t SAMPLES_PER_WRITE = 8192;

// Low byte first, as WAV requires, whatever the byte order of the host.
void put16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(value >> 16));
}

std::string wav_header(std::uint32_t sample_rate_hz, std::uint32_t data_bytes) {
    std::string header;
    header += "RIFF";
    // Cannot wrap as long as data_bytes is within MAX_DATA_BYTES, which wav_span_fits sees to.
    put32(header, HEADER_BYTES - 8 + data_bytes);
    header += "WAVEfmt ";
    put32(header, 16); // the size of the PCM format block
    put16(header, PCM_FORMAT);
    put16(header, CHANNELS);
    put32(header, sample_rate_hz);
    // Bytes per second, then bytes per sample frame, then bits per sample: 44100, 2 and 16 at
    // 22050 Hz.
    put32(header, sample_rate_hz * CHANNELS * BYTES_PER_SAMPLE);
    put16(header, CHANNELS * BYTES_PER_SAMPLE);
    put16(header, BYTES_PER_SAMPLE * 8);
    header += "data";
    put32(header, data_bytes);
    return header;
}

// The speaker's level at successive sample times, walking through the tones in time order.
class SquareWave {
public:
    // Works on its own copy of the tones; the stable sort leaves tones that start together in the
    // order given.
    SquareWave(std::vector<machine::Tone> tones, std::uint32_t sample_rate_hz)
        : tones_(std::move(tones)), sample_rate_hz_(sample_rate_hz) {
        std::stable_sort(tones_.begin(), tones_.end(), [](const auto& a, const auto& b) {
            return a.start.cycles < b.start.cycles;
        });
    }

    // Sample times must not decrease from one call to the next.
    std::int16_t level_at(std::uint64_t cycles) {
        // A tone's end is exclusive. Passed tones are never looked at again, which is why time
        // must not go back.
        while (next_ < tones_.size() && tones_[next_].end.cycles <= cycles) {
            ++next_;
        }
        if (next_ == tones_.size() || tones_[next_].start.cycles > cycles) {
            return 0;
        }
        const machine::Tone& tone = tones_[next_];
        // The PIT counts a divisor of 0 as 65536.
        const std::uint64_t period = tone.divisor == 0 ? 65536 : tone.divisor;
        if (2 * machine::PIT_INPUT_HZ / period > sample_rate_hz_) {
            return 0;
        }
        // Mode 3 keeps the output high for the first half of each period (the longer half
        // when the divisor is odd).
        const std::uint64_t phase = (cycles - tone.start.cycles) % period;
        // A period of 5 is high for phases 0..2 and low for 3 and 4.
        return phase < (period + 1) / 2 ? WAV_AMPLITUDE : static_cast<std::int16_t>(-WAV_AMPLITUDE);
    }

private:
    std::vector<machine::Tone> tones_;
    std::uint32_t sample_rate_hz_;
    std::size_t next_ = 0;
};

} // namespace

std::uint64_t speaker_sample_count(std::uint64_t end_cycles, std::uint32_t sample_rate_hz) {
    // Sample i lies at i * PIT_INPUT_HZ / rate cycles; count the i for which that is before
    // end_cycles, split into whole seconds and the rest so that nothing overflows.
    const std::uint64_t seconds = end_cycles / machine::PIT_INPUT_HZ;
    const std::uint64_t rest = end_cycles % machine::PIT_INPUT_HZ;
    // The rest is rounded up because sample 0 lies at cycle 0: a span of one cycle already holds
    // one sample, an empty span none.
    return seconds * sample_rate_hz +
           (rest * sample_rate_hz + machine::PIT_INPUT_HZ - 1) / machine::PIT_INPUT_HZ;
}

wire::Result<void, std::string> wav_span_fits(std::uint64_t end_cycles,
                                              std::uint32_t sample_rate_hz) {
    if (speaker_sample_count(end_cycles, sample_rate_hz) > MAX_DATA_BYTES / BYTES_PER_SAMPLE) {
        // Rounded down to whole seconds, then minutes: at 22050 Hz it is 97391 s, shown as 27 h 3
        // min. A rate of 0 counts no samples, so it does not reach this division.
        const std::uint64_t longest_s = MAX_DATA_BYTES / BYTES_PER_SAMPLE / sample_rate_hz;
        return wire::failure("--wav: the run is too long for one WAV file at " +
                             std::to_string(sample_rate_hz) + " Hz (at most " +
                             std::to_string(longest_s / 3600) + " h " +
                             std::to_string(longest_s / 60 % 60) + " min)");
    }
    return {};
}

wire::Result<void, std::string> write_speaker_wav(const std::filesystem::path& file,
                                                  const std::vector<machine::Tone>& tones,
                                                  std::uint64_t end_cycles,
                                                  std::uint32_t sample_rate_hz) {
    // Comes before the span check and the sample loop, which divides by the rate. The upper bound
    // keeps samples at least one cycle apart.
    if (sample_rate_hz == 0 || sample_rate_hz > machine::PIT_INPUT_HZ) {
        return wire::failure("a WAV sample rate must be 1.." +
                             std::to_string(machine::PIT_INPUT_HZ) + " Hz");
    }
    if (auto fits = wav_span_fits(end_cycles, sample_rate_hz); !fits) {
        return fits;
    }
    const std::uint64_t samples = speaker_sample_count(end_cycles, sample_rate_hz);
    // Cleared so that a code left by an earlier call is not taken for the reason the open failed.
    errno = 0;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) {
        return cannot_write("--wav", file);
    }
    out << wav_header(sample_rate_hz, static_cast<std::uint32_t>(samples * BYTES_PER_SAMPLE));

    SquareWave wave(tones, sample_rate_hz);
    std::string block;
    block.reserve(SAMPLES_PER_WRITE * BYTES_PER_SAMPLE);
    for (std::uint64_t i = 0; i < samples && out; ++i) {
        // Split into whole seconds and a remainder, as in speaker_sample_count, to keep the
        // products small. Sample 22050 at 22050 Hz falls exactly on PIT_INPUT_HZ.
        const std::uint64_t cycles = i / sample_rate_hz * machine::PIT_INPUT_HZ +
                                     i % sample_rate_hz * machine::PIT_INPUT_HZ / sample_rate_hz;
        put16(block, static_cast<std::uint16_t>(wave.level_at(cycles)));
        // The second condition writes the last, partly filled block.
        if (block.size() == SAMPLES_PER_WRITE * BYTES_PER_SAMPLE || i + 1 == samples) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            block.clear();
        }
    }
    // Closing flushes what is still buffered, so a late failure such as a full disk shows up in
    // the test after it. A failed write that ended the loop early is reported there too.
    out.close();
    if (!out) {
        return cannot_write("--wav", file);
    }
    return {};
}

} // namespace rizor
