// The fixture producer's modules as tests script them: ports with register spaces and URL lists,
// events with records that tests push, and data-stream buffers. Shared by the fixture and the tests,
// which reach the one instance through the fixture's FixtureModules entry.
#pragma once

#include "GenTL.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace fixture {

using namespace GenTL;

struct UrlEntry {
    std::string url;
    int32_t schemaMajor = 1;
    int32_t schemaMinor = 1;
    int32_t fileMajor = 1;
    int32_t fileMinor = 0;
    int32_t fileSubminor = 0;
};

struct Module;

// One registered event; its handle is the record's address.
struct Event {
    Module* source = nullptr;
    EVENT_TYPE type = 0;
    uint64_t sizeMax = 0;
    std::deque<std::vector<uint8_t>> records;
    // An EventKill that no wait has consumed yet: the next wait returns GC_ERR_ABORT.
    bool killed = false;
};

// One announced buffer; its handle is the record's address.
struct Buffer {
    Module* stream = nullptr;
    uint8_t* base = nullptr;
    size_t size = 0;
    void* user = nullptr;
    // Producer-allocated memory, freed when the buffer is revoked.
    std::unique_ptr<uint8_t[]> storage;
    bool queued = false;
    // BUFFER_INFO_ answers beyond base, size and user pointer (unsigned 64-bit each).
    std::map<int32_t, uint64_t> info;
    // Answers of a producer that gives these commands 4 bytes only (unsigned 32-bit each).
    std::map<int32_t, uint32_t> narrowInfo;
};

// A module: port, event source and (for a data stream) buffer host. Its handle is its address.
struct Module {
    std::string name;
    // Port.
    std::vector<uint8_t> registers = std::vector<uint8_t>(0x10000, 0);
    std::vector<UrlEntry> urls;
    // A URL count answered in place of the list's (none while 0); indexes beyond the list repeat it.
    uint32_t claimedUrls = 0;
    std::string portName = "Device";
    std::string tlType = "Custom";
    bool accessRead = true, accessWrite = true, accessNA = false, accessNI = false;
    GC_ERROR readStatus = GC_ERR_SUCCESS, writeStatus = GC_ERR_SUCCESS, numUrlsStatus = GC_ERR_SUCCESS;
    std::map<int32_t, GC_ERROR> portInfoStatus; // PORT_INFO_ command -> status
    std::map<int32_t, GC_ERROR> urlInfoStatus;  // URL_INFO_ command -> status (every index)
    std::vector<std::pair<uint64_t, size_t>> readLog;
    // Called after each successful write (address, size), under the modules' lock: a module whose
    // registers act on writes (a command register) does its work here.
    std::function<void(Module&, uint64_t, size_t)> afterWrite;
    // Events.
    std::map<EVENT_TYPE, GC_ERROR> registerStatus;
    std::map<EVENT_TYPE, uint64_t> sizeMax{{0, 1024}, {1, 16}, {1001, 1024}};
    std::map<EVENT_TYPE, int> registerCalls;
    std::map<EVENT_TYPE, Event*> registered;
    GC_ERROR eventGetDataStatus = GC_ERR_SUCCESS, eventKillStatus = GC_ERR_SUCCESS;
    int eventKillCalls = 0, eventGetDataCalls = 0, unregisterCalls = 0;
    // EventGetData fails with GC_ERR_IO and GC_ERR_ACCESS_DENIED in turn: a failure that differs every call.
    bool eventGetDataAlternates = false;
    // GCUnregisterEvent and EventKill throw an exception of the producer's own type (derived from
    // std::exception) before they do anything.
    bool unregisterThrows = false, eventKillThrows = false;
    // Buffers.
    std::map<int32_t, GC_ERROR> bufferInfoStatus; // BUFFER_INFO_ command -> status
    int bufferInfoCalls = 0, queueCalls = 0;
    // Buffers in the order they were announced and revoked.
    std::vector<BUFFER_HANDLE> announced, revoked;
};

class Modules {
public:
    // Every call below and every exported GenTL function of the fixture takes this lock.
    std::mutex mutex;
    std::condition_variable eventArrived;

    Module* AddModule(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        modules.push_back(std::make_unique<Module>());
        modules.back()->name = name;
        return modules.back().get();
    }

