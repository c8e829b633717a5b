// A layout with all outputs on one tab and all inputs on another, each kind a group titled with its
// bare kind text, and the relative lines (without camera control) stacked on a third tab.
#pragma once

#include "IoEditor/StrixonIoView.h"
#include "IoEditor/StrixonIoViewRelativeVertical.h"

class CStrixonIoViewInsTabOutsTab : public CStrixonIoView {
    Q_OBJECT
public:
    explicit CStrixonIoViewInsTabOutsTab(QWidget* parent = nullptr);

    void AddTtlPins(int inputs, int outputs) override;
    void AddOptoPins(int inputs, int outputs) override;
    void AddRs422Pins(int inputs, int outputs) override;
    void AddCcPins(int outputs) override;

    QWidget* GetOutputsPage() const { return m_outputsPage; }
    QWidget* GetInputsPage() const { return m_inputsPage; }

private:
    void AddKind(COutPinGroup*& outputs, CInPinGroup*& inputs, const QString& kind, int inputCount,
                 int outputCount);

    QWidget* m_outputsPage;
    QWidget* m_inputsPage;
    CStrixonIoViewRelativeVertical* m_relativePage;
};
