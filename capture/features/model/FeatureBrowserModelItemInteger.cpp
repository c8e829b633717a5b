// The integer feature's value cell.
#include "model/FeatureBrowserModelItemInteger.h"

#include "model/ItemWrites.h"

using namespace featureitems;

CFeatureBrowserModelItemInteger::CFeatureBrowserModelItemInteger(GenApi::CPointer<GenApi::INode> node)
    : CFeatureBrowserModelItem(node), m_ptrInteger(static_cast<GenApi::INode*>(node))
{
}

CFeatureBrowserModelItemInteger::~CFeatureBrowserModelItemInteger() = default;

bool CFeatureBrowserModelItemInteger::Update()
{
    // Range, unit and value must agree with each other: read them under the node map's lock.
    GenApi::AutoLock lock(GetNode()->GetNodeMap()->GetLock());
    bool changed = CFeatureBrowserModelItem::Update();
    if (!IsReadable())
        return changed;
    int64_t min, max, inc, value;
    GenApi::ERepresentation representation;
    GenApi::int64_autovector_t validValues;
    GenICam::gcstring unit;
    try {
        min = m_ptrInteger->GetMin();
        max = m_ptrInteger->GetMax();
        inc = m_ptrInteger->GetInc();
        representation = m_ptrInteger->GetRepresentation();
        validValues = m_ptrInteger->GetListOfValidValues(true);
        unit = m_ptrInteger->GetUnit();
        value = m_ptrInteger->GetValue(false, false);
    } catch (...) {
        // What was stored is no longer the feature's: not shown, and no bound of a write. The
        // failure goes on to the model, which reports it.
        IntegerData::Guard guard(*m_data.GetLock(), IntegerData::Guard::Write);
        m_data.SetKnown(false);
        throw;
    }
    // Stored together: one hold of the record's lock (the run time is not called under it).
    IntegerData::Guard guard(*m_data.GetLock(), IntegerData::Guard::Write);
    changed |= m_data.SetKnown(true);
    changed |= m_data.SetMin(min);
    changed |= m_data.SetMax(max);
    changed |= m_data.SetInc(inc);
    changed |= m_data.SetRepresentation(representation);
    changed |= m_data.SetValidValues(validValues);
    changed |= m_data.SetUnit(unit);
    changed |= m_data.SetValue(value);
    return changed;
}

QString CFeatureBrowserModelItemInteger::ValueText(int64_t value, int32_t representation,
                                                   const GenICam::gcstring& unit)
{
    QString text = representation == GenApi::HexNumber
                       ? "0x" + QString::number(static_cast<qulonglong>(value), 16).toUpper()
                       : QString::number(static_cast<qlonglong>(value));
    if (!unit.empty())
        text += " " + ToQString(unit);
    return text;
}

QVariant CFeatureBrowserModelItemInteger::data(int role) const
{
    switch (role) {
    case Qt::DisplayRole: {
        QString text = IsReadable() && m_data.IsKnown()
                           ? ValueText(m_data.GetValue(), m_data.GetRepresentation(), m_data.GetUnit())
                           : QString("");
        RequestRefresh();
        return text;
    }
    case Qt::EditRole:
        return m_data.IsKnown() ? QVariant(static_cast<qlonglong>(m_data.GetValue())) : QVariant();
    case FeatureRole_Information: {
        // A range never read, or no longer readable, shows as empty cells, not as 0.
        const bool known = m_data.IsKnown();
        auto cell = [known](int64_t v) { return known ? QString::number(v) : QString(); };
        QString lines = "<table>\n";
        lines += "<tr><td>Min</td><td>" + cell(m_data.GetMin()) + "</td></tr>\n";
        lines += "<tr><td>Max</td><td>" + cell(m_data.GetMax()) + "</td></tr>\n";
        lines += "<tr><td>Inc</td><td>" + cell(m_data.GetInc()) + "</td></tr>\n";
        lines += "</table>\n";
        return ExtendInformation(m_data.GetInformation(), lines, type());
    }
    case FeatureRole_DisplayUnit:
        return m_data.GetDisplayUnit();
    default:
        return CFeatureBrowserModelItem::data(role);
    }
}

void CFeatureBrowserModelItemInteger::setData(const QVariant& value, int role)
{
    if (role == FeatureRole_DisplayUnit) {
        m_data.SetDisplayUnit(value.toString());
        return;
    }
    if (role != Qt::EditRole) {
        QStandardItem::setData(value, role);
        return;
    }
    if (!PassesAccessGate(m_ptrInteger.IsValid(), *GetNode(), ModuleName(), "m_ptrInteger", "setData") ||
        !PassesWritableGate(IsWritable(), *GetNode(), ModuleName()))
        return;
    // Without a known range the value goes as given: the run time checks it.
    const int64_t adjusted = m_data.IsKnown() ? m_data.SnapToIncrement(value.toLongLong())
                                              : static_cast<int64_t>(value.toLongLong());
    if (WriteReportingFailure(*GetNode(), ModuleName(), [&] { m_ptrInteger->SetValue(adjusted, true); }))
        ShowDeviceValue();
}
