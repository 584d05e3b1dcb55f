// The host's files without the flushes to the disk, for runs whose files are gone when they end
// (fuzz inputs, benchmark repetitions): waiting for the disk would only cost time. Every other
// call goes to the host's files as the store makes it.
#pragma once

#include "center/host_file.h"

namespace test_support {

class UnflushedFiles final : public center::HostFiles {
public:
    void flush_file(const std::filesystem::path&) override {}
    void flush_directory(const std::filesystem::path&) override {}
};

} // namespace test_support
