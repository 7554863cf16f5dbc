#include "platform/linux/FileDescriptor.h"

#include <unistd.h>

int FileDescriptor::close() {
    if (m_fd < 0)
        return 0;
    // Closed whatever close() says: trying again could close a descriptor opened since.
    return ::close(std::exchange(m_fd, -1));
}
