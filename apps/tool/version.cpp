/*
 * Turns the MAILWATCH_VERSION macro, which the build must define, into version text.
 */
#include "apps/tool/version.h"

namespace tool {

std::string_view project_version() {
    return MAILWATCH_VERSION;
}

std::string version_line(std::string_view tool) {
    return std::string(tool) + " " + std::string(project_version());
}

} // namespace tool
