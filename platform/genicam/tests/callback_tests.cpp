// Callbacks, locking, polling, the event adapter and feature-bag persistence.
#include "fixture.h"

#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <thread>

using namespace GenApi;
using genicam_test::kDescription;
using genicam_test::MemoryPort;

namespace {

// Drives a node map over register memory held by the test and checks what its callbacks, polling,
// events and feature bags do. Many tests start from Loaded, which seeds the port before connecting
// the map, then change a node and look at the calls made or the words in the port. Probe records
// the phase and lock state of each call, while other tests pass lambdas to Register. The
// feature-bag tests store a map, pass the bag through its text form and load it, some of them into
// a second map with its own port.
struct Loaded {
    MemoryPort port;
    CNodeMapRef map;
    Loaded()
    {
        port.put32(0x00, 640);
        port.put32(0x04, 480);
        port.put32(0x08, 1);
        map._LoadXMLFromString(kDescription);
        map._Connect(&port, "Port");
    }
};

// Records each call, whether the node map's lock was free to another thread at that moment,
// and its own end.
struct Probe : CNodeCallback {
    // Kept apart from the probe because Destroy deletes the probe, and the counts must still be
    // readable after that.
    struct Log {
        std::vector<std::pair<ECallbackType, bool>> calls;
        std::vector<std::thread::id> threads;
        int destroyed = 0;
    };
    Probe(INode* node, ECallbackType type, Log& log) : CNodeCallback(node, type), log_(log) {}
    void operator()(ECallbackType type) const override
    {
        CLock& lock = node_->GetNodeMap()->GetLock();
        // The attempt is made on another thread because this one may be the holder, and a lock
        // that its holder can take again would tell nothing. get() waits for the answer, so it
        // belongs to this very call.
        bool freeElsewhere = std::async(std::launch::async, [&] {
                                 bool got = lock.TryLock();
                                 // A successful attempt is undone at once; otherwise the helper
                                 // thread would end with the lock still taken.
                                 if (got)
                                     lock.Unlock();
                                 return got;
                             }).get();
        log_.calls.emplace_back(type, freeElsewhere);
        log_.threads.push_back(std::this_thread::get_id());
    }
    void Destroy() override
    {
        // Counted before the delete, since log_ is reached through the object that goes away.
        ++log_.destroyed;
        delete this;
    }
    Log& log_;
};

} // namespace

TEST(Callbacks, InsideThenOutsideTheLockOnTheChangingThread)
{
    Loaded t;
    Probe::Log onWidth, onPayload, onHeight;
    INode* width = t.map._GetNode("Width");
    width->RegisterCallback(new Probe(width, cbPostInsideLock, onWidth));
    // PayloadSize is computed from Width: a change of Width is a change of PayloadSize too.
    INode* payload = t.map._GetNode("PayloadSize");
    payload->RegisterCallback(new Probe(payload, cbPostOutsideLock, onPayload));
    INode* height = t.map._GetNode("Height");
    height->RegisterCallback(new Probe(height, cbPostInsideLock, onHeight));

    *CIntegerPtr(width) = 800;
    // The type passed to the constructor does not filter the calls: a probe registered for
    // cbPostInsideLock gets the inside call and the outside call of one write.
    ASSERT_EQ(onWidth.calls.size(), 2u);
    // The second member is what the helper thread found: false inside, as the lock is held there,
    // and true outside, as it has been released by then.
    EXPECT_EQ(onWidth.calls[0], std::make_pair(cbPostInsideLock, false));
    EXPECT_EQ(onWidth.calls[1], std::make_pair(cbPostOutsideLock, true));
    EXPECT_EQ(onWidth.threads[0], std::this_thread::get_id());
    EXPECT_EQ(onPayload.calls.size(), 2u);
    EXPECT_TRUE(onHeight.calls.empty()); // unrelated node

    // Invalidating a node fires its callbacks; a refused write fires none.
    onWidth.calls.clear();
    width->InvalidateNode();
    EXPECT_EQ(onWidth.calls.size(), 2u);
    onWidth.calls.clear();
    // The log was emptied just before, so a callback fired ahead of the range check would show up
    // in it.
    EXPECT_THROW(*CIntegerPtr(width) = 3, GenICam::OutOfRangeException);
    EXPECT_TRUE(onWidth.calls.empty());
}

