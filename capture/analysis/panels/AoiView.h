// The histogram's area-of-interest panel: start line and column, height and width, Apply and Reset.
#pragma once

#include "panels/AoiForm.h"

#include <QWidget>

// The form's widgets are public: the histogram widget connects to them. Apply is enabled by every
// edit of the user and disabled when clicked; texts set by the program leave it as it is.
class CAoiView : public QWidget, public Ui_AoiForm {
    Q_OBJECT
public:
    explicit CAoiView(QWidget* parent = nullptr);
};
