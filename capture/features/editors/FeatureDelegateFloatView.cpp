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

// The count of decimals a double's shortest text has after the point ("1.000002" 6, "2e-07" 7,
// "1500" 0): a sum rounded to that many decimals is the decimal sum.
int DecimalsOf(double value)
{
    const QString text = QLocale::c().toString(value, 'e', QLocale::FloatingPointShortest);
    const int e = text.indexOf(QLatin1Char('e'));
    const int point = text.indexOf(QLatin1Char('.'));
    const int fraction = point < 0 || point > e ? 0 : e - point - 1;
    return std::clamp(fraction - text.mid(e + 1).toInt(), 0, DBL_MAX_10_EXP + DBL_DIG);
}

// A double spin box that holds any double the user types or the device reads: Qt's own rounds
// its value to its decimals, which would make the feature's display precision the precision of
// every write. It reads and writes numbers as the spin box's locale does (the user's): "2,5" is
// two and a half under a German locale, and a point there is no decimal point.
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
        // A field the user cleared, or left holding no whole number, holds nothing to write: the
        // spin box would put its last value back, one the user never meant (the first digit of
        // the old value, where the user cleared the field from its end).
        connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
            m_touched = true;
            Parse(text, &m_holdsNumber);
        });
    }

    // Whether the user typed into the field or stepped since it was filled from the device; a
    // field never filled takes every value as an edit.
    // (Qt's own handling of a key, which announces the value, comes before textEdited; the field
    // is marked modified before either.)
    bool Touched() const { return m_touched || lineEdit()->isModified(); }
    // False when what the user typed last is no number (an empty field, "1e", "-").
    bool HoldsNumber() const { return m_holdsNumber; }
    void Filled()
    {
        m_touched = false;
        m_holdsNumber = true;
    }

    void stepBy(int steps) override
    {
        // The step is added in decimal: 1.0 plus three steps of 0.000001 is 1.000003, where the
        // binary sum would be 1.0000029999999998.
        m_touched = true;
        m_holdsNumber = true;
        const double from = value();
        const double step = singleStep() * steps;
        const int decimals = std::max(DecimalsOf(from), DecimalsOf(step));
        const QLocale c = QLocale::c();
        const double sum = c.toDouble(c.toString(from + step, 'f', decimals));
        setValue(std::isfinite(sum) ? sum : from + step);
        selectAll();
    }

    QString textFromValue(double value) const override
    {
        // The feature's precision where it says all of the value, else the shortest text that
        // reads back as the same double; group separators only where the spin box shows them.
        QLocale shown = locale();
        if (!isGroupSeparatorShown())
            shown.setNumberOptions(shown.numberOptions() | QLocale::OmitGroupSeparator);
        const QString fixed = shown.toString(value, 'f', m_displayPrecision);
        if (shown.toDouble(fixed) == value)
            return fixed;
        return shown.toString(value, 'g', QLocale::FloatingPointShortest);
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
        // A number on its way: a sign, a decimal point or an exponent still without its digits.
        // A group separator out of place is one too (the German "2.5"): kept, it holds no number,
        // so it writes nothing, where a refused key would have made it "25".
        const QLocale l = locale();
        const QString digits = QStringLiteral("[0-9") + QRegularExpression::escape(l.groupSeparator()) +
                               QStringLiteral("]*");
        const QRegularExpression partial(QStringLiteral("^[+") + QRegularExpression::escape(l.negativeSign()) +
                                         QStringLiteral("-]?") + digits +
                                         QRegularExpression::escape(l.decimalPoint()) + QStringLiteral("?") +
                                         digits + QStringLiteral("([eE][+") +
                                         QRegularExpression::escape(l.negativeSign()) + QStringLiteral("-]?)?$"));
        return partial.match(Stripped(text)).hasMatch() ? QValidator::Intermediate : QValidator::Invalid;
    }

    double Parse(const QString& text, bool* ok) const
    {
        bool parsed = false;
        const double value = locale().toDouble(Stripped(text), &parsed);
        if (ok)
            *ok = parsed && std::isfinite(value);
        return parsed ? value : 0.0;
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

    int m_displayPrecision;
    bool m_touched = true;
    bool m_holdsNumber = true;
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

bool CFeatureDelegateFloatView::IsEdited() const
{
    return m_edited && static_cast<const ExactDoubleSpinBox*>(m_doubleSpinBox)->HoldsNumber();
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