TEST(Callbacks, MapOwnsCallbacksAndDestroysThem)
{
    Probe::Log log;
    CallbackHandleType handle;
    {
        // The inner scope ends the map while log lives on outside it, so the final count can be
        // read.
        Loaded t;
        INode* width = t.map._GetNode("Width");
        handle = width->RegisterCallback(new Probe(width, cbPostInsideLock, log));
        EXPECT_TRUE(width->DeregisterCallback(handle));
        EXPECT_EQ(log.destroyed, 1);
        // The handle is tried again after its callback is gone. The answer must be false, and the
        // count still being 1 further down shows that no second Destroy took place.
        EXPECT_FALSE(width->DeregisterCallback(handle));
        width->RegisterCallback(new Probe(width, cbPostInsideLock, log));
        INode* height = t.map._GetNode("Height");
        height->RegisterCallback(new Probe(height, cbPostOutsideLock, log));
        EXPECT_EQ(log.destroyed, 1);
    }
    // One probe was destroyed by the explicit removal and two, on Width and Height, were still
    // registered: 1 + 2 = 3.
    EXPECT_EQ(log.destroyed, 3); // the map's end destroys what is still registered
}

namespace {
// Stands for a user's object whose member function is registered; last shows which node was passed
// to the call.
struct Client {
    int insideCalls = 0;
    INode* last = nullptr;
    void OnChange(INode* node)
    {
        ++insideCalls;
        last = node;
    }
};
} // namespace

TEST(Callbacks, MemberAndFunctionRegistration)
{
    Loaded t;
    Client client;
    INode* gain = t.map._GetNode("Gain");
    CallbackHandleType h = Register(gain, client, &Client::OnChange, cbPostInsideLock);
    int functionCalls = 0;
    // The same Register also takes a plain callable, here a lambda that counts through a
    // reference.
    CallbackHandleType f = Register(
        gain, [&functionCalls](INode*) { ++functionCalls; }, cbPostOutsideLock);
    // The selector selects Gain: changing it changes what Gain shows.
    *CIntegerPtr(t.map._GetNode("Selector")) = 1;
    // Unlike a Probe, which sees both phases, a callback made by Register runs only in the phase
    // it names, so one change gives one call each.
    EXPECT_EQ(client.insideCalls, 1);
    EXPECT_EQ(client.last, gain);
    EXPECT_EQ(functionCalls, 1);
    EXPECT_TRUE(Deregister(h));
    EXPECT_TRUE(Deregister(f));
    *CIntegerPtr(t.map._GetNode("Gain")) = 5;
    // Gain was written after both removals, so the count must not move.
    EXPECT_EQ(client.insideCalls, 1);
}

TEST(Callbacks, CallbackMayWriteOtherNodesAndDeregisterItself)
{
    Loaded t;
    INode* width = t.map._GetNode("Width");
    int gainCalls = 0;
    Register(
        t.map._GetNode("Gain"), [&](INode*) { ++gainCalls; }, cbPostOutsideLock);
    // The lambda captures self by reference because the handle exists only once Register has
    // returned; it is read later, during the write to Width.
    CallbackHandleType self = nullptr;
    self = Register(
        width,
        [&](INode* node) {
            *CIntegerPtr(t.map._GetNode("Gain")) = 9; // writes inside the lock, on the same thread
            // The callback removes itself in the middle of its own call. Waiting for the running
            // call to end, as a removal from another thread does, would block here for good.
            node->DeregisterCallback(self);
        },
        cbPostInsideLock);
    *CIntegerPtr(width) = 1024;
    EXPECT_EQ(t.port.get32(0x10), 9u);
    // The write to Gain was nested in Width's inside-lock call, yet Gain's outside-lock callback
    // still runs, and runs once.
    EXPECT_EQ(gainCalls, 1);
    *CIntegerPtr(width) = 512;
    // The second write to Width finds no callback left, so Gain is not written again.
    EXPECT_EQ(gainCalls, 1);
}

// A register read at every use (no cache) and formulas that read it on two paths each.
const std::string kSharedReads = genicam_test::Describe(R"(
  <IntReg Name="Base"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Port</pPort><Cachable>NoCache</Cachable></IntReg>
  <IntReg Name="Trigger"><Address>4</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></IntReg>
  <IntSwissKnife Name="Twice"><pVariable Name="B">Base</pVariable><pVariable Name="C">Base</pVariable>
    <Formula>B + C</Formula></IntSwissKnife>
  <IntSwissKnife Name="Zero"><pVariable Name="S">Twice</pVariable><pVariable Name="T">Twice</pVariable>
    <Formula>S - T</Formula></IntSwissKnife>)");

