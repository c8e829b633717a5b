// Item types and roles of the feature tree, shared by the model, the filter model and the delegate.
#pragma once

#include <Qt>

// What QStandardItem::type() gives for each kind of value cell.
enum FeatureItemType : int {
    FeatureItemType_Base = 1001,
    FeatureItemType_Boolean = 1002,
    FeatureItemType_Command = 1003,
    FeatureItemType_Enum = 1004,
    FeatureItemType_Float = 1005,
    FeatureItemType_Integer = 1006,
    FeatureItemType_String = 1007,
    FeatureItemType_Register = 1008,
    FeatureItemType_Category = 1009,
};

// Roles beyond Qt's that the value cells and the model answer.
enum FeatureItemRole : int {
    FeatureRole_Information = 1001,   // the information HTML (QString)
    FeatureRole_Item = 1002,          // the value item itself (CFeatureBrowserModelItem*)
    FeatureRole_DisplayName = 1003,   // the feature's display name (QString)
    FeatureRole_DisplayUnit = 1004,   // Integer: the unit chosen in the editor (QString)
    FeatureRole_ShowDebugInfo = 1005, // the model's show-debug-info flag (bool), for any index
};

// "IBoolean", "ICommand", "IEnumeration", "IFloat", "IInteger", "IString", "IRegister",
// "ICategory"; "Unknown Type" for anything else (the base type 1001 included).
const char* FeatureTypeName(int type);
