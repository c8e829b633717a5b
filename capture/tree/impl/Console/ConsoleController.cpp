// The message console's controller.
#include "Console/ConsoleController.h"

#include "Console/ConsoleFilterModel.h"
#include "Console/ConsoleIcons.h"
#include "Console/ConsoleView.h"
#include "ReportError.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr int kSeverityRole = Qt::UserRole + 1;
constexpr int kColumnWidths[] = {55, 125, 35, 175, 350};
constexpr int kDetailsWidth = 250;
constexpr int kOtherColumnsWidth = 55 + 125 + 35 + 175 + 350;
// The length of "Information", the longest severity name.
constexpr int kSeverityNameWidth = 11;

constexpr int kColumns = 6;
using PendingRow = std::array<std::unique_ptr<QStandardItem>, kColumns>;

std::unique_ptr<QStandardItem> TextItem(const std::string& text)
{
    return std::make_unique<QStandardItem>(QString::fromStdString(text));
}

} // namespace

struct CConsoleController::Private {
    // Owned until others (the dock holding it) destroy it; released then.
    std::unique_ptr<CConsoleView> view;
    std::unique_ptr<QStandardItemModel> model = std::make_unique<QStandardItemModel>();
    std::unique_ptr<CConsoleFilterModel> filter = std::make_unique<CConsoleFilterModel>();
    // Rows built but not yet in the model, and whether their flush is on its way.
    std::vector<PendingRow> pending;
    bool flushQueued = false;
    // Set while a batch of empty rows is in the model and not yet filled.
    bool filling = false;
    // Set while the newest row is scrolled to after the rows around it were fitted.
    bool placing = false;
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
    // A resized column may change how many lines its cells take: the rows in view are fitted again.
    connect(view->tableView->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this] { FitRowsInView(); });
    // Rows not fitted when they arrived are fitted as they come into view.
    connect(view->tableView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { FitRowsInView(); });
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
    FlushPending();
    return m_d->view ? m_d->view->tableView : nullptr;
}

QStandardItemModel* CConsoleController::GetModel() const
{
    FlushPending();
    return m_d->model.get();
}

CConsoleFilterModel* CConsoleController::GetFilter() const
{
    FlushPending();
    return m_d->filter.get();
}

void CConsoleController::AppendError(const CQualifiedError& error)
{
    const int severity = static_cast<int>(error.GetSeverity());
    PendingRow row;
    row[0] = std::make_unique<QStandardItem>(GetErrorTypeIcon(severity), QString());
    row[0]->setData(severity, kSeverityRole);
    row[1] = TextItem(error.GetTimestamp());
    row[2] = std::make_unique<QStandardItem>(GetModuleIcon(error.GetSource()), QString());
    row[2]->setData(severity, kSeverityRole);
    row[3] = TextItem(error.GetSource());
    row[4] = TextItem(error.GetMessage());
    row[5] = TextItem(error.GetDetails());
    m_d->pending.push_back(std::move(row));
    if (!m_d->flushQueued) {
        // Behind every record already queued for this console: they all join this flush.
        m_d->flushQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_d->flushQueued = false;
                FlushPending();
            },
            Qt::QueuedConnection);
    }
}

void CConsoleController::FlushPending() const
{
    if (m_d->pending.empty())
        return;
    std::vector<PendingRow> rows;
    rows.swap(m_d->pending);
    QStandardItemModel& model = *m_d->model;
    const int start = model.rowCount();
    const int count = static_cast<int>(rows.size());
    if (count == 1) {
        QList<QStandardItem*> row;
        for (auto& item : rows.front())
            row.append(item.release());
        model.appendRow(row); // fitted and shown by on_model_rowsInserted
        return;
    }
    // Empty rows first (the filter leaves them out), filled quietly, then one change for the whole
    // block: the filter takes the block in, sorted, at once instead of once per row.
    m_d->filling = true;
    model.insertRows(start, count);
    {
        const QSignalBlocker quiet(&model);
        for (int r = 0; r < count; ++r)
            for (int c = 0; c < kColumns; ++c)
                model.setItem(start + r, c, rows[r][c].release());
    }
    m_d->filling = false;
    emit model.dataChanged(model.index(start, 0), model.index(start + count - 1, kColumns - 1));
    FitAndShow(start, start + count - 1);
}

void CConsoleController::ClearContent()
{
    m_d->pending.clear();
    m_d->model->clear();
    SetHeader(true);
}

void CConsoleController::CopyToClipboard()
{
    FlushPending();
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
    // The rows now in view are fitted; the others as they come into view (fitting all of a long
    // table would hold up the click).
    FitRowsInView();
}

void CConsoleController::on_model_rowsInserted(const QModelIndex& parent, int start, int end)
{
    if (m_d->filling || parent.isValid())
        return; // a block is fitted once it is filled
    FitAndShow(start, end);
}

void CConsoleController::FitAndShow(int firstSourceRow, int lastSourceRow) const
{
    QTableView* table = m_d->view ? m_d->view->tableView : nullptr;
    if (!table)
        return;
    // The newest shown record is scrolled to; a record the filter hides causes no scrolling.
    QModelIndex newest;
    for (int row = lastSourceRow; row >= firstSourceRow && !newest.isValid(); --row)
        newest = m_d->filter->mapFromSource(m_d->model->index(row, 0));
    if (!newest.isValid())
        return;
    // Only the rows that scrolling to the newest brings into view are fitted now; fitting every row
    // per message grows with the table, and rows out of view are fitted when they come into view.
    // The newest row ends up at the top or the bottom of the view, or stays where it is: the rows
    // within one view's height of it on either side are all that can show, so fitting those first
    // lets one layout and one scroll settle the view.
    FitRowsAround(*table, newest.row());
    table->doItemsLayout(); // the scroll range follows the heights only once laid out
    m_d->placing = true;    // the rows the scroll brings into view are fitted already
    table->scrollTo(newest);
    m_d->placing = false;
}

void CConsoleController::FitRowsAround(QTableView& table, int row) const
{
    const int reach = std::max(table.viewport()->height(), 1);
    const int rows = table.model()->rowCount();
    table.resizeRowToContents(row);
    int above = 0;
    for (int r = row - 1; r >= 0 && above < reach; --r) {
        table.resizeRowToContents(r);
        above += table.rowHeight(r);
    }
    int below = 0;
    for (int r = row + 1; r < rows && below < reach; ++r) {
        table.resizeRowToContents(r);
        below += table.rowHeight(r);
    }
}

bool CConsoleController::FitRowsInView() const
{
    QTableView* table = m_d->view ? m_d->view->tableView : nullptr;
    if (!table || m_d->filling || m_d->placing)
        return false;
    const int first = table->rowAt(0);
    if (first < 0)
        return false;
    int last = table->rowAt(table->viewport()->height() - 1);
    if (last < 0)
        last = table->model()->rowCount() - 1;
    bool changed = false;
    for (int row = first; row <= last; ++row) {
        const int before = table->rowHeight(row);
        table->resizeRowToContents(row);
        changed = changed || table->rowHeight(row) != before;
    }
    return changed;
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
    QTableView* table = m_d->view ? m_d->view->tableView : nullptr;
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
