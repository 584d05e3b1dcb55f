#include "apps/rizor/trace_file.h"

#include "apps/rizor/setup_error.h"

#include <cerrno>
#include <iostream>
#include <system_error>

namespace rizor {

TraceFile::TraceFile(const std::string& where, bool with_dos_calls, bool append)
    : with_dos_calls_(with_dos_calls) {
    if (where == "-") {
        out_ = &std::cout;
        return;
    }
    file_.open(where, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    if (!file_) {
        throw SetupError("--trace: cannot write '" + where +
                         "': " + std::generic_category().message(errno));
    }
    out_ = &file_;
}

void TraceFile::write(const nlohmann::json& event) {
    if (!with_dos_calls_ && event.value("ev", "") == "dos") {
        return;
    }
    // Flushed line by line, so that a reader following the file sees each event as it comes.
    *out_ << event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n'
          << std::flush;
}

} // namespace rizor
