// Form "ProfileAoiForm": start line and column, profile length, line or column profile, Reset and Apply.
#pragma once

#include "panels/LineEditStyle.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

// Gives access to the widgets of the segment panel: start line, start column, length, profile kind
// and the two buttons. The pointers are null until setupUi has run; from then on the widgets
// belong to their Qt parents, so this class deletes nothing.
class Ui_ProfileAoiForm {
public:
    QHBoxLayout* horizontalLayout = nullptr;
    QGroupBox* GroupAOI = nullptr;
    QGridLayout* gridLayout = nullptr;
    QLabel* label = nullptr;
    LineEditStyle* LineStart = nullptr;
    QLabel* label_2 = nullptr;
    LineEditStyle* ColumnStart = nullptr;
    QLabel* label_4 = nullptr;
    LineEditStyle* profileLength = nullptr;
    QRadioButton* lineProfile = nullptr;
    QRadioButton* columnProfile = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QPushButton* ResetButton = nullptr;
    QPushButton* ApplyButton = nullptr;

    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);
};
