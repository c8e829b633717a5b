// The texts of the status bar's fields, apart from the labels that show them.
#pragma once

#include <QString>

namespace StatusTexts {

// One digit after the point; rates below 0.0001 (negative ones included) read 0.0.
QString Rate(double fps);
// 0 and 1 read 100%, a step n above 1 reads n x 100%, a step -n reads 100 / n % to three digits.
QString Zoom(int zoom);

} // namespace StatusTexts
