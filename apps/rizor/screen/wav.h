// The speaker as a sound file: a mono 16-bit PCM WAV file of what the speaker played over a
// span of virtual time. Between tones it is silent; during a tone it carries the square wave
// that PIT channel 2 makes from the tone's divisor, starting high as the counter does when
// loaded. A tone above half the sample rate cannot be sampled and is written as silence.
#pragma once

#include "machine/pit.h"
#include "wire/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rizor {

constexpr std::uint32_t WAV_SAMPLE_RATE_HZ = 22050;
constexpr std::int16_t WAV_AMPLITUDE = 8192; // a quarter of full scale: loud, not harsh

// Samples in the span [0, end_cycles): one for each sample time before end_cycles.
std::uint64_t speaker_sample_count(std::uint64_t end_cycles, std::uint32_t sample_rate_hz);

// Why a span of `end_cycles` cannot be one WAV file (its sizes are 32 bits), when it cannot.
wire::Result<void, std::string> wav_span_fits(std::uint64_t end_cycles,
                                              std::uint32_t sample_rate_hz = WAV_SAMPLE_RATE_HZ);

// Writes the tones over [0, end_cycles) to `file`; parts of tones outside the span are left
// out, and tones may come in any order. Gives the reason when the file cannot be written (or
// the span does not fit in a WAV file, or the rate is 0), nothing when it was written.
wire::Result<void, std::string>
write_speaker_wav(const std::filesystem::path& file, const std::vector<machine::Tone>& tones,
                  std::uint64_t end_cycles, std::uint32_t sample_rate_hz = WAV_SAMPLE_RATE_HZ);

} // namespace rizor
