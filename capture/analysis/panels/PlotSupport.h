// What the analysis widgets and controllers share around their plots: the Return/Enter/Escape keys
// of an entry panel, the top and right axes following the bottom and left ones, the wheel-zoom
// orientation by mouse region, and slot bodies that report instead of throwing.
#pragma once

#include "QualifiedError.h"
#include "app/ApplicationReporter.h"

#include <QPoint>
#include <QPushButton>

#include <exception>
#include <string>

class QCustomPlot;

// Return and Enter click apply, Escape clicks reset, while the panel's window has the focus.
void AddApplyResetKeys(QWidget* panel, QPushButton* apply, QPushButton* reset);
void FollowPrimaryAxes(QCustomPlot* plot);
// Over the left band (above the bottom band) only the value axis zooms, over the bottom band (right
// of the left band) only the key axis, elsewhere both. h is the height of the view.
Qt::Orientations ZoomOrientationAt(const QPoint& position, int h);

template <typename Action> void ReportingErrors(const char* message, const std::string& source, Action action)
{
    try {
        action();
    } catch (const CQualifiedError& error) {
        ReportError(error);
    } catch (const std::exception& e) {
        ReportError(CQualifiedError(message, e.what(), ErrorSeverity::Error, source));
    } catch (...) {
        ReportError(CQualifiedError(message, "Unknown Error.", ErrorSeverity::Error, source));
    }
}
