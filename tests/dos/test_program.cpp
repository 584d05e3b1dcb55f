#include "tests/dos/test_program.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace dos_test {

namespace {

constexpr std::uint8_t DOS = 0x21;

Script& current_script() {
    static Script script;
    return script;
}

ProgramData& own_data(pc::Platform& p) {
    const std::uint16_t segment = p.peek16(pc::FarAddress{p.registers().cs, DATA_SEGMENT_WORD});
    return *static_cast<ProgramData*>(p.near_data(segment));
}

// A DOS call from a hook, with the interrupted code's registers kept.
void call_dos_from_hook(pc::Platform& p, std::uint8_t function) {
    pc::Registers& r = p.registers();
    const pc::Registers saved = r;
    r.ax = static_cast<std::uint16_t>(function << 8);
    r.dx = '*';
    p.interrupt(DOS);
    r = saved;
}

pc::Return entry(pc::Platform& p) {
    pc::Registers& r = p.registers();
    const std::uint16_t psp = r.ds;
    const std::uint16_t data_segment = r.ss;
    p.poke16(pc::FarAddress{r.cs, DATA_SEGMENT_WORD}, data_segment);
    Program program{p, psp, data_segment, *static_cast<ProgramData*>(p.near_data(data_segment))};
    if (current_script())
        current_script()(program);
    return pc::Return::normal;
}

pc::Return timer_hook(pc::Platform& p) {
    ProgramData& data = own_data(p);
    p.call_as_interrupt(data.previous_timer);
    ++data.ticks;
    if (data.timer_calls_dos != 0)
        call_dos_from_hook(p, data.timer_calls_dos);
    return pc::Return::normal;
}

pc::Return idle_hook(pc::Platform& p) {
    ProgramData& data = own_data(p);
    p.call_as_interrupt(data.previous_idle);
    ++data.idle_calls;
    data.indos_in_idle = p.peek8(data.indos);
    data.critical_byte_in_idle = p.peek8(
        pc::FarAddress{data.indos.segment, static_cast<std::uint16_t>(data.indos.offset - 1)});
    if (data.idle_calls_dos != 0)
        call_dos_from_hook(p, data.idle_calls_dos);
    return pc::Return::normal;
}

pc::Return critical_hook(pc::Platform& p) {
    ProgramData& data = own_data(p);
    pc::Registers& r = p.registers();
    ++data.critical_calls;
    data.critical_ah = r.ah();
    data.critical_al = r.al();
    data.critical_di = r.di;
    data.indos_in_critical = p.peek8(data.indos);
    data.critical_byte_in_critical = p.peek8(
        pc::FarAddress{data.indos.segment, static_cast<std::uint16_t>(data.indos.offset - 1)});
    r.set_al(data.critical_answer);
    if (data.critical_changes_es != 0)
        r.es = static_cast<std::uint16_t>(r.es + 1);
    return pc::Return::normal;
}

// Returns with IRET: the call that met the Ctrl-C goes on.
pc::Return break_hook(pc::Platform& p) {
    ++own_data(p).break_calls;
    return pc::Return::normal;
}

pc::Return terminate_hook(pc::Platform&) {
    return pc::Return::normal;
}

constexpr pc::RoutineEntry ROUTINES[] = {
    {ENTRY, entry},           {TIMER_HOOK, timer_hook},
    {IDLE_HOOK, idle_hook},   {CRITICAL_HOOK, critical_hook},
    {BREAK_HOOK, break_hook}, {TERMINATE_HOOK, terminate_hook},
};

DosResult result_of(const pc::Registers& r) {
    return DosResult{r.carry(), r.ax, r.bx, r.cx, r.dx, r.es, r.flags};
}

} // namespace

// --- the program's side ----------------------------------------------------------------------

DosResult Program::call(std::uint16_t ax, std::uint16_t bx, std::uint16_t cx, std::uint16_t dx) {
    pc::Registers& r = p.registers();
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    r.ds = data_segment;
    p.interrupt(DOS);
    return result_of(r);
}

DosResult Program::open(std::string_view path, std::uint8_t mode) {
    const std::size_t length = std::min<std::size_t>(path.size(), BUFFER_BYTES - 1);
    std::copy_n(path.begin(), length, data.buffer);
    data.buffer[length] = '\0';
    return call(static_cast<std::uint16_t>(0x3D00 | mode), 0, 0,
                pc::near_offset(p, data_segment, data.buffer));
}

