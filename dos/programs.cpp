/*
 * Keeps a stack of the programs exec() has started and decides which of them may end. begin()
 * pushes an entry, a request to end only marks the top one, and finish() pops it once control is
 * back in exec(). note_return_code() then packs the outcome into the word function 4Dh hands out.
 * A program's end is accepted only while the top entry's PSP is also the current PSP.
 */
#include "dos/programs.h"

#include <algorithm>

namespace dos {

namespace {

// How the program ended, in AH of function 4Dh.
constexpr std::uint8_t ENDED_NORMALLY = 0;
constexpr std::uint8_t ENDED_RESIDENT = 3;

} // namespace

void Programs::start_shell(std::uint16_t psp) {
    shell_psp_ = psp;
    current_psp_ = psp;
    names_[psp] = "SHELL";
}

std::string Programs::name(std::uint16_t psp) const {
    auto found = names_.find(psp);
    return found == names_.end() ? std::string{} : found->second;
}

void Programs::set_name(std::uint16_t psp, std::string name) {
    names_[psp] = std::move(name);
}

void Programs::begin(std::uint16_t psp, int base_depth) {
    executions_.push_back(Execution{psp, base_depth});
}

Execution Programs::finish() {
    if (executions_.empty())
        return Execution{};
    // Taken as a copy, because pop_back() destroys the entry.
    const Execution done = executions_.back();
    executions_.pop_back();
    return done;
}

// Searches the whole stack, so a parent waiting for its child counts as running too.
bool Programs::running(std::uint16_t psp) const {
    return std::any_of(executions_.begin(), executions_.end(),
                       [psp](const Execution& e) { return e.psp == psp; });
}

const char* Programs::end_refusal() const {
    // The empty test comes first: back() needs at least one entry.
    if (executions_.empty() || executions_.back().psp != current_psp_)
        return "which is not the running program";
    if (executions_.back().ended)
        return "which has ended already";
    return nullptr;
}

int Programs::end_as_asked(std::uint8_t exit_code, bool resident, std::uint16_t keep_paragraphs) {
    if (end_refusal() != nullptr)
        return 0;
    Execution& running = executions_.back();
    running.ended = true;
    running.exit_code = exit_code;
    running.resident = resident;
    running.keep_paragraphs = keep_paragraphs;
    return running.base_depth;
}

DosEnd Programs::end_by_dos(EndCause cause) {
    if (!executions_.empty() && executions_.back().psp == current_psp_ &&
        !executions_.back().ended) {
        // resident keeps its default of false, so finish_program() releases the program's memory.
        Execution& running = executions_.back();
        running.ended = true;
        running.exit_code = 0;
        running.cause = cause;
        return DosEnd::program;
    }
    if (executions_.empty() && current_psp_ == shell_psp_) {
        // A second end before take_foreground_end() replaces the first cause.
        foreground_end_ = cause;
        return DosEnd::foreground;
    }
    return DosEnd::refused;
}

std::optional<EndCause> Programs::take_foreground_end() {
    std::optional<EndCause> cause = foreground_end_;
    foreground_end_.reset();
    return cause;
}

void Programs::note_return_code(const Execution& done) {
    std::uint8_t how = ENDED_NORMALLY;
    if (done.resident)
        how = ENDED_RESIDENT;
    else if (done.cause)
        how = static_cast<std::uint8_t>(*done.cause);
    // A resident end with exit code 5 gives 0305h; a critical-error abort gives 0200h.
    return_code_ = static_cast<std::uint16_t>((how << 8) | done.exit_code);
}

std::uint16_t Programs::take_return_code() {
    const std::uint16_t code = return_code_;
    return_code_ = 0;
    return code;
}

} // namespace dos
