// The fault detectors' log: what would break a real PC. Every report also goes to the trace as
// {"ev":"fault","what":...}; tests assert that none occurred.
#pragma once

#include "machine/trace.h"

#include <string>
#include <vector>

namespace machine {

class FaultLog {
public:
    explicit FaultLog(Trace& trace) : trace_(trace) {}

    void report(const std::string& what) {
        reports_.push_back(what);
        trace_.emit("fault", {{"what", what}});
    }
    const std::vector<std::string>& reports() const { return reports_; }
    bool any() const { return !reports_.empty(); }
    // Every report on a line of its own, for a test's failure message.
    std::string summary() const {
        std::string text;
        for (const std::string& report : reports_)
            text += report + "\n";
        return text;
    }
    void clear() { reports_.clear(); }

private:
    Trace& trace_;
    std::vector<std::string> reports_;
};

} // namespace machine