DosResult Program::read(std::uint16_t handle, std::uint16_t count) {
    return call(0x3F00, handle, std::min(count, BUFFER_BYTES),
                pc::near_offset(p, data_segment, data.buffer));
}

DosResult Program::write(std::uint16_t handle, std::string_view bytes) {
    const std::size_t length = std::min<std::size_t>(bytes.size(), BUFFER_BYTES);
    std::copy_n(bytes.begin(), length, data.buffer);
    return call(0x4000, handle, static_cast<std::uint16_t>(length),
                pc::near_offset(p, data_segment, data.buffer));
}

DosResult Program::seek(std::uint16_t handle, std::uint8_t method, std::int32_t offset) {
    const auto position = static_cast<std::uint32_t>(offset);
    return call(static_cast<std::uint16_t>(0x4200 | method), handle,
                static_cast<std::uint16_t>(position >> 16), static_cast<std::uint16_t>(position));
}

DosResult Program::close(std::uint16_t handle) {
    return call(0x3E00, handle);
}

void Program::print(std::string_view text_with_dollar) {
    const std::size_t length = std::min<std::size_t>(text_with_dollar.size(), BUFFER_BYTES);
    std::copy_n(text_with_dollar.begin(), length, data.buffer);
    call(0x0900, 0, 0, pc::near_offset(p, data_segment, data.buffer));
}

pc::FarAddress Program::own(std::uint16_t routine) const {
    return pc::FarAddress{DosPc::code_segment_of(psp), routine};
}

pc::FarAddress Program::get_vector(std::uint8_t vector) {
    const DosResult r = call(static_cast<std::uint16_t>(0x3500 | vector));
    return pc::FarAddress{r.es, r.bx};
}

void Program::hook(std::uint8_t vector, std::uint16_t routine) {
    const pc::FarAddress previous = get_vector(vector);
    if (vector == 0x08)
        data.previous_timer = previous;
    if (vector == 0x28)
        data.previous_idle = previous;
    pc::Registers& r = p.registers();
    r.ax = static_cast<std::uint16_t>(0x2500 | vector);
    r.ds = own(routine).segment;
    r.dx = routine;
    p.interrupt(DOS);
}

void Program::unhook(std::uint8_t vector) {
    const pc::FarAddress previous = vector == 0x08 ? data.previous_timer : data.previous_idle;
    pc::Registers& r = p.registers();
    r.ax = static_cast<std::uint16_t>(0x2500 | vector);
    r.ds = previous.segment;
    r.dx = previous.offset;
    p.interrupt(DOS);
}

DosResult Program::resize_own_block(std::uint16_t paragraphs) {
    p.registers().es = psp;
    return call(0x4A00, paragraphs);
}

// --- the host's side ---------------------------------------------------------------------------

DosPc::DosPc(const dos::DosConfig& config, machine::TimeOfDay start)
    : machine_(std::make_unique<machine::Machine>()), bios_(*machine_, start),
      dos_(*machine_, config) {}

dos::ExecResult DosPc::run(Script script, const char* name) {
    static constexpr std::uint8_t EMPTY_TAIL[128] = {0, '\r'};
    return run(std::move(script), name, EMPTY_TAIL);
}

dos::ExecResult DosPc::run(Script script, const char* name, const std::uint8_t (&tail)[128]) {
    const pc::ProgramImage image{name,        ROUTINES, std::size(ROUTINES), CODE_BYTES, DATA_BYTES,
                                 STACK_BYTES, ENTRY};
    current_script() = std::move(script);
    const dos::ExecResult result = dos_.exec(image, tail);
    current_script() = nullptr;
    return result;
}

ProgramData& DosPc::data_of(std::uint16_t psp) {
    const std::uint32_t segment = code_segment_of(psp) + CODE_BYTES / 16u;
    return *reinterpret_cast<ProgramData*>(machine_->memory().host_pointer(segment << 4));
}

void DosPc::type_later(std::uint64_t after, std::uint8_t ascii, std::uint8_t scan) {
    machine_->schedule(machine_->now() + after,
                       [this, ascii, scan] { bios_.type_key(ascii, scan); });
}

std::vector<std::string> DosPc::console_events() const {
    std::vector<std::string> texts;
    for (const auto& event : machine_->trace().events("console"))
        texts.push_back(event["text"].get<std::string>());
    return texts;
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dos_test_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void TempFolder::write(const std::filesystem::path& relative, std::string_view bytes) const {
    const std::filesystem::path target = path_ / relative;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace dos_test
