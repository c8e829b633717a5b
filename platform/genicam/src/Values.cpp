// Concrete node kinds built on the facades, and the factory that makes one per XML element.
#include "Kinds.h"
#include "ValueSource.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <optional>
#include <type_traits>
#include <unordered_map>

namespace GenApi::impl {

namespace {

// Tells ConverterNode::Store whether its target takes an integer. Enumerations and booleans count
// as well, since both are written through SetInt; a target of another kind gets SetFloat.
bool isIntKind(Node& n)
{
    EInterfaceType t = n.GetPrincipalInterfaceType();
    return t == intfIInteger || t == intfIEnumeration || t == intfIBoolean;
}

// Adds up the bytes with weight 8 * i, walking from the front for little-endian and from the back
// otherwise, so the host's own byte order plays no part. The big-endian bytes 12 34 give 0x34
// first, then 0x12 << 8, thus 0x1234. At most 8 bytes may be passed, as a ninth would shift by 64
// bits; zero bytes give 0.
uint64_t decodeUnsigned(const uint8_t* p, size_t len, EEndianess endian)
{
    uint64_t v = 0;
    for (size_t i = 0; i < len; ++i)
        v |= static_cast<uint64_t>(p[endian == LittleEndian ? i : len - 1 - i]) << (8 * i);
    return v;
}

// Mirror of decodeUnsigned: 0x1234 in two big-endian bytes puts 0x34 into p[1] and 0x12 into p[0].
// Bits above the last byte are dropped without notice, so the caller must have checked the range.
void encodeUnsigned(uint64_t v, uint8_t* p, size_t len, EEndianess endian)
{
    for (size_t i = 0; i < len; ++i)
        p[endian == LittleEndian ? i : len - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
}

// Fills the bits above a field with copies of its sign bit. In 4 bits, 0b1010 has its sign bit (8)
// set, so all bits above the fourth are set and the result is -6. The caller must have cleared the
// bits above the field, since a positive value is returned as it came, and bits must be at least
// 1.
int64_t signExtend(uint64_t v, unsigned bits)
{
    // A full-width value has no bits to fill, and shifting a 64-bit number by 64 is undefined.
    if (bits >= 64)
        return static_cast<int64_t>(v);
    uint64_t signBit = uint64_t(1) << (bits - 1);
    if (v & signBit)
        v |= ~((uint64_t(1) << bits) - 1);
    return static_cast<int64_t>(v);
}

// Value nodes keep their value themselves unless a pValue names the node that holds it;
// access, cache state and writes then follow that node.
EAccessMode linkedAccess(const Ref& pValue, const Node& owner)
{
    return pValue ? Node::Need(pValue, owner).GetAccessMode() : RW;
}

bool linkedCacheValid(const Ref& pValue, const Node& owner)
{
    // A value held in the node itself has no source that could make it stale.
    if (!pValue)
        return true;
    RecursionGuard guard(owner); // a description may link values in a circle
    return Node::Need(pValue, owner).OwnCacheValid();
}

// A limit of a value node: its own p<Limit> or <Limit>, else that of the node that holds its
// value, else the widest the type allows.
template <class T>
T linkedLimit(Node& owner, const Ref& pLimit, bool hasOwn, T own, Node* holder, T (Node::*limitOf)(),
              T widest)
{
    // The limit node is read anew on each call, so a limit that moves with other settings is
    // followed.
    if (pLimit) {
        if constexpr (std::is_same_v<T, double>)
            return Node::RefFloat(pLimit, owner);
        else
            return Node::RefInt(pLimit, owner);
    }
    // A separate flag marks a given limit because 0 is a legal limit and can't stand for "none".
    if (hasOwn)
        return own;
    // The holder may itself take its limits from a further node, so the question can travel along
    // a chain of pValue links; the guard covers a chain that leads back here.
    if (holder) {
        RecursionGuard g(owner);
        // limitOf points to a virtual method of Node, so the call reaches the override of the
        // holder's own kind.
        return (holder->*limitOf)();
    }
    return widest;
}

// Writes either to the linked node or into own, never both: with a pValue, own keeps its old
// content. Converting to SetFloat or SetInt is settled at compile time by T.
template <class T> void storeLinked(Node& owner, const Ref& pValue, T& own, T value, bool verify)
{
    if (pValue) {
        RecursionGuard g(owner);
        if constexpr (std::is_same_v<T, double>)
            Node::Need(pValue, owner).SetFloat(value, verify);
        else
            Node::Need(pValue, owner).SetInt(value, verify);
    } else {
        own = value;
        // Changed comes after the assignment, so whatever it triggers finds the new value. In the
        // linked branch the call is left to the target's setter.
        owner.map_.Changed(&owner, true);
    }
}

} // namespace

// ---------------------------------------------------------------- Integer

class IntegerNode final : public IntegerFacade {
public:
    // Node is a virtual base, so the most derived class has to construct it; the facade's own call
    // to Node's constructor is skipped here.
    IntegerNode(NodeMapImpl& m, const std::string& k, const std::string& n)
        : Node(m, k, n), IntegerFacade(m, k, n)
    {
    }

