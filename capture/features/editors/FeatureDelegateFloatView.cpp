// The float feature editor.
#include "editors/FeatureDelegateFloatView.h"

#include "common/InvalidValueMarking.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// A double spin box that holds any double the user types or the device reads: Qt's own rounds
// its value to its decimals, which would make the feature's display precision the precision of
// every write.
class ExactDoubleSpinBox : public QDoubleSpinBox {
public:
    ExactDoubleSpinBox(int displayPrecision, QWidget* parent)
        : QDoubleSpinBox(parent), m_displayPrecision(std::clamp(displayPrecision, 0, 17))
    {
        // The largest count Qt takes: its rounding to that many decimals keeps every double of
        // the range a display shows.
        setDecimals(DBL_MAX_10_EXP + DBL_DIG);
        // Only the user's keys and steps are edits: the spin box also announces values of its own
        // making, such as a device value outside its range (or no number) that it had to bound.
        connect(lineEdit(), &QLineEdit::textEdited, this, [this] { m_touched = true; });
    }

    // Whether the user typed into the field or stepped since it was filled from the device; a
    // field never filled takes every value as an edit.
    // (Qt's own handling of a key, which announces the value, comes before textEdited; the field
    // is marked modified before either.)
    bool Touched() const { return m_touched || lineEdit()->isModified(); }
    void Filled() { m_touched = false; }

    void stepBy(int steps) override
    {
        m_touched = true;
        QDoubleSpinBox::stepBy(steps);
    }

    QString textFromValue(double value) const override
    {
        // The feature's precision where it says all of the value, else the shortest text that
        // reads back as the same double.
        const QLocale c = QLocale::c();
        const QString fixed = c.toString(value, 'f', m_displayPrecision);
        if (c.toDouble(fixed) == value)
            return fixed;
        return c.toString(value, 'g', QLocale::FloatingPointShortest);
    }

    double valueFromText(const QString& text) const override { return Parse(text, nullptr); }

    QValidator::State validate(QString& text, int&) const override
    {
        bool ok = false;
        Parse(text, &ok);
        // A number outside the range is taken too and bounded to it, as the integer editor does:
        // were it refused, the value the spin box kept would be the last one accepted while
        // typing, a prefix of what the user entered ("1e30" of "1e301").
        if (ok)
            return QValidator::Acceptable;
        // A number on its way: a sign, a point or an exponent still without its digits.
        const QString t = Stripped(text);
        static const QRegularExpression partial(QStringLiteral("^[+-]?[0-9]*\\.?[0-9]*([eE][+-]?)?$"));
        return partial.match(t).hasMatch() ? QValidator::Intermediate : QValidator::Invalid;
    }

private:
    QString Stripped(const QString& text) const
    {
        QString t = text.trimmed();
        if (!prefix().isEmpty() && t.startsWith(prefix()))
            t.remove(0, prefix().size());
        if (!suffix().isEmpty() && t.endsWith(suffix()))
            t.chop(suffix().size());
        return t.trimmed();
    }
    double Parse(const QString& text, bool* ok) const
    {
        bool parsed = false;
        const double value = QLocale::c().toDouble(Stripped(text), &parsed);
        if (ok)
            *ok = parsed && std::isfinite(value);
        return parsed ? value : 0.0;
    }

    int m_displayPrecision;
    bool m_touched = true;
};

} // namespace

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
    const int precision = static_cast<int>(m_data.GetDisplayPrecision());
    m_doubleSpinBox = new ExactDoubleSpinBox(precision, this);
    m_horizontalLayout->addWidget(m_doubleSpinBox);

    // A record that was never read (or whose read failed) bounds nothing: the run time judges the
    // value written.
    const bool known = m_data.IsKnown();
    m_doubleSpinBox->setMinimum(known ? m_data.GetMin() : -DBL_MAX);
    m_doubleSpinBox->setMaximum(known ? m_data.GetMax() : DBL_MAX);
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

void CFeatureDelegateFloatView::Start(double value)
{
    {
        const QSignalBlocker quiet(m_doubleSpinBox); // showing the value is no edit of the user's
        m_doubleSpinBox->setValue(value);
    }
    static_cast<ExactDoubleSpinBox*>(m_doubleSpinBox)->Filled();
    m_data.SetValue(value);
    m_start = value;
    m_edited = false;
}

void CFeatureDelegateFloatView::SpinBoxValueChanged(double value)
{
    // The spin box announces its value again on every Enter, and one it bounded itself: only
    // another value the user made is an edit.
    if (!static_cast<ExactDoubleSpinBox*>(m_doubleSpinBox)->Touched() || (!m_edited && value == m_start))
        return;
    m_edited = true;
    m_data.SetValue(ValidateValue(value));
}
