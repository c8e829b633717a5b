// The data-stream row: texts, icons and tool tip, closing, stopping and what a closed row answers.
#include "GenTLItemStream.h"

#include "AcqEngine.h"
#include "CDisplay.h"
#include "CommandLine/CommandLineController.h"
#include "Device.h"
#include "DisplayableItem.h"
#include "Events/EventController.h"
#include "ExceptionSource.h"
#include "Framerate.h"
#include "GenTLItemDevice.h"
#include "GenTLModel.h"
#include "HardwareNode.h"
#include "ImageCounter.h"
#include "ModelItemType.h"
#include "ModelResources.h"
#include "ReportError.h"
#include "RowIcons.h"
#include "SequenceRecorderController.h"
#include "SequenceRecorderModel.h"
#include "Stream.h"
#include "VHLExceptions.h"
#include "controllers/GenICamFeatureBrowserController.h"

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
    if (!m_stream)
        return;
    const std::string source = m_device ? m_device->GetDisplayName() : std::string();
    StopReporting("Error while attempting to stop acquisition.", source);
    try {
        Close();
    } catch (...) {
        ReportQualifiedError(QualifyCurrentException("Error closing Stream.", "Unknown Error.", source));
    }
}

void CGenTLItemStream::StopReporting(const char* message, const std::string& source) noexcept
{
    if (!m_engine)
        return;
    try {
        m_engine->Stop();
    } catch (...) {
        ReportQualifiedError(QualifyCurrentException(message, "Unknown Error.", source));
    }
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
    const std::string source = m_device ? m_device->GetDisplayName() : std::string();
    StopReporting("Error while attempting to stop acquisition.", source);
    // Stopped: no image is on its way to an observer any more.
    if (m_engine) {
        if (m_displayableItem)
            m_engine->Detach(m_displayableItem->GetDisplay());
        if (m_recorder)
            m_engine->Detach(m_recorder->GetModel());
        m_engine->Detach(m_framerate.get());
        m_engine->Detach(m_counter.get());
    }
    m_counter.reset();
    m_framerate.reset();
    m_recorder.reset();
    // Before the stream: an open editor of the browser holds the node map's lock, which the stream's
    // event listener waits for while it delivers; the browser gives the lock up as it goes.
    m_featureBrowser.reset();
    m_commandLine.reset();
    m_events.reset();
    m_displayableItem.reset();
    m_engine.reset();
    m_stream.reset();
}

bool CGenTLItemStream::IsOpen() const
{
    return m_stream != nullptr;
}

void CGenTLItemStream::Stop()
{
    if (m_engine)
        m_engine->Stop();
    m_live = false;
}

bool CGenTLItemStream::IsRecording() const
{
    return m_recorder && m_recorder->IsRecording();
}

void CGenTLItemStream::SetBufferCount(int count)
{
    if (m_engine)
        m_engine->SetBufferCount(count);
}

int CGenTLItemStream::GetBufferCount() const
{
    return m_engine ? m_engine->GetBufferCount() : 0;
}

void CGenTLItemStream::ConnectToSequenceItem(CStreamImageSequenceItem* sequence)
{
    if (m_relatedSequence)
        VHL_THROW(RuntimeException, "Related sequence is non null");
    m_relatedSequence = sequence;
}