    bool ParseProperty(const pugi::xml_node& e) override
    {
        std::string tag = e.name();
        std::string t = ElementText(e);
        // The value source gets the first look at each element; the empty statement means that it
        // took the element and nothing remains to be done.
        if (source_.Parse(e, *this))
            ;
        else if (tag == "Min") {
            min_ = ParseInt64(t, name_ + ".Min");
            hasMin_ = true;
        } else if (tag == "Max") {
            max_ = ParseInt64(t, name_ + ".Max");
            hasMax_ = true;
        } else if (tag == "Inc") {
            inc_ = ParseInt64(t, name_ + ".Inc");
            hasInc_ = true;
        } else if (tag == "pMin")
            pMin_.name = t;
        else if (tag == "pMax")
            pMax_.name = t;
        else if (tag == "pInc")
            pInc_.name = t;
        else
            return IntegerFacade::ParseProperty(e);
        return true;
    }
    // Hands out pointers to the Ref members so that the links can be resolved in place. Some of
    // them point into a vector of the value source, so parsing must be complete before: another
    // indexed entry could move the vector's content and leave the pointers dangling.
    void CollectRefs(std::vector<Ref*>& refs) override
    {
        Node::CollectRefs(refs);
        source_.CollectRefs(refs);
        refs.push_back(&pMin_);
        refs.push_back(&pMax_);
        refs.push_back(&pInc_);
    }
    // Copies are looked up by name, so the nodes they name must be in the map before Finish runs.
    void Finish() override { source_.ResolveCopies(map_); }
    // RW when the value is held here; with a pValue or pIndex it is the access of the node chosen
    // at the moment, which can change with the index.
    EAccessMode BaseAccessMode() const override { return source_.Access(*this); }
    int64_t GetInt(bool, bool ignoreCache) override { return source_.Get(*this, ignoreCache); }
    void SetInt(int64_t v, bool verify) override { source_.Set(*this, v, verify); }
    int64_t IntMin() override
    {
        // Node::IntMin() is called with its class name and so bypasses this override; it supplies
        // the widest limit. The arguments are worked out before linkedLimit runs, so Delegate
        // picks the holder, reading pIndex if there is one, even when pMin_ decides in the end.
        return linkedLimit(*this, pMin_, hasMin_, min_, source_.Delegate(*this), &Node::IntMin,
                           Node::IntMin());
    }
    int64_t IntMax() override
    {
        return linkedLimit(*this, pMax_, hasMax_, max_, source_.Delegate(*this), &Node::IntMax,
                           Node::IntMax());
    }
    int64_t IntInc() override
    {
        // pInc wins over Inc, and 1 applies when neither is given. Zero or negative steps also
        // become 1: an increment of 4 stays 4, while 0 or -2 yields 1, so callers may divide by
        // the result.
        int64_t inc = pInc_ ? RefInt(pInc_, *this) : (hasInc_ ? inc_ : 1);
        return inc > 0 ? inc : 1;
    }
    bool OwnCacheValid() const override { return source_.CacheValid(*this); }

private:
    // Mutable because BaseAccessMode and OwnCacheValid are const, while the source's methods are
    // not: they hand out a writable pointer to the slot they choose.
    mutable ValueSource<int64_t> source_;
    int64_t min_ = 0, max_ = 0, inc_ = 1;
    // Tell a limit or step that was given in the description from the defaults above.
    bool hasMin_ = false, hasMax_ = false, hasInc_ = false;
    Ref pMin_, pMax_, pInc_;
};

// ---------------------------------------------------------------- IntReg, MaskedIntReg, StructEntry

class IntRegNode final : public IntegerFacade, public RegisterBase {
public:
    // With masked set, LSB and MSB select a field inside the register; without it they are ignored
    // and the whole register is the value.
    IntRegNode(NodeMapImpl& m, const std::string& k, const std::string& n, bool masked)
        : Node(m, k, n), IntegerFacade(m, k, n), RegisterBase(m, k, n), masked_(masked)
    {
    }
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIInteger; }
    // Splits the elements between the two bases: the number's presentation goes to the integer
    // facade, the remaining ones to the register side. Bit sets both ends of the range and so
    // describes a field one bit wide.
    bool ParseProperty(const pugi::xml_node& e) override
    {
        std::string tag = e.name();
        if (tag == "LSB")
            lsb_ = ParseInt64(ElementText(e), name_ + ".LSB");
        else if (tag == "MSB")
            msb_ = ParseInt64(ElementText(e), name_ + ".MSB");
        else if (tag == "Bit")
            lsb_ = msb_ = ParseInt64(ElementText(e), name_ + ".Bit");
        else if (tag == "Representation" || tag == "Unit")
            return IntegerFacade::ParseProperty(e);
        else
            return RegisterBase::ParseProperty(e);
        return true;
    }
    void CollectRefs(std::vector<Ref*>& refs) override { RegisterBase::CollectRefs(refs); }
    // Both bases are nodes with a text form; the integer's is chosen here, so the register reads
    // and writes as a number and not as raw bytes.
    std::string ValueToString(bool v, bool c) override { return IntegerFacade::ValueToString(v, c); }
    void ValueFromString(const std::string& s, bool v) override { IntegerFacade::ValueFromString(s, v); }

    void Finish() override
    {
        // Only a length fixed in the description can be judged here. When pLength names a node,
        // the length is known only at access time, and Bits makes the same check then.
        if (!pLength_ && (length_ < 1 || length_ > 8))
            GENAPI_THROW(RuntimeException, "Integer register '" + name_ +
                                               "' must be 1 to 8 bytes long, not " + std::to_string(length_));
        if (!masked_)
            return;
        // Both ends start at -1, so a missing LSB or MSB is caught here together with a negative
        // one. Whether the range fits the register is left to Field, which knows the current
        // width.
        if (lsb_ < 0 || msb_ < 0)
            GENAPI_THROW(RuntimeException, "Masked register '" + name_ + "' lacks its bit range");
    }

