// The common base of every device-tree row: a QObject and a QStandardItem with its row type and the
// display window set of the images it shows.
#pragma once

#include <QObject>
#include <QStandardItem>
#include <QString>

#include <memory>

class CDisplayableItem;

class CModelItem : public QObject, public QStandardItem {
    Q_OBJECT
public:
    CModelItem(const QString& text, int itemType, std::shared_ptr<CDisplayableItem> displayableItem);
    ~CModelItem() override;

    // Empty for rows that show no images.
    virtual std::shared_ptr<CDisplayableItem> GetDisplayableItem();
    int type() const override;

protected:
    int32_t m_itemType;
    // Rows that open and close an image source replace or clear it.
    std::shared_ptr<CDisplayableItem> m_displayableItem;
};
