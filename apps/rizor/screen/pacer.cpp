#include "apps/rizor/screen/pacer.h"

#include "machine/pit.h"

#include <thread>

namespace rizor {

namespace {

// Further behind than this, the host is not keeping up, and waiting less would not help.
constexpr std::chrono::milliseconds GIVE_UP_CATCHING_UP{250};

} // namespace

Pacer::Pacer(Speed speed, std::function<bool()> under_way, Wait wait)
    : speed_(speed), under_way_(std::move(under_way)), wait_(std::move(wait)) {}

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
    next_idle_wake_ = start_host_ + IDLE_WAKE_INTERVAL;
}

void Pacer::wait_until(Clock::time_point due) {
    if (wait_)
        wait_(due);
    else
        std::this_thread::sleep_until(due);
}

bool Pacer::on_tick(std::uint64_t now_cycles, bool something_to_show) {
    if (speed_.pace == Pace::max) {
        return true;
    }
    const double factor = factor_now();
    if (!started_ || factor != factor_) {
        start_afresh(now_cycles, factor);
        return true;
    }
    const double host_seconds =
        static_cast<double>(now_cycles - start_cycles_) / machine::PIT_INPUT_HZ / factor_;
    const auto due = start_host_ + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(host_seconds));
    // Nothing to see or hear: run on ahead of the host, up to the next idle wake.
    if (!something_to_show && !under_way_() && due < next_idle_wake_) {
        return false;
    }
    const auto host_now = Clock::now();
    if (due > host_now) {
        wait_until(due);
    } else if (host_now - due > GIVE_UP_CATCHING_UP) {
        start_afresh(now_cycles, factor);
        return true;
    }
    next_idle_wake_ = due + IDLE_WAKE_INTERVAL;
    return true;
}

} // namespace rizor
