/*
 * Writes the given lines to a file, replacing its old contents, and returns any failure as a
 * result.
 */
#include "apps/rizor/screen/screen_dump.h"

#include "apps/rizor/session/output_error.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace rizor {

wire::Result<void, std::string> write_screen_dump(const std::filesystem::path& file,
                                                  const std::vector<std::string>& lines) {
    errno = 0;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) {
        if (!out) {
            break;
        }
        out << line << '\n';
    }
    // Closing flushes what is still buffered, so a write that fails only then is caught by the
    // check below.
    out.close();
    if (!out) {
        return cannot_write("--screen-dump", file);
    }
    return {};
}

} // namespace rizor
