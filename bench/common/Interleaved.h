#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <vector>

// Times several sides of a comparison in one loop, one run of each in turn (A, B, A, B, ...),
// so that whatever else loads the machine meanwhile hits every side alike. Keeps each side's
// times in milliseconds; best() and median() read them.
class Interleaved {
public:
    // Adds a side; returns its index. `run` does one timed run and returns its milliseconds.
    int add(std::function<double()> run) {
        m_sides.push_back({std::move(run), {}});
        return static_cast<int>(m_sides.size()) - 1;
    }

    // Runs every side in turn, `rounds` times, and then goes on until `minMs` of rounds have
    // passed.
    void run(int rounds, qint64 minMs = 0) {
        QElapsedTimer total;
        total.start();
        for (int round = 0; round < rounds || total.elapsed() < minMs; ++round) {
            for (Side& side : m_sides)
                side.times.push_back(side.run());
        }
    }

    double best(int side) const {
        const std::vector<double>& times = m_sides[static_cast<size_t>(side)].times;
        return *std::min_element(times.begin(), times.end());
    }

    double median(int side) const {
        std::vector<double> times = m_sides[static_cast<size_t>(side)].times;
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }

    int rounds() const {
        return m_sides.empty() ? 0 : static_cast<int>(m_sides.front().times.size());
    }

private:
    struct Side {
        std::function<double()> run;
        std::vector<double> times;
    };
    std::vector<Side> m_sides;
};
