// The node kinds of GenICam descriptions: values, registers, formulas, enumerations, categories, ports.
#pragma once

#include "NodeMapImpl.h"

namespace GenApi::impl {

// IInteger over the node's integer hooks.
class IntegerFacade : public virtual Node, public IInteger {
public:
    // Node is a virtual base, so a class that combines this facade with another kind holds one
    // shared Node. In that case the most derived class must construct Node itself, and the Node(m,
    // k, n) here is skipped.
    IntegerFacade(NodeMapImpl& m, const std::string& k, const std::string& n) : Node(m, k, n) {}
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIInteger; }
    void SetValue(int64_t value, bool verify = true) override;
    IInteger& operator=(int64_t value) override
    {
        // Assignment writes the node's value with the default verify = true; it does not copy or
        // rebind the node.
        SetValue(value);
        return *this;
    }
    int64_t GetValue(bool verify = false, bool ignoreCache = false) override;
    int64_t operator()() override { return GetValue(); }
    int64_t operator*() override { return GetValue(); }
    int64_t GetMin() override;
    int64_t GetMax() override;
    // A listed set takes precedence: with values 1, 2, 4 the mode is listIncrement. With an empty
    // list it is fixedIncrement, so an integer never reports noIncrement.
    EIncMode GetIncMode() override { return validValues_.empty() ? fixedIncrement : listIncrement; }
    int64_t GetInc() override;
    int64_autovector_t GetListOfValidValues(bool bounded = true) override;
    ERepresentation GetRepresentation() override { return representation_; }
    gcstring GetUnit() override { return unit_; }

    // Returns true for a tag that was consumed. Node::ParseProperty handles the shared tags such
    // as pIsLocked, so tags unknown here have to reach it or those settings are lost.
    bool ParseProperty(const pugi::xml_node& e) override;
    // Node::ToString calls this hook with the map's lock held and readability already checked.
    // Node's own version throws LogicalErrorException.
    std::string ValueToString(bool verify, bool ignoreCache) override;
    void ValueFromString(const std::string& value, bool verify) override;
    // Range and increment check of a value about to be written.
    void CheckRange(int64_t value);

    ERepresentation representation_ = PureNumber;
    std::string unit_;
    std::vector<int64_t> validValues_; // a listed set of values instead of an increment
};

// Unlike an integer, a float may have no increment at all, so GetIncMode asks HasInc first.
class FloatFacade : public virtual Node, public IFloat {
public:
    FloatFacade(NodeMapImpl& m, const std::string& k, const std::string& n) : Node(m, k, n) {}
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIFloat; }
    void SetValue(double value, bool verify = true) override;
    IFloat& operator=(double value) override
    {
        SetValue(value);
        return *this;
    }
    double GetValue(bool verify = false, bool ignoreCache = false) override;
    double operator()() override { return GetValue(); }
    double operator*() override { return GetValue(); }
    double GetMin() override;
    double GetMax() override;
    bool HasInc() override;
    EIncMode GetIncMode() override { return HasInc() ? fixedIncrement : noIncrement; }
    double GetInc() override;
    // Empty for either argument, in keeping with GetIncMode, which never reports listIncrement
    // here.
    double_autovector_t GetListOfValidValues(bool) override { return {}; }
    ERepresentation GetRepresentation() override { return representation_; }
    gcstring GetUnit() override { return unit_; }
    EDisplayNotation GetDisplayNotation() override { return notation_; }
    int64_t GetDisplayPrecision() override { return precision_; }

    bool ParseProperty(const pugi::xml_node& e) override;
    void CollectRefs(std::vector<Ref*>& refs) override;
    // Node::VariableValue picks ReadFloat over ReadInt by this answer, so a value such as 2.5
    // keeps its fraction.
    bool IsFloatKind() const override { return true; }
    std::string ValueToString(bool verify, bool ignoreCache) override;
    void ValueFromString(const std::string& value, bool verify) override;
    // A constant counts only when above zero, so the default 0.0 means none. A set pInc_ counts
    // without its value being looked at.
    virtual bool HasOwnInc() { return inc_ > 0 || bool(pInc_); }

    ERepresentation representation_ = PureNumber;
    std::string unit_;
    EDisplayNotation notation_ = fnAutomatic;
    int64_t precision_ = 6;
    double inc_ = 0.0;
    Ref pInc_;
};