    // Forgets every module, event and buffer (between tests).
    void Reset()
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.clear();
        buffers.clear();
        modules.clear();
        goneEvents.clear();
        closedModules.clear();
        callsOnClosed.clear();
    }

    // Forgets one module with its events and buffers (its handle was closed). A wait pending on one
    // of its events ends with an abort.
    void RemoveModule(void* handle)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = events.begin(); it != events.end();) {
            if (it->second->source == handle)
                RetireEventLocked(it++);
            else
                ++it;
        }
        for (auto it = buffers.begin(); it != buffers.end();)
            it = it->second->stream == handle ? buffers.erase(it) : std::next(it);
        for (auto it = modules.begin(); it != modules.end(); ++it)
            if (it->get() == handle) {
                closedModules.push_back(std::move(*it));
                modules.erase(it);
                break;
            }
        eventArrived.notify_all();
    }

    // Closed modules and unregistered events are kept until the next Reset, so that no new module or
    // registration takes their handles: a call that reaches one is a call on a closed handle, recorded
    // with the function's name (under the lock).
    void RetireEventLocked(std::map<Event*, std::unique_ptr<Event>>::iterator event)
    {
        goneEvents.insert(std::move(event->second));
        events.erase(event);
    }
    bool RecordIfClosedLocked(void* handle, const char* function)
    {
        const bool closedModule =
            std::any_of(closedModules.begin(), closedModules.end(),
                        [&](const std::unique_ptr<Module>& m) { return m.get() == handle; });
        const bool goneEvent =
            std::any_of(goneEvents.begin(), goneEvents.end(),
                        [&](const std::unique_ptr<Event>& e) { return e.get() == handle; });
        if (closedModule || goneEvent)
            callsOnClosed.push_back(std::string(function) +
                                    (closedModule ? " on a closed module" : " on an unregistered event"));
        return closedModule || goneEvent;
    }
    // The calls that reached a closed module or an unregistered event since the last Reset.
    std::vector<std::string> CallsOnClosed()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return callsOnClosed;
    }

    // Scripting under the lock: f(module).
    template <class F> void Edit(Module* module, F&& f)
    {
        std::lock_guard<std::mutex> lock(mutex);
        f(*module);
    }

    // The description in the module's register space at address, with a local URL naming it.
    void PutLocalXml(Module* module, const std::string& fileName, const std::string& bytes,
                     uint64_t address = 0x1000)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (module->registers.size() < address + bytes.size())
            module->registers.resize(address + bytes.size());
        std::copy(bytes.begin(), bytes.end(),
                  module->registers.begin() + static_cast<std::ptrdiff_t>(address));
        char url[512];
        std::snprintf(url, sizeof url, "Local:%s;%llx;%zx", fileName.c_str(),
                      static_cast<unsigned long long>(address), bytes.size());
        module->urls.push_back({url});
    }

    // Records. New buffer: the buffer's handle and user pointer (16 bytes).
    void PushNewBuffer(Module* stream, BUFFER_HANDLE buffer)
    {
        std::vector<uint8_t> record(16, 0);
        std::unique_lock<std::mutex> lock(mutex);
        void* user =
            buffers.count(static_cast<Buffer*>(buffer)) ? static_cast<Buffer*>(buffer)->user : nullptr;
        std::memcpy(record.data(), &buffer, 8);
        std::memcpy(record.data() + 8, &user, 8);
        pushLocked(stream, 1, std::move(record), lock);
    }
    // Error event: the error code, then the value text as given (a trailing zero byte stays if given).
    void PushErrorEvent(Module* module, int32_t code, const std::string& value)
    {
        std::vector<uint8_t> record(4);
        std::memcpy(record.data(), &code, 4);
        record.insert(record.end(), value.begin(), value.end());
        std::unique_lock<std::mutex> lock(mutex);
        pushLocked(module, 0, std::move(record), lock);
    }
    // Module event: the numeric event id, then the value bytes.
    void PushModuleEvent(Module* module, uint64_t id, const std::vector<uint8_t>& value)
    {
        std::vector<uint8_t> record(8);
        std::memcpy(record.data(), &id, 8);
        record.insert(record.end(), value.begin(), value.end());
        std::unique_lock<std::mutex> lock(mutex);
        pushLocked(module, 1001, std::move(record), lock);
    }

    // The stream's buffers still announced, in the order they were announced (their handles are heap
    // addresses, whose order says nothing; a handle announced again takes its last place).
    std::vector<BUFFER_HANDLE> Announced(Module* stream)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<BUFFER_HANDLE> handles;
        for (auto it = stream->announced.rbegin(); it != stream->announced.rend(); ++it)
            if (buffers.count(static_cast<Buffer*>(*it)) &&
                std::count(handles.begin(), handles.end(), *it) == 0)
                handles.push_back(*it);
        std::reverse(handles.begin(), handles.end());
        return handles;
    }

    bool IsRegistered(Module* module, EVENT_TYPE type)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return module->registered.count(type) != 0;
    }

    // Buffer-information answers of a buffer (unsigned 64-bit values).
    void SetBufferInfo(BUFFER_HANDLE buffer, int32_t command, uint64_t value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (buffers.count(static_cast<Buffer*>(buffer)))
            static_cast<Buffer*>(buffer)->info[command] = value;
    }
    void SetNarrowBufferInfo(BUFFER_HANDLE buffer, int32_t command, uint32_t value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (buffers.count(static_cast<Buffer*>(buffer)))
            static_cast<Buffer*>(buffer)->narrowInfo[command] = value;
    }
    bool IsQueued(BUFFER_HANDLE buffer)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return buffers.count(static_cast<Buffer*>(buffer)) && static_cast<Buffer*>(buffer)->queued;
    }

    // What the exported functions work on (under the lock).
    std::list<std::unique_ptr<Module>> modules;
    std::map<Event*, std::unique_ptr<Event>> events;
    std::map<Buffer*, std::unique_ptr<Buffer>> buffers;
    std::list<std::unique_ptr<Module>> closedModules;
    std::set<std::unique_ptr<Event>> goneEvents;
    std::vector<std::string> callsOnClosed;

    Module* FindModule(void* handle)
    {
        for (auto& m : modules)
            if (m.get() == handle)
                return m.get();
        return nullptr;
    }

private:
    // The waiter is woken once the lock is released, so that it does not wake only to block on it.
    void pushLocked(Module* module, EVENT_TYPE type, std::vector<uint8_t> record,
                    std::unique_lock<std::mutex>& lock)
    {
        auto it = module->registered.find(type);
        if (it == module->registered.end())
            return; // nobody listens: the producer drops it
        it->second->records.push_back(std::move(record));
        lock.unlock();
        eventArrived.notify_all();
    }
};

} // namespace fixture

// The fixture's test-only entry that hands out its modules.
extern "C" fixture::Modules* FixtureModules();
using FixtureModulesFn = fixture::Modules* (*)();
