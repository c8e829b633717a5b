// Edits feature values in the feature tree: picks the editor by the kind of the value cell. Command
// cells are drawn as "Execute" buttons; their editor is a small dialog holding such a button.
#pragma once

#include <QStyledItemDelegate>

class CFeatureDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit CFeatureDelegate(QObject* parent = nullptr);
    ~CFeatureDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

protected:
    // Focus leaving a widget inside a container editor (the float and integer editors) is focus
    // leaving the editor, as the view's event filter sees it on a one-widget editor: the edit is
    // committed and the editor closed, unless focus went to another part of the same editor.
    bool eventFilter(QObject* object, QEvent* event) override;

private slots:
    void onEnumEditorIndexChanged(int index);
};
