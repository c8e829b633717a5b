// The message console: owns the message model, the severity filter and the widget, and receives
// the records that the application's error reporter hands to its slot "AppendError".
#pragma once

#include "app/ApplicationReporter.h"

#include <QObject>
#include <QPoint>

#include <memory>

class CConsoleFilterModel;
class CConsoleView;
class QStandardItemModel;
class QTableView;
class QWidget;

class CConsoleController : public QObject {
    Q_OBJECT
public:
    explicit CConsoleController(QObject* parent = nullptr);
    ~CConsoleController() override;

    // The console widget for the main window's dock; null once others have destroyed it.
    QWidget* GetView() const;
    // The widget's message table (null without widget), for placing the context menu. The table,
    // the model and the filter come with every record appended so far.
    QTableView* GetTableView() const;
    QStandardItemModel* GetModel() const;
    CConsoleFilterModel* GetFilter() const;

signals:
    void ShowConsoleContextMenu(CConsoleController* controller, QPoint pos);

public slots:
    // One row of six cells: severity icon, time stamp, module icon, source, message, details.
    // Records arriving in one burst of events (a flood from other threads) join the model
    // together at the end of the burst, or as soon as the model is asked for.
    void AppendError(const CQualifiedError& error);
    // Removes every row; the Details column then takes the width that the others leave.
    void ClearContent();
    // The selected rows as text, one line per row, the non-empty cells joined by " | ".
    void CopyToClipboard();
    void OnRowsChanged();

private slots:
    void on_model_rowsInserted(const QModelIndex& parent, int start, int end);
    void ViewDestroyed(QObject* object);
    void OnRequestConsoleContextMenu(const QPoint& pos);
    void OnInfoClicked(bool fChecked);
    void OnWarnClicked(bool fChecked);
    void OnErrorClicked(bool fChecked);

private:
    void SetHeader(bool fitDetails);
    // Appends the rows built since the last time: one row alone as it is, several in one
    // insertion, so that the filter and the table take a flood in one step.
    void FlushPending() const;
    // Fits the heights of the rows in view (the others when they come into view); true when a
    // height changed.
    bool FitRowsInView() const;
    // Fits the newest shown row of the source rows given and the rows around it, then scrolls to it.
    void FitAndShow(int firstSourceRow, int lastSourceRow) const;
    // Fits the row and the rows within one view's height above and below it.
    void FitRowsAround(QTableView& table, int row) const;

    struct Private;
    std::unique_ptr<Private> m_d;
};
