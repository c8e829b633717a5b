// The device tree model's sequence rows: stored sequences opened and closed, a finished recording
// turned into a row, and saving the current sequence.
#include "GenTLModel.h"

#include "ExceptionSource.h"
#include "GenTLItemStream.h"
#include "IImageSequence.h"
#include "ImageSequenceFiles.h"
#include "ModelItemType.h"
#include "Preferences/PreferencesPort.h"
#include "ReportError.h"
#include "SequenceRecorderController.h"
#include "StreamImageSequenceItem.h"

#include <algorithm>

int CGenTLModel::DisplayMode() const
{
    return m_preferences ? static_cast<int>(GetDisplayHwAcceleration(m_preferences)) : 0;
}

void CGenTLModel::LayoutSequences()
{
    if (m_sequences.empty())
        return;
    for (const auto& sequence : m_sequences)
        m_sequencesBranch->appendRow(sequence.get());
    invisibleRootItem()->appendRow(m_sequencesBranch.get());
}

void CGenTLModel::AddSequence(std::unique_ptr<CImageSequenceItem> sequence, CGenTLItemStream* stream)
{
    CImageSequenceItem* row = sequence.get();
    connect(row, &CImageSequenceItem::RequestMediaPlayerContexMenu, this,
            &CGenTLModel::ShowMediaPlayerContextMenu);
    m_sequences.push_back(std::move(sequence));
    UpdateQtModel();
    emit SequenceOpened(row, stream);
}

void CGenTLModel::LoadImageSequence(const QString& path)
{
    AddSequence(std::make_unique<CImageSequenceItem>(path, DisplayMode()), nullptr);
}

void CGenTLModel::CloseImageSequence(CImageSequenceItem* sequence, CGenTLItemStream* stream)
{
    const auto found = std::find_if(m_sequences.begin(), m_sequences.end(),
                                    [&](const auto& row) { return row.get() == sequence; });
    if (found == m_sequences.end())
        return;
    if (m_currentItem == sequence)
        m_currentItem = nullptr;
    auto* row = static_cast<QStandardItem*>(sequence);
    if (row->parent() == m_sequencesBranch.get())
        m_sequencesBranch->takeRow(row->row());
    emit SequenceAboutToClose(sequence, stream);
    // Taking the row's windows away may select it again (its display's sub-window is activated as it
    // leaves the main window): a deleted row must not stay the current one.
    if (m_currentItem == sequence)
        m_currentItem = nullptr;
    std::unique_ptr<CImageSequenceItem> closing = std::move(*found);
    m_sequences.erase(found);
    closing.reset();
    if (m_sequencesBranch->rowCount() == 0 && m_sequencesBranch->model() == this)
        invisibleRootItem()->takeRow(m_sequencesBranch->row());
    emit ModelChanged();
}

void CGenTLModel::CloseRelatedSequence(CGenTLItemStream* stream)
{
    CStreamImageSequenceItem* related = stream ? stream->GetRelatedSequence() : nullptr;
    if (!related)
        return;
    stream->ClearRelatedSequence();
    CloseImageSequence(related, stream);
}

void CGenTLModel::OnRecordComplete(CGenTLItemStream* stream)
{
    if (!stream)
        return;
    CStreamImageSequenceItem* added = nullptr;
    try {
        StopStream(stream);
        CloseRelatedSequence(stream);
        CSequenceRecorderController* recorder = stream->GetSequenceRecorderController();
        if (!recorder || recorder->GetSequence()->GetFrameCount() == 0)
            return;
        const QString name = "Sequence: " + QString::fromStdString(GetWindowTitle(stream));
        auto row = std::make_unique<CStreamImageSequenceItem>(stream, DisplayMode(), name);
        added = row.get();
        AddSequence(std::move(row), stream);
    } catch (...) {
        const CQualifiedError error =
            QualifyCurrentException("Failed completing sequence recording", "", GetItemName(stream));
        // A row added before the failure goes again, with its link.
        if (added && stream->GetRelatedSequence() == added)
            CloseRelatedSequence(stream);
        ReportQualifiedError(error);
    }
}

void CGenTLModel::SaveImageSequence(const QString& path)
{
    CImageSequenceItem* row = GetSelectedSequence();
    if (!row)
        throw CQualifiedError("Unable to save image sequence", "No sequence is currently selected.",
                              ErrorSeverity::Error);
    if (!row->GetSequence())
        throw CQualifiedError("Unable to save image sequence", "No sequence available.",
                              ErrorSeverity::Warning);
    IImageSequence& sequence = *row->GetSequence();
    // The save steps the sequence through its frames. The frame the player and its display show stays
    // the current one, so that the next step starts from it, also after a save that failed part-way.
    const int shown = sequence.GetCurrentFrameIndex();
    try {
        ImagePersistence::Save(path, sequence);
    } catch (...) {
        sequence.SetCurrentFrameIndex(shown);
        throw;
    }
    sequence.SetCurrentFrameIndex(shown);
    const int dot = path.lastIndexOf('.');
    ReportQualifiedError(CQualifiedError("Sequence saved to disk.",
                                         (dot < 0 ? path : path.left(dot)).toStdString(),
                                         ErrorSeverity::Information, GetCurrentDeviceName()));
}
