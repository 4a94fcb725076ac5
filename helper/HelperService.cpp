#include "HelperService.h"

namespace kestrova {

HelperReply HelperService::handle(const HelperRequest& request) const {
    HelperReply reply;
    reply.id = request.id;
    switch (request.op) {
    case HelperOp::version:
        reply.version = std::string(helperProtocolVersion);
        break;
    case HelperOp::remove: {
        // An unreadable manifest touches nothing and is answered by an empty array.
        auto entries = decodeManifest(request.manifest);
        reply.results = encodeResults(core_.remove(entries.value_or(std::vector<ManifestEntry>{})));
        break;
    }
    case HelperOp::runTask: {
        auto answer = core_.runTask(request.task, request.extra);
        reply.ok = answer.ok;
        reply.message = std::move(answer.message);
        reply.bytes = answer.bytes;
        break;
    }
    case HelperOp::removeLaunchItem: {
        auto answer = core_.removeLaunchItem(request.plist);
        reply.ok = answer.ok;
        reply.message = std::move(answer.message);
        break;
    }
    }
    return reply;
}

} // namespace kestrova
