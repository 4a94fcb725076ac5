// The helper's side of one connection: maps each request of the protocol onto the core and
// builds its one reply.
#pragma once

#include "HelperCore.h"
#include "HelperWire.h"

namespace kestrova {

class HelperService {
public:
    explicit HelperService(HelperCore core) : core_(std::move(core)) {}

    HelperReply handle(const HelperRequest& request) const;

private:
    HelperCore core_;
};

} // namespace kestrova
