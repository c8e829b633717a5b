// The integer feature editor.
#include "editors/FeatureDelegateIntegralView.h"

#include "common/InvalidValueMarking.h"
#include "editors/QLongLongSpinBox.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <cstdint>

namespace {

const char* const kTimeUnits[] = {"ms", "us", "ns"};

// value × 1000^steps, saturated, for steps above zero; value ÷ 1000^-steps, truncated toward zero,
// for steps below. Whole numbers throughout: a double would round values beyond 2^53.
int64_t ScaleByThousands(int64_t value, int steps)
{
    for (; steps > 0; --steps) {
        if (value > INT64_MAX / 1000)
            return INT64_MAX;
        if (value < INT64_MIN / 1000)
            return INT64_MIN;
        value *= 1000;
    }
    for (; steps < 0; ++steps)
        value /= 1000;
    return value;
}

} // namespace

CFeatureDelegateIntegralView::CFeatureDelegateIntegralView(const IntegerData& data, QWidget* parent)
    : QWidget(parent), m_data(data), m_start(m_data.GetValue())
{
    m_spinBox = new CQLongLongSpinBox(this);
    m_unitSelector = new QComboBox(this);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_spinBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_unitSelector->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_unitLabel = new QLabel(this);
    m_unitLabel->hide();
    m_unitSelector->hide();
    m_layout->addWidget(m_spinBox);
    m_layout->addWidget(m_unitSelector);
    m_layout->addWidget(m_unitLabel);
    m_layout->addStretch();

    if (m_data.GetRepresentation() == GenApi::HexNumber) {
        m_spinBox->SetBase(16);
        m_spinBox->SetPrefix(QStringLiteral("0x"));
        m_spinBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
    } else {
        m_spinBox->setGroupSeparatorShown(true);
    }

    const QString unit = QString::fromUtf8(m_data.GetUnit().c_str());
    if (!unit.isEmpty()) {
        m_unitSelector->show();
        if (IsTimeUnit(unit)) {
            for (int i = 0; i < 3; ++i)
                m_unitSelector->addItem(QIcon(), QString::fromLatin1(kTimeUnits[i]), i);
            m_unitSelector->setCurrentText(unit);
            m_unitIndex = m_unitSelector->currentIndex();
        } else {
            m_unitLabel->setText(unit);
            m_unitLabel->show();
            m_unitSelector->hide();
        }
    }

    ShowRecord();

    connect(m_spinBox, SIGNAL(valueChanged(qlonglong)), this, SLOT(SpinBoxValueChanged(qlonglong)));
    connect(m_spinBox, SIGNAL(editingFinished()), this, SLOT(onSpinBoxEditingFinished()));
    connect(m_unitSelector, SIGNAL(currentIndexChanged(int)), this, SLOT(ComboBoxActivated(int)));
    m_spinBox->setObjectName(QStringLiteral("CFeatureDelegateIntegralView_EditorSpinBox"));
}