    // Bit position and width of the field inside the register.
    void Field(unsigned& shift, unsigned& width, unsigned bits)
    {
        // An unmasked register is a field at shift 0 that spans all its bits, so the callers need
        // no separate path for it.
        if (!masked_) {
            shift = 0;
            width = bits;
            return;
        }
        int64_t lo, hi;
        // Turns both numberings into positions counted from the least significant bit. In a 16-bit
        // big-endian register, LSB 11 and MSB 4 give lo = 15 - 11 = 4 and hi = 15 - 4 = 11, so
        // shift 4 and width 8. A little-endian LSB 4 and MSB 11 give the same field.
        if (endian_ == BigEndian) {
            // Big-endian descriptions count bits from the most significant one.
            lo = int64_t(bits) - 1 - lsb_;
            hi = int64_t(bits) - 1 - msb_;
        } else {
            lo = lsb_;
            hi = msb_;
        }
        // Rejects a range that is reversed or leaves the register. For little-endian, LSB may not
        // exceed MSB; for big-endian it is the other way round. After this check width lies
        // between 1 and 64 and shift + width stays within bits, which the shifts and signExtend
        // rely on.
        if (lo < 0 || hi < lo || hi >= int64_t(bits))
            GENAPI_THROW(OutOfRangeException, "Bit range of '" + name_ + "' lies outside its register");
        shift = static_cast<unsigned>(lo);
        width = static_cast<unsigned>(hi - lo + 1);
    }
    // Width of the register in bits, 8 to 64. It is worked out on each access since the length may
    // come from another node, and its upper bound keeps decodeUnsigned and encodeUnsigned within
    // 64 bits.
    unsigned Bits()
    {
        int64_t len = Length();
        if (len < 1 || len > 8)
            GENAPI_THROW(OutOfRangeException, "Integer register '" + name_ + "' must be 1 to 8 bytes long");
        return static_cast<unsigned>(len * 8);
    }
    // Reads the whole register, moves the field down to bit 0 and cuts off what lies above it.
    // With raw 0x00F0, shift 4 and width 4, the field is 0xF: 15 when unsigned, -1 when signed.
    int64_t GetInt(bool, bool ignoreCache) override
    {
        unsigned bits = Bits(), shift, width;
        Field(shift, width, bits);
        const auto& data = ReadAll(ignoreCache);
        uint64_t raw = decodeUnsigned(data.data(), data.size(), endian_);
        uint64_t v = raw >> shift;
        // A 64-bit field needs no mask, and building one would shift by 64, which is undefined.
        // For narrower fields the mask also gives signExtend the cleared upper bits it expects.
        if (width < 64)
            v &= (uint64_t(1) << width) - 1;
        return sign_ == Signed ? signExtend(v, width) : static_cast<int64_t>(v);
    }
    // Writes a field by read, modify and write: the value is checked against the field, merged
    // into the current register content and sent back as the full register.
    void SetInt(int64_t value, bool) override
    {
        unsigned bits = Bits(), shift, width;
        Field(shift, width, bits);
        // Refuses a value that would lose bits instead of cutting it. A 4-bit field takes 0 to 15
        // when unsigned and -8 to 7 when signed.
        if (value < FieldMin(width) || value > FieldMax(width))
            GENAPI_THROW(OutOfRangeException,
                         "Value " + std::to_string(value) + " does not fit register '" + name_ + "'");
        uint64_t mask = width < 64 ? (uint64_t(1) << width) - 1 : ~uint64_t(0);
        uint64_t raw = 0;
        // The neighbouring bits must survive the write, so they are read first if the field does
        // not fill the register. A register that can't be read offers nothing to merge with; its
        // other bits are then written as 0.
        if (masked_ && width < bits && IsReadable(RegisterBase::BaseAccessMode())) {
            const auto& data = ReadAll(false);
            raw = decodeUnsigned(data.data(), data.size(), endian_);
        }
        // Clears the field, then puts the new bits in. With raw 0xABCD, shift 4, width 4 and value
        // 5, clearing gives 0xAB0D and the result is 0xAB5D. Masking the value first keeps the
        // sign bits of a negative number out of the neighbours: -1 becomes 0xF.
        raw = (raw & ~(mask << shift)) | ((static_cast<uint64_t>(value) & mask) << shift);
        std::vector<uint8_t> bytes(bits / 8);
        encodeUnsigned(raw, bytes.data(), bytes.size(), endian_);
        WriteBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    // Smallest value of a field: 0 when unsigned, -128 for 8 signed bits. The full width is
    // answered directly because negating 1 << 63 would overflow.
    int64_t FieldMin(unsigned width) const
    {
        if (sign_ == Unsigned)
            return 0;
        return width >= 64 ? std::numeric_limits<int64_t>::min() : -(int64_t(1) << (width - 1));
    }
    // Largest value of a field: for 8 bits, 127 when signed and 255 when unsigned. Values travel
    // as int64_t, so an unsigned 64-bit field is capped at the largest int64_t.
    int64_t FieldMax(unsigned width) const
    {
        if (width >= 64 || (sign_ == Signed && width == 64))
            return std::numeric_limits<int64_t>::max();
        if (sign_ == Signed)
            return (int64_t(1) << (width - 1)) - 1;
        // For 63 bits, 1 << 63 would already leave the range of int64_t before the 1 is taken off,
        // so the result is given directly.
        return width == 63 ? std::numeric_limits<int64_t>::max() : (int64_t(1) << width) - 1;
    }
    // The limits come from the field's width and not from the description, and they need the
    // register's current length; a length or bit range that doesn't fit therefore throws here too.
    int64_t IntMin() override
    {
        unsigned bits = Bits(), shift, width;
        Field(shift, width, bits);
        return FieldMin(width);
    }
    int64_t IntMax() override
    {
        unsigned bits = Bits(), shift, width;
        Field(shift, width, bits);
        return FieldMax(width);
    }

private:
    bool masked_;
    int64_t lsb_ = -1, msb_ = -1;
};

// ---------------------------------------------------------------- Float, FloatReg

class FloatNode final : public FloatFacade {
public:
    FloatNode(NodeMapImpl& m, const std::string& k, const std::string& n)
        : Node(m, k, n), FloatFacade(m, k, n)
    {
    }
    bool ParseProperty(const pugi::xml_node& e) override
    {
        std::string tag = e.name();
        std::string t = ElementText(e);
        // As in IntegerNode, the value source tries the element first, and only what it declines
        // is compared with the limits and then passed to the facade.
        if (source_.Parse(e, *this))
            ;
        else if (tag == "Min") {
            min_ = ParseDouble(t, name_ + ".Min");
            hasMin_ = true;
        } else if (tag == "Max") {
            max_ = ParseDouble(t, name_ + ".Max");
            hasMax_ = true;
        } else if (tag == "pMin")
            pMin_.name = t;
        else if (tag == "pMax")
            pMax_.name = t;
        else
            return FloatFacade::ParseProperty(e);
        return true;
    }
    // Parsing must be finished before these pointers are handed out, as the indexed entries of the
    // source live in a vector that can still move while it grows.
    void CollectRefs(std::vector<Ref*>& refs) override
    {
        FloatFacade::CollectRefs(refs);
        source_.CollectRefs(refs);
        refs.push_back(&pMin_);
        refs.push_back(&pMax_);
    }
    void Finish() override { source_.ResolveCopies(map_); }
    EAccessMode BaseAccessMode() const override { return source_.Access(*this); }
    double GetFloat(bool, bool ignoreCache) override { return source_.Get(*this, ignoreCache); }
    // An integer read takes the floating-point path and converts at the end, so index choice,
    // links and cache handling are the same for both.
    int64_t GetInt(bool v, bool c) override { return DoubleToInt64(GetFloat(v, c)); }
    void SetFloat(double v, bool verify) override { source_.Set(*this, v, verify); }
    double FloatMin() override
    {
        // The lowest double is -DBL_MAX; DBL_MIN would be the smallest positive normal number.
        return linkedLimit(*this, pMin_, hasMin_, min_, source_.Delegate(*this), &Node::FloatMin, -DBL_MAX);
    }
    double FloatMax() override
    {
        return linkedLimit(*this, pMax_, hasMax_, max_, source_.Delegate(*this), &Node::FloatMax, DBL_MAX);
    }
    bool OwnCacheValid() const override { return source_.CacheValid(*this); }

private:
    // Mutable for the const access and cache queries, which call non-const methods of the source.
    mutable ValueSource<double> source_;
    double min_ = 0.0, max_ = 0.0;
    bool hasMin_ = false, hasMax_ = false;
    Ref pMin_, pMax_;
};

// A register whose bytes are the bit pattern of a float (4 bytes) or a double (8 bytes). The
// pattern is carried in a uint64_t so that byte order is handled by the same helpers as for
// integer registers.
class FloatRegNode final : public FloatFacade, public RegisterBase {
public:
    FloatRegNode(NodeMapImpl& m, const std::string& k, const std::string& n)
        : Node(m, k, n), FloatFacade(m, k, n), RegisterBase(m, k, n)
    {
    }
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIFloat; }
    bool ParseProperty(const pugi::xml_node& e) override
    {
        std::string tag = e.name();
        // The elements about how a number is shown belong to the float facade; address, length and
        // the like fall through to the register.
        if (tag == "Representation" || tag == "Unit" || tag == "DisplayNotation" || tag == "DisplayPrecision")
            return FloatFacade::ParseProperty(e);
        return RegisterBase::ParseProperty(e);
    }
    void CollectRefs(std::vector<Ref*>& refs) override { RegisterBase::CollectRefs(refs); }
    std::string ValueToString(bool v, bool c) override { return FloatFacade::ValueToString(v, c); }
    void ValueFromString(const std::string& s, bool v) override { FloatFacade::ValueFromString(s, v); }
    void Finish() override
    {
        // Checks a fixed length only; a length taken from pLength is checked by GetFloat and
        // SetFloat on each use.
        if (!pLength_ && length_ != 4 && length_ != 8)
            GENAPI_THROW(RuntimeException, "Float register '" + name_ + "' must be 4 or 8 bytes long");
    }
    // Chooses the format by the number of bytes actually read. The big-endian bytes 3F 80 00 00
    // decode to 0x3F800000, which is 1.0 as a float and is then widened to double.
    double GetFloat(bool, bool ignoreCache) override
    {
        const auto& data = ReadAll(ignoreCache);
        uint64_t raw = decodeUnsigned(data.data(), data.size(), endian_);
        if (data.size() == 4) {
            uint32_t r32 = static_cast<uint32_t>(raw);
            float f;
            // memcpy moves the bits without changing them; a cast would convert the number, and
            // reading through a pointer of another type would break the aliasing rules.
            std::memcpy(&f, &r32, 4);
            return f;
        }
        if (data.size() == 8) {
            double d;
            std::memcpy(&d, &raw, 8);
            return d;
        }
        GENAPI_THROW(OutOfRangeException, "Float register '" + name_ + "' must be 4 or 8 bytes long");
    }
    int64_t GetInt(bool v, bool c) override { return DoubleToInt64(GetFloat(v, c)); }
    void SetFloat(double v, bool) override
    {
        int64_t len = Length();
        uint64_t raw;
        if (len == 4) {
            // A 4-byte register keeps only single precision, so the value read back can differ
            // slightly from the one written: 0.1 returns as about 0.100000001.
            float f = static_cast<float>(v);
            uint32_t r32;
            std::memcpy(&r32, &f, 4);
            raw = r32;
        } else if (len == 8) {
            std::memcpy(&raw, &v, 8);
        } else {
            GENAPI_THROW(OutOfRangeException, "Float register '" + name_ + "' must be 4 or 8 bytes long");
        }
        std::vector<uint8_t> bytes(static_cast<size_t>(len));
        encodeUnsigned(raw, bytes.data(), bytes.size(), endian_);
        // The register is written whole, so unlike a masked integer nothing has to be read first.
        WriteBytes(bytes.data(), len);
    }
    double FloatMin() override { return -DBL_MAX; }
    double FloatMax() override { return DBL_MAX; }
};

// ---------------------------------------------------------------- Boolean

class BooleanNode final : public Node, public IBoolean {
public:
    BooleanNode(NodeMapImpl& m, const std::string& k, const std::string& n) : Node(m, k, n) {}
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIBoolean; }
    // Value accepts the words true and false, stored as 1 and 0, as well as an integer.
    bool ParseProperty(const pugi::xml_node& e) override
    {
        std::string tag = e.name();
        std::string t = ElementText(e);
        if (tag == "Value")
            value_ = (t == "true" || t == "True")     ? 1
                     : (t == "false" || t == "False") ? 0
                                                      : ParseInt64(t, name_);
        else if (tag == "pValue")
            pValue_.name = t;
        else if (tag == "OnValue")
            on_ = ParseInt64(t, name_ + ".OnValue");
        else if (tag == "OffValue")
            off_ = ParseInt64(t, name_ + ".OffValue");
        else
            return Node::ParseProperty(e);
        return true;
    }
    void CollectRefs(std::vector<Ref*>& refs) override
    {
        Node::CollectRefs(refs);
        refs.push_back(&pValue_);
    }
    EAccessMode BaseAccessMode() const override { return linkedAccess(pValue_, *this); }
    // The stored integer before it is compared with on_: from the linked node if there is one,
    // else from value_. The readers of this class go through here, so they agree on the source.
    int64_t Raw(bool ignoreCache) { return pValue_ ? RefInt(pValue_, *this, ignoreCache) : value_; }
    // Only an exact match with on_ counts as true. With OnValue 5 and OffValue 2, a raw 5 gives 1,
    // while 2 and also an unexpected 7 give 0.
    int64_t GetInt(bool, bool ignoreCache) override { return Raw(ignoreCache) == on_ ? 1 : 0; }
    // Any nonzero number means true and is stored as on_, not as the number itself: with OnValue
    // 5, SetInt(7) writes 5.
    void SetInt(int64_t v, bool verify) override { Write(v != 0, verify); }
    void Write(bool b, bool verify) { storeLinked(*this, pValue_, value_, b ? on_ : off_, verify); }
    // Entry point for users of the interface: it opens a Scope on the map and checks access before
    // it writes. Write itself does neither, so a new public setter has to do both as well.
    void SetValue(bool value, bool verify = true) override
    {
        Scope s(map_);
        CheckWritable("SetValue");
        Write(value, verify);
    }
    IBoolean& operator=(bool value) override
    {
        SetValue(value);
        return *this;
    }
    bool GetValue(bool = false, bool ignoreCache = false) const override
    {
        // Raw is not const because reading through a link may involve other nodes; the cast lets
        // the const interface use it.
        auto* self = const_cast<BooleanNode*>(this);
        Scope s(map_);
        CheckReadable("GetValue");
        return self->Raw(ignoreCache) == on_;
    }
    bool operator()() const override { return GetValue(); }
    // The text forms are ones that ValueFromString accepts, so a saved value can be written back.
    std::string ValueToString(bool, bool ignoreCache) override { return Raw(ignoreCache) == on_ ? "1" : "0"; }
    // Accepts just the listed spellings; other text, such as "on" or "2", throws instead of being
    // taken as false.
    void ValueFromString(const std::string& v, bool verify) override
    {
        if (v == "1" || v == "true" || v == "True" || v == "TRUE")
            Write(true, verify);
        else if (v == "0" || v == "false" || v == "False" || v == "FALSE")
            Write(false, verify);
        else
            GENAPI_THROW(InvalidArgumentException, Quoted(v) + " is no boolean value (node '" + name_ + "')");
    }
    bool OwnCacheValid() const override { return linkedCacheValid(pValue_, *this); }

private:
    // Without OnValue and OffValue a boolean is stored as 1 and 0, and it starts out as false.
    int64_t value_ = 0, on_ = 1, off_ = 0;
    Ref pValue_;
};

