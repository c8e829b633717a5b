// The RAW-file dialog.
#include "RawFileView.h"

#include "PixelFormat.h"

using Varnholt::CPixelFormat;

// Each supported pixel format becomes a list entry that shows its description and carries its
// code, so formats are selected by text and read back by code.
CRawFileView::CRawFileView(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    // Must follow setupUi, which sizes the dialog.
    setFixedSize(size());
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    for (uint32_t code : CPixelFormat::GetSupportedFormats())
        Format->addItem(QString::fromLatin1(CPixelFormat::GetDesc(code)), QVariant(code));
}

void CRawFileView::SetWidth(int width)
{
    Width->setValue(width);
}

void CRawFileView::SetHeight(int height)
{
    Height->setValue(height);
}

void CRawFileView::SetPixelFormat(PixelFormat format)
{
    // A description not in the list gives index -1, which clears the selection; GetPixelFormat
    // then returns 0.
    Format->setCurrentIndex(Format->findText(QString::fromLatin1(CPixelFormat::GetDesc(format))));
}

int CRawFileView::GetWidth() const
{
    return Width->value();
}

int CRawFileView::GetHeight() const
{
    return Height->value();
}

PixelFormat CRawFileView::GetPixelFormat() const
{
    return Format->currentData(Qt::UserRole).toUInt();
}
