// The float feature editor.
#include "editors/FeatureDelegateFloatView.h"

#include "common/InvalidValueMarking.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTimer>

#include <cfloat>
#include <cmath>

CFeatureDelegateFloatView::CFeatureDelegateFloatView(const FloatData& data, QWidget* parent)
    : QWidget(parent), m_data(data)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("FeatureEditorFloat"));
    resize(615, 38);
    QSizePolicy policy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    setSizePolicy(policy);
    setMaximumSize(16777215, 38);
    setWindowTitle(QCoreApplication::translate("FeatureEditorFloat", "Form"));
    m_horizontalLayout = new QHBoxLayout(this);
    m_horizontalLayout->setSpacing(6);
    m_horizontalLayout->setContentsMargins(0, 0, 0, 0);
    m_doubleSpinBox = new QDoubleSpinBox(this);
    m_horizontalLayout->addWidget(m_doubleSpinBox);

    const int precision = static_cast<int>(m_data.GetDisplayPrecision());
    // A record that was never read (or whose read failed) bounds nothing: the run time judges the
    // value written.
    const bool known = m_data.IsKnown();
    m_doubleSpinBox->setMinimum(known ? m_data.GetMin() : -DBL_MAX);
    m_doubleSpinBox->setMaximum(known ? m_data.GetMax() : DBL_MAX);
    m_doubleSpinBox->setDecimals(precision);
    m_doubleSpinBox->setSingleStep(m_data.HasInc() ? m_data.GetInc() : 1.0 / std::pow(10.0, precision));
    connect(m_doubleSpinBox, SIGNAL(valueChanged(double)), this, SLOT(SpinBoxValueChanged(double)));
    QTimer::singleShot(0, this, [this] {
        if (auto* edit = m_doubleSpinBox->findChild<QLineEdit*>())
            edit->setFocus();
    });
    m_doubleSpinBox->setObjectName(QStringLiteral("CFeatureDelegateFloatView_EditorSpinBox"));
}

QSize CFeatureDelegateFloatView::sizeHint() const
{
    return m_horizontalLayout->sizeHint();
}

double CFeatureDelegateFloatView::ValidateValue(double value)
{
    // Only a fixed increment (mode 1) has a grid to be off; the item snaps the value when it writes.
    if (m_data.IsKnown() && m_data.HasInc() && m_data.GetIncMode() == 1)
        SetValueValid(m_doubleSpinBox, value == m_data.SnapToIncrement(value));
    return value;
}

void CFeatureDelegateFloatView::SpinBoxValueChanged(double value)
{
    m_data.SetValue(ValidateValue(value));
}
