// The feature item's node callback.
#include "model/RefreshNodeCallback.h"

#include "model/FeatureBrowserModelItem.h"

// Turns a callback from the node into the item's RefreshItem signal. The item is held by a plain
// pointer, so it must outlive the callback.
CRefreshNodeCallback::CRefreshNodeCallback(GenApi::INode* node, CFeatureBrowserModelItem* item,
                                           GenApi::ECallbackType type)
    : GenApi::CNodeCallback(node, type), m_item(item)
{
}

CRefreshNodeCallback::~CRefreshNodeCallback() = default;

void CRefreshNodeCallback::operator()(GenApi::ECallbackType type) const
{
    if (type == type_)
        emit m_item->RefreshItem(m_item);
}

void CRefreshNodeCallback::Destroy()
{
    // Requires an object created with new.
    delete this;
}
