// The category's value cell.
#include "model/FeatureBrowserModelItemCategory.h"

// Sets up a category's cell on the base item alone, with no typed node pointer.
CFeatureBrowserModelItemCategory::CFeatureBrowserModelItemCategory(GenApi::CPointer<GenApi::INode> node)
    : CFeatureBrowserModelItem(node)
{
}

CFeatureBrowserModelItemCategory::~CFeatureBrowserModelItemCategory() = default;