// ---------------------------------------------------------------- Command

class CommandNode final : public Node, public ICommand {
public:
    CommandNode(NodeMapImpl& m, const std::string& k, const std::string& n) : Node(m, k, n) {}
    EInterfaceType GetPrincipalInterfaceType() const override { return intfICommand; }
    bool ParseProperty(const pugi::xml_node& e) override
    {
        std::string tag = e.name();
        std::string t = ElementText(e);
        if (tag == "Value")
            value_ = ParseInt64(t, name_ + ".Value");
        else if (tag == "pValue")
            pValue_.name = t;
        else if (tag == "CommandValue")
            command_ = ParseInt64(t, name_ + ".CommandValue");
        else if (tag == "pCommandValue")
            pCommand_.name = t;
        else
            return Node::ParseProperty(e);
        return true;
    }
    void CollectRefs(std::vector<Ref*>& refs) override
    {
        Node::CollectRefs(refs);
        refs.push_back(&pValue_);
        refs.push_back(&pCommand_);
    }
    EAccessMode BaseAccessMode() const override { return linkedAccess(pValue_, *this); }
    // The number that starts the command. It is read from pCommandValue on each use if that is
    // given, so Execute and IsDone follow a value that changes.
    int64_t CommandValue() { return pCommand_ ? RefInt(pCommand_, *this) : command_; }
    void Execute(bool verify = true) override
    {
        Scope s(map_);
        CheckWritable("Execute");
        // Fetched before the write, so a failure to read it leaves the target untouched.
        int64_t cmd = CommandValue();
        if (pValue_) {
            RecursionGuard g(*this);
            Need(pValue_, *this).SetInt(cmd, verify);
        } else {
            value_ = cmd;
        }
        // Reported for both branches: running a command counts as a change of this node even when
        // the number itself went to another one.
        map_.Changed(this, true);
    }
    void operator()() override { Execute(); }
    // A command counts as done once its target no longer holds the command value. With
    // CommandValue 1, reading 1 means that it still runs and 0 that it has finished. Without a
    // pValue there is nothing to wait for.
    bool IsDone(bool) override
    {
        Scope s(map_);
        if (!pValue_)
            return true;
        Node& target = Need(pValue_, *this);
        // A target that can't be read gives no sign of progress, so the command is reported as
        // done; otherwise a caller polling for the end would wait forever.
        if (!IsReadable(target.GetAccessMode()))
            return true;
        // The cache must be bypassed: the device clears the value by itself, and a cached copy
        // could still show the number that Execute wrote.
        return target.GetInt(false, true) != CommandValue();
    }
    // Reads as 1 while the command runs and 0 once it is done, the reverse of IsDone; the text
    // form follows the same rule.
    int64_t GetInt(bool, bool) override { return IsDone(false) ? 0 : 1; }
    std::string ValueToString(bool, bool) override { return IsDone(false) ? "0" : "1"; }
    void ValueFromString(const std::string& v, bool verify) override
    {
        // Only a nonzero number starts the command. Writing back the "0" of an idle command
        // therefore does nothing.
        if (ParseInt64(v, name_) != 0)
            Execute(verify);
    }

private:
    int64_t value_ = 0, command_ = 0;
    Ref pValue_, pCommand_;
};

