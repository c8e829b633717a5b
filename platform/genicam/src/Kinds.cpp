// The node kinds: integers, floats, registers, booleans, commands, strings, enumerations,
// formulas (SwissKnife, Converter), categories and ports.
#include "Kinds.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace GenApi::impl {

namespace {

// Turns the XML text into an enumerator by its position in the table. Text that matches no name
// gives _UndefinedRepresentation instead of an exception, so an unknown representation does not
// stop the node from loading.
ERepresentation parseRepresentation(const std::string& v)
{
    // The loop index is cast straight to ERepresentation, so the order here must match the
    // enumerators and the loop bound must match the table length.
    static const char* names[] = {"Linear",    "Logarithmic", "Boolean",   "PureNumber",
                                  "HexNumber", "IPV4Address", "MACAddress"};
    for (int i = 0; i < 7; ++i)
        if (v == names[i])
            return static_cast<ERepresentation>(i);
    return _UndefinedRepresentation;
}

// Negative values come out as their 64-bit two's complement pattern: -1 gives 0xffffffffffffffff,
// 18 characters, which fits the buffer with its terminator.
std::string toHex(int64_t v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

} // namespace

// ---------------------------------------------------------------- IntegerFacade

bool IntegerFacade::ParseProperty(const pugi::xml_node& e)
{
    std::string tag = e.name();
    if (tag == "Representation")
        representation_ = parseRepresentation(ElementText(e));
    else if (tag == "Unit")
        unit_ = ElementText(e);
    else if (tag == "ValidValueSet") {
        std::string list = ElementText(e);
        size_t pos = 0;
        // The bound is inclusive so that an empty last item is handled like the others: for "1;2;"
        // pos ends equal to the size, substr returns an empty string, and the loop leaves through
        // the break.
        while (pos <= list.size()) {
            size_t end = list.find(';', pos);
            std::string item = list.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            // Blank items are skipped, so "1;;2" gives the two values 1 and 2 rather than a parse
            // error.
            if (item.find_first_not_of(" \t\r\n") != std::string::npos)
                validValues_.push_back(ParseInt64(item, name_ + ".ValidValueSet"));
            if (end == std::string::npos)
                break;
            pos = end + 1;
        }
    } else
        return Node::ParseProperty(e);
    return true;
}

int64_t IntegerFacade::GetValue(bool verify, bool ignoreCache)
{
    Scope s(map_);
    CheckReadable("GetValue");
    return GetInt(verify, ignoreCache);
}

// Shared gate of SetValue and ValueFromString, run before SetInt so that a rejected value never
// reaches it. The limits are asked for anew on every call, and the checks go from Min and Max to
// the value list or the increment.
void IntegerFacade::CheckRange(int64_t value)
{
    int64_t mn = IntMin(), mx = IntMax();
    if (value < mn)
        GENAPI_THROW(OutOfRangeException, "Value = " + std::to_string(value) +
                                              " must be equal or greater than Min = " + std::to_string(mn) +
                                              " (node '" + name_ + "')");
    if (value > mx)
        GENAPI_THROW(OutOfRangeException, "Value = " + std::to_string(value) +
                                              " must be equal or smaller than Max = " + std::to_string(mx) +
                                              " (node '" + name_ + "')");
    if (!validValues_.empty()) {
        if (std::find(validValues_.begin(), validValues_.end(), value) == validValues_.end())
            GENAPI_THROW(OutOfRangeException, "Value = " + std::to_string(value) +
                                                  " is not in the list of valid values (node '" + name_ +
                                                  "')");
        // A list of valid values replaces the increment check; the two are not combined.
        return;
    }
    int64_t inc = IntInc();
    // Since value >= mn here, the unsigned difference is the true distance even where a signed one
    // would overflow, as from INT64_MIN to INT64_MAX. With Min 3 and Inc 4, 11 passes (8 % 4 = 0)
    // and 12 fails (9 % 4 = 1). Testing inc > 1 first also keeps zero out of the modulo.
    if (inc > 1 &&
        (static_cast<uint64_t>(value) - static_cast<uint64_t>(mn)) % static_cast<uint64_t>(inc) != 0)
        GENAPI_THROW(OutOfRangeException, "Value = " + std::to_string(value) +
                                              " must be a multiple of Inc = " + std::to_string(inc) +
                                              " above Min (node '" + name_ + "')");
}

void IntegerFacade::SetValue(int64_t value, bool verify)
{
    Scope s(map_);
    CheckWritable("SetValue");
    CheckRange(value);
    SetInt(value, verify);
}

int64_t IntegerFacade::GetMin()
{
    Scope s(map_);
    return IntMin();
}
int64_t IntegerFacade::GetMax()
{
    Scope s(map_);
    return IntMax();
}
int64_t IntegerFacade::GetInc()
{
    Scope s(map_);
    return IntInc();
}

// Unbounded, the list is returned as declared in the XML. Bounded, it is filtered by the present
// limits, with order and duplicates kept, so the result can be empty although the node has a list.
int64_autovector_t IntegerFacade::GetListOfValidValues(bool bounded)
{
    Scope s(map_);
    if (!bounded || validValues_.empty())
        return validValues_;
    int64_t mn = IntMin(), mx = IntMax();
    int64_autovector_t inRange;
    for (int64_t v : validValues_)
        if (v >= mn && v <= mx)
            inRange.push_back(v);
    return inRange;
}

std::string IntegerFacade::ValueToString(bool verify, bool ignoreCache)
{
    int64_t v = GetInt(verify, ignoreCache);
    if (representation_ == HexNumber)
        return toHex(v);
    // The low 32 bits are printed with the most significant byte first, so 0x01020304 shows the
    // bytes 1, 2, 3 and 4 in that order. Higher bits do not appear.
    if (representation_ == IPV4Address) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", unsigned((v >> 24) & 255), unsigned((v >> 16) & 255),
                      unsigned((v >> 8) & 255), unsigned(v & 255));
        return buf;
    }
    return std::to_string(v);
}

