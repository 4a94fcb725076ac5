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

// A removal run that failed after it had recorded its row: the caller reaches that row by its id,
// never by guessing among the rows of the session.
class RunFailed : public Error {
public:
    RunFailed(std::string runId, const std::string& message) : Error(message), runId_(std::move(runId)) {}
    const std::string& runId() const { return runId_; }

private:
    std::string runId_;
};

} // namespace kestrova
