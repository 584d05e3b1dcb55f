// The host folder that stands for drive F: in the targets that touch files. It is made once a
// process, under the host's temporary folder, and emptied before each input, so that no file
// passes from one input to the next.
#pragma once

#include "fuzz/finding.h"

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace fuzz {

inline const std::filesystem::path& fresh_drive() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-drive-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr)
            finding("no temporary folder can be made", pattern);
        return std::filesystem::path(pattern);
    }();
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        std::filesystem::remove_all(entry.path());
    return folder;
}

} // namespace fuzz
