// The message console's controller.
#include "Console/ConsoleController.h"

#include "Console/ConsoleFilterModel.h"
#include "Console/ConsoleIcons.h"
#include "Console/ConsoleView.h"
#include "ReportError.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QStandardItemModel>

#include <algorithm>

namespace {

constexpr int kSeverityRole = Qt::UserRole + 1;
constexpr int kColumnWidths[] = {55, 125, 35, 175, 350};
constexpr int kDetailsWidth = 250;
constexpr int kOtherColumnsWidth = 55 + 125 + 35 + 175 + 350;
// The length of "Information", the longest severity name.
constexpr int kSeverityNameWidth = 11;

QStandardItem* TextItem(const std::string& text)
{
    auto item = std::make_unique<QStandardItem>(QString::fromStdString(text));
    return item.release(); // the row takes it
}

} // namespace

struct CConsoleController::Private {
    // Owned until others (the dock holding it) destroy it; released then.
    std::unique_ptr<CConsoleView> view;
    std::unique_ptr<QStandardItemModel> model = std::make_unique<QStandardItemModel>();
    std::unique_ptr<CConsoleFilterModel> filter = std::make_unique<CConsoleFilterModel>();
};

CConsoleController::CConsoleController(QObject* parent) : QObject(parent), m_d(std::make_unique<Private>())
{
    RegisterQualifiedErrorMetaType();
    m_d->filter->setFilterKeyColumn(0);
    m_d->filter->setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_d->view = std::make_unique<CConsoleView>();
    CConsoleView* view = m_d->view.get();

    m_d->filter->setSourceModel(m_d->model.get());
    view->tableView->setModel(m_d->filter.get());
    SetHeader(false);

    connect(view, &QObject::destroyed, this, &CConsoleController::ViewDestroyed);
    connect(view->clearButton, &QToolButton::clicked, this, &CConsoleController::ClearContent);
    connect(m_d->model.get(), &QAbstractItemModel::rowsInserted, this,
            &CConsoleController::on_model_rowsInserted);
    connect(view->tableView->horizontalHeader(), &QHeaderView::sectionResized, view->tableView,
            [table = view->tableView](int logicalIndex, int, int) {
                // A resized column may change how many lines its cells take: fit the rows in view.
                Q_UNUSED(logicalIndex);
                const int first = table->rowAt(0);
                if (first < 0)
                    return;
                int last = table->rowAt(table->viewport()->height() - 1);
                if (last < 0)
                    last = table->model()->rowCount() - 1;
                for (int row = first; row <= last; ++row)
                    table->resizeRowToContents(row);
            });
    connect(view, &CConsoleView::CopyToClipboard, this, &CConsoleController::CopyToClipboard);
    connect(view, &CConsoleView::InfoClicked, this, &CConsoleController::OnInfoClicked);
    connect(view, &CConsoleView::WarnClicked, this, &CConsoleController::OnWarnClicked);
    connect(view, &CConsoleView::ErrorClicked, this, &CConsoleController::OnErrorClicked);
    connect(m_d->filter.get(), &CConsoleFilterModel::rowsChanged, this, &CConsoleController::OnRowsChanged);

    view->infoButton->click();
    view->warnButton->click();
    view->errorButton->click();

    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view->tableView, &QWidget::customContextMenuRequested, this,
            &CConsoleController::OnRequestConsoleContextMenu);
}

CConsoleController::~CConsoleController()
{
    if (m_d->view) {
        disconnect(m_d->view.get(), &QObject::destroyed, this, &CConsoleController::ViewDestroyed);
        m_d->view.reset();
    }
    m_d->filter.reset();
    m_d->model.reset();
}

QWidget* CConsoleController::GetView() const
{
    return m_d->view.get();
}

QTableView* CConsoleController::GetTableView() const
{
    return m_d->view ? m_d->view->tableView : nullptr;
}

QStandardItemModel* CConsoleController::GetModel() const
{
    return m_d->model.get();
}

CConsoleFilterModel* CConsoleController::GetFilter() const
{
    return m_d->filter.get();
}

