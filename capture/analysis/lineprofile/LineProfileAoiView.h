// The line profile's segment panel: start line and column, length, and line or column profile.
#pragma once

#include "lineprofile/ProfileAoiForm.h"

#include <QWidget>

// The form's widgets are public: the line-profile widget connects to them. Apply starts disabled, is
// enabled by the user's edits and by either radio button, and disabled when clicked.
class CLineProfileAoiView : public QWidget, public Ui_ProfileAoiForm {
    Q_OBJECT
public:
    explicit CLineProfileAoiView(QWidget* parent = nullptr);
};
