// genicam_probe: loads a GenICam description over a register image, applies writes and prints
// every feature's access mode and value, so that another GenICam engine can be compared with ours.
//
//   genicam_probe XML IMAGE [--set NAME=VALUE]... [--execute NAME]... [--out IMAGE] [--zip]
//
// The image is the device's register space from address 0. Output: one line per value feature in
// declaration order, "name<TAB>kind<TAB>mode<TAB>value" (value "!error" when it cannot be read).
#include <GenApi/GenApi.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

using namespace GenApi;

namespace {

// Register space held in memory, handed to the node map as its port. It keeps a reference to
// main's vector and no copy, so what a feature writes is seen by later reads and ends up in the
// --out image. The vector must outlive the port and keep its size.
class MemoryPort : public IPort {
public:
    explicit MemoryPort(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    // The port itself forbids nothing, so a narrower mode in the listing comes from the node map.
    EAccessMode GetAccessMode() const override { return RW; }
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        check(address, length);
        std::memcpy(buffer, bytes_.data() + address, static_cast<size_t>(length));
    }
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        check(address, length);
        std::memcpy(bytes_.data() + address, buffer, static_cast<size_t>(length));
    }

private:
    void check(int64_t address, int64_t length) const
    {
        // The signs are tested first, because address -4 with length 8 sums to 4 and would pass
        // the size test alone. In a 16-byte image, 4 bytes at address 12 end at 16 and pass; at 13
        // they end at 17 and throw. Both directions call this before memcpy.
        if (address < 0 || length < 0 || static_cast<uint64_t>(address + length) > bytes_.size())
            throw GenICam::AccessException("address outside the register image", __FILE__, __LINE__);
    }
    std::vector<uint8_t>& bytes_;
};

std::string readAll(const char* path)
{
    // Binary mode keeps zipped descriptions and register images byte for byte.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(std::string("cannot open ") + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns null for a kind without a column name; main takes that as the sign to leave the node
// out.
const char* kindName(EInterfaceType t)
{
    switch (t) {
    case intfIInteger:
        return "Integer";
    case intfIFloat:
        return "Float";
    case intfIBoolean:
        return "Boolean";
    case intfIString:
        return "String";
    case intfIEnumeration:
        return "Enumeration";
    default:
        return nullptr;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: genicam_probe XML IMAGE [--set NAME=VALUE]... [--execute NAME]... [--out IMAGE] "
                     "[--zip]\n";
        return 2;
    }
    try {
        // Both files are read before the options are parsed, so an unreadable file ends the run
        // with 1 even if an option is wrong too.
        std::string xml = readAll(argv[1]);
        std::string image = readAll(argv[2]);
        std::vector<uint8_t> bytes(image.begin(), image.end());
        // Name and value pairs, kept in command-line order because an earlier write can affect a
        // later one.
        std::vector<std::pair<std::string, std::string>> actions;
        std::string out;
        bool zipped = false;
        for (int i = 3; i < argc; ++i) {
            std::string a = argv[i];
            if (a == "--set" && i + 1 < argc) {
                std::string s = argv[++i];
                // Splits at the first '=' only, so "A=B=C" sets A to "B=C". Without '=' the whole
                // text is the name and the value is empty.
                size_t eq = s.find('=');
                actions.emplace_back(s.substr(0, eq), eq == std::string::npos ? "" : s.substr(eq + 1));
            } else if (a == "--execute" && i + 1 < argc) {
                // The one-byte value \x01 marks a command to execute; the loop over the actions
                // tests for it.
                actions.emplace_back(argv[++i], std::string("\x01"));
            } else if (a == "--out" && i + 1 < argc) {
                out = argv[++i];
            } else if (a == "--zip") {
                zipped = true;
            } else {
                // An option that needs a value but stands last also lands here, since its test for
                // i + 1 fails.
                std::cerr << "unknown argument " << a << "\n";
                return 2;
            }
        }
        CNodeMapRef map;
        // Zipped data goes in with its size because it can contain zero bytes, while the plain
        // text is passed as a zero-terminated string.
        if (zipped)
            map._LoadXMLFromZIPData(xml.data(), xml.size());
        else
            map._LoadXMLFromString(xml.c_str());
        MemoryPort port(bytes);
        if (!map._Connect(&port))
            throw std::runtime_error("no port to connect");
        int status = 0;
        for (const auto& [name, value] : actions) {
            // Each action has its own try: a refused one prints a "!write" line and makes the exit
            // status 1, and the later ones still run.
            try {
                if (value == "\x01")
                    CCommandPtr(map._GetNode(name.c_str()))->Execute();
                else
                    CValuePtr(map._GetNode(name.c_str()))->FromString(value.c_str());
            } catch (const GenICam::GenericException& e) {
                std::cout << "!write\t" << name << "\t" << e.GetDescription() << "\n";
                status = 1;
            }
        }
        NodeList_t nodes;
        map._GetNodes(nodes);
        for (INode* node : nodes) {
            const char* kind = kindName(node->GetPrincipalInterfaceType());
            if (!kind)
                continue;
            std::string mode;
            try {
                mode = AccessModeToString(node->GetAccessMode()).c_str();
            } catch (const GenICam::GenericException& e) {
                mode = "!";
            }
            // Printed between mode and value: "min;max;inc" for an integer, such as "0;1920;8",
            // "min;max" for a float, "-" for other kinds and "!" when a limit cannot be read.
            std::string limits = "-";
            try {
                if (CIntegerPtr i = node)
                    limits = std::to_string(i->GetMin()) + ";" + std::to_string(i->GetMax()) + ";" +
                             std::to_string(i->GetInc());
                else if (CFloatPtr f = node)
                    limits = std::to_string(f->GetMin()) + ";" + std::to_string(f->GetMax());
            } catch (const GenICam::GenericException&) {
                limits = "!";
            }
            std::cout << node->GetName() << '\t' << kind << '\t' << mode << '\t' << limits << '\t';
            // The earlier columns are already out, so a failing read completes the same line with
            // '!' and the error text. It leaves the exit status alone.
            try {
                std::cout << CValuePtr(node)->ToString() << '\n';
            } catch (const GenICam::GenericException& e) {
                std::cout << '!' << e.GetDescription() << '\n';
            }
        }
        // Saved after the actions and the listing, even when an action failed.
        if (!out.empty()) {
            std::ofstream o(out, std::ios::binary);
            o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        return status;
    } catch (const GenICam::GenericException& e) {
        std::cerr << "error: " << e.GetDescription() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
}
