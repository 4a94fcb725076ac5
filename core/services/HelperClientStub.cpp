// Placeholder bodies until the socket client lands: every call answers that the helper is not
// running, which is what a missing helper looks like to callers.
#include "services/HelperClient.h"

namespace kestrova {

struct HelperClient::Impl {
    std::filesystem::path socketPath;
};

HelperClient::HelperClient() : impl_(std::make_unique<Impl>()) {}
HelperClient::HelperClient(std::filesystem::path socketPath)
    : impl_(std::make_unique<Impl>(Impl{std::move(socketPath)})) {}
HelperClient::~HelperClient() = default;

HelperClient::Status HelperClient::status() { return Status::notFound; }
void HelperClient::registerHelper() { throw HelperError(HelperError::Kind::unreachable); }
void HelperClient::unregisterHelper() { throw HelperError(HelperError::Kind::unreachable); }
std::string HelperClient::version() { throw HelperError(HelperError::Kind::unreachable); }
std::vector<RemoveResult> HelperClient::remove(const std::vector<ManifestEntry>&) {
    throw HelperError(HelperError::Kind::unreachable);
}
HelperClient::TaskReply HelperClient::runTask(HelperTask, const std::string&) {
    throw HelperError(HelperError::Kind::unreachable);
}
HelperClient::LaunchItemReply HelperClient::removeLaunchItem(const std::string&) {
    throw HelperError(HelperError::Kind::unreachable);
}

} // namespace kestrova
