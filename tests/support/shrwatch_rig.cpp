/*
 * Runs SHRWATCH on a virtual workstation whose drive F is a temporary folder, and answers
 * questions about what it did. The constructor makes the folder and the PC; the test puts its
 * files in place, calls start() and lets virtual time pass with the wait methods. Most answers are
 * then worked out from the machine's trace of DOS calls, top-row changes and tones, so they cover
 * the whole run so far, not just the time since the last wait.
 */
#include "tests/support/shrwatch_rig.h"

#include "launcher/launch_settings.h"
#include "shrwatch/image.h"
#include "wire/cp437.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace test_support {

namespace {

std::filesystem::path make_temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "shrwatch-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so the pattern itself is the path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    return pattern;
}

workstation::WorkstationConfig config_for(const RigOptions& options,
                                          const std::filesystem::path& drive) {
    workstation::WorkstationConfig config;
    config.pc.adapter = options.adapter;
    config.dos.version_major = options.dos_major;
    config.dos.version_minor = options.dos_minor;
    // The letter must match the one in MailboxDirs::DOS_PATH, which start() hands to the program.
    config.mounts.emplace_back('F', drive);
    // A latency set by the test wins over the one from the environment.
    config.drive_options.latency_ms = options.latency_ms.value_or(drive_latency_ms());
    return config;
}

} // namespace

double drive_latency_ms() {
    const char* text = std::getenv("SHRWATCH_DRIVE_LATENCY_MS");
    // strtod gives 0 for text that does not begin with a number, the same as an unset variable.
    return text != nullptr ? std::strtod(text, nullptr) : 0.0;
}

Rig::Rig(const RigOptions& options) : options_(options) {
    // The folders are made before the workstation that mounts them.
    dirs.drive = make_temp_dir();
    std::filesystem::create_directories(dirs.user());
    ws_ = std::make_unique<workstation::Workstation>(config_for(options, dirs.drive));
    ws_->dos().set_trace_calls(options.trace_dos);
    ws_->foreground().draw_screen();
}

Rig::~Rig() {
    // The machine is still alive in the destructor's body, so its fault log can be read. The
    // folder is removed with an error code, since a throw from here would end the test program.
    end_check_.at_end(machine().faults());
    std::error_code ignored;
    std::filesystem::remove_all(dirs.drive, ignored);
}

launcher::StartReport Rig::start() {
    launcher::LaunchSettings settings;
    if (const auto set = launcher::set_mailbox_path(settings, MailboxDirs::DOS_PATH); !set)
        throw std::runtime_error(set.error());
    // Put in after set_mailbox_path, so the raw path reaches the program without passing that
    // function's check.
    if (options_.raw_mailbox_path)
        settings.mailbox_path = *options_.raw_mailbox_path;
    settings.launch_marker = options_.launch_marker;
    settings.flags = options_.flags;
    settings.seen_mail_id = options_.seen_mail_id;
    settings.seen_notice_id = options_.seen_notice_id;
    // Done just before the launch, so the program has to load into exactly this much room.
    if (options_.free_paragraphs)
        ws_->leave_free_paragraphs(*options_.free_paragraphs);
    started_ = ws_->launcher().start(shrwatch::shrwatch_image(), settings);
    return started_;
}

void Rig::wait_seconds(double seconds) {
    ws_->foreground().run_until(machine().now() + machine::Machine::ms_to_cycles(seconds * 1000));
}

void Rig::wait_ticks(std::uint64_t ticks) {
    ws_->foreground().run_until(machine().now() + ticks * machine::Machine::TICK_CYCLES);
}

std::vector<nlohmann::json> Rig::events(const std::string& ev) const {
    return ws_->pc().machine().trace().events(ev);
}

std::vector<std::uint64_t> Rig::worker_ticks() const {
    std::vector<std::uint64_t> ticks;
    // A run begins where SHRWATCH makes its own PSP current (50h called while another
    // program's is): with a slow drive, its calls take ticks before it switches back.
    for (const auto& event : events("dos"))
        if (event["fn"] == "50" && event["program"] != "SHRWATCH")
            ticks.push_back(event["tick"]);
    return ticks;
}

// The counterpart of worker_ticks: a run ends where 50h is called while SHRWATCH is still the
// current program, as it hands the PSP back.
std::vector<std::uint64_t> Rig::worker_end_ticks() const {
    std::vector<std::uint64_t> ticks;
    for (const auto& event : events("dos"))
        if (event["fn"] == "50" && event["program"] == "SHRWATCH")
            ticks.push_back(event["tick"]);
    return ticks;
}