// ---------------------------------------------------------------- String, StringReg

class StringNode final : public StringFacade {
public:
    // Text is either held here or passed through to the node that pValue names; in the second case
    // value_ is neither read nor written.
    StringNode(NodeMapImpl& m, const std::string& k, const std::string& n)
        : Node(m, k, n), StringFacade(m, k, n)
    {
    }
    bool ParseProperty(const pugi::xml_node& e) override
    {
        const std::string tag = e.name();
        if (tag == "Value")
            value_ = ElementText(e);
        else if (tag == "pValue")
            pValue_.name = ElementText(e);
        else
            return Node::ParseProperty(e);
        return true;
    }
    void CollectRefs(std::vector<Ref*>& refs) override
    {
        Node::CollectRefs(refs);
        refs.push_back(&pValue_);
    }
    EAccessMode BaseAccessMode() const override { return linkedAccess(pValue_, *this); }
    bool OwnCacheValid() const override { return linkedCacheValid(pValue_, *this); }
    int64_t GetMaxLength() override
    {
        Scope s(map_);
        if (pValue_) {
            RecursionGuard g(*this);
            // The linked node may be of a kind without a string interface, such as an integer that
            // is shown as text. The cast then gives null and the general limit below applies.
            if (auto* target = dynamic_cast<IString*>(&Need(pValue_, *this)))
                return target->GetMaxLength();
        }
        return std::numeric_limits<int32_t>::max();
    }
    std::string ValueToString(bool verify, bool ignoreCache) override
    {
        if (!pValue_)
            return value_;
        RecursionGuard g(*this);
        // Uses the text form common to all nodes, so the target need not be a string node.
        return Need(pValue_, *this).ValueToString(verify, ignoreCache);
    }
    void ValueFromString(const std::string& v, bool verify) override
    {
        if (pValue_) {
            RecursionGuard g(*this);
            // The target stores the text and deals with its own change; the early return leaves
            // value_ and the Changed call below to texts held here.
            Need(pValue_, *this).ValueFromString(v, verify);
            return;
        }
        value_ = v;
        map_.Changed(this, true);
    }

private:
    std::string value_;
    Ref pValue_;
};

class StringRegNode final : public StringFacade, public RegisterBase {
public:
    StringRegNode(NodeMapImpl& m, const std::string& k, const std::string& n)
        : Node(m, k, n), StringFacade(m, k, n), RegisterBase(m, k, n)
    {
    }
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIString; }
    // The full register length in bytes, with none set aside for a closing zero, since a text may
    // fill the register completely.
    int64_t GetMaxLength() override
    {
        Scope s(map_);
        return Length();
    }
    std::string ValueToString(bool, bool ignoreCache) override
    {
        const auto& data = ReadAll(ignoreCache);
        // An empty vector may return a null pointer from data(), which must not reach strnlen.
        if (data.empty())
            return std::string();
        const char* p = reinterpret_cast<const char*>(data.data());
        // The text ends at the first zero byte or at the end of the register, whichever comes
        // first. strlen would run past the end when the text fills the register.
        return std::string(p, strnlen(p, data.size()));
    }
    void ValueFromString(const std::string& v, bool) override
    {
        int64_t len = Length();
        // Longer text is refused and not shortened. Text of exactly the register's length is
        // allowed, although no closing zero fits then; ValueToString copes with that.
        if (static_cast<int64_t>(v.size()) > len)
            GENAPI_THROW(OutOfRangeException, "String of " + std::to_string(v.size()) +
                                                  " characters does not fit the " + std::to_string(len) +
                                                  " bytes of '" + name_ + "'");
        // The buffer covers the whole register and starts as zeros. Writing "abc" to 8 bytes sends
        // five zeros after it, which also wipes the tail of a longer earlier text.
        std::vector<uint8_t> bytes(static_cast<size_t>(len), 0);
        if (!v.empty())
            std::memcpy(bytes.data(), v.data(), v.size());
        WriteBytes(bytes.data(), len);
    }
};

class RegisterNode final : public RegisterBase {
public:
    RegisterNode(NodeMapImpl& m, const std::string& k, const std::string& n)
        : Node(m, k, n), RegisterBase(m, k, n)
    {
    }
};

// ---------------------------------------------------------------- Enumeration

class EnumEntryNode final : public Node, public IEnumEntry {
public:
    // The symbolic name starts as the entry's Name attribute; a Symbolic element, parsed later,
    // replaces it.
    EnumEntryNode(NodeMapImpl& m, const std::string& k, const std::string& n, std::string symbolic)
        : Node(m, k, n), symbolic_(std::move(symbolic))
    {
    }
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIEnumEntry; }
    bool ParseProperty(const pugi::xml_node& e) override
    {
        std::string tag = e.name();
        std::string t = ElementText(e);
        if (tag == "Value")
            value_ = ParseInt64(t, name_ + ".Value");
        else if (tag == "NumericValue") {
            numeric_ = ParseDouble(t, name_ + ".NumericValue");
            hasNumeric_ = true;
        } else if (tag == "Symbolic")
            symbolic_ = t;
        else if (tag == "IsSelfClearing")
            selfClearing_ = t == "Yes";
        else
            return Node::ParseProperty(e);
        return true;
    }
    // An entry describes a choice and is not itself set. Whether it can be chosen now is told by
    // GetAccessMode, which EnumerationNode asks.
    EAccessMode BaseAccessMode() const override { return RO; }
    int64_t GetValue() override { return value_; }
    gcstring GetSymbolic() const override { return symbolic_; }
    // Without a NumericValue the entry's integer value serves; the flag is needed because 0 is a
    // legal NumericValue.
    double GetNumericValue() override { return hasNumeric_ ? numeric_ : static_cast<double>(value_); }
    bool IsSelfClearing() override { return selfClearing_; }
    int64_t GetInt(bool, bool) override { return value_; }
    std::string ValueToString(bool, bool) override { return symbolic_; }

    // Public because EnumerationNode reads the value and the name directly when it indexes and
    // checks its entries.
    int64_t value_ = 0;
    double numeric_ = 0;
    bool hasNumeric_ = false, selfClearing_ = false;
    std::string symbolic_;
};

