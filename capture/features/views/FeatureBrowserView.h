// The widget of one feature browser: the feature tree above a read-only information pane, and a
// row with the search field, the visibility selector, polling, refresh and expand/collapse. It
// only forwards its widgets' signals; the browser controller does the work.
#pragma once

#include <QModelIndex>
#include <QWidget>

// Forms the surface between an owner and the browser's widgets: setters and slots act on the child
// widgets, signals carry the user's actions out. The accessors hand out widgets that exist once
// the constructor has run and are deleted with the view, so callers must neither delete them nor
// keep them longer. CGlobalSettingsView derives from this class and reaches the widgets through
// the same accessors.
class CQLineEditDefaultText;
class QAbstractItemDelegate;
class QAbstractItemModel;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QPushButton;
class QSplitter;
class QTextEdit;
class QTreeView;
class QVBoxLayout;

class CFeatureBrowserView : public QWidget {
    Q_OBJECT

public:
    explicit CFeatureBrowserView(QWidget* parent = nullptr);

    void SetExpanded(bool expanded);
    void SetFeatureInformation(const QString& html);
    // Neither this delegate nor the model passed below becomes the view's property; the caller
    // remains responsible for deleting them.
    void SetItemDelegate(QAbstractItemDelegate* delegate);
    void SetModel(QAbstractItemModel* model);
    void SetVisibilityIndex(int index);

    QTreeView* GetTreeView() const { return m_treeView; }
    QTextEdit* GetInformationPane() const { return m_textEdit; }
    CQLineEditDefaultText* GetSearchBox() const { return m_searchBox; }
    QComboBox* GetVisibilitySelector() const { return m_comboBox; }
    QCheckBox* GetPollingCheckBox() const { return m_pollingCheckBox; }
    QPushButton* GetRefreshButton() const { return m_refreshButton; }
    QPushButton* GetCollapseOrExpandButton() const { return m_collapseOrExpandAllButton; }

public slots:
    // Both slots show the polling state in the check box without emitting Polling.
    void OnPollingStarted();
    void OnPollingStopped();

signals:
    void IndexSelected(const QModelIndex& index);
    void NodemapVisibilityLevelChanged(int level);
    void RefreshClicked();
    void ForceRefreshClicked();
    void Polling(bool f);
    void ToggleCollapseExpand();
    void WidgetVisible(bool visible);
    // Empty while the field shows its placeholder; the same text can arrive more than once in a
    // row.
    void SearchText(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void SetupForm();

    // Set in SetupForm() and owned through Qt's parent chain, so no destructor is needed.
    QVBoxLayout* m_verticalLayout = nullptr;
    QSplitter* m_splitter = nullptr;
    QTreeView* m_treeView = nullptr;
    QTextEdit* m_textEdit = nullptr;
    QHBoxLayout* m_horizontalLayout = nullptr;
    CQLineEditDefaultText* m_searchBox = nullptr;
    QComboBox* m_comboBox = nullptr;
    QCheckBox* m_pollingCheckBox = nullptr;
    QPushButton* m_refreshButton = nullptr;
    QPushButton* m_collapseOrExpandAllButton = nullptr;
};
