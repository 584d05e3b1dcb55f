#include "apps/rizor/session/trace_file.h"

#include "apps/rizor/session/output_error.h"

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
    errno = 0;
    file_.open(where, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    if (!file_) {
        throw OutputError(cannot_write("--trace", where));
    }
    where_ = where;
    out_ = &file_;
}

void TraceFile::write(const nlohmann::json& event) {
    if (!with_dos_calls_ && event.value("ev", "") == "dos") {
        return;
    }
    if (failure_) {
        return;
    }
    // Flushed line by line, so that a reader following the file sees each event as it comes,
    // and a full disk is known at the event it took.
    errno = 0;
    *out_ << event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n'
          << std::flush;
    if (!*out_) {
        failure_ = cannot_write("--trace", where_.empty() ? "-" : where_);
    }
}

} // namespace rizor
