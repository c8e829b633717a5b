// The data-stream row: texts, icons and tool tip, and what a closed row answers.
#include "GenTLItemStream.h"

#include "ExceptionSource.h"
#include "GenTLItemDevice.h"
#include "GenTLModel.h"
#include "HardwareNode.h"
#include "ModelItemType.h"
#include "ModelResources.h"
#include "RowIcons.h"
#include "SequenceRecorderController.h"
#include "VHLExceptions.h"

namespace {

std::string StreamName(int index, const CGenTLItemDevice* device)
{
    const std::vector<std::string>& ids = device->GetLocation().streamIds;
    if (index < 0 || static_cast<size_t>(index) >= ids.size())
        return "Unknown Stream";
    return ids[static_cast<size_t>(index)];
}

} // namespace

CGenTLItemStream::CGenTLItemStream(int streamIndex, CGenTLItemDevice* device)
    : CGenTLItem(StreamName(streamIndex, device), QString::number(streamIndex), ModelItemTypeStream,
                 QString()),
      m_streamIndex(streamIndex), m_device(device), m_cameraIcon(RowIcon("kc_Camera")),
      m_streamIcon((InitModelResources(), RowIcon("kc_Stream")))
{
    // The device's three parts, then this stream's name ("Unknown Stream" past the device's list).
    m_toolTip = JoinWithBar({QString::fromStdWString(device->GetLocation().tlInfo.GetWideId()),
                             QString::fromStdString(device->GetLocation().intInfo.GetDisplayName()),
                             QString::fromStdString(device->GetLocation().devInfo.GetDisplayName()),
                             QString::fromStdString(m_displayName)});
}

CGenTLItemStream::~CGenTLItemStream()
{
    Close();
}

QVariant CGenTLItemStream::data(int role) const
{
    // Outside any model (while the tree lays its rows out anew, or while the row is closed and
    // deleted) the row answers as in the full layout: QStandardItem's own text(), font() and
    // setFont() read the data too, and must not throw.
    const auto* treeModel = qobject_cast<const CGenTLModel*>(model());
    const bool simple = treeModel && treeModel->IsSimpleHardwareModel();
    if (role == Qt::DisplayRole && simple) {
        const auto* node =
            static_cast<const CHardwareNode*>(QStandardItem::data(HardwareNodeRole).value<void*>());
        if (!node)
            VHL_THROW(RuntimeException, "Null local model pointer for Stream.");
        if (!node->GetParent())
            VHL_THROW(RuntimeException, "Null model pointer for parent Device item.");
        if (!node->GetParent()->GetItem())
            VHL_THROW(RuntimeException, "Null pointer for parent Device Qt item.");
        return node->GetParent()->GetItem()->text();
    }
    if (role == Qt::DecorationRole)
        return simple ? m_cameraIcon : m_streamIcon;
    if (role == Qt::ToolTipRole)
        return m_toolTip;
    return QStandardItem::data(role);
}

void CGenTLItemStream::Close()
{
    if (!m_stream)
        return;
    m_live = false;
    emit ItemAboutToBeClosed(this);
    QFont font = this->font();
    font.setItalic(false);
    setFont(font);
    m_recorder.reset();
    m_stream.reset();
}

bool CGenTLItemStream::IsOpen() const
{
    return m_stream != nullptr;
}

void CGenTLItemStream::Stop()
{
    m_live = false;
}

bool CGenTLItemStream::IsRecording() const
{
    return m_recorder && m_recorder->IsRecording();
}

void CGenTLItemStream::SetBufferCount(int) {}

int CGenTLItemStream::GetBufferCount() const
{
    return 0;
}

void CGenTLItemStream::ConnectToSequenceItem(CStreamImageSequenceItem* sequence)
{
    if (m_relatedSequence)
        VHL_THROW(RuntimeException, "Related sequence is non null");
    m_relatedSequence = sequence;
}
