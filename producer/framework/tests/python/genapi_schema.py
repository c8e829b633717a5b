"""What the GenApi 1.1 schema asks of a description, as a table checked by XPath: for each node type
the order of its child elements (the schema's sequences), which of them may repeat, which must be
there, the words its enumerated elements allow, and the patterns of names, numbers and attributes.
Debian packages no copy of the published schema files, so `xmllint --schema` has nothing to read;
`problems` answers what it would refuse in the parts of the schema that descriptions here use. A node
type or element the table does not know is reported too, so that a description cannot pass by
using what the table leaves out."""
import re
import xml.etree.ElementTree as ET

GENAPI_1_1 = "http://www.genicam.org/GenApi/Version_1_1"
XSI = "http://www.w3.org/2001/XMLSchema-instance"
NS = {"g": GENAPI_1_1}

NAME_PATTERN = "[A-Za-z][0-9A-Za-z_]*"
NAME = re.compile(NAME_PATTERN + r"\Z")
INTEGER = re.compile(r"-?(0[xX][0-9A-Fa-f]+|[0-9]+)\Z")
HEX = re.compile(r"[0-9A-Fa-f]+\Z")
GUID = re.compile(r"[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\Z")

# The elements every node starts with, in schema order. A tuple is a choice: its members share one
# place in the sequence.
NODE_BASE = ["Extension", "ToolTip", "Description", "DisplayName", "Visibility", "DocuURL", "IsDeprecated",
             "EventID", "pIsImplemented", "pIsAvailable", "pIsLocked", "pBlockPolling", "ImposedAccessMode",
             "pError", "pAlias", "pCastAlias"]
REGISTER_BASE = ["pInvalidator", "Streamable", ("Address", "IntSwissKnife", "pAddress", "pIndex"),
                 ("Length", "pLength"), "AccessMode", "pPort", "Cachable", "PollingTime", "pDependent"]
VALUE = ["pValueCopy", ("Value", "pValue", "pIndex"), ("ValueIndexed", "pValueIndexed"),
         ("ValueDefault", "pValueDefault")]
FORMULA = ["pInvalidator", "Streamable", "pVariable", "Constant", "Expression"]

# Node type: (its own elements after the node base, elements that may repeat, choices of which exactly
# one must be there).
NODE_TYPES = {
    "Node": ([], set(), []),
    "Category": (["pFeature"], {"pFeature"}, []),
    "Integer": (["pInvalidator", "Streamable"] + VALUE +
                [("Min", "pMin"), ("Max", "pMax"), ("Inc", "pInc"), "Unit", "Representation", "pSelected"],
                {"pInvalidator", "pValueCopy", "pIndex", "ValueIndexed", "pValueIndexed", "pSelected"},
                [("Value", "pValue", "pIndex")]),
    "IntReg": (REGISTER_BASE + ["Sign", "Endianess", "Unit", "Representation", "pSelected"],
               {"pInvalidator", "Address", "IntSwissKnife", "pAddress", "pIndex", "pDependent", "pSelected"},
               [("Length", "pLength"), ("pPort",)]),
    "MaskedIntReg": (REGISTER_BASE + [("Bit", "LSB"), "MSB", "Sign", "Endianess", "Unit", "Representation",
                                      "pSelected"],
                     {"pInvalidator", "Address", "IntSwissKnife", "pAddress", "pIndex", "pDependent",
                      "pSelected"},
                     [("Length", "pLength"), ("pPort",)]),
    "StringReg": (REGISTER_BASE, {"pInvalidator", "Address", "IntSwissKnife", "pAddress", "pIndex", "pDependent"},
                  [("Length", "pLength"), ("pPort",)]),
    "Register": (REGISTER_BASE, {"pInvalidator", "Address", "IntSwissKnife", "pAddress", "pIndex", "pDependent"},
                 [("Length", "pLength"), ("pPort",)]),
    "Boolean": (["pInvalidator", "Streamable"] + VALUE + ["OnValue", "OffValue", "pSelected"],
                {"pInvalidator", "pValueCopy", "pSelected"}, [("Value", "pValue")]),
    "Command": (["pInvalidator", "PollingTime"] + VALUE + [("CommandValue", "pCommandValue")],
                {"pInvalidator", "pValueCopy"}, [("Value", "pValue"), ("CommandValue", "pCommandValue")]),
    "Enumeration": (["pInvalidator", "Streamable", "EnumEntry", ("Value", "pValue"), "pSelected", "PollingTime"],
                    {"pInvalidator", "EnumEntry", "pSelected"}, [("EnumEntry",), ("Value", "pValue")]),
    "EnumEntry": (["Value", "NumericValue", "Symbolic", "IsSelfClearing"], {"NumericValue"}, [("Value",)]),
    "String": (["pInvalidator", "Streamable", ("Value", "pValue")], {"pInvalidator"}, [("Value", "pValue")]),
    "IntSwissKnife": (FORMULA + ["Formula", "Unit", "Representation"],
                      {"pInvalidator", "pVariable", "Constant", "Expression"}, [("Formula",)]),
    "SwissKnife": (FORMULA + ["Formula", "Unit", "Representation", "DisplayNotation", "DisplayPrecision"],
                   {"pInvalidator", "pVariable", "Constant", "Expression"}, [("Formula",)]),
    "IntConverter": (FORMULA + ["FormulaTo", "FormulaFrom", "pValue", "Unit", "Representation", "Slope"],
                     {"pInvalidator", "pVariable", "Constant", "Expression"},
                     [("FormulaTo",), ("FormulaFrom",), ("pValue",)]),
    "Converter": (FORMULA + ["FormulaTo", "FormulaFrom", "pValue", "Unit", "Representation", "DisplayNotation",
                             "DisplayPrecision", "Slope"],
                  {"pInvalidator", "pVariable", "Constant", "Expression"},
                  [("FormulaTo",), ("FormulaFrom",), ("pValue",)]),
    "Port": ([("ChunkID", "pChunkID"), "SwapEndianess"], set(), []),
}
REPEATING_BASE = {"pError"}