// Keeps a number in its value source and gives it meaning through its entries: names are turned
// into values on writing and back on reading, both through lookup maps filled while parsing.
class EnumerationNode final : public Node, public IEnumeration {
public:
    EnumerationNode(NodeMapImpl& m, const std::string& k, const std::string& n) : Node(m, k, n) {}
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIEnumeration; }
    bool ParseProperty(const pugi::xml_node& e) override
    {
        std::string tag = e.name();
        std::string t = ElementText(e);
        if (tag == "EnumEntry") {
            std::string symbolic = e.attribute("Name").value();
            // The node name includes that of the enumeration, so entries called "Off" in two
            // enumerations stay distinct: under "Mode" the node becomes "EnumEntry_Mode_Off".
            auto entry = std::make_unique<EnumEntryNode>(map_, "EnumEntry",
                                                         "EnumEntry_" + name_ + "_" + symbolic, symbolic);
            if (auto ns = e.attribute("NameSpace"))
                entry->nameSpace_ = std::string(ns.value()) == "Standard" ? Standard : Custom;
            // The plain pointer is taken before the unique_ptr is moved away; after AddNode, entry
            // is empty and must not be used.
            EnumEntryNode* raw = entry.get();
            map_.AddNode(std::move(entry));
            // The child elements carry the value and perhaps another symbolic name, so they have
            // to be parsed before the entry goes into the lookup maps below, whose keys would not
            // follow a later change.
            for (auto c : e.children())
                if (c.type() == pugi::node_element)
                    raw->ParseProperty(c);
            entries_.push_back(raw);
            // The first entry of a value or name is the one found, as a search in order would.
            byValue_.emplace(raw->value_, raw);
            bySymbolic_.emplace(raw->symbolic_, raw);
        } else if (source_.Parse(e, *this))
            ;
        else
            return Node::ParseProperty(e);
        return true;
    }
    void CollectRefs(std::vector<Ref*>& refs) override
    {
        Node::CollectRefs(refs);
        source_.CollectRefs(refs);
    }
    // Adds links on each call without looking for earlier ones, so it is meant to run once per
    // node.
    void Finish() override
    {
        source_.ResolveCopies(map_);
        // The enumeration shows its entries' availability, so it depends on them.
        for (EnumEntryNode* e : entries_) {
            e->dependents_.push_back(this);
            readingChildren_.push_back(e);
        }
    }
    EAccessMode BaseAccessMode() const override { return source_.Access(*this); }
    int64_t GetInt(bool, bool ignoreCache) override { return source_.Get(*this, ignoreCache); }
    // Checks that the value belongs to an entry and that this entry is available before it writes.
    // Writes by name also end up here, so they pass the same checks.
    void SetInt(int64_t v, bool verify) override
    {
        EnumEntryNode* entry = Entry(v);
        if (!entry)
            GENAPI_THROW(OutOfRangeException,
                         "Enumeration '" + name_ + "' has no entry of value " + std::to_string(v));
        if (!IsAvailable(entry->GetAccessMode()))
            GENAPI_THROW(AccessException,
                         "Entry '" + entry->symbolic_ + "' of enumeration '" + name_ + "' is not available");
        source_.Set(*this, v, verify);
    }
    // Returns null for a value without an entry; the callers decide whether that is an error.
    EnumEntryNode* Entry(int64_t v)
    {
        auto it = byValue_.find(v);
        return it == byValue_.end() ? nullptr : it->second;
    }
    EnumEntryNode* EntryByName(const std::string& s)
    {
        auto it = bySymbolic_.find(s);
        return it == bySymbolic_.end() ? nullptr : it->second;
    }
    // Lists only the names that can be chosen now, while GetEntries returns the unavailable
    // entries as well. The order is that of the description.
    void GetSymbolics(gcstring_vector& symbolics) override
    {
        Scope s(map_);
        symbolics.clear();
        for (EnumEntryNode* e : entries_)
            if (IsAvailable(e->GetAccessMode()))
                symbolics.push_back(e->symbolic_);
    }
    void GetEntries(NodeList_t& entries) override { entries.assign(entries_.begin(), entries_.end()); }
    IEnumeration& operator=(const gcstring& symbolic) override
    {
        FromString(symbolic, true);
        return *this;
    }
    // The interface's own entry point adds the Scope and the access check; SetInt then tests the
    // entry.
    void SetIntValue(int64_t value, bool verify = true) override
    {
        Scope s(map_);
        CheckWritable("SetIntValue");
        SetInt(value, verify);
    }
    int64_t GetIntValue(bool verify = false, bool ignoreCache = false) override
    {
        Scope s(map_);
        CheckReadable("GetIntValue");
        return GetInt(verify, ignoreCache);
    }
    gcstring operator*() override { return ToString(); }
    IEnumEntry* GetEntryByName(const gcstring& symbolic) override
    {
        Scope s(map_);
        return EntryByName(symbolic.str());
    }
    IEnumEntry* GetEntry(int64_t value) override
    {
        Scope s(map_);
        return Entry(value);
    }
    // Gives null when the number held now matches no entry, where ValueToString throws for the
    // same state.
    IEnumEntry* GetCurrentEntry(bool verify = false, bool ignoreCache = false) override
    {
        Scope s(map_);
        CheckReadable("GetCurrentEntry");
        return Entry(GetInt(verify, ignoreCache));
    }
    std::string ValueToString(bool verify, bool ignoreCache) override
    {
        int64_t v = GetInt(verify, ignoreCache);
        EnumEntryNode* e = Entry(v);
        if (!e)
            GENAPI_THROW(OutOfRangeException,
                         "Enumeration '" + name_ + "' has no entry of value " + std::to_string(v));
        return e->symbolic_;
    }
    // Finds the entry by name and goes on with its number, so the availability check and the
    // change report are those of SetInt.
    void ValueFromString(const std::string& v, bool verify) override
    {
        EnumEntryNode* e = EntryByName(v);
        if (!e)
            GENAPI_THROW(InvalidArgumentException, "Enumeration '" + name_ + "' has no entry " + Quoted(v));
        SetInt(e->value_, verify);
    }
    bool OwnCacheValid() const override { return source_.CacheValid(*this); }

private:
    // In the order of the description. The pointers do not own the entries; those were handed to
    // the node map when parsed.
    std::vector<EnumEntryNode*> entries_;
    // Entries by value and by name: a selector of many entries is walked without a search per step.
    std::unordered_map<int64_t, EnumEntryNode*> byValue_;
    std::unordered_map<std::string, EnumEntryNode*> bySymbolic_;
    mutable ValueSource<int64_t> source_;
};

// ---------------------------------------------------------------- Category

class CategoryNode final : public Node, public ICategory {
public:
    CategoryNode(NodeMapImpl& m, const std::string& k, const std::string& n) : Node(m, k, n) {}
    EInterfaceType GetPrincipalInterfaceType() const override { return intfICategory; }
    bool ParseProperty(const pugi::xml_node& e) override
    {
        if (std::string(e.name()) == "pFeature") {
            // The features are kept apart from the links given out by CollectRefs and are resolved
            // by name in Finish.
            features_.push_back(Ref{ElementText(e)});
            return true;
        }
        return Node::ParseProperty(e);
    }
    // Needs the complete map, as a category may name nodes that come later in the description. A
    // name that isn't found keeps a null node and is left out, here and in GetFeatures, without an
    // error.
    void Finish() override
    {
        for (Ref& r : features_) {
            r.node = map_.Find(r.name);
            if (r.node) {
                r.node->inCategory_ = true;
                readingChildren_.push_back(r.node);
            }
        }
    }
    EAccessMode BaseAccessMode() const override { return RO; }
    void GetFeatures(FeatureList_t& features) const override
    {
        features.clear();
        for (const Ref& r : features_)
            if (r.node)
                features.push_back(r.node);
    }
    std::string ValueToString(bool, bool) override { return ""; }

private:
    std::vector<Ref> features_;
};

// ---------------------------------------------------------------- formulas

// A formula of a description's node: a fault in it is the description's, named with its node.
Formula ParseNodeFormula(const std::string& text, const std::vector<std::string>& names, const std::string& owner)
{
    try {
        return Formula::Parse(text, names);
    } catch (const GenICam::GenericException& e) {
        // Keeps the parser's own message and adds the node's name, without which a fault in a
        // large description would be hard to place.
        GENAPI_THROW(RuntimeException, std::string(e.GetDescription()) + " (node '" + owner + "')");
    }
}

// Variables, constants and named expressions shared by SwissKnife and Converter nodes.
struct FormulaContext {
    // The position of a name is its identity: formulas ask for their operands by index, in the
    // order variables, constants, expressions, extra names. Compile builds names in that order and
    // Evaluate takes the index apart in the same one; changing one without the other would mix up
    // operands.
    std::vector<std::pair<std::string, Ref>> variables;
    std::vector<std::pair<std::string, std::string>> constants;
    std::vector<std::pair<std::string, std::string>> expressionTexts;
    // Results of Compile, parallel to constants and expressionTexts; they are empty until then.
    std::vector<FValue> constantValues;
    std::vector<Formula> expressions;
    std::vector<std::string> names;

