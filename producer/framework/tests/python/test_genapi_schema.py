"""The schema table of genapi_schema refuses what the GenApi 1.1 schema refuses: one small description
per rule, each broken in one place, and the same description unbroken passes. The producer's tests
run the table over every description the producer serves."""
import unittest

import genapi_schema

HEAD = ('<RegisterDescription ModelName="%s" VendorName="Varnholt" ToolTip="t" StandardNameSpace="None" '
        'SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" '
        'MinorVersion="0" SubMinorVersion="0" ProductGuid="5d0e6a3c-8f1b-4c52-9a07-3e6b2f4d1c80" '
        'xmlns="http://www.genicam.org/GenApi/Version_1_1">')
SELECTOR = """<IntReg Name="r_Selector"><ToolTip>Selector</ToolTip><Visibility>Invisible</Visibility>
  <Address>0x8</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort>
  <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>
  <pSelected>Selected</pSelected></IntReg>"""
EVENTS = """<Enumeration Name="EventSelector" NameSpace="Standard"><Visibility>Expert</Visibility>
  <ImposedAccessMode>RW</ImposedAccessMode>
  <EnumEntry Name="Test" NameSpace="Standard"><Value>0x1</Value></EnumEntry>
  <EnumEntry Name="FrameLost"><Value>8</Value></EnumEntry>
  <pValue>r_Selector</pValue><pSelected>Selected</pSelected></Enumeration>"""
OTHERS = """<Group Comment="g"><Integer Name="Selected"><pValue>r_Selector</pValue><Min>0</Min>
  <Representation>PureNumber</Representation></Integer></Group>
  <Command Name="Go"><ImposedAccessMode>WO</ImposedAccessMode><pValue>r_Selector</pValue>
  <CommandValue>1</CommandValue></Command>
  <IntSwissKnife Name="Last"><pVariable Name="N">Selected</pVariable><Formula>N - 1</Formula></IntSwissKnife>
  <Port Name="Port"><ToolTip>port</ToolTip><EventID>8001</EventID></Port>"""


def description(model="VCL_1", selector=SELECTOR, events=EVENTS, others=OTHERS):
    return (HEAD % model + selector + events + others + "</RegisterDescription>").encode()


class SchemaTable(unittest.TestCase):
    def test_a_description_that_keeps_the_rules_passes(self):
        self.assertEqual(genapi_schema.problems(description()), [])

    def test_each_broken_rule_is_named(self):
        moved_selected = SELECTOR.replace("<pSelected>Selected</pSelected>", "").replace(
            "<Sign>", "<pSelected>Selected</pSelected><Sign>")
        selected_first = EVENTS.replace("<pSelected>Selected</pSelected>", "").replace(
            "<ImposedAccessMode>RW</ImposedAccessMode>",
            "<ImposedAccessMode>RW</ImposedAccessMode><pSelected>Selected</pSelected>")
        cases = [
            ("pSelected before Sign in an IntReg", description(selector=moved_selected),
             "IntReg[@Name='r_Selector']/Sign: out of order, the schema puts Sign before pSelected"),
            ("pSelected before the entries of an Enumeration", description(events=selected_first),
             "Enumeration[@Name='EventSelector']/EnumEntry: out of order, the schema puts EnumEntry before pSelected"),
            ("a model name with a hyphen", description(model="VCL-1"),
             "RegisterDescription: ModelName 'VCL-1' does not match [A-Za-z][0-9A-Za-z_]*"),
            ("a register without port", description(selector=SELECTOR.replace("<pPort>Port</pPort>", "")),
             "IntReg[@Name='r_Selector']: one of pPort is required"),
            ("an element the type does not have", description(selector=SELECTOR.replace("<Sign>", "<Min>0</Min><Sign>")),
             "IntReg[@Name='r_Selector']/Min: element not allowed in IntReg"),
            ("a visibility word the schema lacks", description(events=EVENTS.replace("Expert", "Operator")),
             "Enumeration[@Name='EventSelector']/Visibility: 'Operator' is not one of "
             "['Beginner', 'Expert', 'Guru', 'Invisible']"),
            ("an entry name with a blank", description(events=EVENTS.replace('"FrameLost"', '"Frame Lost"')),
             "Enumeration[@Name='EventSelector']/EnumEntry[@Name='Frame Lost']: Name 'Frame Lost' does not match "
             "[A-Za-z][0-9A-Za-z_]*"),
            ("an enumeration without entries",
             description(events=EVENTS.replace('<EnumEntry Name="Test" NameSpace="Standard"><Value>0x1</Value>'
                                               '</EnumEntry>', "").replace(
                 '<EnumEntry Name="FrameLost"><Value>8</Value></EnumEntry>', "")),
             "Enumeration[@Name='EventSelector']: one of EnumEntry is required"),
            ("an address that is no number", description(selector=SELECTOR.replace("0x8", "eight")),
             "IntReg[@Name='r_Selector']/Address: 'eight' is not an integer"),
            ("a node element given twice", description(selector=SELECTOR.replace("<Length>4</Length>",
                                                                                  "<Length>4</Length>" * 2)),
             "IntReg[@Name='r_Selector']/Length: may appear once only"),
            ("a group without comment", description(others=OTHERS.replace(' Comment="g"', "")),
             "Group: the Comment attribute is required"),
            ("a name given to two nodes", description(others=OTHERS.replace('Name="Go"', 'Name="Selected"')),
             "Command[@Name='Selected']: the name is used twice"),
            ("a node type the table does not know", description(others=OTHERS + '<Float Name="Gain"/>'),
             "Float[@Name='Gain']: node type Float is not in the schema table"),
            ("an event identifier with a prefix", description(others=OTHERS.replace("8001", "0x8001")),
             "Port[@Name='Port']/EventID: '0x8001' is not hexadecimal digits"),
        ]
        for what, xml, problem in cases:
            with self.subTest(what):
                found = genapi_schema.problems(xml)
                self.assertIn(problem, found)


if __name__ == "__main__":
    unittest.main()
