// Every strip state of the library, so that the sequences set up for an image end when the image goes.
#include "krt_internal.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace krt {
namespace {

std::mutex& statesMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<StripState*>& states()
{
    static std::vector<StripState*> all;
    return all;
}

} // namespace

StripState::StripState()
{
    std::lock_guard<std::mutex> lock(statesMutex());
    states().push_back(this);
}

StripState::~StripState()
{
    std::lock_guard<std::mutex> lock(statesMutex());
    auto& all = states();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void endStripsOf(const tKRT_Image& image)
{
    std::lock_guard<std::mutex> lock(statesMutex());
    for (StripState* s : states())
        for (const StripImage& note : s->bound)
            if (note.image == &image) {
                s->state = kIdle;
                s->bind({});
                break;
            }
}

} // namespace krt
