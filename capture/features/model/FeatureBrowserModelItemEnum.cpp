// The enumeration feature's value cell.
#include "model/FeatureBrowserModelItemEnum.h"

#include "model/ItemWrites.h"

#include <QStandardItemModel>

using namespace featureitems;

// Keeps an enumeration feature's entries and its current entry in m_data, and shows them as cell
// text and as an HTML table. Update() rebuilds the entry list from the node on each call and then,
// if the feature is readable, resolves the current symbolic name to a display name. data() serves
// both from the record. setData() expects a symbolic name, although data() hands out the display
// name for Qt::EditRole.
CFeatureBrowserModelItemEnum::CFeatureBrowserModelItemEnum(GenApi::CPointer<GenApi::INode> node)
    : CFeatureBrowserModelItem(node), m_ptrEnum(static_cast<GenApi::INode*>(node))
{
}

CFeatureBrowserModelItemEnum::~CFeatureBrowserModelItemEnum() = default;

bool CFeatureBrowserModelItemEnum::Update()
{
    bool changed = CFeatureBrowserModelItem::Update();
    GenApi::gcstring_vector symbolics;
    m_ptrEnum->GetSymbolics(symbolics);
    std::list<EnumEntry> entries;
    for (const GenICam::gcstring& symbolic : symbolics) {
        GenApi::CPointer<GenApi::IEnumEntry> entry = m_ptrEnum->GetEntryByName(symbolic);
        GenApi::INode* node = entry->GetNode();
        // Each entry is given this record's lock instead of one of its own, so the list and the
        // record are guarded together.
        entries.emplace_back(ToQString(node->GetDescription()), ToQString(node->GetDisplayName()),
                             ToQString(node->GetToolTip()), node->GetVisibility(), node->GetAccessMode(),
                             entry->GetSymbolic(), entry->GetNumericValue(), m_data.GetLock());
    }
    m_data.SetEntries(std::move(entries));
    // The entry list is stored even when the feature cannot be read; only the current entry
    // depends on a readable value.
    if (!IsReadable())
        return changed;
    const GenICam::gcstring current = m_ptrEnum->ToString(false, false);
    // ToString() gives the symbolic name, while the cell shows the display name, so the entry has
    // to be looked up.
    GenApi::CPointer<GenApi::IEnumEntry> entry = m_ptrEnum->GetEntryByName(current);
    changed |= m_data.SetCurrentDisplayName(entry->GetNode()->GetDisplayName());
    return changed;
}

QVariant CFeatureBrowserModelItemEnum::data(int role) const
{
    switch (role) {
    case Qt::DisplayRole: {
        QString text = ToQString(m_data.GetCurrentDisplayName());
        RequestRefresh();
        return text;
    }
    case Qt::EditRole:
        return ToQString(m_data.GetCurrentDisplayName());
    case FeatureRole_Information: {
        // This is a copy, so the header and the rows come from one set of entries even if Update()
        // replaces the list meanwhile.
        const std::list<EnumEntry> entries = m_data.GetEntries();
        // An item that is not in a model has nobody to ask for the setting, and the hexadecimal
        // column stays off.
        const bool debug = model() && model()->data(index(), FeatureRole_ShowDebugInfo).toBool();
        const bool descriptions = !entries.empty() && !entries.front().GetInformation().isEmpty();
        const bool symbolics = !entries.empty() && !entries.front().GetSymbolic().empty();
        auto header = [](const char* title) { return QString("<th align=\"left\">") + title + "</th>"; };
        const QString cell = "<td style=\"padding:0 15px 0 0px;\" >";
        QString lines = " <table style=\"width:200 % \">\n";
        lines += "<tr><b>" + header("Name");
        if (descriptions)
            lines += header("Basic Description");
        if (symbolics)
            lines += header("Symbolic");
        if (debug)
            lines += header("Hex Value");
        lines += "</tr>\n";
        for (const EnumEntry& entry : entries) {
            lines += "<tr>" + cell + entry.GetDisplayName().toHtmlEscaped() + "</td> ";
            if (!entry.GetInformation().isEmpty())
                lines += cell + entry.GetInformation().toHtmlEscaped() + "</td>";
            if (!entry.GetSymbolic().empty())
                lines += cell + HtmlText(entry.GetSymbolic()) + "</td>\n";
            if (debug) {
                // Going through int64_t first makes a negative number wrap instead of being
                // converted straight to an unsigned type. The text always has eight digits: 10
                // gives 0x0000000a and -1 gives 0xffffffff.
                const auto low = static_cast<uint32_t>(static_cast<int64_t>(entry.GetNumericValue()));
                lines += cell + QString("0x%1").arg(low, 8, 16, QChar('0')) + "</td>";
            }
            lines += "</tr>\n";
        }
        lines += "</table>\n";
        return ExtendInformation(m_data.GetInformation(), lines, type());
    }
    default:
        return CFeatureBrowserModelItem::data(role);
    }
}

void CFeatureBrowserModelItemEnum::setData(const QVariant& value, int role)
{
    if (role != Qt::EditRole) {
        QStandardItem::setData(value, role);
        return;
    }
    if (!PassesAccessGate(m_ptrEnum.IsValid(), *GetNode(), ModuleName(), "m_ptrEnum", "setData"))
        return;
    if (!PassesWritableGate(IsWritable(), *GetNode(), ModuleName())) {
        QStandardItem::setData(value, Qt::EditRole);
        return;
    }
    const GenICam::gcstring symbolic = ToGcString(value.toString());
    if (!WriteReportingFailure(*GetNode(), ModuleName(), [&] { *m_ptrEnum = symbolic; }))
        return;
    // A symbolic name that is not the shown display name announces the write even where the
    // device's entry stayed the same.
    const bool shownAsWritten = m_data.GetCurrentDisplayName() == symbolic;
    // The names were compared before this call because it may replace the stored display name.
    // With the symbolic name "Mono8" shown as "Mono 8", writing the same entry again changes
    // nothing, but the names differ and the write is announced.
    if (!ShowDeviceValue() && !shownAsWritten)
        emitDataChanged();
}
