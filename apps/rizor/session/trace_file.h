// The trace written out as JSON lines (--trace): into a file, or onto standard output for "-".
// Inside rizor DOS calls are always traced, since the run's account is worked out from them;
// they are written out only when asked for (--trace-dos).
#pragma once

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>

namespace rizor {

class TraceFile {
public:
    // Throws OutputError when the file cannot be opened for writing. `append`: after what the
    // file holds (the demonstration's second run).
    TraceFile(const std::string& where, bool with_dos_calls, bool append = false);

    void write(const nlohmann::json& event);
    bool to_standard_output() const { return out_ == &std::cout; }
    // Why an event could not be written, once one could not (nothing is written after it).
    const std::optional<std::string>& failure() const { return failure_; }

private:
    std::ofstream file_;
    std::ostream* out_ = nullptr;
    bool with_dos_calls_ = false;
    std::string where_;
    std::optional<std::string> failure_;
};

} // namespace rizor