// Values kept for one evaluation never outlive it: each call a callback makes while the lock is
// held reads the device as it is then, not as an earlier call of that callback found it.
TEST(Callbacks, EachCallOfACallbackReadsTheDeviceAfresh)
{
    MemoryPort port;
    // Seeds Base with 3, the word both variables of Twice read.
    port.put32(0, 3);
    CNodeMapRef map;
    map._LoadXMLFromString(kSharedReads.c_str());
    map._Connect(&port, "Port");
    CIntegerPtr twice = map._GetNode("Twice");
    std::vector<int64_t> seen;
    Register(
        map._GetNode("Trigger"),
        [&](INode*) {
            seen.push_back(twice->GetValue());
            port.put32(0, 7); // the device changes by a path the node map does not see
            seen.push_back(twice->GetValue());
        },
        cbPostInsideLock);
    *CIntegerPtr(map._GetNode("Trigger")) = 1;
    // Twice adds Base to itself: 3 + 3 = 6 before the port changes and 7 + 7 = 14 after it. A
    // value kept from the first call would give 6 twice.
    EXPECT_EQ(seen, (std::vector<int64_t>{6, 14}));
}

// Threads reading nodes that many paths share while another writes: each read is of one state.
TEST(Callbacks, ConcurrentReadersOfSharedNodesSeeOneStatePerRead)
{
    MemoryPort port;
    CNodeMapRef map;
    map._LoadXMLFromString(kSharedReads.c_str());
    map._Connect(&port, "Port");
    std::atomic<bool> done{false};
    std::thread writer([&] {
        CIntegerPtr base = map._GetNode("Base");
        for (int i = 0; i < 500; ++i)
            *base = i;
        done = true;
    });
    auto reader = [&] {
        CIntegerPtr twice = map._GetNode("Twice"), zero = map._GetNode("Zero");
        // Testing at the end gives each reader at least one round of checks, even if the writer is
        // done before the reader starts.
        do {
            // Twice reads Base by two paths. A write slipping in between could give 4 + 5 = 9,
            // which is odd, and Zero could then become 8 - 10 = -2 in the same way.
            EXPECT_EQ(twice->GetValue() % 2, 0);
            EXPECT_EQ(zero->GetValue(), 0);
        } while (!done);
    };
    std::thread a(reader), b(reader);
    writer.join();
    a.join();
    b.join();
}

TEST(Callbacks, ConcurrentReadersAndWritersKeepTheMapConsistent)
{
    Loaded t;
    std::atomic<int> calls{0};
    Register(
        t.map._GetNode("PayloadSize"), [&](INode*) { ++calls; }, cbPostOutsideLock);
    // One writer cycles through 64 to 92, the other through 128 to 156, in steps of 4. The ranges
    // do not meet and neighbouring steps differ, so each write changes Width whatever the
    // interleaving.
    auto writer = [&](int64_t base) {
        CIntegerPtr width = t.map._GetNode("Width");
        for (int i = 0; i < 200; ++i)
            *width = base + 4 * (i % 8);
    };
    auto reader = [&] {
        CIntegerPtr payload = t.map._GetNode("PayloadSize");
        CIntegerPtr width = t.map._GetNode("Width");
        for (int i = 0; i < 200; ++i) {
            // The lock has to span both reads; without it a writer could change Width between them
            // and the product would not match. The factor 480 is the Height that Loaded put into
            // the port.
            AutoLock lock(t.map._Ptr->GetLock());
            EXPECT_EQ(payload->GetValue(), width->GetValue() * 480);
        }
    };
    std::thread a(writer, 64), b(writer, 128), c(reader);
    a.join();
    b.join();
    c.join();
    // Two writers with 200 writes each make 400 changes of Width, and each must bring PayloadSize
    // exactly one outside-lock call. The count is read after the joins, when no write is under
    // way.
    EXPECT_EQ(calls, 400);
}

