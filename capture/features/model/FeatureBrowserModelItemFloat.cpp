// The float feature's value cell.
#include "model/FeatureBrowserModelItemFloat.h"

#include "model/ItemWrites.h"

using namespace featureitems;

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
    const double value = m_ptrFloat->GetValue();
    const QString text = ToQString(m_ptrFloat->ToString(false, false));
    const double min = m_ptrFloat->GetMin();
    const double max = m_ptrFloat->GetMax();
    const bool hasInc = m_ptrFloat->HasInc();
    const double inc = hasInc ? m_ptrFloat->GetInc() : 0.0;
    const GenICam::gcstring unit = m_ptrFloat->GetUnit();
    const int64_t precision = m_ptrFloat->GetDisplayPrecision();
    const GenApi::EIncMode incMode = m_ptrFloat->GetIncMode();
    // Stored together: one hold of the record's lock (the run time is not called under it).
    FloatData::Guard guard(*m_data.GetLock(), FloatData::Guard::Write);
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
        if (IsReadable()) {
            QString text = m_data.GetValueText();
            const GenICam::gcstring unit = m_data.GetUnit();
            if (!unit.empty())
                text += " " + ToQString(unit);
            shown = text;
        }
        RequestRefresh();
        return shown;
    }
    case Qt::EditRole:
        return IsReadable() ? QVariant(m_data.GetValueText()) : QVariant();
    case FeatureRole_Information: {
        QString lines = "<table>\n";
        lines += "<tr><td>Min</td><td>" + QString::number(m_data.GetMin(), 'g', 6) + "</td></tr>\n";
        lines += "<tr><td>Max</td><td>" + QString::number(m_data.GetMax(), 'g', 6) + "</td></tr>\n";
        if (m_data.HasInc())
            lines += "<tr><td>Inc</td><td>" + QString::number(m_data.GetInc(), 'g', 6) + "</td></tr>\n";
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
        !IsWritable())
        return;
    const double adjusted = m_data.SnapToIncrement(value.toDouble());
    if (WriteReportingFailure(*GetNode(), ModuleName(), [&] { *m_ptrFloat = adjusted; }) &&
        m_data.SetValue(adjusted))
        emitDataChanged();
}
