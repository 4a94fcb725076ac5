// Failures of the core: each carries the text the user is shown, so callers can surface it as is.
#pragma once

#include <stdexcept>
#include <string>

namespace kestrova {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown to unwind a job whose stop token was triggered; caught at the job boundary, never shown.
class Cancelled : public Error {
public:
    Cancelled() : Error("cancelled") {}
};

} // namespace kestrova
