// An image sequence held in memory.
#include "ImageSequence.h"

using Varnholt::KivoApi::CImagePtr;

CImageSequence::~CImageSequence()
{
    Clear();
}

int CImageSequence::GetFrameCount()
{
    return static_cast<int>(m_frames.size());
}

int CImageSequence::GetCurrentFrameIndex()
{
    return m_currentFrameIndex;
}

CImagePtr CImageSequence::GetCurrentFrame()
{
    if (m_currentFrameIndex < 0 || m_currentFrameIndex >= GetFrameCount())
        return CImagePtr();
    return m_frames[static_cast<size_t>(m_currentFrameIndex)];
}

void CImageSequence::SetCurrentFrameIndex(int index)
{
    // A negative index is taken: the sequence then has no current frame until it is set again.
    if (index < GetFrameCount())
        m_currentFrameIndex = index;
}

void CImageSequence::push_back(const CImagePtr& frame)
{
    m_frames.push_back(frame);
}

void CImageSequence::Clear()
{
    for (CImagePtr& frame : m_frames)
        frame.Release();
    m_frames.clear();
    m_currentFrameIndex = 0;
}