TEST(Callbacks, DeregistrationWaitsForACallRunningOnAnotherThread)
{
    Loaded t;
    INode* width = t.map._GetNode("Width");
    // entered tells this thread that the callback is running, and release lets the callback go on,
    // so the order of the steps does not hang on timing.
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> heldCalls{0}, laterCalls{0};
    std::atomic<bool> heldCallEnded{false};
    // The first callback holds its outside-lock call until released; the second comes after it
    // in the same dispatch.
    CallbackHandleType held = Register(
        width,
        [&](INode*) {
            // Only the first call signals and blocks; setting the promise a second time would
            // throw.
            if (++heldCalls == 1) {
                entered.set_value();
                released.wait();
                heldCallEnded = true;
            }
        },
        cbPostOutsideLock);
    // Registered after the held callback, so its turn in the dispatch has not come while the first
    // call is blocked.
    CallbackHandleType later = Register(
        width, [&](INode*) { ++laterCalls; }, cbPostOutsideLock);

    // The write needs a thread of its own: callbacks run on the changing thread, so here the
    // assignment would block before release could be set.
    std::thread writer([&] { *CIntegerPtr(t.map._GetNode("Width")) = 800; });
    entered.get_future().wait();
    // The dispatch is under way and holds no lock: the second callback, removed now, is not called.
    EXPECT_TRUE(width->DeregisterCallback(later));
    // Deregistering the held callback returns only after its call ended.
    auto deregistered = std::async(std::launch::async, [&] { return width->DeregisterCallback(held); });
    // The time-out is the wanted result: after 100 ms the removal must still be waiting for the
    // held call.
    EXPECT_EQ(deregistered.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    release.set_value();
    EXPECT_TRUE(deregistered.get());
    // The flag is set at the end of the held call, so finding it true once the removal has
    // returned shows that the removal waited.
    EXPECT_TRUE(heldCallEnded);
    writer.join();
    EXPECT_EQ(laterCalls, 0);
    *CIntegerPtr(width) = 640;
    // Neither callback is registered any more, so the last write adds no call.
    EXPECT_EQ(heldCalls, 1);
}

TEST(Polling, PollInvalidatesNodesWhoseTimeRanOut)
{
    Loaded t;
    CIntegerPtr polled = t.map._GetNode("Polled");
    int calls = 0;
    Register(
        t.map._GetNode("Polled"), [&](INode*) { ++calls; }, cbPostOutsideLock);
    t.port.put32(0x50, 1);
    // This read puts 1 into the node's cache, which the next steps depend on.
    EXPECT_EQ(polled->GetValue(), 1);
    // Written straight into the port, out of the map's sight, so the 2 can appear only after the
    // cached value is dropped.
    t.port.put32(0x50, 2);
    t.map._Poll(60);
    // After 60 the node's time has not run out and the cached 1 is still served. The second poll
    // brings the total to 120, which is enough to drop it and fire the callback once.
    EXPECT_EQ(polled->GetValue(), 1);
    EXPECT_EQ(calls, 0);
    t.map._Poll(60);
    EXPECT_EQ(polled->GetValue(), 2);
    EXPECT_EQ(calls, 1);
}

TEST(EventAdapter, DeliversToThePortOfTheEventId)
{
    Loaded t;
    CIntegerPtr frameLost = t.map._GetNode("EventFrameLost");
    // No event has been delivered yet, so there is no data to read and the node is not available.
    EXPECT_EQ(frameLost->GetAccessMode(), NA);
    std::vector<std::thread::id> threads;
    Register(
        t.map._GetNode("EventFrameLost"), [&](INode*) { threads.push_back(std::this_thread::get_id()); },
        cbPostInsideLock);
    CEventAdapterGeneric adapter(t.map._Ptr);
    const uint8_t other[4] = {9, 9, 9, 9};
    adapter.DeliverMessage(other, 4, 0x8004); // no port of that id: nothing happens
    EXPECT_TRUE(threads.empty());
    EXPECT_EQ(frameLost->GetAccessMode(), NA);

    uint32_t payload = 0x8003;
    // Delivery runs on a second thread so that its id differs from the test's own; the callback is
    // expected on the delivering thread.
    std::thread listener([&] { adapter.DeliverMessage(reinterpret_cast<uint8_t*>(&payload), 4, 0x8003); });
    // The id must be taken before join, because a joined thread object no longer has one.
    std::thread::id listenerId = listener.get_id();
    listener.join();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0], listenerId);
    EXPECT_EQ(frameLost->GetAccessMode(), RO);
    EXPECT_EQ(frameLost->GetValue(), 0x8003);
    payload = 0x1234;
    // The event id is given as hexadecimal text this time and has to reach the same port as the
    // number 0x8003.
    adapter.DeliverMessage(reinterpret_cast<uint8_t*>(&payload), 4, "0x8003");
    EXPECT_EQ(frameLost->GetValue(), 0x1234); // the new data, not a stale cache
    EXPECT_EQ(threads.size(), 2u);
    // Data shorter than the register: a clean access error.
    adapter.DeliverMessage(reinterpret_cast<uint8_t*>(&payload), 2, 0x8003);
    EXPECT_THROW(frameLost->GetValue(), GenICam::AccessException);
    // A null pointer is refused with an exception of its own, different from the access error that
    // short data causes on reading.
    EXPECT_THROW(adapter.DeliverMessage(nullptr, 4, 0x8003), GenICam::InvalidArgumentException);
}

