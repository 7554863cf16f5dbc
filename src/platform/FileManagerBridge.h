#pragma once

#include <QStringList>

#include <functional>
#include <optional>

// Asks the focused file manager which items are selected. Linux file managers publish no selection
// interface, so an implementation reads what the file manager exposes (for example through
// accessibility) and reports nothing otherwise. It never types keys or touches the clipboard.
class FileManagerBridge {
public:
    virtual ~FileManagerBridge() = default;

    // Absolute paths of the selected items in the file manager's order; an empty list when none is
    // selected; absent when the selection cannot be read.
    using Handler = std::function<void(std::optional<QStringList>)>;

    // Reads the selection and hands it to `done` from the event loop, within a deadline of its own.
    // A bridge may read one selection at a time: a reading asked while another is under way may
    // get absent (FinderIntegration asks one at a time).
    virtual void readSelectedPaths(Handler done) = 0;
};