# Elements whose text is one of a few words.
WORDS = {
    "Visibility": {"Beginner", "Expert", "Guru", "Invisible"},
    "AccessMode": {"RO", "WO", "RW"},
    "ImposedAccessMode": {"RO", "WO", "RW"},
    "Cachable": {"NoCache", "WriteThrough", "WriteAround"},
    "Sign": {"Signed", "Unsigned"},
    "Endianess": {"LittleEndian", "BigEndian"},
    "Representation": {"Linear", "Logarithmic", "Boolean", "PureNumber", "HexNumber", "IPV4Address", "MACAddress"},
    "Streamable": {"Yes", "No"},
    "IsDeprecated": {"Yes", "No"},
    "SwapEndianess": {"Yes", "No"},
    "IsSelfClearing": {"Yes", "No"},
    "Slope": {"Increasing", "Decreasing", "Varying", "Automatic"},
}
# Elements whose text is an integer, by node type ("*": any).
INTEGERS = {"Address": "*", "Length": "*", "PollingTime": "*", "Min": "*", "Max": "*", "Inc": "*",
            "CommandValue": "*", "OnValue": "*", "OffValue": "*", "LSB": "*", "MSB": "*", "Bit": "*",
            "Value": {"Integer", "IntReg", "Enumeration", "EnumEntry", "Command", "Boolean"}}
NODE_ATTRIBUTES = {"Name", "NameSpace", "MergePriority", "ExposeStatic"}
ROOT_ATTRIBUTES = {"ModelName", "VendorName", "ToolTip", "StandardNameSpace", "SchemaMajorVersion",
                   "SchemaMinorVersion", "SchemaSubMinorVersion", "MajorVersion", "MinorVersion",
                   "SubMinorVersion", "ProductGuid", "VersionGuid", "{%s}schemaLocation" % XSI}


def local(element):
    return element.tag.split("}", 1)[1] if element.tag.startswith("{") else element.tag


def places(kind):
    """Each element name of a node type with its place in the type's sequence."""
    own, _, _ = NODE_TYPES[kind]
    order = {}
    for place, entry in enumerate(NODE_BASE + own):
        for name in entry if isinstance(entry, tuple) else (entry,):
            order.setdefault(name, place)
    return order