int CFeatureDelegateIntegralView::UnitIndex(const QString& unit)
{
    for (int i = 0; i < 3; ++i)
        if (unit.compare(QLatin1String(kTimeUnits[i]), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool CFeatureDelegateIntegralView::IsTimeUnit(const QString& unit)
{
    return UnitIndex(unit) >= 0;
}

double CFeatureDelegateIntegralView::ConversionFactor(int from, int to)
{
    if (from < 0 || to < 0)
        return 1.0;
    return std::pow(1000.0, to - from);
}

void CFeatureDelegateIntegralView::SetDisplayUnit(const QString& unit)
{
    m_unitSelector->setCurrentText(unit);
    m_unitIndex = m_unitSelector->currentIndex();
}

void CFeatureDelegateIntegralView::Start(int64_t value)
{
    m_data.SetValue(value);
    m_start = value;
    m_edited = false;
    ShowRecord();
}

QSize CFeatureDelegateIntegralView::sizeHint() const
{
    return m_layout->sizeHint();
}

int CFeatureDelegateIntegralView::ShownToFeatureSteps() const
{
    const int shown = m_unitSelector->count() > 0 ? m_unitSelector->currentData().toInt() : 0;
    const int feature = UnitIndex(QString::fromUtf8(m_data.GetUnit().c_str()));
    return shown < 0 || feature < 0 ? 0 : feature - shown;
}

int64_t CFeatureDelegateIntegralView::ShownStep() const
{
    // One step is the feature's increment in the shown unit: a thousand times it in a finer unit;
    // in a coarser one the smallest whole count of shown units that is a multiple of it (1 ms for
    // 1 us, 3 ms for 300 us).
    const int64_t inc = m_data.IsKnown() && m_data.GetInc() > 0 ? m_data.GetInc() : 1;
    const int steps = ShownToFeatureSteps();
    if (steps <= 0)
        return FromFeatureUnit(inc);
    const int64_t shownUnit = ScaleByThousands(1, steps);
    return inc / std::gcd(inc, shownUnit);
}

int64_t CFeatureDelegateIntegralView::ToFeatureUnit(int64_t value) const
{
    return ScaleByThousands(value, ShownToFeatureSteps());
}

int64_t CFeatureDelegateIntegralView::FromFeatureUnit(int64_t value) const
{
    return ScaleByThousands(value, -ShownToFeatureSteps());
}

void CFeatureDelegateIntegralView::ShowRecord()
{
    // A record that was never read (or whose read failed) bounds nothing: the run time judges the
    // value written. The range is shown in the shown unit, as the value is.
    const bool known = m_data.IsKnown();
    const int64_t min = known ? m_data.GetMin() : INT64_MIN;
    const int64_t max = known ? m_data.GetMax() : INT64_MAX;
    const QSignalBlocker quiet(m_spinBox); // showing the value is no edit of the user's
    // A step beyond 32 bits would wrap to zero or below: it stays within 1 .. 2^31 - 1.
    m_spinBox->SetSingleStep(static_cast<int>(std::clamp<int64_t>(ShownStep(), 1, INT32_MAX)));
    m_spinBox->SetMinimum(FromFeatureUnit(min));
    m_spinBox->SetMaximum(min > max ? INT64_MAX : FromFeatureUnit(max));
    m_spinBox->SetValue(FromFeatureUnit(m_data.GetValue()));
    SetValueValid(m_spinBox, true);
}

int64_t CFeatureDelegateIntegralView::ValidateValue(qlonglong value)
{
    if (m_data.GetIncMode() == 2 ||
        !m_data.IsKnown()) // a list of valid values, or no range: the device judges
        return value;
    return m_data.SnapToIncrement(value);
}

bool CFeatureDelegateIntegralView::IsEdited() const
{
    return m_edited && m_spinBox->HoldsNumber();
}

void CFeatureDelegateIntegralView::SpinBoxValueChanged(qlonglong value)
{
    // The spin box keeps what the user typed; the record takes the value on the grid. A value the
    // feature's unit cannot hold (a fraction of it typed in a finer unit) is off the grid too.
    m_edited = true;
    const int64_t a = ToFeatureUnit(value);
    const int64_t b = ValidateValue(a);
    SetValueValid(m_spinBox, a == b && FromFeatureUnit(a) == value);
    m_data.SetValue(b);
}

void CFeatureDelegateIntegralView::onSpinBoxEditingFinished()
{
    // Enter or leaving the field without typing keeps the record as it started, also where the
    // shown unit cannot show it whole; so does a field the user emptied or left half-typed, which
    // holds nothing to write (the record holds what the field held last while it was emptied).
    if (m_edited && !m_spinBox->HoldsNumber()) {
        m_edited = false;
        m_data.SetValue(m_start);
        ShowRecord();
    }
    if (!m_edited)
        return;
    const int64_t a = ToFeatureUnit(m_spinBox->GetValue());
    m_data.SetValue(ValidateValue(a));
    ShowRecord();
}

void CFeatureDelegateIntegralView::ComboBoxActivated(int index)
{
    // Only what is shown changes: the record keeps its value in the feature's unit.
    m_unitIndex = index;
    m_data.SetDisplayUnit(m_unitSelector->currentText());
    ShowRecord();
}
