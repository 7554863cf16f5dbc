#pragma once

#include <QString>

#include <functional>
#include <utility>
#include <vector>

// One-shot reply handlers for requests about one record each, waiting by the record's id: a reply
// that names the id serves the handler waiting for it, so the answer to one request is never taken
// for the answer to another. A newer request about the same record replaces the handler still
// waiting for it. A reply that names no record serves the handler that has waited longest, since
// the server answers on one connection in the order it was asked. When that connection is lost no
// reply can come any more: failAll() ends every waiting request as failed.
class KeyedReplySlots {
public:
    using Handler = std::function<void(bool)>;

    void set(const QString& id, Handler handler) {
        remove(id);
        if (handler)
            m_waiting.emplace_back(id, std::move(handler));
    }

    // Removes and returns the handler that a reply naming `id` serves; empty when none waits.
    Handler take(const QString& id) {
        auto found = m_waiting.begin();
        if (!id.isEmpty()) {
            while (found != m_waiting.end() && found->first != id)
                ++found;
        }
        if (found == m_waiting.end())
            return {};
        Handler handler = std::move(found->second);
        m_waiting.erase(found);
        return handler;
    }

    // Ends every waiting request as failed, oldest first. The handlers are taken out before any
    // runs, so one that asks again waits anew.
    void failAll() {
        std::vector<std::pair<QString, Handler>> waiting;
        waiting.swap(m_waiting);
        for (auto& [id, handler] : waiting)
            handler(false);
    }

    bool contains(const QString& id) const {
        for (const auto& waiting : m_waiting) {
            if (waiting.first == id)
                return true;
        }
        return false;
    }
    bool isEmpty() const { return m_waiting.empty(); }

private:
    void remove(const QString& id) {
        std::erase_if(m_waiting, [&](const auto& waiting) { return waiting.first == id; });
    }

    std::vector<std::pair<QString, Handler>> m_waiting;
};
