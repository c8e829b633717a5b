// The editor's layout: absolute inputs and outputs side by side on one tab (a row per kind), the
// relative lines in a grid on a second tab.
#pragma once

#include "IoEditor/StrixonIoView.h"
#include "IoEditor/StrixonIoViewRelativeGrid.h"

class CStrixonIoViewInsOutsSameTab : public CStrixonIoView {
    Q_OBJECT
public:
    explicit CStrixonIoViewInsOutsSameTab(QWidget* parent = nullptr);

    void AddTtlPins(int inputs, int outputs) override;
    void AddOptoPins(int inputs, int outputs) override;
    void AddRs422Pins(int inputs, int outputs) override;
    void AddCcPins(int outputs) override;

    QGridLayout* GetAbsoluteGrid() const { return m_absoluteGrid; }
    CStrixonIoViewRelativeGrid* GetRelativePage() const { return m_relativePage; }

private:
    void AddKind(COutPinGroup*& outputs, CInPinGroup*& inputs, const QString& kind, int row, int inputCount,
                 int outputCount);

    QWidget* m_absolutePage;
    QGridLayout* m_absoluteGrid;
    CStrixonIoViewRelativeGrid* m_relativePage;
};
