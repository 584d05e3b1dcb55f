// Standard output is an output like any file: when what a tool wrote there cannot be written (a
// full disk, a device that refuses it), the tool says so on standard error, naming standard
// output, and ends with EXIT_OUTPUT_FAILED rather than leaving the loss unsaid.
#pragma once

#include "wire/result.h"

#include <string>
#include <string_view>

namespace tool {

// Flushes standard output; fails with "cannot write standard output: REASON" when anything
// written to it so far did not get there.
wire::Result<void, std::string> standard_output_written();

// The status to end with once the tool has done its work and would end with `status`: a failed
// standard output is said as "TOOL: cannot write standard output: REASON" and turns a status
// of EXIT_DONE into EXIT_OUTPUT_FAILED; any other status says more and is kept.
int checked_exit(std::string_view tool, int status);

} // namespace tool
