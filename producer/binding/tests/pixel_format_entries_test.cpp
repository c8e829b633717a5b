// The device description's pixel-format enumerations against the system's pixel-format table: each
// entry carries the code the table gives its name, and no two entries of one enumeration share a code.
#include "ModuleFile.h"
#include "PixelFormat.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <map>
#include <string>

namespace {

TEST(DevicePixelFormats, EntriesCarryTheTablesCodes)
{
    const GenICam_GenTL::Client::Resource r = GenICam_GenTL::Client::LoadModuleResource("DEVTLREGS", 118);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(r.data, r.size));
    const struct {
        const char* name;
        size_t entries;
    } enums[] = {{"PixelFormat", 56}, {"IncomingPixelFormat", 51}};
    for (const auto& e : enums) {
        const pugi::xml_node node =
            doc.select_node((std::string("//Enumeration[@Name='") + e.name + "']").c_str()).node();
        ASSERT_TRUE(node) << e.name;
        std::map<uint32_t, std::string> codes;
        size_t count = 0;
        for (const pugi::xml_node entry : node.children("EnumEntry")) {
            const std::string name = entry.attribute("Name").value();
            const uint32_t value = static_cast<uint32_t>(std::stoul(entry.child_value("Value"), nullptr, 0));
            EXPECT_EQ(value, Varnholt::CPixelFormat::FromDesc(name.c_str())) << e.name << " " << name;
            EXPECT_TRUE(codes.emplace(value, name).second)
                << name << " shares its code with " << codes[value];
            ++count;
        }
        EXPECT_EQ(count, e.entries) << e.name;
    }
}

} // namespace
