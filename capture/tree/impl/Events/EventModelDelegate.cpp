// The event table's delegate.
#include "impl/Events/EventModelDelegate.h"

#include "impl/Events/EventModel.h"
#include "impl/Events/EventText.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTableView>
#include <QTextOption>

// Draws two columns of the event table itself and leaves the others to the standard delegate.
// Column 4 shows a picture of a hidden button until the view opens an editor there, which is a
// real button that resets the row. Column 5 is laid out as rich text in one document that is
// refilled for each cell. Button and document exist only when the parent is a table view; without
// them, painting falls back to the standard delegate.
CEventModelDelegate::CEventModelDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
    if (auto* table = qobject_cast<QTableView*>(parent)) {
        m_button = new QPushButton(m_resetText, table);
        m_button->hide();
        m_document = new QTextDocument(this);
        QTextOption option = m_document->defaultTextOption();
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_document->setDefaultTextOption(option);
    }
}

CEventModelDelegate::~CEventModelDelegate() = default;

// The document is shared by painting and measuring, so it holds the last prepared cell only. Call
// this directly before drawing or asking for the size.
void CEventModelDelegate::PrepareDocument(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!m_document)
        return;
    const QString text = index.data(Qt::DisplayRole).toString();
    // The three parts are references into the text above, which must stay alive until the HTML is
    // built.
    QStringRef warning, rest, tail;
    SplitWarning(text, warning, rest, tail);
    // One substitution step, so that a "%1" inside a producer's text stays text.
    const QString html = QString("<html><n>%1</n><font color=\"red\">%2</font>%3</html>")
                             .arg(rest.toString().toHtmlEscaped(), warning.toString().toHtmlEscaped(),
                                  tail.toString().toHtmlEscaped());
    m_document->setHtml(html);
    m_document->setTextWidth(option.rect.width());
}

void CEventModelDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const
{
    if (index.isValid() && index.model() && index.column() == 4 && m_button) {
        // Sized to the cell first, so that the grabbed picture fills it exactly.
        m_button->setGeometry(option.rect);
        painter->drawPixmap(option.rect.topLeft(), m_button->grab());
        return;
    }
    if (index.isValid() && index.model() && index.column() == 5 && m_document) {
        PrepareDocument(option, index);
        painter->save();
        // The document draws from its own origin, so the painter is moved to the cell and restored
        // afterwards for the next one.
        painter->translate(option.rect.topLeft());
        m_document->drawContents(painter);
        painter->restore();
        return;
    }
    QStyledItemDelegate::paint(painter, option, index);
}

QSize CEventModelDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Rounds up to the next multiple of 16, always adding at least one pixel: 100 becomes 112, and
    // 96 also becomes 112. Small changes in a text's length thus often leave the column width
    // alone.
    if (index.column() != 4)
        size.setWidth((size.width() / 16 + 1) * 16);
    if (index.column() == 5 && m_document) {
        PrepareDocument(option, index);
        // Replaces the rounded size, since wrapped text needs the height of the laid-out document.
        size = m_document->size().toSize();
    }
    return size;
}

QWidget* CEventModelDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const
{
    if (index.column() != 4)
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto* button = new QPushButton(tr(m_resetText), parent);
    // A persistent index follows its row when rows are inserted, so the click still resets the
    // right event while the button is open.
    const QPersistentModelIndex cell(index);
    connect(button, &QPushButton::clicked, this, [this, button, cell] {
        // The model has no meta-object of its own, so it is recognised by its C++ type.
        if (auto* model = dynamic_cast<CEventModel*>(const_cast<QAbstractItemModel*>(cell.model())))
            model->Reset(cell);
        emit const_cast<CEventModelDelegate*>(this)->closeEditor(button, QAbstractItemDelegate::NoHint);
    });
    return button;
}

void CEventModelDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                               const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}
