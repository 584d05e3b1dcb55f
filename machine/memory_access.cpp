// The memory side of the face that program code sees: its reads and stores at far addresses,
// its near data and its pushes, each spending time, watched for polling, and checked against
// the memory guard (whose answers that found nothing wrong are kept while its picture stays).
#include "machine/hex.h"
#include "machine/machine.h"

namespace machine {

void Machine::before_read(std::uint32_t linear, std::uint8_t size) {
    ports_.forget_last_read();
    const std::uint64_t generation = memory_.write_generation();
    if (watchdogs_.read_polls(linear, size, generation)) {
        if (watchdogs_.skip_is_hopeless())
            watchdogs_.hopeless_wait(interrupts_enabled(), pic_.isr());
        wait_for_next_event();
        watchdogs_.skipped(memory_.write_generation() != generation);
    } else {
        spend(ACCESS_CYCLES);
    }
    watchdogs_.note_read(linear, size, memory_.write_generation());
}

inline void Machine::before_write(std::uint32_t linear) {
    watchdogs_.forget_read();
    ports_.forget_last_read();
    spend(ACCESS_CYCLES);
    if (guard_ != nullptr) {
        // A store the guard has let through from this code segment since its last change is
        // let through again (a banner stores into the same 80 cells over and over).
        const StoreAllowed& allowed = stores_allowed_[(linear >> 1) % STORES_ALLOWED_KEPT];
        if (!(allowed.linear == linear && allowed.cs == cpu_.cs &&
              allowed.generation == guard_->generation()))
            check_store(linear);
    }
    for (auto& range : write_watches_)
        if (linear >= range.first && linear <= range.last)
            range.watch(linear);
}

void Machine::check_store(std::uint32_t linear) {
    if (const char* why = guard_->store_refused(cpu_.cs, linear)) {
        faults_.report("code at " + hex4(cpu_.cs) + " wrote outside its memory at " + hex5(linear) +
                       " (" + why + ")");
        return;
    }
    stores_allowed_[(linear >> 1) % STORES_ALLOWED_KEPT] =
        StoreAllowed{guard_->generation(), linear, cpu_.cs};
}

std::uint8_t Machine::peek8(pc::FarAddress at) {
    before_read(at.linear(), 1);
    return memory_.read8(at);
}
std::uint16_t Machine::peek16(pc::FarAddress at) {
    before_read(at.linear(), 2);
    return memory_.read16(at);
}
std::uint32_t Machine::peek32(pc::FarAddress at) {
    before_read(at.linear(), 4);
    return memory_.read32(at);
}
void Machine::poke8(pc::FarAddress at, std::uint8_t value) {
    before_write(at.linear());
    memory_.write8(at, value);
}
void Machine::poke16(pc::FarAddress at, std::uint16_t value) {
    before_write(at.linear());
    memory_.write16(at, value);
}
void Machine::poke32(pc::FarAddress at, std::uint32_t value) {
    before_write(at.linear());
    memory_.write32(at, value);
}

void* Machine::near_data(std::uint16_t segment) {
    note_still_access();
    if (guard_ != nullptr && !(guard_->generation() == near_ok_generation_ &&
                               cpu_.cs == near_ok_cs_ && segment == near_ok_segment_)) {
        if (const char* why = guard_->near_data_refused(cpu_.cs, segment)) {
            faults_.report("code at " + hex4(cpu_.cs) + " used segment " + hex4(segment) +
                           " as its own data (" + why + ")");
        } else {
            near_ok_generation_ = guard_->generation();
            near_ok_cs_ = cpu_.cs;
            near_ok_segment_ = segment;
        }
    }
    return memory_.host_pointer(static_cast<std::uint32_t>(segment) << 4);
}

void Machine::push_checked(std::uint16_t value) {
    const pc::FarAddress top{cpu_.ss, cpu_.sp};
    const auto sp = static_cast<std::uint16_t>(cpu_.sp - 2);
    const pc::FarAddress target{cpu_.ss, sp};
    if (cpu_.sp < 2) {
        faults_.report("push wrapped SP around at " + far_text(top));
    } else if (guard_ != nullptr) {
        const std::uint32_t at = target.linear();
        const bool known_good = guard_->generation() == stack_ok_generation_ &&
                                at >= stack_ok_first_ && at + 2 <= stack_ok_end_;
        if (!known_good) {
            if (const char* why = guard_->push_refused(top.linear(), at)) {
                faults_.report("push at " + far_text(target) + " " + why);
            } else {
                stack_ok_generation_ = guard_->generation();
                guard_->stack_window(top.linear(), stack_ok_first_, stack_ok_end_);
            }
        }
    }
    cpu_.sp = sp;
    memory_.write16(target, value);
}

} // namespace machine
