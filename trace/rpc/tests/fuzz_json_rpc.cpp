// Fuzz target: received bytes, cut into reads, through the framer and the dispatcher.
#include "json_rpc_framer.h"
#include "json_rpc_handler.h"

#include <cstddef>
#include <cstdint>

namespace {

struct Echo {
    bool Call(const Json::Value& request, Json::Value& response)
    {
        response["id"] = request["id"];
        response["result"] = request["value"].asInt(); // throws for other types
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static Echo echo;
    Json::Rpc::Handler handler;
    handler.RegisterMethod(std::make_unique<Json::Rpc::RpcMethod<Echo>>(echo, &Echo::Call, "echo"));
    Json::Rpc::MessageFramer framer;
    // The first byte chooses the read size, so that messages split and merge.
    const size_t step = 1 + data[0] % 64;
    std::vector<Json::Rpc::MessageFramer::Frame> frames;
    for (size_t at = 1; at < size; at += step) {
        const size_t n = size - at < step ? size - at : step;
        framer.Feed(reinterpret_cast<const char*>(data + at), n, frames);
        for (const auto& frame : frames) {
            Json::Value response;
            if (!frame.overlong)
                handler.HandleText(frame.text, response);
            (void)Json::Rpc::Handler::ToText(response);
        }
        frames.clear();
    }
    return 0;
}
