#include "machine/pacer.h"

#include "machine/pit.h"

#include <thread>

namespace machine {

namespace {

// Further behind than this, the host is not keeping up, and waiting less would not help.
constexpr std::chrono::milliseconds GIVE_UP_CATCHING_UP{250};

} // namespace

Pacer::Pacer(Speed speed, std::function<bool()> under_way)
    : speed_(speed), under_way_(std::move(under_way)) {}

double Pacer::factor_now() const {
    if (speed_.pace == Pace::automatic) {
        return under_way_() ? 1.0 : AUTO_IDLE_SPEED;
    }
    return speed_.factor;
}

void Pacer::start_afresh(std::uint64_t now_cycles, double factor) {
    started_ = true;
    factor_ = factor;
    start_cycles_ = now_cycles;
    start_host_ = Clock::now();
}

void Pacer::on_tick(std::uint64_t now_cycles) {
    if (speed_.pace == Pace::max) {
        return;
    }
    const double factor = factor_now();
    if (!started_ || factor != factor_) {
        start_afresh(now_cycles, factor);
        return;
    }
    const double host_seconds =
        static_cast<double>(now_cycles - start_cycles_) / machine::PIT_INPUT_HZ / factor_;
    const auto due = start_host_ + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(host_seconds));
    const auto host_now = Clock::now();
    if (due > host_now) {
        std::this_thread::sleep_until(due);
    } else if (host_now - due > GIVE_UP_CATCHING_UP) {
        start_afresh(now_cycles, factor);
    }
}

} // namespace machine
