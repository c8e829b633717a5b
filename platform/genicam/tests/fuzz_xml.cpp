// Fuzz target: the description loader (plain and zipped) and every node read over a blank device.
// A short plain input may stand for a description of many repeated parts (fuzz_expand.h): long
// formulas, chains of nodes each naming the next.
#include "fuzz_expand.h"

#include <GenApi/GenApi.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
class BlankPort : public GenApi::IPort {
public:
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        if (address < 0 || length < 0 || address + length > static_cast<int64_t>(bytes_.size()))
            throw GenICam::AccessException("outside", __FILE__, __LINE__);
        std::memcpy(buffer, bytes_.data() + address, static_cast<size_t>(length));
    }
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        if (address < 0 || length < 0 || address + length > static_cast<int64_t>(bytes_.size()))
            throw GenICam::AccessException("outside", __FILE__, __LINE__);
        std::memcpy(bytes_.data() + address, buffer, static_cast<size_t>(length));
    }

private:
    std::vector<uint8_t> bytes_ = std::vector<uint8_t>(4096, 0x5A);
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    bool zipped = data[0] == 'Z';
    std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    if (!zipped)
        input = genicam_fuzz::Expand(input, 1u << 20);
    try {
        GenApi::CNodeMapFactory factory(zipped ? GenApi::ContentType_ZippedXml : GenApi::ContentType_Xml,
                                        input.data(), input.size());
        GenApi::CNodeMapRef map;
        map._LoadXMLFromFactory(factory);
        BlankPort port;
        map._Connect(&port);
        GenApi::NodeList_t nodes;
        map._GetNodes(nodes);
        // Every node of a small description; of a large one, 128 spread over it (each call costs
        // up to the description's size: reading them all would cost its square).
        const size_t step = nodes.size() / 128 + 1;
        for (size_t i = 0; i < nodes.size(); i += step) {
            GenApi::INode* node = nodes[i];
            try {
                node->GetAccessMode();
                if (GenApi::CValuePtr value = node)
                    value->FromString(value->ToString());
            } catch (const GenICam::GenericException&) {
            }
        }
    } catch (const GenICam::GenericException&) {
    }
    return 0;
}