TEST(FeatureBag, StoresStreamableFeaturesInDeclarationOrder)
{
    Loaded t;
    *CStringPtr(t.map._GetNode("DeviceName")) = "cam 1";
    CFeatureBag bag;
    // The result counts the stored entries: six, one for each feature line in the text below.
    EXPECT_EQ(bag.StoreToBag(t.map._Ptr), 6);
    std::ostringstream plain;
    plain << bag;
    // Streamable and read-write only: Height is locked? no, so it is stored; Counter is not streamable.
    EXPECT_EQ(plain.str(), "# {05D8C294-F295-4dfb-9D01-096BD04049F4}\n"
                           "Width\t640\n"
                           "Height\t480\n"
                           "PixelMode\tMono8\n"
                           "Gain\t0\n"
                           "Enable\t0\n"
                           "DeviceName\tcam 1\n");
    // With an information text set, the output gains a version line and the text itself, both as
    // '#' lines; the plain form above has neither.
    bag.SetInfo("saved by the test");
    std::ostringstream withInfo;
    withInfo << bag;
    const std::string head = "# {05D8C294-F295-4dfb-9D01-096BD04049F4}\n"
                             "# GenApi persistence file (version 3.3.0)\n"
                             "# saved by the test\n"
                             "Width\t640\n";
    EXPECT_EQ(withInfo.str().substr(0, head.size()), head);
    // Read back, the bag keeps its information line as well as its values.
    std::istringstream again(withInfo.str());
    CFeatureBag reread;
    again >> reread;
    EXPECT_STREQ(reread.GetInfo().c_str(), "saved by the test");
    std::ostringstream rewritten;
    rewritten << reread;
    // Comparing the full text covers the information lines, the values and their order in one
    // step.
    EXPECT_EQ(rewritten.str(), withInfo.str());

    CFeatureBag limited;
    gcstring_vector filter{"Gain", "Width"};
    // The filter cuts the six stored features down to the two it names.
    EXPECT_EQ(limited.StoreToBag(t.map._Ptr, -1, &filter), 2);
    // Height locked: read-only now, so skipped; with no skip allowed, storing ends there.
    *CIntegerPtr(t.map._GetNode("Lock")) = 1;
    CFeatureBag strict;
    // Width comes before Height and is the one entry stored when the locked Height ends the run.
    EXPECT_EQ(strict.StoreToBag(t.map._Ptr, 0), 1);
    CFeatureBag lenient;
    // The default call passes over Height and goes on, leaving five of the six.
    EXPECT_EQ(lenient.StoreToBag(t.map._Ptr), 5);
}

