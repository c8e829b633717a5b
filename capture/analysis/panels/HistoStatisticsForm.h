// Form "HistoStatisticsForm": one column of minimum, maximum, average, variance and standard
// deviation per colour plane, headed by the plane's check box.
#pragma once

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// Keeps the widgets of the statistics grid as public pointers, null until setupUi creates them.
// The suffix 1 to 4 is the plane's column, and StatisticsColumns maps it to plane index 0 to 3.
// The widgets are Qt children within the form, which deletes them, so this class has no destructor
// of its own.
class Ui_HistoStatisticsForm {
public:
    QVBoxLayout* verticalLayout = nullptr;
    QGroupBox* GroupStats = nullptr;
    QGridLayout* gridLayout_2 = nullptr;
    QGridLayout* gridLayout = nullptr;
    QCheckBox* ColorDesc_1 = nullptr;
    QCheckBox* ColorDesc_2 = nullptr;
    QCheckBox* ColorDesc_3 = nullptr;
    QCheckBox* ColorDesc_4 = nullptr;
    QLabel* label_5 = nullptr;
    QLabel* label_6 = nullptr;
    QLabel* label_7 = nullptr;
    QLabel* label_8 = nullptr;
    QLabel* label_9 = nullptr;
    // A new value row needs its four fields here, an entry in setupUi's table with a higher loop
    // bound, and a list in StatisticsColumns.
    QLineEdit* Min_1 = nullptr;
    QLineEdit* Min_2 = nullptr;
    QLineEdit* Min_3 = nullptr;
    QLineEdit* Min_4 = nullptr;
    QLineEdit* Max_1 = nullptr;
    QLineEdit* Max_2 = nullptr;
    QLineEdit* Max_3 = nullptr;
    QLineEdit* Max_4 = nullptr;
    QLineEdit* Average_1 = nullptr;
    QLineEdit* Average_2 = nullptr;
    QLineEdit* Average_3 = nullptr;
    QLineEdit* Average_4 = nullptr;
    QLineEdit* Variance_1 = nullptr;
    QLineEdit* Variance_2 = nullptr;
    QLineEdit* Variance_3 = nullptr;
    QLineEdit* Variance_4 = nullptr;
    QLineEdit* StdDev_1 = nullptr;
    QLineEdit* StdDev_2 = nullptr;
    QLineEdit* StdDev_3 = nullptr;
    QLineEdit* StdDev_4 = nullptr;

    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);
};