def check_node(node, where, out):
    kind = local(node)
    if kind not in NODE_TYPES:
        out.append("%s: node type %s is not in the schema table" % (where, kind))
        return
    _, repeating, required = NODE_TYPES[kind]
    repeating = repeating | REPEATING_BASE
    for name in node.attrib:
        if name not in NODE_ATTRIBUTES:
            out.append("%s: attribute %s is not allowed" % (where, name))
    if not NAME.match(node.get("Name", "")):
        out.append("%s: Name %r does not match %s" % (where, node.get("Name"), NAME_PATTERN))
    if node.get("NameSpace", "Custom") not in ("Standard", "Custom"):
        out.append("%s: NameSpace %r" % (where, node.get("NameSpace")))
    order = places(kind)
    last, last_name, seen = -1, None, {}
    for child in node:
        if not isinstance(child.tag, str):
            continue
        name = local(child)
        at = "%s/%s" % (where, name)
        if child.tag != "{%s}%s" % (GENAPI_1_1, name):
            out.append("%s: not in the GenApi 1.1 name space" % at)
        if name not in order:
            out.append("%s: element not allowed in %s" % (at, kind))
            continue
        if order[name] < last:
            out.append("%s: out of order, the schema puts %s before %s" % (at, name, last_name))
        elif order[name] > last:
            last, last_name = order[name], name
        seen[name] = seen.get(name, 0) + 1
        if seen[name] == 2 and name not in repeating:
            out.append("%s: may appear once only" % at)
        check_text(kind, name, child, at, out)
        if name == "EnumEntry":
            check_node(child, "%s[@Name='%s']" % (at, child.get("Name")), out)
    for choice in required:
        count = sum(seen.get(name, 0) for name in choice)
        if count == 0:
            out.append("%s: one of %s is required" % (where, "/".join(choice)))
        elif count > 1 and len(choice) > 1 and not set(choice) & repeating:
            out.append("%s: only one of %s may appear" % (where, "/".join(choice)))


def check_text(kind, name, child, at, out):
    text = (child.text or "").strip()
    if name in WORDS and text not in WORDS[name]:
        out.append("%s: %r is not one of %s" % (at, text, sorted(WORDS[name])))
    kinds = INTEGERS.get(name)
    if kinds and (kinds == "*" or kind in kinds) and not INTEGER.match(text):
        out.append("%s: %r is not an integer" % (at, text))
    if name == "EventID" and not HEX.match(text):
        out.append("%s: %r is not hexadecimal digits" % (at, text))
    if name.startswith("p") and name[1:2].isupper() and not NAME.match(text):
        out.append("%s: reference %r does not match %s" % (at, text, NAME_PATTERN))
    if name in ("pVariable", "Constant", "Expression") and not NAME.match(child.get("Name", "")):
        out.append("%s: Name %r does not match %s" % (at, child.get("Name"), NAME_PATTERN))


def check_root(root, out):
    if root.tag != "{%s}RegisterDescription" % GENAPI_1_1:
        out.append("root: %s is not a GenApi 1.1 RegisterDescription" % root.tag)
    for name in root.attrib:
        if name not in ROOT_ATTRIBUTES:
            out.append("RegisterDescription: attribute %s is not allowed" % name)
    for name in ("ModelName", "VendorName"):
        if not NAME.match(root.get(name, "")):
            out.append("RegisterDescription: %s %r does not match %s" % (name, root.get(name), NAME_PATTERN))
    if root.get("StandardNameSpace") not in ("None", "IIDC", "GEV", "CL", "USB"):
        out.append("RegisterDescription: StandardNameSpace %r" % root.get("StandardNameSpace"))
    if (root.get("SchemaMajorVersion"), root.get("SchemaMinorVersion")) != ("1", "1"):
        out.append("RegisterDescription: schema version is not 1.1")
    for name in ("SchemaSubMinorVersion", "MajorVersion", "MinorVersion", "SubMinorVersion"):
        if not re.match(r"[0-9]+\Z", root.get(name, "")):
            out.append("RegisterDescription: %s %r is not a number" % (name, root.get(name)))
    for name in ("ProductGuid", "VersionGuid"):
        if name in root.attrib and not GUID.match(root.get(name)):
            out.append("RegisterDescription: %s %r is not a GUID" % (name, root.get(name)))


def problems(xml_bytes):
    """What the GenApi 1.1 schema refuses in a description: a list of texts, empty when it passes."""
    out = []
    root = ET.fromstring(xml_bytes)
    check_root(root, out)
    names = set()
    for group in root.findall("g:Group", NS):
        if not group.get("Comment"):
            out.append("Group: the Comment attribute is required")
    # Document order, a group's nodes in its place.
    nodes = [n for top in root.findall("*", NS) for n in (top.findall("*", NS) if local(top) == "Group" else [top])]
    for node in nodes:
        where = "%s[@Name='%s']" % (local(node), node.get("Name"))
        if node.get("Name") in names:
            out.append("%s: the name is used twice" % where)
        names.add(node.get("Name"))
        check_node(node, where, out)
    for element in root:
        if isinstance(element.tag, str) and not element.tag.startswith("{%s}" % GENAPI_1_1):
            out.append("%s: not in the GenApi 1.1 name space" % element.tag)
    return out
