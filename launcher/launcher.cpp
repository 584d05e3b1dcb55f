#include "launcher/launcher.h"

#include "machine/register_check.h"
#include "resident/resident_copy.h"

#include <algorithm>

namespace launcher {

StartReport Launcher::start(const pc::ProgramImage& image, const LaunchSettings& settings) {
    LaunchBlockBytes block = build_launch_block(settings);
    std::uint8_t tail[LAUNCH_BLOCK_BYTES];
    std::copy(block.begin(), block.end(), tail);
    const std::size_t printed_before = dos_.console_output().size();
    dos::ExecResult result = dos_.exec(image, tail);
    StartReport report;
    report.error = result.error;
    report.console = dos_.console_output().substr(printed_before);
    report.exit_code = result.exit_code;
    report.resident = result.resident;
    report.paragraphs = result.resident_paragraphs;
    report.psp = result.psp_segment;
    // A zone of more than four characters lay on the seen ids; the watcher has taken it out by
    // the time it stays resident, so the ids it will compare with are put back.
    const std::size_t zone_chars =
        std::min<std::size_t>(settings.zone_name.size(), resident::ZONE_NAME_MAX_CHARS);
    if (report.resident &&
        resident::zone_lies_on_seen_ids(static_cast<std::uint16_t>(zone_chars))) {
        set_seen_mail_id(report.psp, settings.seen_mail_id);
        set_seen_notice_id(report.psp, settings.seen_notice_id);
    }
    return report;
}

std::vector<ResidentCopy> Launcher::resident_copies() const {
    std::vector<ResidentCopy> found;
    resident::for_each_resident_copy(
        machine_.memory(), dos_.first_mcb(), [&](const resident::MemoryBlock& block) {
            found.push_back(ResidentCopy{block.segment, block.paragraphs});
        });
    return found;
}

std::optional<std::uint16_t> Launcher::resident_psp() const {
    auto copies = resident_copies();
    if (copies.empty())
        return std::nullopt;
    return copies.back().psp;
}

void Launcher::set_flags(std::uint16_t psp, std::uint8_t value) {
    machine_.memory().write8(resident::LaunchBlock(psp).resident_flags_ref(), value);
}

std::uint8_t Launcher::flags(std::uint16_t psp) const {
    return machine_.memory().read8(resident::LaunchBlock(psp).resident_flags_ref());
}

void Launcher::set_seen_mail_id(std::uint16_t psp, std::uint32_t id) {
    machine_.memory().write32(resident::LaunchBlock(psp).seen_mail_id_ref(), id);
}

void Launcher::set_seen_notice_id(std::uint16_t psp, std::uint32_t id) {
    machine_.memory().write32(resident::LaunchBlock(psp).seen_notice_id_ref(), id);
}

UnloadReport Launcher::unload(std::uint16_t psp) {
    UnloadReport report;
    auto copies = resident_copies();
    report.found = std::any_of(copies.begin(), copies.end(),
                               [psp](const ResidentCopy& copy) { return copy.psp == psp; });
    if (!report.found)
        return report;
    const std::string name = dos_.program_name(psp);
    pc::Registers& r = machine_.registers();
    const pc::Registers saved = r;
    machine_.call_far(resident::unload_hook_of(machine_.memory(), psp));
    report.result = r.ax;
    // The launcher goes on with its own data segment and stack: a far routine it calls hands
    // them back as a C function does, with AX its result.
    constexpr std::uint16_t KEPT = machine::REG_SI | machine::REG_DI | machine::REG_BP |
                                   machine::REG_SP | machine::REG_DS | machine::REG_SS;
    if (!machine::same_registers(saved, r, KEPT, 0))
        machine_.faults().report("the unload hook of " + name + " returned with " +
                                 machine::changed_registers(saved, r, KEPT, 0));
    r = saved;
    if (report.result == 0)
        report.freed = dos_.free_program_memory(psp) == 0;
    machine_.trace().emit("unload", {{"program", name}, {"result", report.result}});
    return report;
}

} // namespace launcher
