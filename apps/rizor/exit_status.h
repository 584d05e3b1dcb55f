// rizor's exit statuses. A script or CI job tells from them what went wrong without reading the
// messages.
#pragma once

namespace rizor {

constexpr int EXIT_CLEAN = 0;
// The run went through but did not end as it should: an output file could not be written, or
// the demonstration ended without both of its banners.
constexpr int EXIT_RUN_FAILED = 1;
// Bad options or a bad script: refused before anything ran.
constexpr int EXIT_BAD_USAGE = 2;
// A fault detector of the virtual PC reported something (or the PC halted).
constexpr int EXIT_FAULTS = 3;

} // namespace rizor