namespace {

// Four decimal numbers of 0 to 255 joined by dots and nothing else (no signs, no blanks: the
// scanf family would take both inside the text).
bool ParseDottedQuad(const std::string& text, int64_t& out)
{
    int64_t value = 0;
    size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        // Each part after the first must be preceded by a dot. The size test comes first, so
        // text[i++] never reads past the end.
        if (part > 0 && (i >= text.size() || text[i++] != '.'))
            return false;
        const size_t start = i;
        int number = 0;
        // Stopping after three digits keeps number at 999 or less. A fourth digit stays unread and
        // fails the next dot test or the final end-of-text test. Leading zeros are plain decimal:
        // 010 is ten.
        while (i < text.size() && i - start < 3 && std::isdigit(static_cast<unsigned char>(text[i])))
            number = number * 10 + (text[i++] - '0');
        if (i == start || number > 255)
            return false;
        // Parts enter from the top down: 1, 2, 3, 4 becomes 0x01020304, which is 16909060. The
        // result lies between 0 and 4294967295.
        value = (value << 8) | number;
    }
    if (i != text.size())
        return false;
    // Written only on success, so the caller must not use out after a false return.
    out = value;
    return true;
}

} // namespace

void IntegerFacade::ValueFromString(const std::string& value, bool verify)
{
    int64_t v;
    // An IPV4Address node takes dotted text as well as a plain integer: whatever the quad parser
    // refuses goes to ParseInt64, which then sets v. Other representations go there directly.
    if (representation_ != IPV4Address || !ParseDottedQuad(value, v))
        v = ParseInt64(value, name_);
    CheckRange(v);
    SetInt(v, verify);
}

// ---------------------------------------------------------------- FloatFacade

bool FloatFacade::ParseProperty(const pugi::xml_node& e)
{
    std::string tag = e.name();
    std::string t = ElementText(e);
    if (tag == "Representation")
        representation_ = parseRepresentation(t);
    else if (tag == "Unit")
        unit_ = t;
    else if (tag == "DisplayNotation")
        notation_ = t == "Fixed" ? fnFixed : (t == "Scientific" ? fnScientific : fnAutomatic);
    else if (tag == "DisplayPrecision")
        precision_ = ParseInt64(t, name_ + ".DisplayPrecision");
    else if (tag == "Inc")
        inc_ = ParseDouble(t, name_ + ".Inc");
    else if (tag == "pInc")
        pInc_.name = t;
    else
        return Node::ParseProperty(e);
    return true;
}

// The references are handed out as pointers to members, and pInc_ is included even when the XML
// named none, so the receiver must cope with empty ones.
void FloatFacade::CollectRefs(std::vector<Ref*>& refs)
{
    Node::CollectRefs(refs);
    refs.push_back(&pInc_);
}

double FloatFacade::GetValue(bool verify, bool ignoreCache)
{
    Scope s(map_);
    CheckReadable("GetValue");
    return GetFloat(verify, ignoreCache);
}

