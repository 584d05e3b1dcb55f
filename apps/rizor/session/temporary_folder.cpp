#include "apps/rizor/session/temporary_folder.h"

#include "apps/rizor/session/setup_error.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace rizor {

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) {
        throw SetupError("cannot find the temporary folder: " + error.message());
    }
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw SetupError("cannot make a temporary folder in " + base.string() + ": " +
                         std::generic_category().message(errno));
    }
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace rizor
