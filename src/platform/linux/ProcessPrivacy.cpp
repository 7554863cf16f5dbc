#include "platform/linux/ProcessPrivacy.h"

#include <sys/prctl.h>

namespace ProcessPrivacy {
bool closeToOtherProcesses() {
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}
} // namespace ProcessPrivacy