void FloatFacade::SetValue(double value, bool verify)
{
    Scope s(map_);
    CheckWritable("SetValue");
    // NaN compares false with both limits and would slip through the range checks below, so it is
    // refused first.
    if (std::isnan(value))
        GENAPI_THROW(InvalidArgumentException, "Node '" + name_ + "' cannot take NaN");
    double mn = FloatMin(), mx = FloatMax();
    if (value < mn)
        GENAPI_THROW(OutOfRangeException, "Value = " + FormatDouble(value) +
                                              " must be equal or greater than Min = " + FormatDouble(mn) +
                                              " (node '" + name_ + "')");
    if (value > mx)
        GENAPI_THROW(OutOfRangeException, "Value = " + FormatDouble(value) +
                                              " must be equal or smaller than Max = " + FormatDouble(mx) +
                                              " (node '" + name_ + "')");
    SetFloat(value, verify);
}

double FloatFacade::GetMin()
{
    Scope s(map_);
    return FloatMin();
}
double FloatFacade::GetMax()
{
    Scope s(map_);
    return FloatMax();
}
bool FloatFacade::HasInc()
{
    Scope s(map_);
    return HasOwnInc();
}
// A referenced increment takes precedence over the constant one, and it is read on each call, so
// the result can change between calls.
double FloatFacade::GetInc()
{
    Scope s(map_);
    if (pInc_)
        return RefFloat(pInc_, *this);
    return inc_;
}

std::string FloatFacade::ValueToString(bool verify, bool ignoreCache)
{
    return FormatDouble(GetFloat(verify, ignoreCache));
}

void FloatFacade::ValueFromString(const std::string& value, bool verify)
{
    double v = ParseDouble(value, name_);
    double mn = FloatMin(), mx = FloatMax();
    // NaN needs its own test here as well. The message quotes the text as it was given, not the
    // parsed number.
    if (std::isnan(v) || v < mn || v > mx)
        GENAPI_THROW(OutOfRangeException, "Value = " + Quoted(value) + " is outside [" + FormatDouble(mn) + ", " +
                                              FormatDouble(mx) + "] (node '" + name_ + "')");
    SetFloat(v, verify);
}

// ---------------------------------------------------------------- RegisterBase

bool RegisterBase::ParseProperty(const pugi::xml_node& e)
{
    std::string tag = e.name();
    std::string t = ElementText(e);
    // Address, pAddress and pIndex may each occur several times; every occurrence is appended, and
    // Address() adds them all up.
    if (tag == "Address")
        addresses_.push_back(ParseInt64(t, name_ + ".Address"));
    else if (tag == "pAddress")
        pAddresses_.push_back(Ref{t});
    else if (tag == "pIndex") {
        Index ix;
        ix.index.name = t;
        // Both kinds of offset are stored as found; which one counts is decided in Address().
        // hasOffset keeps an explicit offset of 0 distinct from none at all.
        if (auto a = e.attribute("Offset")) {
            ix.offset = ParseInt64(a.value(), name_ + ".pIndex.Offset");
            ix.hasOffset = true;
        }
        if (auto a = e.attribute("pOffset"))
            ix.pOffset.name = a.value();
        indexes_.push_back(ix);
    } else if (tag == "Length")
        length_ = ParseInt64(t, name_ + ".Length");
    else if (tag == "pLength")
        pLength_.name = t;
    else if (tag == "AccessMode")
        regAccess_ = ParseAccessMode(t);
    else if (tag == "pPort")
        port_.name = t;
    else if (tag == "Endianess")
        endian_ = t == "BigEndian" ? BigEndian : LittleEndian;
    else if (tag == "Sign")
        sign_ = t == "Signed" ? Signed : Unsigned;
    else
        return Node::ParseProperty(e);
    return true;
}

// The pointers reach into pAddresses_ and indexes_, so they dangle once either vector grows.
// Collect only after all properties have been parsed.
void RegisterBase::CollectRefs(std::vector<Ref*>& refs)
{
    Node::CollectRefs(refs);
    for (Ref& r : pAddresses_)
        refs.push_back(&r);
    for (Index& ix : indexes_) {
        refs.push_back(&ix.index);
        refs.push_back(&ix.pOffset);
    }
    refs.push_back(&pLength_);
    refs.push_back(&port_);
}