void Rig::wait_for_runs_ended(std::size_t runs) {
    // Counts runs since the start of the trace, not since this call. It gives up after 100 ticks,
    // about 5.5 s, without failing the test, so callers check the outcome themselves.
    for (int tick = 0; tick < 100 && worker_end_ticks().size() < runs; ++tick)
        wait_ticks(1);
}

bool Rig::row_started_with(const std::string& text) const {
    // The trace holds rows as UTF-8 while tests give CP437, so the text is converted before
    // comparing. rfind with position 0 matches only at the row's start.
    const std::string utf8 = wire::cp437_to_utf8(text);
    for (const auto& event : events("row"))
        if (event["text"].get<std::string>().rfind(utf8, 0) == 0)
            return true;
    return false;
}

int Rig::banners() const {
    auto rows = events("row");
    if (rows.empty())
        return 0;
    // The first row traced is taken as the foreground's own, which holds because the constructor
    // draws the screen before anything else runs. Attributes count too, so a change of colour
    // alone is a difference.
    const std::string own =
        rows.front()["text"].get<std::string>() + rows.front()["attrs"].get<std::string>();
    int count = 0;
    bool in_banner = false;
    for (const auto& row : rows) {
        bool differs = row["text"].get<std::string>() + row["attrs"].get<std::string>() != own;
        // Only the step from the own row to a different one counts. The sequence own, A, B, own, A
        // gives 2, so a scrolling banner is one banner however often its text moves.
        if (differs && !in_banner)
            ++count;
        in_banner = differs;
    }
    return count;
}

int Rig::banners_starting_with(const std::string& text) const {
    const std::string utf8 = wire::cp437_to_utf8(text);
    int count = 0;
    bool showing = false;
    for (const auto& row : events("row")) {
        const bool now = row["text"].get<std::string>().rfind(utf8, 0) == 0;
        // Counts each time the prefix comes into view. Unlike banners(), a text that scrolls away
        // and comes back to its start counts again.
        if (now && !showing)
            ++count;
        showing = now;
    }
    return count;
}

std::string Rig::top_row_now() const {
    auto cells = ws_->pc().video().row_cells(0);
    std::string out;
    for (const auto& cell : cells) {
        // Each cell becomes two bytes, character then attribute, so 80 columns give 160 bytes and
        // a comparison also notices changed colours.
        out.push_back(static_cast<char>(cell.character));
        out.push_back(static_cast<char>(cell.attribute));
    }
    return out;
}

std::vector<std::uint32_t> Rig::tone_hz() const {
    std::vector<std::uint32_t> out;
    for (const auto& tone : events("tone"))
        out.push_back(tone["hz"].get<std::uint32_t>());
    return out;
}

} // namespace test_support

namespace test_support {

namespace {

std::vector<std::string> row_texts(const Rig& rig) {
    std::vector<std::string> texts;
    for (const auto& row : rig.events("row"))
        texts.push_back(row["text"].get<std::string>());
    return texts;
}

bool any_equal(const std::vector<std::string>& texts, const std::string& wanted) {
    for (const std::string& text : texts)
        if (text == wanted)
            return true;
    return false;
}

// The characters of a row as top_row_now() gives it, without the attributes.
std::string row_characters(const std::string& cells) {
    std::string out;
    // Characters are at the even positions of those pairs.
    for (std::size_t i = 0; i < cells.size(); i += 2)
        out.push_back(cells[i]);
    return out;
}

} // namespace

bool row_showed_exactly(const Rig& rig, const std::string& text, const std::string& own_cells) {
    const std::string own = row_characters(own_cells);
    if (text.size() > own.size())
        return false;
    // A banner covers only its own length, and the rest of the row must still show the foreground:
    // "xy" over "ABCDEF" has to appear as "xyCDEF". The row is put together in CP437, where one
    // byte is one column, and converted afterwards, since UTF-8 lengths would cut it in the wrong
    // place.
    return any_equal(row_texts(rig), wire::cp437_to_utf8(text + own.substr(text.size())));
}

bool row_scrolled_through(const Rig& rig, const std::string& text) {
    constexpr std::size_t COLUMNS = 80;
    if (text.size() < COLUMNS)
        return false;
    const auto texts = row_texts(rig);
    // Every 80-column window must have been on the row at some time: a text of 82 characters needs
    // those starting at 0, 1 and 2. The order they appeared in is not checked, and a text of
    // exactly 80 needs just one.
    for (std::size_t from = 0; from + COLUMNS <= text.size(); ++from)
        if (!any_equal(texts, wire::cp437_to_utf8(text.substr(from, COLUMNS))))
            return false;
    return true;
}

} // namespace test_support
