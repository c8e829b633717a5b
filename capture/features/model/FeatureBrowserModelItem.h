// The value cell of one GenICam feature in the feature tree: a Qt standard item bound to a node,
// with the record of what it last read and the signal that asks for its next refresh.
#pragma once

#include "model/FeatureDataBase.h"
#include "model/FeatureItemTypes.h"

#include <GenApi/GenApi.h>

#include <QMetaType>
#include <QObject>
#include <QStandardItem>

#include <mutex>
#include <string>

class CFeatureBrowserModelItem : public QObject, public QStandardItem {
    Q_OBJECT
public:
    // Registers the node callback that turns the node's changes into RefreshItem. A null node
    // throws GenICam::LogicalErrorException "NULL pointer dereferenced".
    explicit CFeatureBrowserModelItem(GenApi::CPointer<GenApi::INode> node);
    // Deregisters the node callback; no call of it runs once this returns.
    ~CFeatureBrowserModelItem() override;

    // Called by the model's refresh pass: reads the node into the record; true when anything
    // shown changed. The base reads the texts once, then the access mode and visibility each time.
    // Writes the record only (the model derives the editable flag from it on the GUI thread).
    virtual bool Update();
    virtual CFeatureDataBase& GetFeatureData() = 0;
    virtual const CFeatureDataBase& GetFeatureData() const = 0;
    // Record access mode read-write or write-only / read-write or read-only.
    virtual bool IsWritable() const;
    bool IsReadable() const;

    GenApi::CPointer<GenApi::INode> GetNode() const { return m_node; }

    // Tool tip, foreground (black when writable, else grey), information HTML, the item itself,
    // the display name; anything else from QStandardItem.
    QVariant data(int role = Qt::UserRole + 1) const override;
    int type() const override { return FeatureItemType_Base; }

    // The information HTML the base writes: display name and node name, the description's
    // first sentence in bold and the rest, closed by "</html>" and "</body>". Texts are escaped.
    static QString MakeInformationHtml(GenApi::INode& node);

signals:
    // Asks the model to refresh this item in its next pass; always carries the item itself.
    void RefreshItem(CFeatureBrowserModelItem* item);

protected:
    // Asks for the next refresh (the value kinds call it when their shown value is read).
    void RequestRefresh() const;
    // The module the item's model shows (the source of the item's reports); empty outside a model.
    std::string ModuleName() const;
    // After a write the device accepted: reads the node again, so the cell shows what the device
    // holds now (which may differ from what was written), polling or not, and notifies when the
    // shown value changed; true then. A failed read is reported as a refresh of the feature
    // would report it.
    bool ShowDeviceValue();

private:
    void UpdateTexts();

    GenApi::CPointer<GenApi::INode> m_node;
    std::once_flag m_textsOnce;
    GenApi::CallbackHandleType m_callbackHandle = nullptr;
};

Q_DECLARE_METATYPE(CFeatureBrowserModelItem*)