// Resolves the port reference on each use and checks its kind, because the XML can name any node
// there.
PortNode& RegisterBase::Port() const
{
    Node& n = Need(port_, *this);
    auto* p = dynamic_cast<PortNode*>(&n);
    if (!p)
        GENAPI_THROW(LogicalErrorException,
                     "Node '" + port_.name + "' used as port by '" + name_ + "' is no Port");
    return *p;
}

// Without a port the register cannot be reached at all, hence NA. Otherwise the register's own
// mode is combined with what the port allows at the moment.
EAccessMode RegisterBase::BaseAccessMode() const
{
    if (!port_)
        return NA;
    return CombineAccess(regAccess_, Port().GetAccessMode());
}

// Sum of the constant addresses, the referenced addresses and each index times its offset. Address
// 0x1000 with index 3 and offset 4 gives 0x100C. Unsigned arithmetic makes overflow wrap in a
// defined way, and negative parts still subtract correctly.
int64_t RegisterBase::Address()
{
    uint64_t a = 0;
    for (int64_t v : addresses_)
        a += static_cast<uint64_t>(v);
    for (const Ref& r : pAddresses_)
        a += static_cast<uint64_t>(RefInt(r, *this));
    for (const Index& ix : indexes_) {
        // The order is pOffset, then Offset, then the register's own length, which suits arrays of
        // adjacent registers: with length 8, index 2 adds 16.
        int64_t offset = ix.pOffset ? RefInt(ix.pOffset, *this) : (ix.hasOffset ? ix.offset : Length());
        a += static_cast<uint64_t>(RefInt(ix.index, *this)) * static_cast<uint64_t>(offset);
    }
    return static_cast<int64_t>(a);
}

// The limit of 67108864 bytes applies to constant and referenced lengths alike, so ReadAll can
// cast the result to size_t and allocate it.
int64_t RegisterBase::Length()
{
    int64_t len = pLength_ ? RefInt(pLength_, *this) : length_;
    if (len < 0 || len > (int64_t(1) << 26))
        GENAPI_THROW(OutOfRangeException,
                     "Register '" + name_ + "' has an invalid length " + std::to_string(len));
    return len;
}

int64_t RegisterBase::GetLength()
{
    Scope s(map_);
    return Length();
}

int64_t RegisterBase::GetAddress()
{
    Scope s(map_);
    return Address();
}

// Returns a reference to cache_, which later reads and writes may replace, so callers must use or
// copy the bytes before touching the register again.
const std::vector<uint8_t>& RegisterBase::ReadAll(bool ignoreCache)
{
    int64_t addr = Address();
    int64_t len = Length();
    bool useCache = cachingMode_ != NoCache && !ignoreCache;
    // Address and length can depend on other nodes, so a hit needs both to match the cached ones.
    // Changing an index therefore leads to a fresh read.
    if (useCache && cacheValid_ && cacheAddress_ == addr && static_cast<int64_t>(cache_.size()) == len)
        return cache_;
    if (cachingMode_ == NoCache)
        MarkVolatile();
    // The port fills a local buffer, so if the read throws, the cached bytes and their flags stay
    // as they were. A register of length 0 does not touch the port.
    std::vector<uint8_t> data(static_cast<size_t>(len));
    if (len > 0)
        Port().Read(data.data(), addr, len);
    cache_.swap(data);
    cacheAddress_ = addr;
    // With NoCache the bytes still land in cache_, as storage for the returned reference, but they
    // are never marked valid and so never answer a later read.
    cacheValid_ = cachingMode_ != NoCache;
    if (cacheValid_)
        map_.CacheFilled(this);
    return cache_;
}

// Common end of Set and ValueFromString. Data shorter than the register is written from its start;
// longer data is refused before the port is touched.
void RegisterBase::WriteBytes(const uint8_t* data, int64_t length)
{
    int64_t addr = Address();
    int64_t len = Length();
    if (length > len)
        GENAPI_THROW(OutOfRangeException, "Register '" + name_ + "' is " + std::to_string(len) +
                                              " bytes long, not " + std::to_string(length));
    if (length > 0)
        Port().Write(data, addr, length);
    // Only a full write can stand in for a later read: after 2 of 4 bytes the rest is not known
    // here, so the cache is invalidated instead.
    if (cachingMode_ == WriteThrough && length == len) {
        cache_.assign(data, data + length);
        cacheAddress_ = addr;
        cacheValid_ = true;
        map_.CacheFilled(this);
    } else {
        cacheValid_ = false;
    }
    // The map is told only after the cache state is settled, so anything that reads this register
    // in response does not get the old bytes.
    map_.RegisterWritten(this, port_.node, addr, length);
    map_.Changed(this, true);
}

