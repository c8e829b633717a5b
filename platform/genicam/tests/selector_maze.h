// Generated descriptions of many selectors (nested, combined, selecting each other, truly
// indexing their registers or not) over a device whose every register holds a value, and the
// check that a feature bag keeps them: the store leaves the device as it was, the bag's text reads
// back as the bag, and a second device loaded from it stores the same bag; unless the bag lists
// what it lost. Shared by the tests and the feature bag's fuzz target.
#pragma once

#include <GenApi/GenApi.h>
#include <GenApi/Persistence.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace genicam_test {

struct MazeSelector {
    bool enumeration = false;
    int range = 2;               // values 0 .. range - 1
    std::vector<int> selectedBy; // earlier selectors that select this one
    bool indexed = true;         // its register is one per value of the selectors that select it
    bool selectsBack = false;    // it also names the first of those as selected by it
    bool gated = false;          // available only while the first of those reads 0
    bool skipsTwo = false;       // an integer whose set of valid values leaves out 2 (range > 2)
};

struct MazeFeature {
    std::vector<int> selectedBy;
    bool indexed = true;
};

// Registers at addresses with this bit hold the same first value in every device: a gated
// selector's, which the bag cannot set where it is unavailable (its value there is the device's).
constexpr uint64_t kMazeShared = uint64_t(1) << 23;

// The description: selectors S<i> over registers S<i>Reg, features F<j> over F<j>Reg, each
// register 16 MiB from the next; an indexed register is one per combination of its selectors'
// values while those combinations fit 64 Ki registers (further selection is a name only).
inline std::string MazeDescription(const std::vector<MazeSelector>& selectors,
                                   const std::vector<MazeFeature>& features)
{
    std::vector<std::vector<std::string>> selected(selectors.size());
    for (size_t i = 0; i < selectors.size(); ++i) {
        for (int s : selectors[i].selectedBy)
            selected[static_cast<size_t>(s)].push_back("S" + std::to_string(i));
        if (selectors[i].selectsBack && !selectors[i].selectedBy.empty())
            selected[i].push_back("S" + std::to_string(selectors[i].selectedBy.front()));
    }
    for (size_t j = 0; j < features.size(); ++j)
        for (int s : features[j].selectedBy)
            selected[static_cast<size_t>(s)].push_back("F" + std::to_string(j));
    size_t block = 0;
    auto reg = [&](const std::string& name, const std::vector<int>& by, bool indexed, bool shared = false) {
        const size_t address = (++block << 24) | (shared ? kMazeShared : 0);
        std::string text =
            "<IntReg Name=\"" + name + "Reg\"><Address>" + std::to_string(address) + "</Address>";
        uint64_t stride = 4;
        for (int s : by) {
            if (!indexed ||
                stride * static_cast<uint64_t>(selectors[static_cast<size_t>(s)].range) > (4u << 16))
                break;
            text +=
                "<pIndex Offset=\"" + std::to_string(stride) + "\">S" + std::to_string(s) + "Reg</pIndex>";
            stride *= static_cast<uint64_t>(selectors[static_cast<size_t>(s)].range);
        }
        return text + "<Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></IntReg>\n";
    };
    std::string nodes;
    for (size_t i = 0; i < selectors.size(); ++i) {
        const MazeSelector& s = selectors[i];
        const std::string name = "S" + std::to_string(i);
        std::string picks;
        for (const std::string& p : selected[i])
            picks += "<pSelected>" + p + "</pSelected>";
        if (s.gated && !s.selectedBy.empty()) {
            picks += "<pIsAvailable>" + name + "Gate</pIsAvailable>";
            nodes += "<IntSwissKnife Name=\"" + name + "Gate\"><pVariable Name=\"X\">S" +
                     std::to_string(s.selectedBy.front()) +
                     "Reg</pVariable><Formula>X = 0</Formula></IntSwissKnife>\n";
        }
        if (s.skipsTwo && !s.enumeration && s.range > 2) {
            picks += "<ValidValueSet>";
            for (int v = 0; v < s.range; ++v)
                if (v != 2)
                    picks += std::to_string(v) + ";";
            picks += "</ValidValueSet>";
        }
        if (s.enumeration) {
            nodes += "<Enumeration Name=\"" + name + "\"><Streamable>Yes</Streamable>";
            for (int v = 0; v < s.range; ++v)
                nodes += "<EnumEntry Name=\"E" + std::to_string(v) + "\"><Value>" + std::to_string(v) +
                         "</Value></EnumEntry>";
            nodes += "<pValue>" + name + "Reg</pValue>" + picks + "</Enumeration>\n";
        } else {
            nodes += "<Integer Name=\"" + name + "\"><Streamable>Yes</Streamable><pValue>" + name +
                     "Reg</pValue><Min>0</Min><Max>" + std::to_string(s.range - 1) + "</Max>" + picks +
                     "</Integer>\n";
        }
        nodes += reg(name, s.selectedBy, s.indexed, s.gated && !s.selectedBy.empty());
    }
    for (size_t j = 0; j < features.size(); ++j) {
        const std::string name = "F" + std::to_string(j);
        nodes += "<Integer Name=\"" + name + "\"><Streamable>Yes</Streamable><pValue>" + name +
                 "Reg</pValue><Min>0</Min><Max>1000</Max></Integer>\n" +
                 reg(name, features[j].selectedBy, features[j].indexed);
    }
    return R"(<RegisterDescription ModelName="Maze" VendorName="Varnholt" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1"
  MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0">
)" + nodes +
           "<Port Name=\"Port\"/>\n</RegisterDescription>";
}

