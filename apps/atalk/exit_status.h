// atalk's exit statuses, as --help lists them.
#pragma once

namespace atalk_tool {

constexpr int EXIT_DONE = 0;
// Nothing found or answered, no node number, or a file or the network that could not be used.
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_BAD_INPUT = 2;
// Ended by Ctrl-C (128 + SIGINT), as shells report it.
constexpr int EXIT_INTERRUPTED = 130;

} // namespace atalk_tool
