// The text screen written out for a person or a test to read after a run: the rows as the
// adapter shows them (TextAdapter::screen_lines(), code page 437 as UTF-8, every cell shown),
// one line each, each ended by a newline.
#pragma once

#include "wire/result.h"
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rizor {

// Gives the reason when the file cannot be written, nothing when it was written.
wire::Result<void, std::string> write_screen_dump(const std::filesystem::path& file,
                                                  const std::vector<std::string>& lines);

} // namespace rizor
