// JSON-RPC 2.0 request validation and dispatch.
#include "json_rpc_handler.h"

#include <exception>
#include <sstream>

namespace Json {
namespace Rpc {

namespace {

// The builder is constructed on the first call and shared as a constant afterwards; Parse makes
// its own reader from it for each text.
const Json::CharReaderBuilder& LenientReader()
{
    // Defaults of the library: comments collected, text after the first value ignored.
    static const Json::CharReaderBuilder builder;
    return builder;
}

const Json::StreamWriterBuilder& CompactWriter()
{
    // The lambda fills in the settings before the static becomes const, so the builder is never
    // changed once it is in use.
    static const Json::StreamWriterBuilder builder = [] {
        Json::StreamWriterBuilder b;
        // Without indentation the writer puts no line breaks between members; such breaks would
        // cut one reply into several messages at a peer that splits on line feeds.
        b["indentation"] = "";
        return b;
    }();
    return builder;
}

// Gives the id to echo in a reply, or null when there is none usable: {"id": 7} yields 7, while
// {"id": [7]} or a request that is no object yields null.
Json::Value IdOf(const Json::Value& request)
{
    if (request.isObject() && request.isMember("id")) {
        const Json::Value& id = request["id"];
        if (!id.isArray() && !id.isObject())
            return id;
    }
    return Json::Value();
}

} // namespace

// Registers system.describe first, so no later method of that name can replace it. The entry keeps
// a pointer to this handler, which therefore must stay at its address.
Handler::Handler()
{
    Json::Value description(Json::objectValue);
    description["description"] = "List the RPC methods available";
    description["parameters"] = Json::Value();
    description["returns"] = "Object that contains description of all methods registered";
    RegisterMethod(std::make_unique<RpcMethod<Handler>>(*this, &Handler::SystemDescribe, "system.describe",
                                                        description));
}

void Handler::RegisterMethod(std::unique_ptr<CallbackMethod> method)
{
    // Null is dropped here because the loops over methods_ dereference every entry unchecked.
    if (method)
        methods_.push_back(std::move(method));
}

// Searches in registration order. The handler keeps ownership, and the pointer survives later
// registrations, since a growing vector moves only the unique_ptrs.
CallbackMethod* Handler::FindMethod(const std::string& name) const
{
    for (const auto& method : methods_)
        if (method->GetMethodName() == name)
            return method.get();
    return nullptr;
}

Json::Value Handler::ErrorResponse(const Json::Value& id, int code, const char* message)
{
    Json::Value response(Json::objectValue);
    response["id"] = id;
    response["jsonrpc"] = "2.0";
    response["error"]["code"] = code;
    response["error"]["message"] = message;
    return response;
}

bool Handler::Parse(const std::string& text, Json::Value& out, std::string* errors)
{
    std::unique_ptr<Json::CharReader> reader(LenientReader().newCharReader());
    std::string messages;
    bool ok = false;
    try {
        ok = reader->parse(text.data(), text.data() + text.size(), &out, &messages);
    } catch (const std::exception& e) {
        // Nesting beyond the reader's depth limit ends up here.
        messages = e.what();
        ok = false;
    }
    // Written on success too, so text left from an earlier call is replaced.
    if (errors)
        *errors = messages;
    return ok;
}

std::string Handler::ToText(const Json::Value& value)
{
    std::ostringstream os;
    std::unique_ptr<Json::StreamWriter> writer(CompactWriter().newStreamWriter());
    writer->write(value, &os);
    os << '\n';
    return os.str();
}

bool Handler::ValidateRequest(const Json::Value& request, Json::Value& errorResponse)
{
    // isObject comes first because the member lookups need an object. A missing or null id passes;
    // a numeric "jsonrpc" of 2.0 does not.
    const bool valid = request.isObject() && request.isMember("jsonrpc") && request["jsonrpc"].isString() &&
                       request["jsonrpc"].asString() == "2.0" &&
                       !(request.isMember("id") && (request["id"].isArray() || request["id"].isObject())) &&
                       request.isMember("method") && request["method"].isString();
    if (!valid)
        errorResponse = ErrorResponse(Json::Value(), kInvalidRequest, "Invalid JSON-RPC request.");
    return valid;
}

bool Handler::HandleRequest(const Json::Value& request, Json::Value& response)
{
    if (!ValidateRequest(request, response))
        return false;
    const std::string name = request["method"].asString();
    // An empty name is answered as not found without a search.
    CallbackMethod* method = name.empty() ? nullptr : FindMethod(name);
    if (!method) {
        response = ErrorResponse(IdOf(request), kMethodNotFound, "Method not found.");
        return false;
    }
    // A method that trips over a member of an unexpected type must not take the
    // serving thread down with it.
    try {
        return method->Invoke(request, response);
    } catch (...) {
        // Replaces whatever the method had written before it threw. Catching everything matters,
        // as CTraceRpcError does not derive from std::exception.
        response = ErrorResponse(IdOf(request), kInternalError, "Internal error.");
        return false;
    }
}

bool Handler::HandleText(const std::string& text, Json::Value& response)
{
    Json::Value value;
    if (!Parse(text, value)) {
        response = ErrorResponse(Json::Value(), kParseError, "Parse error.");
        return false;
    }
    if (value.isArray()) {
        // The reply starts null and becomes an array at the first append, so an empty batch leaves
        // it null, meaning no reply.
        response = Json::Value();
        for (const Json::Value& element : value) {
            Json::Value one;
            // The result is ignored: [5] returns true with one invalid-request error inside. A
            // nested array is likewise an invalid request, not a further batch.
            HandleRequest(element, one);
            if (!one.isNull())
                response.append(one);
        }
        return true;
    }
    return HandleRequest(value, response);
}

bool Handler::SystemDescribe(const Json::Value& request, Json::Value& response)
{
    Json::Value result(Json::objectValue);
    for (const auto& method : methods_) {
        const std::string name = method->GetMethodName();
        if (!result.isMember(name)) // only the first of a name is ever called
            result[name] = method->GetMethodDescription();
    }
    response = Json::Value(Json::objectValue);
    response["jsonrpc"] = "2.0";
    response["id"] = IdOf(request);
    response["result"] = result;
    return true;
}

} // namespace Rpc
} // namespace Json