// IString over the node's text hooks (ValueToString / ValueFromString).
class StringFacade : public virtual Node, public IString {
public:
    StringFacade(NodeMapImpl& m, const std::string& k, const std::string& n) : Node(m, k, n) {}
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIString; }
    void SetValue(const gcstring& value, bool verify = true) override
    {
        // Taken first so that the access check and the write happen under one hold of the lock.
        // Callbacks for changes fire when the thread's last hold ends.
        Scope s(map_);
        // Throws AccessException before the text hook runs, so a refused write changes nothing.
        CheckWritable("SetValue");
        ValueFromString(value.str(), verify);
    }
    IString& operator=(const gcstring& value) override
    {
        SetValue(value);
        return *this;
    }
    gcstring GetValue(bool verify = false, bool ignoreCache = false) override
    {
        Scope s(map_);
        // ignoreCache does not reach this check: GetAccessMode may still answer from its cached
        // mode.
        CheckReadable("GetValue");
        return ValueToString(verify, ignoreCache);
    }
    gcstring operator()() override { return GetValue(); }
    gcstring operator*() override { return GetValue(); }
};

// Reads and writes the register bytes through the port, with the node's cache.
class RegisterBase : public virtual Node, public IRegister {
public:
    RegisterBase(NodeMapImpl& m, const std::string& k, const std::string& n) : Node(m, k, n) {}
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIRegister; }
    void Set(const uint8_t* buffer, int64_t length, bool verify = true) override;
    void Get(uint8_t* buffer, int64_t length, bool verify = false, bool ignoreCache = false) override;
    int64_t GetLength() override;
    int64_t GetAddress() override;

    bool ParseProperty(const pugi::xml_node& e) override;
    void CollectRefs(std::vector<Ref*>& refs) override;
    // Gives the mode before locking and imposed limits, which GetAccessMode applies afterwards: a
    // base of RW becomes RO when locked, and WO becomes NA.
    EAccessMode BaseAccessMode() const override;
    // With NoCache this is false even while bytes are held, whereas HoldsCache looks at the flag
    // alone.
    bool OwnCacheValid() const override { return cacheValid_ && cachingMode_ != NoCache; }
    // Only the flag is cleared; cache_ and cacheAddress_ keep their old contents, so the flag must
    // be tested before they are used.
    void DropCache() override { cacheValid_ = false; }
    bool HoldsCache() const override { return cacheValid_; }
    std::string ValueToString(bool verify, bool ignoreCache) override;
    void ValueFromString(const std::string& value, bool verify) override;

    int64_t Address();
    int64_t Length();
    // The whole register, from the cache when allowed.
    const std::vector<uint8_t>& ReadAll(bool ignoreCache);
    void WriteBytes(const uint8_t* data, int64_t length);
    PortNode& Port() const;

    std::vector<int64_t> addresses_;
    // CollectRefs hands out pointers to Ref objects, so pointers to elements here or in indexes_
    // dangle once the vector grows.
    std::vector<Ref> pAddresses_;
    struct Index {
        Ref index;
        int64_t offset = 0;
        // Tells an explicit offset of 0 from an absent one, as offset is 0 in both cases.
        bool hasOffset = false;
        Ref pOffset;
    };
    std::vector<Index> indexes_;
    int64_t length_ = 0;
    Ref pLength_;
    // Read-only until the description says otherwise; ParseAccessMode also falls back to RO for
    // text it does not know.
    EAccessMode regAccess_ = RO;
    Ref port_;
    EEndianess endian_ = LittleEndian;
    ESign sign_ = Unsigned;
    std::vector<uint8_t> cache_;
    bool cacheValid_ = false;
    int64_t cacheAddress_ = 0;
    // Where NodeMapImpl::cachedSpans_ lists the register, if it does.
    bool spanListed_ = false;
    // Has meaning only while spanListed_ is true, since 0 is also a possible address.
    int64_t spanAddress_ = 0;
};

// Derives from Node non-virtually, unlike the other kinds, so combining it with a facade would
// give two separate Node bases.
class PortNode : public Node, public IPort {
public:
    PortNode(NodeMapImpl& m, const std::string& k, const std::string& n) : Node(m, k, n) {}
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIPort; }
    void Read(void* buffer, int64_t address, int64_t length) override;
    void Write(const void* buffer, int64_t address, int64_t length) override;
    EAccessMode BaseAccessMode() const override;
    bool ParseProperty(const pugi::xml_node& e) override;

    // Null until a port is connected. The node's destructor does not delete it, so the port must
    // outlive its use here.
    IPort* connected_ = nullptr;
    // Kept apart from the vector so that event data of zero length differs from no event data.
    bool hasEventData_ = false;
    std::vector<uint8_t> eventData_;
};

} // namespace GenApi::impl
