// Paints the event table's Reset button and its documentation texts (warning sentence in red).
#pragma once

#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextDocument>

class CEventModelDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CEventModelDelegate(QObject* parent = nullptr);
    ~CEventModelDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    // Fills the document with the cell's documentation, escaped, and fits it to the cell's width.
    void PrepareDocument(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    QTextDocument* GetDocument() const { return m_document; }

private:
    const char* m_resetText = "Reset";
    QPushButton* m_button = nullptr;
    QTextDocument* m_document = nullptr;
};