    // Returns false for elements that are not its own before the Name is tested, so only a
    // variable, constant or expression without a Name is an error.
    bool Parse(const pugi::xml_node& e, const std::string& owner)
    {
        std::string tag = e.name();
        std::string name = e.attribute("Name").value();
        if (tag == "pVariable")
            variables.push_back({name, Ref{ElementText(e)}});
        else if (tag == "Constant")
            constants.push_back({name, ElementText(e)});
        else if (tag == "Expression")
            expressionTexts.push_back({name, ElementText(e)});
        else
            return false;
        if (name.empty())
            GENAPI_THROW(RuntimeException, "A " + tag + " of '" + owner + "' has no Name");
        return true;
    }
    void Collect(std::vector<Ref*>& refs)
    {
        // The pointers lead into the variables vector, so no further variable may be parsed once
        // they are handed out.
        for (auto& v : variables)
            refs.push_back(&v.second);
    }
    // Compiles constants and expressions; extra names (FROM, TO) come last.
    void Compile(const std::string& owner, const std::vector<std::string>& extra)
    {
        // Must run before the node parses its own formula, which is compiled against names, and
        // only once: constant values and expressions are appended, and a second run would shift
        // the positions Evaluate counts on.
        names.clear();
        for (auto& v : variables)
            names.push_back(v.first);
        for (auto& c : constants) {
            names.push_back(c.first);
            std::string t = c.second;
            // A point or an exponent makes a constant a float, except in hexadecimal, where E is a
            // digit: "1.5" and "1e3" are floats, "10" and "0x1E" are integers. The difference
            // matters because integers and floats are kept as different kinds of FValue.
            bool isFloat = t.find_first_of(".eE") != std::string::npos && t.find("0x") == std::string::npos;
            constantValues.push_back(isFloat ? FValue::Float(ParseDouble(t, owner))
                                             : FValue::Int(ParseInt64(t, owner)));
        }
        for (auto& x : expressionTexts)
            names.push_back(x.first);
        for (const auto& x : extra)
            names.push_back(x);
        // An expression may use the names declared before it.
        for (size_t i = 0; i < expressionTexts.size(); ++i) {
            // Takes the leading part of names, so each index means the same here as in the full
            // list and one lookup serves them all. With 2 variables and 1 constant, the second
            // expression (i = 1) sees 4 names: those three and the first expression. It sees
            // neither itself nor later ones, so expressions can't form a circle among themselves.
            std::vector<std::string> visible(
                names.begin(), names.begin() + static_cast<long>(variables.size() + constants.size() + i));
            expressions.push_back(ParseNodeFormula(expressionTexts[i].second, visible, owner));
        }
    }
    FValue Evaluate(const Formula& f, const Node& owner, bool floatMode,
                    const std::vector<FValue>& extra) const
    {
        // Each named expression is evaluated once however often the formulas use it (expressions
        // see neither FROM nor TO, so one evaluation holds for the whole call).
        std::vector<std::optional<FValue>> expressionValues(expressions.size());
        // Finds the group an index falls into by taking off the size of each group in turn. With 2
        // variables, 1 constant, 1 expression and the extras FROM and TO, index 5 becomes 3, 2 and
        // then 1, which is TO. It is a std::function because nested expressions call it again; it
        // refers to locals and must not outlive this call.
        std::function<FValue(size_t)> lookup = [&](size_t i) -> FValue {
            if (i < variables.size())
                return owner.VariableValue(Node::Need(variables[i].second, owner));
            i -= variables.size();
            if (i < constantValues.size())
                return constantValues[i];
            i -= constantValues.size();
            if (i < expressions.size()) {
                // Evaluated only when first asked for, so an expression that the formula never
                // reaches costs nothing and can't fail.
                if (!expressionValues[i]) {
                    RecursionGuard g(owner);
                    expressionValues[i] = expressions[i].Evaluate(lookup, floatMode);
                }
                return *expressionValues[i];
            }
            i -= expressions.size();
            // at() throws for an index beyond the extra values instead of reading past them, so
            // the caller has to pass as many values as extra names were compiled.
            return extra.at(i);
        };
        return f.Evaluate(lookup, floatMode);
    }
};

// A read-only number computed from other nodes. The facade chosen as template argument decides
// whether it is an integer or a float, both in the interface it shows and in how its formula is
// calculated.
template <class Facade> class SwissKnifeNode final : public Facade {
public:
    static constexpr bool integer_ = std::is_same_v<Facade, IntegerFacade>;
    using Node::name_;
    using Node::Need;
    SwissKnifeNode(NodeMapImpl& m, const std::string& k, const std::string& n)
        : Node(m, k, n), Facade(m, k, n)
    {
    }
    EInterfaceType GetPrincipalInterfaceType() const override { return integer_ ? intfIInteger : intfIFloat; }
    bool ParseProperty(const pugi::xml_node& e) override
    {
        std::string tag = e.name();
        if (tag == "Formula")
            formulaText_ = ElementText(e);
        else if (ctx_.Parse(e, name_))
            ;
        else
            return Facade::ParseProperty(e);
        return true;
    }
    void CollectRefs(std::vector<Ref*>& refs) override
    {
        Facade::CollectRefs(refs);
        ctx_.Collect(refs);
    }
    void Finish() override
    {
        // Compile comes first because it fills the list of names the formula is parsed against.
        ctx_.Compile(name_, {});
        formula_ = ParseNodeFormula(formulaText_, ctx_.names, name_);
    }
    bool IsFloatKind() const override { return !integer_; }
    EAccessMode BaseAccessMode() const override { return RO; }
    FValue Eval() const
    {
        RecursionGuard g(*this);
        // An integer node evaluates with floatMode off, a float node with it on. No extra values
        // are given, matching the empty list compiled in Finish.
        return ctx_.Evaluate(formula_, *this, !integer_, {});
    }
    // The result is computed from the variables on each call; the cache flag is not used at this
    // point.
    int64_t GetInt(bool, bool) override { return Eval().AsInt(); }
    double GetFloat(bool, bool) override { return Eval().AsDouble(); }
    void ValueFromString(const std::string&, bool) override
    {
        GENAPI_THROW(AccessException, "Node '" + name_ + "' is read-only");
    }
    double FloatMin() override { return -DBL_MAX; }
    double FloatMax() override { return DBL_MAX; }

private:
    std::string formulaText_;
    FormulaContext ctx_;
    Formula formula_;
};

