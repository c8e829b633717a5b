// Image sequences as folders of numbered image files: the sequence forms of ImagePersistence's Save and
// Load.
#pragma once

#include "ImagePersistence.h"

#include "CoreApp/Model/ImageSequence.h"

#include <KivoApi/CImagePtr.h>

#include <functional>

namespace ImagePersistence {

// For *D/B.E*: a new folder *D/B* with *B_0.E*, *B_1.E* … in sequence order (RAW files with their
// attributes before the extension, alpha files beside their images). A folder that cannot be made
// (one exists already, or appears while the files are written) throws a CQualifiedError of severity
// Warning and leaves nothing. The files are written into a hidden folder beside *D/B*, synced together
// once all are written, and the folder takes its name in one rename: after a power loss *D/B* holds the
// whole sequence or does not exist. The sequence's current frame is left at the last one written; an
// image that fails ends the save there, and the files written before it take the folder's name.
void Save(const QString& name, IImageSequence& sequence);

// Hands over, in index order, an image for every file of the run that the named file belongs to, from
// index 0 up to the first index missing; a file that fails to load ends the run with its exception.
// InvalidOperationException when the name carries no index (or, for RAW, no attributes).
void LoadSequenceFiles(const QString& name,
                       const std::function<void(const Varnholt::KivoApi::CImagePtr&)>& append);

// Appends the run's images to the sequence.
inline void Load(const QString& name, CImageSequence& sequence)
{
    LoadSequenceFiles(name,
                      [&sequence](const Varnholt::KivoApi::CImagePtr& image) { sequence.push_back(image); });
}

} // namespace ImagePersistence
