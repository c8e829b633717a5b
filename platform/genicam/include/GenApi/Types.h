// Enumerations and container types of the GenApi node model.
#pragma once

#include <Base/GCBase.h>

#include <cstdint>
#include <vector>

// Gives the node model its common vocabulary: unscoped enumerations, vector aliases that hold
// plain pointers to nodes and values, and predicates that turn an access mode into yes-or-no
// answers. RO, for example, is readable and available but not writable. The macro keeps marked
// symbols visible to users of the shared library even when it is built with hidden visibility as
// the default.
#define GENAPI_API __attribute__((visibility("default")))

namespace GenApi {

using GenICam::gcstring;
using GenICam::gcstring_vector;

// AccessModeToString uses these values as indexes into its name table, so RW = 4 picks the fifth
// name; reordering or inserting a mode means changing that table too.
enum EAccessMode {
    NI = 0,
    NA = 1,
    WO = 2,
    RO = 3,
    RW = 4,
    _UndefinedAccesMode = 5,
    _CycleDetectAccesMode = 6
};
enum EVisibility { Beginner = 0, Expert = 1, Guru = 2, Invisible = 3, _UndefinedVisibility = 99 };
enum ECachingMode { NoCache = 0, WriteThrough = 1, WriteAround = 2, _UndefinedCachingMode = 3 };
enum ERepresentation {
    Linear = 0,
    Logarithmic = 1,
    Boolean = 2,
    PureNumber = 3,
    HexNumber = 4,
    IPV4Address = 5,
    MACAddress = 6,
    _UndefinedRepresentation = 7
};
enum EEndianess { BigEndian = 0, LittleEndian = 1, _UndefinedEndian = 2 };
enum ESign { Signed = 0, Unsigned = 1, _UndefinedSign = 2 };
enum ENameSpace { Custom = 0, Standard = 1, _UndefinedNameSpace = 2 };
enum EYesNo { No = 0, Yes = 1, _UndefinedYesNo = 2 };
enum EIncMode { noIncrement = 0, fixedIncrement = 1, listIncrement = 2 };
enum EDisplayNotation { fnAutomatic = 0, fnFixed = 1, fnScientific = 2, _UndefinedEDisplayNotation = 3 };
enum ESlope { Increasing = 0, Decreasing = 1, Varying = 2, Automatic = 3, _UndefinedESlope = 4 };
enum ECallbackType { cbPostInsideLock = 1, cbPostOutsideLock = 2 };
enum ELinkType {
    ctParentNodes,
    ctReadingChildren,
    ctWritingChildren,
    ctInvalidatingChildren,
    ctAllDependingNodes
};
// The feature bag filters on these: commands, categories, ports, enumeration entries and plain
// IBase nodes are not stored.
enum EInterfaceType {
    intfIValue = 0,
    intfIBase = 1,
    intfIInteger = 2,
    intfIBoolean = 3,
    intfICommand = 4,
    intfIFloat = 5,
    intfIString = 6,
    intfIRegister = 7,
    intfICategory = 8,
    intfIEnumeration = 9,
    intfIEnumEntry = 10,
    intfIPort = 11
};

// Content kinds a node-map factory accepts.
enum EContentType { ContentType_Xml = 0, ContentType_ZippedXml = 1 };
enum ECacheUsage_t {
    CacheUsage_Automatic = 0,
    CacheUsage_Ignore = 1,
    CacheUsage_ForceWrite = 2,
    CacheUsage_ForceRead = 3
};

class INode;
class IValue;

using node_vector = std::vector<INode*>;
using value_vector = std::vector<IValue*>;
using NodeList_t = node_vector;
using FeatureList_t = value_vector;
using int64_autovector_t = std::vector<int64_t>;
using double_autovector_t = std::vector<double>;

// Text forms of the enumerations, as GenApi descriptions and tools spell them.
GENAPI_API gcstring AccessModeToString(EAccessMode mode);
// A value other than the four named levels, such as _UndefinedVisibility, gives "(undefined
// value)".
GENAPI_API gcstring VisibilityToString(EVisibility visibility);

// True when the mode allows reading / writing / the node exists and can be used.
inline bool IsReadable(EAccessMode m)
{
    return m == RO || m == RW;
}
inline bool IsWritable(EAccessMode m)
{
    return m == WO || m == RW;
}
// NA still counts as implemented: the node exists but cannot be used now.
inline bool IsImplemented(EAccessMode m)
{
    return m != NI;
}
// Tests by exclusion, so WO passes as well: available does not imply readable.
inline bool IsAvailable(EAccessMode m)
{
    return m != NI && m != NA;
}

} // namespace GenApi
