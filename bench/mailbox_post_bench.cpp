// The host cost of posting a mail into a mailbox that holds 10 mails and into one that holds
// 30,000: a post appends what it writes, so the two must cost the same.
//
//   mailbox_post_bench [POSTS]           posts into each mailbox (default 200); the median counts
//   mailbox_post_bench --make DIR COUNT  only makes DIR a drive with a mailbox of COUNT mails
//                                        (bench/host-cost times the urezad tool on it)
//
// The mailboxes are written straight in the files' layout, since posting 30,000 mails one by
// one would measure the very cost in question.
#include "bench/median.h"
#include "center/mailbox_layout.h"
#include "center/mailbox_store.h"
#include "wire/big_endian.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr const char* MAILBOX = "F:\\MAILBOX\\USER0001.MBX";

void append(std::vector<std::uint8_t>& out, std::size_t at, std::span<const std::uint8_t> bytes) {
    if (out.size() < at + bytes.size())
        out.resize(at + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

void write_file(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A mailbox whose mails 1..count were sent by "SENDER" with the subject "hello".
void make_mailbox(const fs::path& drive, std::uint32_t count) {
    center::MailboxStore store(drive, MAILBOX);
    store.create();
    const center::MailboxLocation where = store.location();
    std::vector<std::uint8_t> messages(center::HEADER_TABLE_END, 0);
    std::vector<std::uint8_t> index(center::INDEX_ENTRIES_OFFSET, 0);
    const std::string sender = "SENDER";
    const std::string subject = "hello";
    for (std::uint32_t id = 1; id <= count; ++id) {
        const auto offset = static_cast<std::uint32_t>(messages.size());
        std::vector<std::uint8_t> record(center::RECORD_FIXED_SIZE + subject.size(), 0);
        append(record, center::RECORD_MAIL_ID, wire::be32_bytes(id));
        append(record, center::RECORD_LENGTH,
               wire::be32_bytes(static_cast<std::uint32_t>(record.size())));
        record[center::RECORD_SENDER] = static_cast<std::uint8_t>(sender.size());
        std::copy(sender.begin(), sender.end(), record.begin() + center::RECORD_SENDER + 1);
        record[center::RECORD_SUBJECT] = static_cast<std::uint8_t>(subject.size());
        std::copy(subject.begin(), subject.end(), record.begin() + center::RECORD_SUBJECT + 1);
        append(messages, offset, record);
        append(index, center::index_entry_offset(id - 1), center::encode_index_entry({id, offset}));
    }
    append(index, center::INDEX_COUNT_OFFSET, wire::be16_bytes(static_cast<std::uint16_t>(count)));
    center::HeaderSlot slot{center::HEADER_TAG};
    slot.watch_word = static_cast<std::uint16_t>(count);
    slot.newest_mail_id = count;
    append(messages, center::header_slot_offset(0), center::encode_header_slot(slot));
    write_file(where.messages_file, messages);
    write_file(where.index_file, index);
}

fs::path temporary_drive() {
    std::string pattern = (fs::temp_directory_path() / "postbench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

double median_post_us(std::uint32_t mails, int posts) {
    const fs::path drive = temporary_drive();
    make_mailbox(drive, mails);
    center::MailboxStore store(drive, MAILBOX);
    std::vector<double> us;
    for (int i = 0; i < posts; ++i) {
        const auto start = std::chrono::steady_clock::now();
        store.post_mail({"ALICE", std::nullopt, "lunch?"});
        us.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::error_code ignored;
    fs::remove_all(drive, ignored);
    return bench::median(us);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--make") == 0) {
        fs::create_directories(argv[2]);
        make_mailbox(argv[2], static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)));
        return 0;
    }
    const int posts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const double small = median_post_us(10, posts);
    const double large = median_post_us(30000, posts);
    std::printf("post into a mailbox of    10 mails: %9.1f us\n", small);
    std::printf("post into a mailbox of 30000 mails: %9.1f us  ratio %.2f\n", large, large / small);
    return 0;
}
