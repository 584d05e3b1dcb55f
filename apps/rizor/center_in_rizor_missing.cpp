// A build without the mail center's packet server: rizor says so when one is asked for.
#include "apps/rizor/center_in_rizor.h"

#include "apps/rizor/setup_error.h"

namespace rizor {

struct CenterInRizor::Server {};

CenterInRizor::CenterInRizor(atalk::EventClock&, atalk::Link&, const CenterInRizorSettings&,
                             machine::Trace&) {
    throw SetupError("this build of rizor has no mail center server: run with --no-center and "
                     "serve from another process");
}

CenterInRizor::~CenterInRizor() = default;

bool CenterInRizor::ready() const {
    return false;
}

NotDone CenterInRizor::act(const NetworkAction&) {
    return "no mail center server in this build";
}

} // namespace rizor
