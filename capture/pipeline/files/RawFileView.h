// The RAW-file dialog: width, height and pixel format of a RAW image file, confirmed before it opens.
#pragma once

#include "Pixel.h"

#include "ui_RawFileForm.h"

#include <QDialog>

// Built, filled, run with exec and destroyed by its caller for one question.
class CRawFileView : public QDialog, public Ui_RawFileForm {
    Q_OBJECT
public:
    explicit CRawFileView(QWidget* parent = nullptr);

    void SetWidth(int width);
    void SetHeight(int height);
    // Selects the entry named as the pixel-format table names the code (InvalidParameterException
    // for a code the table does not hold).
    void SetPixelFormat(PixelFormat format);
    int GetWidth() const;
    int GetHeight() const;
    // The selected entry's code.
    PixelFormat GetPixelFormat() const;
};
