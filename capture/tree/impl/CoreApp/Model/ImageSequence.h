// An image sequence held in memory: the frames in the order they were added.
#pragma once

#include "IImageSequence.h"

#include <KivoApi/CImagePtr.h>

#include <vector>

// Each frame that came from acquisition holds its GenTL buffer until the sequence lets it go, so a
// sequence of N acquired frames holds N acquisition buffers. Not locked: whoever appends and whoever
// reads take turns (the recorder appends only while an acquisition runs, readers only after it).
class CImageSequence : public IImageSequence {
public:
    CImageSequence() = default;
    ~CImageSequence() override;

    int GetFrameCount() override;
    int GetCurrentFrameIndex() override;
    Varnholt::KivoApi::CImagePtr GetCurrentFrame() override;
    void SetCurrentFrameIndex(int index) override;

    void push_back(const Varnholt::KivoApi::CImagePtr& frame);
    // Lets every frame go; the vector keeps its storage for the next recording.
    void Clear();

private:
    std::vector<Varnholt::KivoApi::CImagePtr> m_frames;
    int m_currentFrameIndex = 0;
};
