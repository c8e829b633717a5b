// A titled box holding a vertical list of line rows of one type.
#pragma once

#include <QGroupBox>
#include <QVBoxLayout>

#include <vector>

template <class Row> class CStrixonIoGroup : public QGroupBox {
public:
    CStrixonIoGroup(int count, const QString& title, QWidget* parent) : QGroupBox(title, parent)
    {
        auto* layout = new QVBoxLayout(this);
        for (int i = 0; i < count; ++i) {
            auto* row = new Row(this);
            m_rows.push_back(row);
            layout->addWidget(row);
        }
        layout->setSpacing(0);
    }

    std::vector<Row*>& GetRows() { return m_rows; }

private:
    std::vector<Row*> m_rows;
};
