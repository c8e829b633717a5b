// A commit's trial against the commit itself, over random values of every stored parameter and random
// buffer layouts of every kind of destination (the library's, the client's virtual images, the
// client's physical pages; destination offsets, lengths, images per buffer): what a start finds
// before it ends a running run, and what a commit answers while a buffer of the ring is held, equals
// what the same values' commit answers on a channel freshly opened. After a refusal the run goes on and
// the held buffer keeps its bytes, still the client's to release.
//
// Each round prints its seed. VH_COMMIT_TRIAL_SEED=<seed> replays one round; VH_COMMIT_TRIAL_SECONDS
// runs rounds of new seeds for that long (a few rounds otherwise).
#include "sxn_camera_fixture.h"
#include "sxn_dma.h"
#include "sxn_params.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace sxntest;

// Named: the test sources are built as one unit, whose unnamed namespace the other files share.
namespace committrial {

using Clock = std::chrono::steady_clock;

std::atomic<uint32_t> g_ready{0};
void countReady(uint32_t, uint32_t bits, void*)
{
    if (bits & ZNX_INTRPT_BUFFER_READY)
        ++g_ready;
}

uint64_t envNumber(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::strtoull(v, nullptr, 10) : 0;
}

// Every parameter the channel stores, as the library lists them; those that act beyond the channel's
// values are left out (each with why).
std::vector<uint32_t> drawnParameters()
{
    std::vector<uint32_t> all;
#define SXN_TRIAL_PARAM(field, id) all.push_back(id);
    SXN_STORED_U32(SXN_TRIAL_PARAM)
    SXN_STORED_U64(SXN_TRIAL_PARAM)
#undef SXN_TRIAL_PARAM
    const uint32_t leftOut[] = {
        0xC002A100u, // the merge master: names another channel, which the fresh channel has not
        0xC0094200u, // the design to program: writes the board's firmware
        0xC0094100u, // the design select: chooses the firmware the board loads
        0xC0096B00u, // the reset on close: acts at the close only
    };
    all.erase(std::remove_if(all.begin(), all.end(),
                             [&](uint32_t p) { return std::find(std::begin(leftOut), std::end(leftOut), p) !=
                                                      std::end(leftOut); }),
              all.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

// The value names of a parameter: those whose identifier extends its own, and the generic ones.
std::vector<uint32_t> namedValues(uint32_t param)
{
    std::vector<uint32_t> values = {ZNX_ENABLE, ZNX_DISABLE};
    for (const ParamNameEntry* p = g_asSxnValueNames; p->ulId != 0; ++p)
        if (p->ulId != param && (p->ulId & 0xFFFFFF00u) == (param & 0xFFFFFF00u))
            values.push_back(p->ulId);
    return values;
}

bool isLength(uint32_t p)
{
    return p == ZNX_ROI_XLENGTH || p == ZNX_ROI_YLENGTH || p == ZNX_CAM_ACTIVE_XLENGTH ||
           p == ZNX_CAM_ACTIVE_YLENGTH || p == ZNX_BUF_DST_XLENGTH || p == ZNX_BUF_DST_YLENGTH;
}

constexpr uint64_t kLongestLength = 700;
constexpr uint64_t kLargestImage = kLongestLength * kLongestLength;

// One drawn value: lengths and counts stay small enough for the rings of a few fresh channels.
uint64_t drawValue(std::mt19937_64& rng, uint32_t p)
{
    auto pick = [&](std::initializer_list<uint64_t> list) { return list.begin()[rng() % list.size()]; };
    if (isLength(p))
        return rng() % 3 == 0 ? rng() % kLongestLength
                              : pick({0, 1, 3, 4, 64, 100, 200, 239, 240, 241, 320, 322, 640});
    if (p == ZNX_ROI_DST_XOFFSET || p == ZNX_ROI_DST_YOFFSET || p == ZNX_ROI_SRC_XOFFSET ||
        p == ZNX_ROI_SRC_YOFFSET || p == ZNX_CAM_ACTIVE_XOFFSET || p == ZNX_CAM_ACTIVE_YOFFSET)
        return rng() % 3 == 0 ? rng() % 400 : pick({0, 1, 2, 3, 4, 8, 64, 4096});
    if (p == ZNX_ACQ_NUM_BUFFERS)
        return rng() % 7;
    if (p == ZNX_ACQ_IMAGES_PER_BUFFER || p == ZNX_ACQ_BUFFER_START)
        return rng() % 4;
    if (p == ZNX_DST_PTR_TYPE)
        return pick({ZNX_DST_PTR_INTERNAL, ZNX_DST_PTR_USER_VIRT, ZNX_DST_PTR_USER_PHYS, ZNX_DST_PTR_USER_CUDA,
                     0x1234});
    switch (rng() % 4) {
    case 0: {
        const std::vector<uint32_t> names = namedValues(p);
        return names[rng() % names.size()];
    }
    case 1:
        return pick({0, 1, 2, 3, 4, 5, 8, 9, 16, 1000});
    case 2:
        return rng() % 100000;
    default:
        return rng() & 0xFFFFFFFFu;
    }
}

struct Page {
    uint64_t address, length;
};
struct PhysBuffer {
    const Page* pages;
    uint64_t context;
};

// The client's images of a round, virtual and physical: `count` blocks of `bytes`, the virtual ones at
// a drawn offset in their page. Physical ones are host memory the board locked at consecutive pages.
class ClientImages {
public:
    ClientImages(std::mt19937_64& rng, uint32_t count, uint64_t bytes)
    {
        // Room for any image the drawn lengths describe, past the drawn offset: the client's virtual
        // images are as long as the client says. The physical ones are as long as their page lists.
        const uint64_t size = (std::max(bytes, kLargestImage) + 2 * 4096 + 4095) / 4096 * 4096;
        for (uint32_t i = 0; i < count; ++i) {
            void* m = std::aligned_alloc(4096, size);
            std::memset(m, 0, size);
            memory_.push_back(m);
            const uint64_t offset = rng() % 3 == 0 ? rng() % 4096 : (rng() % 2) * 4;
            virt_.push_back(reinterpret_cast<uint64_t>(m) + offset);
            virt_.push_back(0);
            uint64_t physical = 0;
            const bool locked = vhkd::vboard::lockContiguous(m, size, physical);
            EXPECT_TRUE(locked);
            locked_.push_back(locked);
            pages_.push_back({Page{physical, bytes}, Page{0, 0}});
            sizes_.push_back(size);
        }
        virt_.push_back(0);
        virt_.push_back(0);
        for (auto& p : pages_)
            phys_.push_back({p.data(), 0x300});
        phys_.push_back({nullptr, 0});
    }
    ~ClientImages()
    {
        for (size_t i = 0; i < memory_.size(); ++i) {
            if (locked_[i])
                vhkd::vboard::unlockContiguous(memory_[i], sizes_[i]);
            std::free(memory_[i]);
        }
    }
    ClientImages(const ClientImages&) = delete;
    ClientImages& operator=(const ClientImages&) = delete;
    void* virt() { return virt_.data(); }
    void* phys() { return phys_.data(); }

private:
    std::vector<void*> memory_;
    std::vector<bool> locked_;
    std::vector<uint64_t> sizes_;
    std::vector<uint64_t> virt_;
    std::vector<std::array<Page, 2>> pages_;
    std::vector<PhysBuffer> phys_;
};

class CommitTrial : public CameraTest {
protected:
    struct Drawn {
        std::vector<std::pair<uint32_t, uint64_t>> values;
        uint32_t clientBlocks = 0;
        uint64_t clientBytes = 0;
    };

    static Drawn draw(std::mt19937_64& rng, const std::vector<uint32_t>& params)
    {
        Drawn d;
        // A few parameters of any kind, and often a buffer layout.
        const size_t count = 1 + rng() % 6;
        for (size_t i = 0; i < count; ++i) {
            const uint32_t p = params[rng() % params.size()];
            d.values.push_back({p, drawValue(rng, p)});
        }
        if (rng() % 2 == 0) {
            const uint32_t layout[] = {ZNX_DST_PTR_TYPE,     ZNX_BUF_DST_XLENGTH,       ZNX_BUF_DST_YLENGTH,
                                       ZNX_ROI_DST_XOFFSET,  ZNX_ROI_DST_YOFFSET,       ZNX_ACQ_IMAGES_PER_BUFFER,
                                       ZNX_ACQ_NUM_BUFFERS,  ZNX_IMAGE_TIMESTAMP_MODE,  ZNX_CAM_HTAP_TYPE};
            for (uint32_t p : layout)
                if (rng() % 2 == 0)
                    d.values.push_back({p, drawValue(rng, p)});
        }
        // The client's images, enough for most rings drawn; the largest image drawn fits some.
        d.clientBlocks = 1 + rng() % 12;
        d.clientBytes = rng() % 4 == 0 ? rng() % kLargestImage : uint64_t(kWidth) * kHeight * (1 + rng() % 3);
        return d;
    }

    void setAll(ZnxHandle h, const Drawn& d, ClientImages& images)
    {
        ASSERT_EQ(ZNX_ParameterSet(h, ZNX_DST_PTRS_VIRT, images.virt()), 0) << lastReport();
        ASSERT_EQ(ZNX_ParameterSet(h, ZNX_DST_PTRS_PHYS64, images.phys()), 0) << lastReport();
        for (const auto& [p, v] : d.values) {
            uint64_t value = v;
            ZNX_ParameterSet(h, p, &value); // a value the parameter cannot hold is refused here alone
        }
    }

    static bool framesRun(uint64_t captured)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (vhkd::vboard::acquisitionStats(0, 0).framesCaptured < captured + 3) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The next filled buffer, as its record (polled, generous deadline).
    static ZHC_Buffer* takeFilled(ZnxHandle h)
    {
        ZHC_Buffer* b = nullptr;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (ZNX_StreamRead(h, ZNX_BUFFER_OBJECT_GET, &b) != 0) {
            if (Clock::now() > deadline)
                return nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return b;
    }

    static uint64_t sum(const ZHC_Buffer* b)
    {
        const auto* p = static_cast<const volatile uint8_t*>(SXN_ZhcBufferData(b));
        uint64_t s = 0;
        for (uint64_t i = 0; i < uint64_t(kWidth) * kHeight; ++i)
            s = s * 31 + p[i];
        return s;
    }

    // One round: the values of `seed`, judged where the run goes on or a buffer is held, and committed
    // on a fresh channel.
    void runRound(uint64_t seed, const std::vector<uint32_t>& params, std::map<ZnxStatus, int>* answers = nullptr)
    {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (replay with VH_COMMIT_TRIAL_SEED)");
        std::mt19937_64 rng(seed);
        const Drawn d = draw(rng, params);
        ClientImages images(rng, d.clientBlocks, d.clientBytes);
        const bool whileRunning = rng() % 2 == 0;

        // The fresh channel's commit.
        ZnxStatus fresh = 0;
        {
            ZnxHandle f = openCamera(4, 0);
            ASSERT_NO_FATAL_FAILURE(setAll(f, d, images));
            fresh = ZNX_ParameterSet(f, ZNX_DUMMY_PARAM | ZNX_PARAM_FLAG_COMMIT, nullptr);
            ASSERT_EQ(ZNX_Close(&f), 0);
            destroyHandles();
        }

        ZnxHandle h = openCamera(4, 0);
        vhkd::vboard::setFrameInterval(0, 0, 200000);
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady)), 0) << lastReport();
        ASSERT_TRUE(framesRun(vhkd::vboard::acquisitionStats(0, 0).framesCaptured));
        ZHC_Buffer* held = nullptr;
        uint64_t heldSum = 0;
        if (!whileRunning) {
            held = takeFilled(h);
            ASSERT_NE(held, nullptr) << lastReport();
            ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
            heldSum = sum(held);
        }
        ASSERT_NO_FATAL_FAILURE(setAll(h, d, images));
        clearReports();
        const uint64_t captured = vhkd::vboard::acquisitionStats(0, 0).framesCaptured;
        const ZnxStatus judged =
            whileRunning ? ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady))
                         : ZNX_ParameterSet(h, ZNX_DUMMY_PARAM | ZNX_PARAM_FLAG_COMMIT, nullptr);
        EXPECT_EQ(judged, fresh) << (whileRunning ? "start while running" : "commit with a buffer held")
                                 << " answered " << judged << " (" << lastReport()
                                 << "), a fresh channel's commit " << fresh;
        if (answers != nullptr)
            ++(*answers)[judged];
        if (judged != 0 && whileRunning) {
            EXPECT_TRUE(framesRun(captured)) << "the refused start ended the run: " << lastReport();
        }
        if (judged != 0 && !whileRunning) {
            EXPECT_EQ(sum(held), heldSum) << "the held buffer changed";
            EXPECT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, held), 0)
                << "the held buffer is no longer the ring's: " << lastReport();
        }
        ZNX_StreamRead(h, ZNX_STOP, nullptr);
        ASSERT_EQ(ZNX_Close(&h), 0);
        destroyHandles();
    }
};

TEST_F(CommitTrial, TrialAnswersAsTheCommitOfAFreshChannel)
{
    const std::vector<uint32_t> params = drawnParameters();
    if (const uint64_t replay = envNumber("VH_COMMIT_TRIAL_SEED")) {
        runRound(replay, params);
        return;
    }
    const uint64_t seconds = envNumber("VH_COMMIT_TRIAL_SECONDS");
    uint64_t seed = std::random_device{}() | 1;
    const auto began = Clock::now();
    int rounds = 0;
    std::map<ZnxStatus, int> answers;
    while (rounds < 12 || Clock::now() - began < std::chrono::seconds(seconds)) {
        const uint64_t s = seed + uint64_t(rounds++);
        std::fprintf(stderr, "commit trial: seed %llu\n", static_cast<unsigned long long>(s));
        runRound(s, params, &answers);
        if (HasFailure())
            break;
    }
    std::printf("commit trial: %d rounds, seeds %llu to %llu\n", rounds, static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(seed + uint64_t(rounds) - 1));
    for (const auto& [status, n] : answers)
        std::printf("  answered %u: %d rounds\n", status, n);
}

} // namespace committrial
