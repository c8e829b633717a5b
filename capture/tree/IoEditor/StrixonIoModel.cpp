// Counting the lines of a kind.
#include "IoEditor/StrixonIoModel.h"

// Counts the lines of a kind by matching the symbolic entries of a port's enumeration feature
// against a prefix.
CStrixonIoModel::CStrixonIoModel(GenApi::CNodeMapRef nodeMap, QObject* parent)
    : QObject(parent), m_nodeMap(std::move(nodeMap))
{
}

unsigned CStrixonIoModel::GetPinCount(const char* portFeature, const char* prefix)
{
    GenApi::CEnumerationPtr port = m_nodeMap._GetNode(portFeature);
    GenICam::gcstring_vector symbolics;
    port->GetSymbolics(symbolics);
    const GenICam::gcstring relative = GenICam::gcstring(prefix) + "X";
    unsigned count = 0;
    // The prefix may sit anywhere in an entry: with "A", the entries "A1", "BA2" and "AX" count 2.
    for (const GenICam::gcstring& name : symbolics)
        if (name.find(prefix) != GenICam::gcstring::npos && name != relative)
            ++count;
    return count;
}
