// The page of one kind of line in the base layout: its outputs above its inputs.
#pragma once

#include "IoEditor/InPinView.h"
#include "IoEditor/OutPinView.h"
#include "IoEditor/StrixonIoGroup.h"

using COutPinGroup = CStrixonIoGroup<COutPinView>;
using CInPinGroup = CStrixonIoGroup<CInPinView>;

class CStrixonIoWidget : public QWidget {
public:
    // withInputs false: the camera-control page, outputs only.
    CStrixonIoWidget(int inputs, int outputs, bool withInputs, QWidget* parent = nullptr);

    COutPinGroup* GetOutputs() const { return m_outputs; }
    CInPinGroup* GetInputs() const { return m_inputs; }

private:
    COutPinGroup* m_outputs;
    CInPinGroup* m_inputs = nullptr;
};
