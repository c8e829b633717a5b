// The base of the feature tree's value cells: node, record, common roles and the refresh callback.
#include "model/FeatureBrowserModelItem.h"

#include "model/FeatureBrowserModel.h"
#include "model/FeatureText.h"
#include "model/RefreshNodeCallback.h"
#include "ReportError.h"

#include <QColor>

// Binds a tree cell to its node and answers the views from a record, which the derived class
// supplies through GetFeatureData(). Update() fills that record from the node; data() and the
// access checks then read it without going back to the node. GetFeatureData() is pure virtual
// here, so the constructor only registers the callback and leaves all reading to the first
// Update().
CFeatureBrowserModelItem::CFeatureBrowserModelItem(GenApi::CPointer<GenApi::INode> node) : m_node(node)
{
    qRegisterMetaType<CFeatureBrowserModelItem*>("CFeatureBrowserModelItem*");
    setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    // The node map owns the callback from registration until it calls Destroy.
    auto callback =
        std::make_unique<CRefreshNodeCallback>(m_node.operator->(), this, GenApi::cbPostInsideLock);
    m_callbackHandle = m_node->RegisterCallback(callback.get());
    // Released only after registration succeeded; if RegisterCallback throws, the unique_ptr still
    // frees the callback.
    callback.release();
}

CFeatureBrowserModelItem::~CFeatureBrowserModelItem()
{
    try {
        m_node->DeregisterCallback(m_callbackHandle);
    } catch (...) {
        // The node map is going anyway; it ends the callback itself.
    }
}

bool CFeatureBrowserModelItem::Update()
{
    // If UpdateTexts() throws, the once flag stays unset and the next Update() reads the texts
    // again.
    std::call_once(m_textsOnce, [this] { UpdateTexts(); });
    const int32_t accessMode = m_node->GetAccessMode();
    const int32_t visibility = m_node->GetVisibility();
    return GetFeatureData().SetUsability({accessMode, visibility});
}

bool CFeatureBrowserModelItem::IsWritable() const
{
    return GetFeatureData().IsWritable();
}

bool CFeatureBrowserModelItem::IsReadable() const
{
    return GetFeatureData().IsReadable();
}

QVariant CFeatureBrowserModelItem::data(int role) const
{
    switch (role) {
    case Qt::ToolTipRole:
        return GetFeatureData().GetToolTip();
    case Qt::ForegroundRole:
        // The model's flags() asks the same virtual IsWritable(), so a grey cell is also one that
        // cannot be edited.
        return IsWritable() ? QColor(0, 0, 0, 255) : QColor(160, 160, 164, 255);
    case FeatureRole_Information:
        return GetFeatureData().GetInformation();
    case FeatureRole_Item:
        return QVariant::fromValue(const_cast<CFeatureBrowserModelItem*>(this));
    case FeatureRole_DisplayName:
        return GetFeatureData().GetDisplayName();
    default:
        return QStandardItem::data(role);
    }
}

QString CFeatureBrowserModelItem::MakeInformationHtml(GenApi::INode& node)
{
    const GenICam::gcstring description = node.GetDescription();
    // The raw text is split before escaping. "Sets gain. Unit is dB." gives split 9, so first is
    // the 11 characters "Sets gain. " and rest starts at "Unit"; "Version 1.5" has no space after
    // its point and stays whole.
    const size_t split = description.find(". ");
    QString first = HtmlText(description);
    QString rest;
    if (split != GenICam::gcstring::npos) {
        first = HtmlText(description.substr(0, split + 2));
        rest = HtmlText(description.substr(split + 2));
    }
    QString html;
    html += "<!DOCTYPE html>\n<html>\n<body>\n";
    html += "<p style=\"font-size:xx-large;\"><b>" + HtmlText(node.GetDisplayName()) + "</b>" +
            "<span style=\"font-size:medium;\">    (" + HtmlText(node.GetName()) + ")</span></h1>\n";
    html += "<p><b>" + first + "</b>";
    if (split != GenICam::gcstring::npos)
        html += "<br>" + rest;
    html += "</p>\n<p></p>\n</html>\n</body>\n";
    return html;
}

void CFeatureBrowserModelItem::RequestRefresh() const
{
    auto* self = const_cast<CFeatureBrowserModelItem*>(this);
    emit self->RefreshItem(self);
}

void CFeatureBrowserModelItem::UpdateTexts()
{
    CFeatureDataBase& record = GetFeatureData();
    record.SetToolTip(ToQString(m_node->GetToolTip()));
    record.SetInformation(MakeInformationHtml(*m_node));
    record.SetDisplayName(ToQString(m_node->GetDisplayName()));
}

std::string CFeatureBrowserModelItem::ModuleName() const
{
    // An item outside a model has a null model(), which the cast passes on as null.
    const auto* owner = dynamic_cast<const CFeatureBrowserModel*>(model());
    return owner ? owner->GetName() : std::string();
}

bool CFeatureBrowserModelItem::ShowDeviceValue()
{
    bool changed = true; // what a failed read leaves is no longer what was shown
    try {
        // Virtual, so a derived class's own value read runs here; if it throws, the assignment
        // never happens and changed stays true.
        changed = Update();
    } catch (...) {
        ReportQualifiedError(QualifyCurrentException(
            "Failed refreshing feature " + GetFeatureData().GetDisplayName().toStdString(), "Unknown Error.",
            ModuleName()));
    }
    // Notifies directly on the calling thread, with no queued post as in a refresh pass, so call
    // this on the model's thread.
    if (changed)
        emitDataChanged();
    return changed;
}
