// Marks an editor whose value is not acceptable: the application style sheet paints a widget
// whose dynamic property "invalid_value" is true #F7A0A0 and white while it is false.
#pragma once

class QWidget;

// Unpolishes the widget's style, sets "invalid_value" to !valid and polishes again, so the
// style-sheet rules take effect at once. A null widget is ignored.
void SetValueValid(QWidget* widget, bool valid);
