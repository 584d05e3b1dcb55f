// The project's version, given once in the top CMakeLists.txt (project(... VERSION ...)), as
// every tool's --version says it.
#pragma once

#include <string>
#include <string_view>

namespace tool {

std::string_view project_version();

// "TOOL VERSION", the line --version prints.
std::string version_line(std::string_view tool);

} // namespace tool
