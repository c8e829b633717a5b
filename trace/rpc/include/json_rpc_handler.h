// JSON-RPC 2.0 method registry and dispatcher, with the built-in system.describe.
#pragma once

#include <json/json.h>
#include <memory>
#include <string>
#include <vector>

namespace Json {
namespace Rpc {

// Error codes of the JSON-RPC 2.0 layer.
enum ErrorCode {
    kParseError = -32700,
    kInvalidRequest = -32600,
    kMethodNotFound = -32601,
    kInternalError = -32603,
};

// One registered method. The method writes the whole response itself.
class CallbackMethod {
public:
    virtual ~CallbackMethod() = default;
    virtual bool Invoke(const Json::Value& request, Json::Value& response) = 0;
    virtual std::string GetMethodName() const = 0;
    virtual Json::Value GetMethodDescription() const = 0;
};

// A method bound to an object (not owned) and one of its member functions.
template <typename T> class RpcMethod : public CallbackMethod {
public:
    using Member = bool (T::*)(const Json::Value&, Json::Value&);

    RpcMethod(T& object, Member member, std::string name, Json::Value description = Json::Value())
        : object_(&object), member_(member), name_(std::move(name)), description_(std::move(description))
    {
    }
    bool Invoke(const Json::Value& request, Json::Value& response) override
    {
        return (object_->*member_)(request, response);
    }
    std::string GetMethodName() const override { return name_; }
    Json::Value GetMethodDescription() const override { return description_; }

private:
    T* object_;
    Member member_;
    std::string name_;
    Json::Value description_;
};

class Handler {
public:
    Handler();
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;

    // Appends the method; a later method of a name already present is never found.
    void RegisterMethod(std::unique_ptr<CallbackMethod> method);
    CallbackMethod* FindMethod(const std::string& name) const;

    // Parses one received message and answers it. A null response means no reply
    // (an empty batch). Returns false for layer errors and failed methods.
    bool HandleText(const std::string& text, Json::Value& response);
    bool HandleRequest(const Json::Value& request, Json::Value& response);

    // Compact text ending with a line feed.
    static std::string ToText(const Json::Value& value);
    // Lenient parse: comments allowed, text after the first value ignored. Never throws.
    static bool Parse(const std::string& text, Json::Value& out, std::string* errors = nullptr);
    static bool ValidateRequest(const Json::Value& request, Json::Value& errorResponse);
    static Json::Value ErrorResponse(const Json::Value& id, int code, const char* message);

    bool SystemDescribe(const Json::Value& request, Json::Value& response);

private:
    std::vector<std::unique_ptr<CallbackMethod>> methods_;
};

} // namespace Rpc
} // namespace Json
