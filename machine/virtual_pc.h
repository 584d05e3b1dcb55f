// A whole virtual PC as it stands after POST: the core machine, the system BIOS (timer and
// keyboard), one text adapter and the disk BIOS. DOS is started on top of it separately.
#pragma once

#include "machine/bios.h"
#include "machine/disk_bios.h"
#include "machine/machine.h"
#include "machine/video.h"

#include <cstdint>
#include <memory>

namespace machine {

struct PcConfig {
    Adapter adapter = Adapter::cga;
    // TextAdapter::DEFAULT_MODE: 3 on colour adapters, 7 on the MDA.
    std::uint8_t video_mode = TextAdapter::DEFAULT_MODE;
    std::uint8_t active_page = 0;
    TimeOfDay start{8, 0, 0};
};

class VirtualPc {
public:
    // Throws std::invalid_argument for a mode or page that the adapter cannot show.
    explicit VirtualPc(const PcConfig& config = {});
    VirtualPc(const VirtualPc&) = delete;
    VirtualPc& operator=(const VirtualPc&) = delete;

    Machine& machine() { return *machine_; }
    Bios& bios() { return bios_; }
    TextAdapter& video() { return video_; }
    DiskBios& disk() { return disk_; }
    const PcConfig& config() const { return config_; }

private:
    PcConfig config_;
    // The machine holds the whole 1 MiB address space: kept off the caller's stack.
    std::unique_ptr<Machine> machine_;
    Bios bios_;
    TextAdapter video_;
    DiskBios disk_;
};

} // namespace machine