// Every 4-byte register holds a value from 0 to 1 at first, drawn from its address and the seed
// (so that it fits every selector); what is written is kept.
class MazePort : public GenApi::IPort {
public:
    explicit MazePort(uint32_t seed) : seed_(seed) {}
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        if (length != 4)
            throw GenICam::AccessException("maze registers are 4 bytes", __FILE__, __LINE__);
        const uint64_t a = static_cast<uint64_t>(address);
        auto it = written.find(a);
        const uint32_t v = it != written.end() ? it->second : Initial(a);
        std::memcpy(buffer, &v, 4);
    }
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        if (length != 4)
            throw GenICam::AccessException("maze registers are 4 bytes", __FILE__, __LINE__);
        uint32_t v;
        std::memcpy(&v, buffer, 4);
        written[static_cast<uint64_t>(address)] = v;
    }
    uint32_t Initial(uint64_t address) const
    {
        uint64_t h = (address ^ ((address & kMazeShared) ? 0 : seed_)) * 0x9E3779B97F4A7C15ull;
        return static_cast<uint32_t>((h >> 40) % 2);
    }
    // Whether every register written holds its first value again.
    bool Untouched() const
    {
        for (const auto& [address, v] : written)
            if (v != Initial(address))
                return false;
        return true;
    }
    std::unordered_map<uint64_t, uint32_t> written;

private:
    uint32_t seed_;
};

// Empty when the bag kept the maze's values (or listed its losses, counted in *losses); else
// what went wrong.
inline std::string CheckMaze(const std::string& xml, size_t* losses = nullptr)
{
    MazePort portA(1), portB(2);
    GenApi::CNodeMapRef a, b;
    try {
        a._LoadXMLFromString(xml.c_str());
        b._LoadXMLFromString(xml.c_str());
    } catch (const GenICam::GenericException&) {
        return ""; // a description the run time refuses: nothing to keep
    }
    a._Connect(&portA, "Port");
    b._Connect(&portB, "Port");
    GenApi::CFeatureBag stored;
    stored.StoreToBag(a._Ptr);
    std::stringstream text;
    text << stored;
    GenApi::CFeatureBag read;
    text >> read;
    if (read.GetEntries() != stored.GetEntries() || read.GetLosses() != stored.GetLosses())
        return "the bag's text does not read back as the bag";
    if (losses)
        *losses = stored.GetLosses().size();
    if (!stored.GetLosses().empty())
        return "";
    if (!portA.Untouched())
        return "the store left the device changed";
    GenICam::gcstring_vector errors;
    if (!read.LoadFromBag(b._Ptr, false, &errors))
        return "the load failed: " + errors.front().str();
    GenApi::CFeatureBag again;
    again.StoreToBag(b._Ptr);
    if (!again.GetLosses().empty())
        return "the loaded device lost: " + again.GetLosses().front().str();
    if (again.GetEntries() != stored.GetEntries()) {
        const auto& x = stored.GetEntries();
        const auto& y = again.GetEntries();
        size_t i = 0;
        while (i < x.size() && i < y.size() && x[i] == y[i])
            ++i;
        return "the loaded device stores otherwise from entry " + std::to_string(i) + " of " +
               std::to_string(x.size()) +
               (i < x.size() && i < y.size() ? ": " + x[i].first.str() + " " + x[i].second.str() +
                                                   " against " + y[i].first.str() + " " + y[i].second.str()
                                             : "");
    }
    return "";
}

} // namespace genicam_test
