// The node callback of a feature item: a change of the item's node asks for the item's refresh.
#pragma once

#include <GenApi/GenApi.h>

#include <QObject>

class CFeatureBrowserModelItem;

class CRefreshNodeCallback : public QObject, public GenApi::CNodeCallback {
    Q_OBJECT
public:
    CRefreshNodeCallback(GenApi::INode* node, CFeatureBrowserModelItem* item, GenApi::ECallbackType type);
    ~CRefreshNodeCallback() override;
    // Emits the item's RefreshItem when called with its own type, on the changing thread.
    void operator()(GenApi::ECallbackType type) const override;
    void Destroy() override;

private:
    CFeatureBrowserModelItem* m_item;
};
