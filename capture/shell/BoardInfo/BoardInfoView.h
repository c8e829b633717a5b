// The board information dialog: a label above a tree of the boards; the Copy key copies, every
// other key is swallowed (Escape does not close it).
#pragma once

#include <QDialog>
#include <QLabel>
#include <QTreeView>

class CBoardInfoModel;

class CBoardInfoView : public QDialog {
    Q_OBJECT
public:
    explicit CBoardInfoView(QWidget* parent = nullptr);

    void SetModel(CBoardInfoModel* model);
    QTreeView* GetTreeView() const { return m_ui.treeView; }

signals:
    void CopyToClipboard();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Ui {
        QLabel* label = nullptr;
        QTreeView* treeView = nullptr;
    } m_ui;
};
