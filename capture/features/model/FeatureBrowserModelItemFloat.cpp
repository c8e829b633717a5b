// The float feature's value cell.
#include "model/FeatureBrowserModelItemFloat.h"

#include "model/ItemWrites.h"

#include <QLocale>

using namespace featureitems;

namespace {

// The locale a person reads the cell in, the float editor's: the user's, without group separators
// (the run time writes none).
QLocale ShownLocale()
{
    QLocale shown;
    shown.setNumberOptions(shown.numberOptions() | QLocale::OmitGroupSeparator);
    return shown;
}

// The run time writes a value as files hold it, with a point whatever the locale; the cell shows
// that text with the user's decimal mark, its digits and notation kept, as the editor shows the
// value ("1.500" would read as fifteen hundred under German). A text that is no number stays.
QString ShownValueText(const QString& text)
{
    bool number = false;
    QLocale::c().toDouble(text, &number);
    const QChar mark = ShownLocale().decimalPoint();
    if (!number || mark == QLatin1Char('.'))
        return text;
    QString shown = text;
    shown.replace(QLatin1Char('.'), mark);
    return shown;
}

} // namespace

CFeatureBrowserModelItemFloat::CFeatureBrowserModelItemFloat(GenApi::CPointer<GenApi::INode> node)
    : CFeatureBrowserModelItem(node), m_ptrFloat(static_cast<GenApi::INode*>(node))
{
}

CFeatureBrowserModelItemFloat::~CFeatureBrowserModelItemFloat() = default;

bool CFeatureBrowserModelItemFloat::Update()
{
    bool changed = CFeatureBrowserModelItem::Update();
    if (!IsReadable())
        return changed;
    double value, min, max, inc;
    QString text;
    bool hasInc;
    GenICam::gcstring unit;
    int64_t precision;
    GenApi::EIncMode incMode;
    try {
        value = m_ptrFloat->GetValue();
        text = ToQString(m_ptrFloat->ToString(false, false));
        min = m_ptrFloat->GetMin();
        max = m_ptrFloat->GetMax();
        hasInc = m_ptrFloat->HasInc();
        inc = hasInc ? m_ptrFloat->GetInc() : 0.0;
        unit = m_ptrFloat->GetUnit();
        precision = m_ptrFloat->GetDisplayPrecision();
        incMode = m_ptrFloat->GetIncMode();
    } catch (...) {
        // What was stored is no longer the feature's: not shown, and no bound of a write. The
        // failure goes on to the model, which reports it.
        FloatData::Guard guard(*m_data.GetLock(), FloatData::Guard::Write);
        m_data.SetKnown(false);
        throw;
    }
    // Stored together: one hold of the record's lock (the run time is not called under it).
    FloatData::Guard guard(*m_data.GetLock(), FloatData::Guard::Write);
    changed |= m_data.SetKnown(true);
    changed |= m_data.SetValue(value);
    changed |= m_data.SetValueText(text);
    changed |= m_data.SetMin(min);
    changed |= m_data.SetMax(max);
    changed |= m_data.SetHasInc(hasInc);
    changed |= m_data.SetInc(inc);
    changed |= m_data.SetUnit(unit);
    changed |= m_data.SetDisplayPrecision(precision);
    changed |= m_data.SetIncMode(incMode);
    return changed;
}

QVariant CFeatureBrowserModelItemFloat::data(int role) const
{
    switch (role) {
    case Qt::DisplayRole: {
        QVariant shown;
        if (IsReadable() && m_data.IsKnown()) {
            QString text = ShownValueText(m_data.GetValueText());
            const GenICam::gcstring unit = m_data.GetUnit();
            if (!unit.empty())
                text += " " + ToQString(unit);
            shown = text;
        }
        RequestRefresh();
        return shown;
    }
    case Qt::EditRole:
        return IsReadable() && m_data.IsKnown() ? QVariant(m_data.GetValueText()) : QVariant();
    case FeatureRole_Information: {
        // A range never read, or no longer readable, shows as empty cells, not as 0.
        const bool known = m_data.IsKnown();
        const QLocale shown = ShownLocale();
        auto cell = [known, &shown](double v) { return known ? shown.toString(v, 'g', 6) : QString(); };
        QString lines = "<table>\n";
        lines += "<tr><td>Min</td><td>" + cell(m_data.GetMin()) + "</td></tr>\n";
        lines += "<tr><td>Max</td><td>" + cell(m_data.GetMax()) + "</td></tr>\n";
        if (m_data.HasInc())
            lines += "<tr><td>Inc</td><td>" + cell(m_data.GetInc()) + "</td></tr>\n";
        lines += "<tr><td>Display Precision</td><td>" + QString::number(m_data.GetDisplayPrecision()) +
                 "</td></tr>\n";
        lines += "<tr><td>Unit</td><td>" + HtmlText(m_data.GetUnit()) + "</td></tr>\n";
        lines += "</table>\n";
        return ExtendInformation(m_data.GetInformation(), lines, type());
    }
    default:
        return CFeatureBrowserModelItem::data(role);
    }
}

void CFeatureBrowserModelItemFloat::setData(const QVariant& value, int role)
{
    if (role != Qt::EditRole) {
        QStandardItem::setData(value, role);
        return;
    }
    if (!PassesAccessGate(m_ptrFloat.IsValid(), *GetNode(), ModuleName(), "m_ptrFloat", "setData") ||
        !PassesWritableGate(IsWritable(), *GetNode(), ModuleName()))
        return;
    // Without a known range the value goes as given: the run time checks it.
    const double adjusted = m_data.IsKnown() ? m_data.SnapToIncrement(value.toDouble()) : value.toDouble();
    if (WriteReportingFailure(*GetNode(), ModuleName(), [&] { *m_ptrFloat = adjusted; }))
        ShowDeviceValue();
}
