// The host cost of one post into a mailbox on the host's disk. A post flushes each of its four
// pieces (record, index entry, count, header slot) to the disk before it writes the next, so
// that a post reported done survives a power loss and nothing on the disk points at what is
// not there; PostMail is that cost. PostMailUnflushed makes the same writes and skips the
// flushes, as the store did before it flushed: the difference is what the flushes cost. The
// figures follow the disk under the temporary folder (TMPDIR).
#include "center/host_file.h"
#include "center/mailbox_store.h"
#include "tests/support/unflushed_files.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

class Drive {
public:
    Drive() {
        std::string pattern = (fs::temp_directory_path() / "store-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        root_ = pattern;
    }
    ~Drive() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    Drive(const Drive&) = delete;
    Drive& operator=(const Drive&) = delete;
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

void post_mails(benchmark::State& state, center::FileLayer& files) {
    Drive drive;
    center::MailboxStore store(drive.root(), "F:\\MAILBOX\\USER0001.MBX");
    store.create();
    store.set_file_layer(files);
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.post_mail({"ALICE", std::nullopt, "lunch?"}));
    }
}

void PostMail(benchmark::State& state) {
    post_mails(state, center::host_files());
}

void PostMailUnflushed(benchmark::State& state) {
    test_support::UnflushedFiles files;
    post_mails(state, files);
}

} // namespace

BENCHMARK(PostMail)->Unit(benchmark::kMicrosecond);
BENCHMARK(PostMailUnflushed)->Unit(benchmark::kMicrosecond);