void CConsoleController::AppendError(const CQualifiedError& error)
{
    const int severity = static_cast<int>(error.GetSeverity());
    QList<QStandardItem*> row;
    row.reserve(6);
    auto severityItem = std::make_unique<QStandardItem>(GetErrorTypeIcon(severity), QString());
    severityItem->setData(severity, kSeverityRole);
    row.append(severityItem.release());
    row.append(TextItem(error.GetTimestamp()));
    auto moduleItem = std::make_unique<QStandardItem>(GetModuleIcon(error.GetSource()), QString());
    moduleItem->setData(severity, kSeverityRole);
    row.append(moduleItem.release());
    row.append(TextItem(error.GetSource()));
    row.append(TextItem(error.GetMessage()));
    row.append(TextItem(error.GetDetails()));
    m_d->model->appendRow(row);
}

void CConsoleController::ClearContent()
{
    m_d->model->clear();
    SetHeader(true);
}

void CConsoleController::CopyToClipboard()
{
    QString text;
    if (QTableView* table = GetTableView()) {
        QModelIndexList indexes = table->selectionModel()->selectedIndexes();
        std::sort(indexes.begin(), indexes.end(), [](const QModelIndex& a, const QModelIndex& b) {
            return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
        });
        int lastRow = -1;
        for (const QModelIndex& index : indexes) {
            QString cell;
            if (index.column() == 0) {
                const auto severity = static_cast<ErrorSeverity>(index.data(kSeverityRole).toInt());
                cell = QString::fromLatin1(CQualifiedError::GetSeverityText(severity))
                           .leftJustified(kSeverityNameWidth, QLatin1Char(' '));
            } else {
                cell = index.data(Qt::DisplayRole).toString();
            }
            if (cell.isEmpty())
                continue;
            if (lastRow != -1)
                text += index.row() > lastRow ? QStringLiteral("\n") : QStringLiteral(" | ");
            text += cell;
            lastRow = index.row();
        }
    }
    QApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void CConsoleController::OnRowsChanged()
{
    if (QTableView* table = GetTableView())
        table->resizeRowsToContents();
}

void CConsoleController::on_model_rowsInserted(const QModelIndex& parent, int start, int end)
{
    QTableView* table = GetTableView();
    if (!table)
        return;
    // Only the inserted rows are fitted: fitting every row per message grows with the table.
    QModelIndex lastShown;
    for (int row = start; row <= end; ++row) {
        const QModelIndex shown = m_d->filter->mapFromSource(m_d->model->index(row, 0, parent));
        if (!shown.isValid())
            continue;
        table->resizeRowToContents(shown.row());
        lastShown = shown;
    }
    if (lastShown.isValid())
        table->scrollTo(lastShown);
}

void CConsoleController::ViewDestroyed(QObject* object)
{
    if (object != static_cast<QObject*>(m_d->view.get()))
        ReportQualifiedError(CQualifiedError(
            "Internal error: QObject being destroyed does not match the View.", ErrorSeverity::Error));
    // Whoever destroyed it owned it by then.
    (void)m_d->view.release();
}

void CConsoleController::OnRequestConsoleContextMenu(const QPoint& pos)
{
    emit ShowConsoleContextMenu(this, pos);
}

void CConsoleController::OnInfoClicked(bool fChecked)
{
    m_d->filter->SetAcceptErrorType(ErrorSeverity::Information, fChecked);
}

void CConsoleController::OnWarnClicked(bool fChecked)
{
    m_d->filter->SetAcceptErrorType(ErrorSeverity::Warning, fChecked);
}

void CConsoleController::OnErrorClicked(bool fChecked)
{
    m_d->filter->SetAcceptErrorType(ErrorSeverity::Error, fChecked);
}

void CConsoleController::SetHeader(bool fitDetails)
{
    m_d->model->setHorizontalHeaderLabels({QStringLiteral("Severity"), QStringLiteral("Time"), QString(),
                                           QStringLiteral("Source"), QStringLiteral("Message"),
                                           QStringLiteral("Details")});
    QTableView* table = GetTableView();
    if (!table)
        return;
    for (int column = 0; column < 5; ++column)
        table->setColumnWidth(column, kColumnWidths[column]);
    int detailsWidth = kDetailsWidth;
    if (fitDetails) {
        const int remaining = table->width() - 2 * table->frameWidth() - kOtherColumnsWidth;
        if (remaining > 0)
            detailsWidth = remaining;
    }
    table->setColumnWidth(5, detailsWidth);
    table->sortByColumn(1, table->horizontalHeader()->sortIndicatorOrder());
}