TEST(FeatureBag, LoadRestoresValuesAndReportsEachFailure)
{
    Loaded t;
    // The lines end in a carriage return and a line feed. The return must not become part of a
    // value, or Mono16 would match no entry name.
    std::istringstream text("# {05D8C294-F295-4dfb-9D01-096BD04049F4}\r\n"
                            "# GenApi persistence file (version 3.3.0)\r\n"
                            "# comment lines are skipped\r\n"
                            "Width\t1024\r\n"
                            "Unknown\t5\r\n"
                            "Height\t99999\r\n"
                            "PixelMode\tMono16\r\n"
                            "Counter\t3\r\n"
                            "DeviceName\tblanks in it\r\n");
    CFeatureBag bag;
    text >> bag;
    // Nine lines less the magic line, the version line and the comment leave six entries. The bad
    // ones are among them, because names and values are checked only on loading.
    ASSERT_EQ(bag.GetEntries().size(), 6u);
    EXPECT_STREQ(bag.GetInfo().c_str(), "comment lines are skipped");
    gcstring_vector errors;
    EXPECT_FALSE(bag.LoadFromBag(t.map._Ptr, false, &errors));
    // Each entry that fails adds one message, in the order of the bag: an unknown name, a value
    // out of range and a node that cannot be written.
    ASSERT_EQ(errors.size(), 3u) << errors.back();
    EXPECT_NE(errors[0].find("'Unknown' does not exist"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("'Height' could not be set to '99999'"), std::string::npos) << errors[1];
    EXPECT_NE(errors[2].find("'Counter' is not writable"), std::string::npos) << errors[2];
    // Everything else was loaded.
    EXPECT_EQ(t.port.get32(0), 1024u);
    // The pixel mode's register started at 1 and holds 2 for Mono16. Its line comes after two
    // failing ones, so loading did go on past them.
    EXPECT_EQ(t.port.get32(8), 2u);
    EXPECT_STREQ(CStringPtr(t.map._GetNode("DeviceName"))->GetValue().c_str(), "blanks in it");

    std::istringstream good("# {05D8C294-F295-4dfb-9D01-096BD04049F4}\nWidth\t512\n");
    CFeatureBag valid;
    good >> valid;
    EXPECT_TRUE(valid.LoadFromBag(t.map._Ptr, true, nullptr));
    EXPECT_EQ(t.port.get32(0), 512u);
}

TEST(FeatureBag, StreamWithoutMagicIsRefused)
{
    // Three ways to lack the magic line: an empty stream, an entry in first place, and a comment
    // line without the GUID.
    for (const char* text : {"", "Width\t5\n", "# GenApi persistence file\nWidth\t5\n"}) {
        std::istringstream in(text);
        CFeatureBag bag;
        // A try block instead of EXPECT_THROW, because the description of the exception is
        // compared as well.
        try {
            in >> bag;
            // Reached only when the extraction threw nothing.
            ADD_FAILURE() << "accepted: " << text;
        } catch (const GenICam::RuntimeException& e) {
            EXPECT_STREQ(e.GetDescription(), "The stream is not a GenApi feature stream since it is missing "
                                             "the magic GUID in the first line");
        }
    }
}

namespace {
// The bag as its text form reads back.
CFeatureBag throughText(const CFeatureBag& bag)
{
    // One stream serves both ways: writing leaves its read position at the start, so the bag is
    // read back from its first line.
    std::stringstream stream;
    stream << bag;
    CFeatureBag read;
    stream >> read;
    return read;
}
} // namespace

TEST(FeatureBag, RoundTripThroughTheStreamRestoresAnotherMap)
{
    // Each map has a port of its own, so the values found in b can have come only through the bag.
    Loaded a, b;
    *CIntegerPtr(a.map._GetNode("Width")) = 2048;
    *CEnumerationPtr(a.map._GetNode("PixelMode")) = "Mono16";
    *CBooleanPtr(a.map._GetNode("Enable")) = true;
    CFeatureBag out;
    out.StoreToBag(a.map._Ptr);
    CFeatureBag in = throughText(out);
    EXPECT_TRUE(in.LoadFromBag(b.map._Ptr));
    EXPECT_EQ(b.port.get32(0), 2048u);
    EXPECT_EQ(b.port.get32(8), 2u);
    // Enable is checked in the top bit of the word at 0x20; the shift by 31 removes all the other
    // bits.
    EXPECT_EQ(b.port.get32(0x20) >> 31, 1u);
}

// The text form keeps every value whole: line breaks, tabs, carriage returns, backslashes and
// comment marks inside a value make no lines of their own; a name the text cannot hold is a loss.
TEST(FeatureBag, TextFormKeepsEveryValueWhole)
{
    // Each value holds characters the text form uses itself. The first contains what looks like a
    // Gain entry, the third what looks like a loss line, and the fourth ends in a backslash and
    // the letter n, which must not come back as a line break.
    for (const char* value : {"line1\nGain\t77", "trailing\r", "a\n# Not stored:", "back\\slash\\n",
                              "\t#lead\\", "C:\\data\\x"}) {
        SCOPED_TRACE(value);
        Loaded a, b;
        *CStringPtr(a.map._GetNode("DeviceName")) = value;
        CFeatureBag out;
        out.StoreToBag(a.map._Ptr);
        CFeatureBag in = throughText(out);
        // Comparing whole entries catches a value that was split: cut at its line break, the first
        // one would come back as DeviceName line1 and a Gain entry of 77.
        EXPECT_EQ(in.GetEntries(), out.GetEntries());
        EXPECT_TRUE(in.GetLosses().empty());
        gcstring_vector errors;
        EXPECT_TRUE(in.LoadFromBag(b.map._Ptr, true, &errors)) << (errors.empty() ? "" : errors[0].str());
        EXPECT_STREQ(CStringPtr(b.map._GetNode("DeviceName"))->GetValue().c_str(), value);
        // Gain still at 0 shows that the text Gain, tab, 77 inside the first value was not taken
        // for a feature.
        EXPECT_EQ(CIntegerPtr(b.map._GetNode("Gain"))->GetValue(), 0);
    }
    // The information text is a value too: one that reads like a loss or a version line stays
    // the information text, and the losses after it stay losses.
    for (const char* info :
         {"Not stored: nothing", "# GenApi persistence file (version 3.3.0)", "two\nlines\r"}) {
        SCOPED_TRACE(info);
        // The feature's name starts with '#', the comment mark of the text form, so it cannot be
        // written as an entry and gives the one loss this check needs.
        const char* xml = R"(<RegisterDescription>
          <Integer Name="#Gain"><Streamable>Yes</Streamable><Value>5</Value></Integer>
        </RegisterDescription>)";
        CNodeMapRef map;
        map._LoadXMLFromString(xml);
        CFeatureBag out;
        out.SetInfo(info);
        out.StoreToBag(map._Ptr);
        ASSERT_EQ(out.GetLosses().size(), 1u);
        CFeatureBag in = throughText(out);
        EXPECT_STREQ(in.GetInfo().c_str(), info);
        // Losses travel through the text as well and must come back equal, even when the
        // information text before them reads like one.
        EXPECT_EQ(in.GetLosses(), out.GetLosses());
    }
    // A backslash before other characters, as files written before escaping hold it, stays.
    std::istringstream old("# {05D8C294-F295-4dfb-9D01-096BD04049F4}\nDeviceName\tC:\\data\\x\n");
    CFeatureBag legacy;
    old >> legacy;
    ASSERT_EQ(legacy.GetEntries().size(), 1u);
    EXPECT_STREQ(legacy.GetEntries()[0].second.c_str(), "C:\\data\\x");

    const char* xml = R"(<RegisterDescription>
      <Integer Name="#Gain"><Streamable>Yes</Streamable><Value>5</Value></Integer>
      <Integer Name="Kept"><Streamable>Yes</Streamable><Value>6</Value></Integer>
    </RegisterDescription>)";
    CNodeMapRef map;
    map._LoadXMLFromString(xml);
    CFeatureBag bag;
    // Only Kept is counted; '#Gain' goes to the losses instead of the entries.
    EXPECT_EQ(bag.StoreToBag(map._Ptr), 1);
    ASSERT_EQ(bag.GetLosses().size(), 1u);
    EXPECT_NE(bag.GetLosses()[0].find("'#Gain' is not stored"), std::string::npos) << bag.GetLosses()[0];
    // The bag carries a loss, so loading it must not report full success, although Kept itself can
    // be set.
    EXPECT_FALSE(bag.LoadFromBag(map._Ptr));
}