// Shows the value of its pValue node through two formulas. Reading puts the target's value in TO
// and evaluates FormulaFrom; writing puts the user's value in FROM and evaluates FormulaTo, whose
// result goes to the target.
template <class Facade> class ConverterNode final : public Facade {
public:
    static constexpr bool integer_ = std::is_same_v<Facade, IntegerFacade>;
    using Node::name_;
    using Node::Need;
    ConverterNode(NodeMapImpl& m, const std::string& k, const std::string& n) : Node(m, k, n), Facade(m, k, n)
    {
    }
    EInterfaceType GetPrincipalInterfaceType() const override { return integer_ ? intfIInteger : intfIFloat; }
    // Slope and IsLinear are accepted without being kept; the limits are found from the formula
    // itself.
    bool ParseProperty(const pugi::xml_node& e) override
    {
        std::string tag = e.name();
        if (tag == "FormulaTo")
            toText_ = ElementText(e);
        else if (tag == "FormulaFrom")
            fromText_ = ElementText(e);
        else if (tag == "pValue")
            pValue_.name = ElementText(e);
        else if (tag == "Slope" || tag == "IsLinear")
            ;
        else if (ctx_.Parse(e, name_))
            ;
        else
            return Facade::ParseProperty(e);
        return true;
    }
    void CollectRefs(std::vector<Ref*>& refs) override
    {
        Facade::CollectRefs(refs);
        ctx_.Collect(refs);
        refs.push_back(&pValue_);
    }
    void Finish() override
    {
        // FROM and TO must stay in this order, as the evaluations below pass their values as
        // {FROM, TO}.
        ctx_.Compile(name_, {"FROM", "TO"});
        formulaTo_ = ParseNodeFormula(toText_, ctx_.names, name_);
        formulaFrom_ = ParseNodeFormula(fromText_, ctx_.names, name_);
    }
    bool IsFloatKind() const override { return !integer_; }
    // The target alone decides the access: a converter on a read-only node is read-only too.
    EAccessMode BaseAccessMode() const override { return Need(pValue_, *this).GetAccessMode(); }
    FValue From(const FValue& to) const
    {
        RecursionGuard g(*this);
        // The 0 only fills the place of FROM, so that TO stays at its compiled position.
        return ctx_.Evaluate(formulaFrom_, *this, !integer_, {FValue::Int(0), to});
    }
    FValue Current(bool ignoreCache) const
    {
        Node& target = Need(pValue_, *this);
        RecursionGuard g(*this);
        // The target's own kind is kept for TO, so an integer isn't passed through a double, which
        // holds integers exactly only up to 2^53.
        FValue to = target.IsFloatKind() ? FValue::Float(target.ReadFloat(ignoreCache))
                                         : FValue::Int(target.ReadInt(ignoreCache));
        return From(to);
    }
    int64_t GetInt(bool, bool c) override { return Current(c).AsInt(); }
    double GetFloat(bool, bool c) override { return Current(c).AsDouble(); }
    void Store(const FValue& from, bool verify)
    {
        RecursionGuard g(*this);
        // FROM carries the new value and the 0 fills the place of TO. The formula is evaluated
        // before the target is touched, so a failing formula writes nothing.
        FValue to = ctx_.Evaluate(formulaTo_, *this, !integer_, {from, FValue::Int(0)});
        Node& target = Need(pValue_, *this);
        // Enumerations and booleans get an integer as well. The result is converted to what the
        // target takes, so the fraction of a float result can't reach an integer node.
        if (isIntKind(target))
            target.SetInt(to.AsInt(), verify);
        else
            target.SetFloat(to.AsDouble(), verify);
    }
    void SetInt(int64_t v, bool verify) override { Store(FValue::Int(v), verify); }
    void SetFloat(double v, bool verify) override { Store(FValue::Float(v), verify); }
    // The limits are those of the target, converted; a decreasing formula swaps them. Kept for
    // the evaluation, as values are: a chain of converters asks each link for both limits.
    std::pair<FValue, FValue> Limits()
    {
        // Both limits are computed together, so they are reused only if both are still remembered.
        if (this->Remembered(lowMemo_, false) && this->Remembered(highMemo_, false))
            return {lowMemo_.value, highMemo_.value};
        // Noted before the target is asked, so the limits are filed under the generation in which
        // their evaluation began and not under a later one.
        const uint64_t generation = this->EvaluationGeneration();
        Node& target = Need(pValue_, *this);
        RecursionGuard g(*this);
        FValue lo = target.IsFloatKind() ? FValue::Float(target.FloatMin()) : FValue::Int(target.IntMin());
        FValue hi = target.IsFloatKind() ? FValue::Float(target.FloatMax()) : FValue::Int(target.IntMax());
        FValue a = From(lo), b = From(hi);
        // With FormulaFrom 100 - TO and target limits 0 and 30, the ends convert to 100 and 70 and
        // are swapped to give 70 to 100. Only the two ends are converted, so the result bounds the
        // value as long as the formula rises or falls throughout that range.
        if (a.AsDouble() > b.AsDouble())
            std::swap(a, b);
        lowMemo_ = {generation, false, a};
        highMemo_ = {generation, false, b};
        return {a, b};
    }
    int64_t IntMin() override { return Limits().first.AsInt(); }
    int64_t IntMax() override { return Limits().second.AsInt(); }
    double FloatMin() override { return Limits().first.AsDouble(); }
    double FloatMax() override { return Limits().second.AsDouble(); }

private:
    std::string toText_, fromText_;
    FormulaContext ctx_;
    Formula formulaTo_, formulaFrom_;
    Ref pValue_;
    EvaluationMemo lowMemo_, highMemo_;
};

// ---------------------------------------------------------------- other elements

// Nodes of kinds that only need the common properties (and unknown kinds, kept so links resolve).
class PlainNode final : public Node {
public:
    PlainNode(NodeMapImpl& m, const std::string& k, const std::string& n) : Node(m, k, n) {}
    bool ParseProperty(const pugi::xml_node& e) override
    {
        // The result is dropped and true returned, so elements that the common part doesn't know
        // are accepted instead of being reported as unhandled.
        Node::ParseProperty(e);
        return true;
    }
};

// Compares the element name exactly, including case, and always returns a node. The node is still
// bare: its properties are parsed, its links resolved and Finish called afterwards, and its value
// should not be used before that.
std::unique_ptr<Node> CreateNode(NodeMapImpl& map, const std::string& kind, const std::string& name)
{
    if (kind == "Integer")
        return std::make_unique<IntegerNode>(map, kind, name);
    if (kind == "IntReg")
        return std::make_unique<IntRegNode>(map, kind, name, false);
    // Both kinds describe a bit field inside a register and differ from IntReg only in the masked
    // flag.
    if (kind == "MaskedIntReg" || kind == "StructEntry")
        return std::make_unique<IntRegNode>(map, kind, name, true);
    if (kind == "Float")
        return std::make_unique<FloatNode>(map, kind, name);
    if (kind == "FloatReg")
        return std::make_unique<FloatRegNode>(map, kind, name);
    if (kind == "Boolean")
        return std::make_unique<BooleanNode>(map, kind, name);
    if (kind == "Command")
        return std::make_unique<CommandNode>(map, kind, name);
    if (kind == "String")
        return std::make_unique<StringNode>(map, kind, name);
    if (kind == "StringReg")
        return std::make_unique<StringRegNode>(map, kind, name);
    if (kind == "Register")
        return std::make_unique<RegisterNode>(map, kind, name);
    if (kind == "Enumeration")
        return std::make_unique<EnumerationNode>(map, kind, name);
    if (kind == "Category")
        return std::make_unique<CategoryNode>(map, kind, name);
    // The plain kind names get the float facade and those starting with Int the integer one; the
    // same holds for the converters below.
    if (kind == "SwissKnife")
        return std::make_unique<SwissKnifeNode<FloatFacade>>(map, kind, name);
    if (kind == "IntSwissKnife")
        return std::make_unique<SwissKnifeNode<IntegerFacade>>(map, kind, name);
    if (kind == "Converter")
        return std::make_unique<ConverterNode<FloatFacade>>(map, kind, name);
    if (kind == "IntConverter")
        return std::make_unique<ConverterNode<IntegerFacade>>(map, kind, name);
    if (kind == "Port")
        return std::make_unique<PortNode>(map, kind, name);
    return std::make_unique<PlainNode>(map, kind, name);
}

} // namespace GenApi::impl
