// A field of a display's status bar: a label that style sheets can select by its class.
#pragma once

#include <QLabel>

class CStatusLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    ~CStatusLabel() override;
};
