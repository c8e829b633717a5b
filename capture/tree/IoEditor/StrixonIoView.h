// The I/O editor's dialog and its base layout: one tab per kind of line, without relative lines.
// The layouts derived from it arrange the same rows differently.
#pragma once

#include "IoEditor/StrixonIoLineGroups.h"
#include "IoEditor/StrixonIoRelativeGroups.h"
#include "IoEditor/StrixonIoWidget.h"

#include <QDialog>
#include <QTabWidget>

#include <vector>

class CStrixonIoView : public QDialog {
    Q_OBJECT
public:
    explicit CStrixonIoView(QWidget* parent = nullptr);

    virtual void AddTtlPins(int inputs, int outputs);
    virtual void AddOptoPins(int inputs, int outputs);
    virtual void AddRs422Pins(int inputs, int outputs);
    virtual void AddCcPins(int outputs);
    virtual std::vector<COutPinView*>& GetTtlOutPins();
    virtual std::vector<CInPinView*>& GetTtlInPins();
    virtual std::vector<COutPinView*>& GetOptoOutPins();
    virtual std::vector<CInPinView*>& GetOptoInPins();
    virtual std::vector<COutPinView*>& GetRs422OutPins();
    virtual std::vector<CInPinView*>& GetRs422InPins();
    virtual std::vector<COutPinView*>& GetCcOutPins();
    // The single row of a relative group; null where the layout has none.
    virtual COutPinView* GetRelativeTtlOutPin()
    {
        return m_relative ? SingleRow(m_relative->ttlOut) : nullptr;
    }
    virtual CInPinView* GetRelativeTtlInPin() { return m_relative ? SingleRow(m_relative->ttlIn) : nullptr; }
    virtual COutPinView* GetRelativeOptoOutPin()
    {
        return m_relative ? SingleRow(m_relative->optoOut) : nullptr;
    }
    virtual CInPinView* GetRelativeOptoInPin()
    {
        return m_relative ? SingleRow(m_relative->optoIn) : nullptr;
    }
    virtual COutPinView* GetRelativeRs422OutPin()
    {
        return m_relative ? SingleRow(m_relative->rs422Out) : nullptr;
    }
    virtual CInPinView* GetRelativeRs422InPin()
    {
        return m_relative ? SingleRow(m_relative->rs422In) : nullptr;
    }
    virtual COutPinView* GetRelativeCcOutPin() { return m_relative ? SingleRow(m_relative->ccOut) : nullptr; }

    QTabWidget* GetTabWidget() const { return m_tabs; }

    // Escape and every other dismissal close the dialog as its close button does.
    void reject() override;

signals:
    void RefreshInputs();
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;

    // The groups the add operations made, whatever page holds them.
    CStrixonIoLineGroups m_groups;
    // The relative page's groups; none in the base layout.
    const CStrixonIoRelativeGroups* m_relative = nullptr;

private:
    CStrixonIoWidget* AddPage(CStrixonIoWidget*& page, const QString& kind, int inputs, int outputs,
                              bool withInputs);

    CStrixonIoWidget* m_ttlPage = nullptr;
    CStrixonIoWidget* m_optoPage = nullptr;
    CStrixonIoWidget* m_rs422Page = nullptr;
    CStrixonIoWidget* m_ccPage = nullptr;
    QTabWidget* m_tabs;
    bool m_closed = false;
};

// The rows of a group made by an add operation; a getter called before it is a calling-order fault.
template <class Row> std::vector<Row*>& RowsOf(CStrixonIoGroup<Row>* group, const char* function);
