#pragma once

#include "platform/FileManagerBridge.h"

// The file manager's selection as its accessibility tree shows it.
class AtSpiFileManagerBridge : public FileManagerBridge {
public:
    std::optional<QStringList> selectedPaths() override;
};
