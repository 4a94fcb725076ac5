// The helper's side of one connection: maps each request of the protocol onto the core and
// builds its one reply, which never exceeds the frame cap.
#pragma once

#include "HelperCore.h"
#include "HelperWire.h"

namespace kestrova {

class HelperService {
public:
    HelperService(HelperCore core, HelperCore::Log log) : core_(std::move(core)), log_(std::move(log)) {}

    // `gone` tells the core to stop working for a caller that hung up, `timeUp` that the request
    // has had its time. The request is taken, so a removal's manifest is let go of as soon as its
    // entries are read.
    HelperReply handle(HelperRequest request, const HelperCore::Gone& gone = {},
                       const HelperCore::Gone& timeUp = {}) const;

private:
    HelperCore core_;
    HelperCore::Log log_;
};

} // namespace kestrova