// Preferences kept in value-holding enumerations of a map whose port is never read, persisted as text.
TEST(FeatureBag, ValueHoldingEnumerationsOfAPortlessSettingsMap)
{
    const char* xml = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="KivoCaptureSettings" VendorName="Varnholt" ToolTip="KivoCapture Settings"
  StandardNameSpace="None" SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0"
  xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard">
    <pFeature>DefaultSerialPortBaudRate</pFeature><pFeature>DisplayHwAcceleration</pFeature>
  </Category>
  <Enumeration Name="DefaultSerialPortBaudRate" NameSpace="Custom">
    <DisplayName>Default Serial Baud Rate</DisplayName><Visibility>Beginner</Visibility><Streamable>Yes</Streamable>
    <EnumEntry Name="Baud9600" NameSpace="Standard"><DisplayName>Baud 9600</DisplayName><Value>0x2580</Value></EnumEntry>
    <EnumEntry Name="Baud115200" NameSpace="Standard"><Value>0x1C200</Value></EnumEntry>
    <Value>0x2580</Value>
  </Enumeration>
  <Enumeration Name="DisplayHwAcceleration" NameSpace="Custom">
    <Streamable>Yes</Streamable>
    <EnumEntry Name="Auto"><Value>0</Value></EnumEntry>
    <EnumEntry Name="HardwareAccelerated"><Value>1</Value></EnumEntry>
    <EnumEntry Name="NotHardwareAccelerated"><Value>2</Value></EnumEntry>
    <Value>0</Value>
  </Enumeration>
  <Group Comment="SpecialFeatures">
    <Port Name="DevicePort" NameSpace="Standard"><Visibility>Invisible</Visibility><ImposedAccessMode>RW</ImposedAccessMode></Port>
  </Group>
</RegisterDescription>)";
    // Fails the test as soon as the map touches its port. The enumerations hold their values
    // themselves, so neither Read nor Write should be called.
    struct NullPort : IPort {
        EAccessMode GetAccessMode() const override { return RW; }
        void Read(void*, int64_t, int64_t) override { ADD_FAILURE() << "settings port read"; }
        void Write(const void*, int64_t, int64_t) override { ADD_FAILURE() << "settings port written"; }
    } port;
    CNodeMapRef settings;
    settings._LoadXMLFromString(xml);
    settings._Connect(&port);
    CEnumerationPtr baud = settings._GetNode("DefaultSerialPortBaudRate");
    // The XML starts the node at 0x2580, which is 9600 and selects the entry Baud9600.
    EXPECT_STREQ(baud->GetCurrentEntry()->GetSymbolic().c_str(), "Baud9600");
    EXPECT_STREQ(CNodePtr(baud->GetCurrentEntry())->GetDisplayName().c_str(), "Baud 9600");

    std::istringstream stored("# {05D8C294-F295-4dfb-9D01-096BD04049F4}\n"
                              "DefaultSerialPortBaudRate\tBaud115200\n"
                              "DisplayHwAcceleration\tNotHardwareAccelerated\n");
    CFeatureBag in;
    stored >> in;
    EXPECT_TRUE(in.LoadFromBag(settings._Ptr, true, nullptr));
    // The entry's 0x1C200 is 115200; the bag named it by its symbolic name, not by its number.
    EXPECT_EQ(baud->GetCurrentEntry()->GetValue(), 115200);
    EXPECT_EQ(CEnumerationPtr(settings._GetNode("DisplayHwAcceleration"))->GetCurrentEntry()->GetValue(), 2);

    CFeatureBag out;
    out.StoreToBag(settings._Ptr, -1, nullptr);
    std::ostringstream text;
    text << out;
    // Storing gives back the text that was loaded, with symbolic names, in the order the nodes are
    // declared.
    EXPECT_EQ(text.str(), "# {05D8C294-F295-4dfb-9D01-096BD04049F4}\n"
                          "DefaultSerialPortBaudRate\tBaud115200\n"
                          "DisplayHwAcceleration\tNotHardwareAccelerated\n");
}

