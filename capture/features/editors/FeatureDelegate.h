// Edits feature values in the feature tree: picks the editor by the kind of the value cell and
// holds the lock of the feature's node map while an editor is open, so the refresh thread does not
// read the node map under the user's edit. Command cells are drawn as "Execute" buttons.
#pragma once

#include <GenApi/GenApi.h>

#include <QStyledItemDelegate>

#include <memory>

class CFeatureDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit CFeatureDelegate(QObject* parent = nullptr);
    ~CFeatureDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    // Unlocks the node map if an editor holds it (the owner does this before it stops the refresh).
    void ReleaseLock() const;
    bool HoldsLock() const { return m_lock != nullptr; }

private slots:
    void onEnumEditorIndexChanged(int index);

private:
    // Taken in the const editor calls Qt makes.
    mutable std::unique_ptr<GenApi::AutoLock> m_lock;
};
