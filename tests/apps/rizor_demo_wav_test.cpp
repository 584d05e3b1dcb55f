// rizor demo --wav holds both runs, SHRWATCH's then TLKWATCH's, as --trace does: every group
// of tones the account tells sounds in the file, one after the other.
#include "tests/apps/tool_run.h"
#include "tests/support/temp_drive.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using apps_test::rizor;
using apps_test::ToolRun;
using test_support::TempDrive;

constexpr std::size_t HEADER_BYTES = 44;
constexpr std::size_t SAMPLE_RATE = 22050;

// Stretches of sound in a 16-bit mono WAV file, told apart by half a second of silence.
int sounding_stretches(const std::string& wav) {
    int stretches = 0;
    std::size_t quiet = SAMPLE_RATE; // as if silence came before the file
    for (std::size_t at = HEADER_BYTES; at + 1 < wav.size(); at += 2) {
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(wav[at]) |
                                                      static_cast<std::uint8_t>(wav[at + 1]) << 8);
        if (sample == 0) {
            ++quiet;
            continue;
        }
        if (quiet >= SAMPLE_RATE / 2) {
            ++stretches;
        }
        quiet = 0;
    }
    return stretches;
}

int count_of(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(RizorDemoWav, HoldsBothRuns) {
    TempDrive folder;
    const std::string wav = (folder.root() / "demo.wav").string();
    const ToolRun run = rizor("demo --headless --wav " + apps_test::quoted(wav), folder);
    ASSERT_EQ(run.status, 0) << run.err;
    const int told = count_of(run.out, " tones ");
    EXPECT_EQ(told, 4) << run.out; // a mail and a notice for each watcher
    EXPECT_EQ(sounding_stretches(apps_test::file_text(wav)), told);
}

} // namespace