// Features chosen by a selector are stored for every selector value, and the selector is put back.
TEST(FeatureBag, SelectedFeaturesAreStoredPerSelectorValue)
{
    const char* xml = R"(<RegisterDescription>
      <Enumeration Name="TriggerSelector"><Streamable>Yes</Streamable>
        <EnumEntry Name="FrameStart"><Value>0</Value></EnumEntry>
        <EnumEntry Name="LineStart"><Value>1</Value></EnumEntry>
        <pValue>SelectorReg</pValue><pSelected>TriggerMode</pSelected><pSelected>TriggerCount</pSelected>
      </Enumeration>
      <IntReg Name="SelectorReg"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></IntReg>
      <Enumeration Name="TriggerMode"><Streamable>Yes</Streamable>
        <EnumEntry Name="Off"><Value>0</Value></EnumEntry><EnumEntry Name="On"><Value>1</Value></EnumEntry>
        <pValue>ModeReg</pValue>
      </Enumeration>
      <IntReg Name="ModeReg"><Address>0x10</Address><pIndex>SelectorReg</pIndex><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></IntReg>
      <IntReg Name="TriggerCount"><Address>0x20</Address><pIndex>SelectorReg</pIndex><Length>4</Length><AccessMode>RO</AccessMode><pPort>Port</pPort></IntReg>
      <Port Name="Port"/>
    </RegisterDescription>)";
    MemoryPort a, b;
    a.put32(0, 1);    // LineStart selected now
    // The selector indexes the mode registers in steps of their length 4: FrameStart uses 0x10 and
    // LineStart 0x10 + 1 * 4 = 0x14.
    a.put32(0x14, 1); // LineStart trigger on, FrameStart off
    CNodeMapRef mapA, mapB;
    mapA._LoadXMLFromString(xml);
    mapA._Connect(&a, "Port");
    mapB._LoadXMLFromString(xml);
    mapB._Connect(&b, "Port");
    CFeatureBag bag;
    // Six entries: the selector's own value, a selector and mode pair for each of its two values,
    // and the selector again to restore it, so 1 + 2 * 2 + 1. TriggerCount is read-only and adds
    // none.
    EXPECT_EQ(bag.StoreToBag(mapA._Ptr), 6);
    std::ostringstream text;
    text << bag;
    // Each mode line follows its selector line because loading goes from top to bottom, and the
    // selector has to point at the right register before the mode is written.
    EXPECT_EQ(text.str(), "# {05D8C294-F295-4dfb-9D01-096BD04049F4}\n"
                          "TriggerSelector\tLineStart\n"
                          "TriggerSelector\tFrameStart\n"
                          "TriggerMode\tOff\n"
                          "TriggerSelector\tLineStart\n"
                          "TriggerMode\tOn\n"
                          "TriggerSelector\tLineStart\n");
    EXPECT_EQ(a.get32(0), 1u); // the selector is back where it was
    EXPECT_TRUE(bag.LoadFromBag(mapB._Ptr));
    // The last entry leaves the second map's selector at LineStart too, after both modes have gone
    // to their own registers.
    EXPECT_EQ(b.get32(0), 1u);
    EXPECT_EQ(b.get32(0x10), 0u);
    EXPECT_EQ(b.get32(0x14), 1u);
}
