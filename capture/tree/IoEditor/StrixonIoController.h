// The I/O editor: discovers the device's lines, builds the dialog and a controller per line.
#pragma once

#include "IoEditor/StrixonIoModel.h"
#include "IoEditor/StrixonIoView.h"

#include <QObject>

class CStrixonIoController : public QObject {
    Q_OBJECT
public:
    // The dialog is built hidden with `dialogParent`; the opener shows and frees it. Any failure
    // leaves the constructor and frees what was built.
    CStrixonIoController(GenApi::CNodeMapRef nodeMap, QWidget* dialogParent, QObject* parent = nullptr);

    CStrixonIoView* GetView() const { return m_view; }

signals:
    void RefreshInputs();

private:
    template <class Row> void AddLines(std::vector<Row*>& rows, const char* prefix);
    void AddLine(COutPinView* row, const std::string& name);
    void AddLine(CInPinView* row, const std::string& name);

    CStrixonIoModel* m_model;
    CStrixonIoView* m_view = nullptr;
};
