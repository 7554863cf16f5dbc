#pragma once

#include <QtGlobal>

#include <functional>
#include <utility>
#include <vector>

// An ordered list of callbacks; add() returns a token that remove() takes. Entries are called in
// the order they were added.
template <typename... Args> class ListenerList {
public:
    using Listener = std::function<void(Args...)>;

    quint64 add(Listener listener) {
        m_entries.emplace_back(++m_lastToken, std::move(listener));
        return m_lastToken;
    }
    void remove(quint64 token) {
        std::erase_if(m_entries, [token](const auto& entry) { return entry.first == token; });
    }
    qsizetype size() const { return static_cast<qsizetype>(m_entries.size()); }

    void call(const Args&... args) const {
        // A listener may add or remove listeners; call the ones present when the call began.
        const auto entries = m_entries;
        for (const auto& entry : entries) {
            if (entry.second)
                entry.second(args...);
        }
    }

private:
    std::vector<std::pair<quint64, Listener>> m_entries;
    quint64 m_lastToken = 0;
};
