// Form "HistoStatisticsForm": builds the grid of check boxes and display-only value fields row by row.
#include "panels/HistoStatisticsForm.h"

#include <QCoreApplication>

// Builds the statistics panel: a group box with a grid of four plane columns and five value rows,
// each widget stored in its member of the form. Tables of pointers to those members drive the
// loops, so position and object name both follow from the row and column index. The members may be
// used only after setupUi, which ends by calling retranslateUi for the fixed texts. The check
// boxes get no text here; StatisticsColumns sets it.
void Ui_HistoStatisticsForm::setupUi(QWidget* form)
{
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("HistoStatisticsForm"));
    form->resize(336, 196);
    form->setMaximumWidth(336);
    verticalLayout = new QVBoxLayout(form);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    GroupStats = new QGroupBox(form);
    GroupStats->setObjectName(QStringLiteral("GroupStats"));
    GroupStats->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    gridLayout_2 = new QGridLayout(GroupStats);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    gridLayout = new QGridLayout();
    gridLayout->setObjectName(QStringLiteral("gridLayout"));

    QCheckBox** boxes[] = {&ColorDesc_1, &ColorDesc_2, &ColorDesc_3, &ColorDesc_4};
    for (int i = 0; i < 4; ++i) {
        *boxes[i] = new QCheckBox(GroupStats);
        (*boxes[i])->setObjectName(QStringLiteral("ColorDesc_%1").arg(i + 1));
        // Grid column 0 belongs to the row labels, so ColorDesc_3 (i = 2) lands in column 3.
        gridLayout->addWidget(*boxes[i], 0, i + 1);
    }
    // Holds addresses of the members, because the members themselves are still null when the table
    // is filled.
    struct Row {
        QLabel** label;
        const char* labelName;
        QLineEdit** fields[4];
        const char* prefix;
    };
    const Row rows[] = {
        {&label_5, "label_5", {&Min_1, &Min_2, &Min_3, &Min_4}, "Min_"},
        {&label_6, "label_6", {&Max_1, &Max_2, &Max_3, &Max_4}, "Max_"},
        {&label_7, "label_7", {&Average_1, &Average_2, &Average_3, &Average_4}, "Average_"},
        {&label_8, "label_8", {&Variance_1, &Variance_2, &Variance_3, &Variance_4}, "Variance_"},
        {&label_9, "label_9", {&StdDev_1, &StdDev_2, &StdDev_3, &StdDev_4}, "StdDev_"},
    };
    // Rows are built in order, so the fields' tab order runs along each row: Min_1 ... StdDev_4.
    QWidget* previous = nullptr;
    for (int r = 0; r < 5; ++r) {
        *rows[r].label = new QLabel(GroupStats);
        (*rows[r].label)->setObjectName(QString::fromLatin1(rows[r].labelName));
        (*rows[r].label)->setWordWrap(false);
        gridLayout->addWidget(*rows[r].label, r + 1, 0);
        for (int i = 0; i < 4; ++i) {
            auto* field = new QLineEdit(GroupStats);
            // Row r = 1 with i = 2 gives "Max_3" at grid row 2, column 3.
            field->setObjectName(QString::fromLatin1(rows[r].prefix) + QString::number(i + 1));
            field->setEnabled(false);
            gridLayout->addWidget(field, r + 1, i + 1);
            *rows[r].fields[i] = field;
            // The first field, Min_1, has no predecessor to chain to.
            if (previous)
                QWidget::setTabOrder(previous, field);
            previous = field;
        }
    }
    StdDev_4->setMaximumWidth(280);
    // gridLayout was created without a parent; this call hands its ownership to gridLayout_2.
    gridLayout_2->addLayout(gridLayout, 0, 0);
    verticalLayout->addWidget(GroupStats);
    retranslateUi(form);
}

void Ui_HistoStatisticsForm::retranslateUi(QWidget* form)
{
    auto tr = [](const char* text) { return QCoreApplication::translate("HistoStatisticsForm", text); };
    form->setWindowTitle(tr("Form"));
    GroupStats->setTitle(tr("Statistics"));
    label_5->setText(tr("Min:"));
    label_6->setText(tr("Max:"));
    label_7->setText(tr("Average:"));
    label_8->setText(tr("Variance:"));
    label_9->setText(tr("Std. Deviation:"));
}
