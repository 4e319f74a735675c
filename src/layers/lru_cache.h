// A least-recently-used cache within a byte budget, for the text caches (glyphs, masks).
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

namespace vx {

// Values are found by key; finding or inserting makes an entry the most recently used.
// Entries beyond the budget are dropped oldest first, but never the most recent one, so a
// reference returned by Find or Insert stays valid until another entry is inserted or resized.
template <typename Key, typename Value, typename Hash = std::hash<Key>>
class LruCache {
public:
    explicit LruCache(std::size_t budget_bytes) : m_budget(budget_bytes) {}

    Value* Find(const Key& key) {
        const auto found = m_index.find(key);
        if (found == m_index.end()) {
            return nullptr;
        }
        m_entries.splice(m_entries.begin(), m_entries, found->second);
        return &found->second->value;
    }

    // Inserts the value (replacing an entry of the same key) that accounts for `bytes`.
    Value& Insert(const Key& key, Value value, std::size_t bytes) {
        if (const auto found = m_index.find(key); found != m_index.end()) {
            m_bytes -= found->second->bytes;
            m_entries.erase(found->second);
            m_index.erase(found);
        }
        m_entries.push_front({key, std::move(value), bytes});
        m_index[key] = m_entries.begin();
        m_bytes += bytes;
        Trim();
        return m_entries.front().value;
    }

    // The entry of `key` now accounts for `bytes` (nothing happens when it is absent).
    void Resize(const Key& key, std::size_t bytes) {
        const auto found = m_index.find(key);
        if (found == m_index.end()) {
            return;
        }
        m_entries.splice(m_entries.begin(), m_entries, found->second);
        m_bytes = m_bytes - found->second->bytes + bytes;
        found->second->bytes = bytes;
        Trim();
    }

    void Clear() {
        m_entries.clear();
        m_index.clear();
        m_bytes = 0;
    }
    std::size_t Count() const { return m_entries.size(); }
    std::size_t Bytes() const { return m_bytes; }

private:
    struct Entry {
        Key key;
        Value value;
        std::size_t bytes;
    };

    void Trim() {
        while (m_bytes > m_budget && m_entries.size() > 1) {
            const Entry& last = m_entries.back();
            m_bytes -= last.bytes;
            m_index.erase(last.key);
            m_entries.pop_back();
        }
    }

    std::size_t m_budget;
    std::size_t m_bytes = 0;
    std::list<Entry> m_entries; // most recently used first
    std::unordered_map<Key, typename std::list<Entry>::iterator, Hash> m_index;
};

} // namespace vx
