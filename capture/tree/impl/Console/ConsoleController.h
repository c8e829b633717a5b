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
    // The widget's message table (null without widget), for placing the context menu.
    QTableView* GetTableView() const;
    QStandardItemModel* GetModel() const;
    CConsoleFilterModel* GetFilter() const;

signals:
    void ShowConsoleContextMenu(CConsoleController* controller, QPoint pos);

public slots:
    // One row of six cells: severity icon, time stamp, module icon, source, message, details.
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

    struct Private;
    std::unique_ptr<Private> m_d;
};
