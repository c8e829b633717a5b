// Modules opened once and shared while anyone holds them, with a close that no open can overtake.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

// A producer refuses to open a module (or to initialise itself) a second time while it is still
// open, so the last holder's release closes the module under its key's lock, and an open of
// the same key either finds the module still open and shares it again, or waits for that lock
// and opens anew once the close is done. A weak reference alone cannot give this: it expires
// before the destructor that closes the module has run.
//
// Contract: any thread may Acquire, Forget, Abandon and let a module go. Opening and closing (calls
// into the producer, which may take their time or never return) run under their key's lock alone:
// they wait only for an open or close of the same key, never for another key's, and Forget and
// Abandon wait for neither (they take the entries' lock, held only while the registry's own state
// changes). A module's destructor may call Forget of its own key.
template <class Key, class Module>
class SharedModules : public std::enable_shared_from_this<SharedModules<Key, Module>> {
public:
    // Make one with std::make_shared: the holders' releases reach it through a weak reference.
    SharedModules() = default;
    SharedModules(const SharedModules&) = delete;
    SharedModules& operator=(const SharedModules&) = delete;

    // The key's module, shared with its other holders while it is open; else the one open() makes
    // (called under the key's lock; its exception passes and nothing is kept).
    template <class Open> std::shared_ptr<Module> Acquire(const Key& key, Open open)
    {
        KeyLock keyLock(*this, key);
        std::unique_lock<std::mutex> lock(m_mutex);
        auto entry = m_entries.find(key);
        if (entry == m_entries.end() || !entry->second.module) {
            // Only this key's open or close could change its entry, and both wait for its lock.
            lock.unlock();
            std::shared_ptr<Module> opened = open();
            lock.lock();
            entry = m_entries.insert_or_assign(key, Entry{std::move(opened), {}}).first;
        } else if (auto shared = entry->second.shared.lock()) {
            entry->second.abandoned = false;
            return shared;
        }
        entry->second.abandoned = false;
        // A module whose last holder let go, but whose release waits for the lock, is shared again:
        // that release then finds a holder and leaves it open.
        std::shared_ptr<Module> shared(entry->second.module.get(),
                                       Release{this->weak_from_this(), key, entry->second.module});
        ++entry->second.handles;
        entry->second.shared = shared;
        return shared;
    }

    enum class Forgotten { Unknown, Held, Forgotten };
    // Drops the key's entry unless it keeps a module (one held, one whose releases are pending, or
    // another opened after this one was abandoned). A module calls it from its destructor, which runs
    // under the lock with the entry emptied. An abandoned module closing is unknown.
    Forgotten Forget(const Key& key)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto entry = m_entries.find(key);
        if (entry == m_entries.end())
            return Forgotten::Unknown;
        if (entry->second.abandoned && !entry->second.module) {
            m_entries.erase(entry);
            return Forgotten::Unknown;
        }
        if (entry->second.module || !entry->second.shared.expired())
            return Forgotten::Held;
        m_entries.erase(entry);
        return Forgotten::Forgotten;
    }

    // Forgets the key's module even while it is held: its holders keep it, and it closes as it would;
    // its close is then unknown to Forget. An Acquire of the key before that shares it again and it is
    // known once more: a producer refuses to open a module a second time while it is open, so opening
    // another would fail until the last holder let go.
    void Abandon(const Key& key)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto entry = m_entries.find(key);
        if (entry == m_entries.end())
            return;
        if (entry->second.module)
            entry->second.abandoned = true;
        else
            m_entries.erase(entry);
    }

private:
    struct Entry {
        std::shared_ptr<Module> module;
        std::weak_ptr<Module> shared;
        // Shared references handed out whose release has not yet been through Released: one whose
        // last holder let go may still wait for the lock while the module is shared again and let
        // go again, and the module closes only once the last of them is through.
        size_t handles = 0;
        bool abandoned = false; // forgotten while held, until an Acquire shares it again
    };

    // The deleter of the shared references: gives the registry's last word on the module.
    struct Release {
        std::weak_ptr<SharedModules> registry;
        Key key;
        std::shared_ptr<Module> module;

        void operator()(Module*)
        {
            std::shared_ptr<Module> held = std::move(module);
            if (auto owner = registry.lock())
                owner->Released(key, std::move(held));
        }
    };

    // The last release destroys the module (and so closes it) before its key's lock is given back, so
    // an open of the same key either shares it before that or opens anew after. Its entry stays, empty,
    // while it closes, so that a module that tells the registry it is closing (Forget) is known. A
    // release of an abandoned module only drops its reference. No module is destroyed under the
    // entries' lock: its destructor calls into the producer, and may call Forget.
    void Released(const Key& key, std::shared_ptr<Module> module)
    {
        KeyLock keyLock(*this, key);
        std::shared_ptr<Module> last;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto entry = m_entries.find(key);
            if (entry != m_entries.end() && entry->second.module == module && --entry->second.handles == 0 &&
                entry->second.shared.expired())
                last = std::move(entry->second.module);
        }
        module.reset();
        if (!last)
            return;
        last.reset();
        std::lock_guard<std::mutex> lock(m_mutex);
        auto entry = m_entries.find(key);
        if (entry != m_entries.end() && !entry->second.module)
            m_entries.erase(entry);
    }

    // The lock of one key, held while its module opens or closes; made on first use and dropped with its
    // last user, so that keys come and go without the registry growing.
    struct KeyMutex {
        std::recursive_mutex mutex; // a module's close may release another handle of its own key
        size_t users = 0;           // under the entries' lock
    };
    class KeyLock {
    public:
        KeyLock(SharedModules& registry, const Key& key) : m_registry(registry), m_key(key)
        {
            {
                std::lock_guard<std::mutex> lock(registry.m_mutex);
                std::shared_ptr<KeyMutex>& held = registry.m_keyMutexes[key];
                if (!held)
                    held = std::make_shared<KeyMutex>();
                ++held->users;
                m_held = held;
            }
            m_held->mutex.lock();
        }
        ~KeyLock()
        {
            m_held->mutex.unlock();
            std::lock_guard<std::mutex> lock(m_registry.m_mutex);
            if (--m_held->users == 0)
                m_registry.m_keyMutexes.erase(m_key);
        }
        KeyLock(const KeyLock&) = delete;
        KeyLock& operator=(const KeyLock&) = delete;

    private:
        SharedModules& m_registry;
        const Key m_key;
        std::shared_ptr<KeyMutex> m_held;
    };

    std::mutex m_mutex; // the entries and the keys' locks; never held while a producer runs
    std::map<Key, Entry> m_entries;
    std::map<Key, std::shared_ptr<KeyMutex>> m_keyMutexes;
};
