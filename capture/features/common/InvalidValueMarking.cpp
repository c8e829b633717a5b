// The "invalid_value" marking shared by the feature editors and the analysis panels.
#include "common/InvalidValueMarking.h"

#include <QStyle>
#include <QVariant>
#include <QWidget>

void SetValueValid(QWidget* widget, bool valid)
{
    if (!widget)
        return;
    // A dynamic property selector is evaluated when the style polishes the widget, not when the
    // property changes.
    QStyle* style = widget->style();
    style->unpolish(widget);
    widget->setProperty("invalid_value", !valid);
    style->polish(widget);
    widget->update();
}
