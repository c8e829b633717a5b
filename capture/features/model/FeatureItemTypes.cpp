// The type names of the feature tree's value cells.
#include "model/FeatureItemTypes.h"

// Turns an item's type number into a fixed text through a plain switch. The texts are string
// literals, so the pointer stays valid for the whole run and the caller must not free it.
const char* FeatureTypeName(int type)
{
    switch (type) {
    case FeatureItemType_Boolean:
        return "IBoolean";
    case FeatureItemType_Command:
        return "ICommand";
    case FeatureItemType_Enum:
        return "IEnumeration";
    case FeatureItemType_Float:
        return "IFloat";
    case FeatureItemType_Integer:
        return "IInteger";
    case FeatureItemType_String:
        return "IString";
    case FeatureItemType_Register:
        return "IRegister";
    case FeatureItemType_Category:
        return "ICategory";
    default:
        return "Unknown Type";
    }
}
