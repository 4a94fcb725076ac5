/*
 * Dispatches one decoded request by its operation and copies the core's answer into a reply
 * carrying the request's id. Removals are first decoded and checked for the size of their answer,
 * and only then reach the core. Both refusals there are logged and happen before anything is
 * removed.
 */
#include "HelperService.h"

namespace kestrova {

HelperReply HelperService::handle(HelperRequest request, const HelperCore::Gone& gone,
                                  const HelperCore::Gone& timeUp) const {
    HelperReply reply;
    reply.id = request.id;
    switch (request.op) {
    case HelperOp::version:
        reply.version = std::string(helperProtocolVersion);
        break;
    case HelperOp::remove: {
        // An unreadable manifest, or one whose answer could outgrow a frame, touches nothing and
        // is answered by an empty array.
        auto entries = decodeManifest(request.manifest);
        const size_t manifestBytes = request.manifest.size();
        // Swapping with an empty temporary gives the buffer back, which clearing need not do. The
        // size is taken first because the refusal below still logs it.
        std::string().swap(request.manifest);
        if (!entries) {
            log_("remove refused: unreadable manifest of " + std::to_string(manifestBytes) + " bytes");
            reply.results = "[]";
            break;
        }
        // The answer's size is bounded before the core runs, since a removal could not be undone
        // once its results proved too long to send.
        size_t bound = removeReplyEnvelopeBytes();
        for (const auto& entry : *entries)
            bound += removeReplyEntryBytes(entry.path);
        if (bound > helperMaxFrameBytes) {
            log_("remove refused " + std::to_string(entries->size()) + " entries: the answer could exceed " +
                 std::to_string(helperMaxFrameBytes) + " bytes");
            reply.results = "[]";
            break;
        }
        auto results = core_.remove(*entries, gone, timeUp);
        // Frees the entries before the results are encoded, so the two do not occupy memory
        // together.
        entries.reset();
        reply.results = encodeResults(results);
        break;
    }
    case HelperOp::runTask: {
        auto answer = core_.runTask(request.task, request.extra, gone);
        reply.ok = answer.ok;
        reply.message = std::move(answer.message);
        reply.bytes = answer.bytes;
        if (answer.partly)
            reply.partly = true;
        break;
    }
    case HelperOp::removeLaunchItem: {
        auto answer = core_.removeLaunchItem(request.plist, gone);
        reply.ok = answer.ok;
        reply.message = std::move(answer.message);
        if (answer.partly)
            reply.partly = true;
        break;
    }
    }
    return reply;
}

} // namespace kestrova