// The whole register is fetched even for a shorter request, and the first length bytes are copied
// out. Asking for more than it holds throws.
void RegisterBase::Get(uint8_t* buffer, int64_t length, bool, bool ignoreCache)
{
    Scope s(map_);
    CheckReadable("Get");
    const auto& data = ReadAll(ignoreCache);
    if (length < 0 || length > static_cast<int64_t>(data.size()))
        GENAPI_THROW(OutOfRangeException, "Register '" + name_ + "' holds " + std::to_string(data.size()) +
                                              " bytes; " + std::to_string(length) + " requested");
    if (length > 0)
        std::memcpy(buffer, data.data(), static_cast<size_t>(length));
}

void RegisterBase::Set(const uint8_t* buffer, int64_t length, bool)
{
    Scope s(map_);
    CheckWritable("Set");
    // A null buffer is accepted only with length 0. The upper limit is left to WriteBytes, which
    // knows the register's length.
    if (length < 0 || (length > 0 && !buffer))
        GENAPI_THROW(InvalidArgumentException, "Invalid buffer for register '" + name_ + "'");
    WriteBytes(buffer, length);
}

// Prints two digits per byte in register order without applying the endianness; an empty register
// gives just "0x".
std::string RegisterBase::ValueToString(bool, bool ignoreCache)
{
    const auto& data = ReadAll(ignoreCache);
    std::string s = "0x";
    char buf[4];
    for (uint8_t b : data) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        s += buf;
    }
    return s;
}

void RegisterBase::ValueFromString(const std::string& value, bool)
{
    std::string hex = value;
    if (hex.compare(0, 2, "0x") == 0 || hex.compare(0, 2, "0X") == 0)
        hex = hex.substr(2);
    // Checking the characters first means std::stoul below sees nothing but pairs of hex digits,
    // never a sign or blank it would otherwise accept.
    if (hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        GENAPI_THROW(InvalidArgumentException,
                     Quoted(value) + " is no hexadecimal byte string (node '" + name_ + "')");
    std::vector<uint8_t> bytes(hex.size() / 2);
    // Each pair of digits becomes one byte, first pair first: "0x0A1b" gives the two bytes 10 and
    // 27.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    WriteBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// ---------------------------------------------------------------- PortNode

bool PortNode::ParseProperty(const pugi::xml_node& e)
{
    std::string tag = e.name();
    // These tags are accepted without storing their values; returning true keeps them from being
    // passed on to Node.
    if (tag == "ChunkID" || tag == "SwapEndianess" || tag == "CacheChunkData")
        return true;
    return Node::ParseProperty(e);
}

// Event data takes precedence over a connection and makes the port read-only. Without it the
// connected port decides, and with neither the port is NA.
EAccessMode PortNode::BaseAccessMode() const
{
    if (!eventId_.empty() && !connected_)
        return hasEventData_ ? RO : NA;
    if (hasEventData_)
        return RO;
    return connected_ ? connected_->GetAccessMode() : NA;
}

void PortNode::Read(void* buffer, int64_t address, int64_t length)
{
    if (length < 0 || (length > 0 && !buffer))
        GENAPI_THROW(InvalidArgumentException, "Invalid read of port '" + name_ + "'");
    if (hasEventData_) {
        // Both operands are non-negative by now, so the unsigned sum cannot wrap. With 16 bytes of
        // event data, address 12 and length 4 just fits, while length 5 throws.
        if (address < 0 || static_cast<uint64_t>(address) + static_cast<uint64_t>(length) > eventData_.size())
            GENAPI_THROW(AccessException, "Read beyond the event data of port '" + name_ + "'");
        if (length > 0)
            std::memcpy(buffer, eventData_.data() + address, static_cast<size_t>(length));
        return;
    }
    if (!connected_)
        GENAPI_THROW(AccessException, "Port '" + name_ + "' is not connected");
    connected_->Read(buffer, address, length);
}

// Bytes go only to the connected port and the event data is not altered. Without a connection this
// throws, even while event data can be read.
void PortNode::Write(const void* buffer, int64_t address, int64_t length)
{
    if (length < 0 || (length > 0 && !buffer))
        GENAPI_THROW(InvalidArgumentException, "Invalid write to port '" + name_ + "'");
    if (!connected_)
        GENAPI_THROW(AccessException, "Port '" + name_ + "' is not connected");
    connected_->Write(buffer, address, length);
}

} // namespace GenApi::impl
