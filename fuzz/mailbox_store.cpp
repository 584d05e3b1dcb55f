// The mailbox store over damaged files: the input gives each of the three files (or none), then
// posts of mail and notices. A post may refuse with the store's own error; one that returns
// must be what a reader of the files then finds. Reports over the files never fail.
#include "center/mailbox_store.h"
#include "center/center_error.h"
#include "center/mailbox_report.h"
#include "center/packet_server/mailbox_source.h"
#include "fuzz/finding.h"
#include "fuzz/input_reader.h"
#include "fuzz/scratch_drive.h"
#include "tests/support/unflushed_files.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* MAILBOX_PATH = "F:\\MAILBOX\\USER0001.MBX";
constexpr std::uint32_t MAILBOX_ID = 1;
// Room for the messages file's header table and a few records.
constexpr std::size_t LARGEST_FILE = 8192;

void write_or_remove(fuzz::InputReader& input, const std::filesystem::path& file) {
    const std::uint8_t how = input.byte();
    if (how % 4 == 0)
        return; // as create() left it
    if (how % 4 == 1) {
        std::filesystem::remove(file);
        return;
    }
    const std::vector<std::uint8_t> bytes = input.counted(LARGEST_FILE);
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A name of plain letters that the store can keep, 1..33 of them; or the input's raw bytes,
// which it may refuse.
std::string text_from(fuzz::InputReader& input, std::size_t longest) {
    const std::uint8_t how = input.byte();
    std::vector<std::uint8_t> bytes = input.counted(longest + 2);
    if (how % 2 == 0)
        return std::string(bytes.begin(), bytes.end());
    std::string text;
    for (const std::uint8_t b : bytes)
        text += static_cast<char>('A' + b % 26);
    if (text.empty())
        text = "A";
    return text.substr(0, longest);
}

void post_mail(const center::MailboxStore& store, const center::MailboxSource& source,
               fuzz::InputReader& input) {
    center::MailDraft draft;
    draft.sender = text_from(input, 33);
    if (input.byte() % 2 == 0)
        draft.mail_id = static_cast<std::uint32_t>(input.word()) << 16 | input.word();
    const center::PostedMail posted = store.post_mail(draft);
    // The newest mail as a watcher finds it: the chosen header slot of MSGS.DAT.
    const center::MailboxReport report = center::read_mailbox_report(store);
    const auto& chosen = report.messages.chosen_slot;
    fuzz::require(chosen.has_value(), "a posted mail leaves no header slot to read");
    std::optional<std::uint32_t> newest;
    for (const auto& slot : report.messages.slots)
        if (slot.slot == *chosen)
            newest = slot.fields.newest_mail_id;
    fuzz::require(newest == posted.mail_id, "a posted mail is not the newest one read",
                  std::to_string(newest.value_or(0)) + " read, " + std::to_string(posted.mail_id) +
                      " posted");
    const auto sender = source.mail_sender(MAILBOX_ID, posted.mail_id);
    fuzz::require(sender.ok(), "a posted mail's sender cannot be read",
                  sender ? "" : std::string(center::describe(sender.error())));
    // Plain letters are the same bytes in code page 437.
    if (draft.sender.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos)
        fuzz::require(*sender == draft.sender, "a posted mail's sender reads back otherwise",
                      *sender + " for " + draft.sender);
}

void post_notice(const center::MailboxStore& store, const center::MailboxSource& source,
                 fuzz::InputReader& input) {
    const std::string text = text_from(input, 255);
    std::optional<std::uint32_t> id;
    if (input.byte() % 2 == 0)
        id = static_cast<std::uint32_t>(input.word()) << 16 | input.word();
    const std::uint32_t posted = store.post_notice(text, id);
    const auto read = source.notice_text();
    fuzz::require(read.ok(), "a posted notice's text cannot be read",
                  read ? "" : std::string(center::describe(read.error())));
    const center::MailboxReport report = center::read_mailbox_report(store);
    fuzz::require(report.notice.notice_id == posted, "a posted notice is not the one read");
    if (text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos)
        fuzz::require(*read == text, "a posted notice's text reads back otherwise");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path& drive = fuzz::fresh_drive();
    center::MailboxStore store(drive, MAILBOX_PATH);
    test_support::UnflushedFiles files_without_flush;
    store.set_file_layer(files_without_flush);
    const center::MailboxSource source(drive);
    fuzz::InputReader input(data, size);
    try {
        store.create();
        const center::MailboxLocation files = store.location();
        write_or_remove(input, files.messages_file);
        write_or_remove(input, files.index_file);
        write_or_remove(input, files.alert_file);
        (void)center::format_mailbox_report(center::read_mailbox_report(store));
        for (int post = 0; post < 4 && !input.done(); ++post) {
            try {
                if (input.byte() % 2 == 0)
                    post_mail(store, source, input);
                else
                    post_notice(store, source, input);
            } catch (const center::CenterError&) {
                // Refused: damaged files or a name it cannot keep; the next post may still go.
            }
            (void)center::format_mailbox_report(center::read_mailbox_report(store));
        }
    } catch (const center::CenterError&) {
    } catch (const std::exception& e) {
        fuzz::finding("the store threw an error of another kind", e.what());
    }
    return 0;
}
