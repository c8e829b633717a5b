// Every strip state of the library, so that the sequences set up for an image end when the image goes.
#include "krt_internal.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace krt {
namespace {

// Guards the list of states and every state's notes: an image may go on one thread while operations on
// other images set up their sequences on others.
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

// The notes of a call's images, taken before the lock (they read the images' records only).
struct Notes {
    StripImage of[StripState::kImages];
    explicit Notes(std::initializer_list<uint32_t> handles)
    {
        size_t i = 0;
        for (uint32_t h : handles)
            if (i < StripState::kImages)
                of[i++] = StripState::noteOf(h);
    }
};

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

void StripState::bind(std::initializer_list<uint32_t> handles)
{
    const Notes notes(handles);
    std::lock_guard<std::mutex> lock(statesMutex());
    std::copy(std::begin(notes.of), std::end(notes.of), bound);
}

bool StripState::boundTo(std::initializer_list<uint32_t> handles) const
{
    const Notes notes(handles);
    std::lock_guard<std::mutex> lock(statesMutex());
    return std::equal(std::begin(notes.of), std::end(notes.of), bound);
}

void endStripsOf(const tKRT_Image& image)
{
    std::lock_guard<std::mutex> lock(statesMutex());
    for (StripState* s : states())
        for (const StripImage& note : s->bound)
            if (note.image == &image) {
                if (s->onImageGone)
                    s->onImageGone();
                s->state = kIdle;
                std::fill(std::begin(s->bound), std::end(s->bound), StripImage());
                break;
            }
}

} // namespace krt
