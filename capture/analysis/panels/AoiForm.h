// Form "AoiForm": the area-of-interest fields of the histogram with Reset and Apply.
#pragma once

#include "panels/LineEditStyle.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

// Holds the pointers to the widgets of the area-of-interest entry panel, null until setupUi has
// run. CAoiView calls it before connecting any field. LineEditStyle picks its limit by object
// name, so the four fields depend on their exact names.
class Ui_AoiForm {
public:
    QHBoxLayout* horizontalLayout = nullptr;
    QGroupBox* GroupAOI = nullptr;
    QGridLayout* gridLayout = nullptr;
    QLabel* label = nullptr;
    LineEditStyle* LineStart = nullptr;
    QLabel* label_2 = nullptr;
    LineEditStyle* ColumnStart = nullptr;
    QLabel* label_3 = nullptr;
    LineEditStyle* Height = nullptr;
    QLabel* label_4 = nullptr;
    LineEditStyle* Width = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QPushButton* ResetButton = nullptr;
    QPushButton* ApplyButton = nullptr;

    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);
};
