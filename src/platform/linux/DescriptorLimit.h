#pragma once

// The process's limit on open descriptors. Desktop sessions start programs with a soft limit of
// 1,024 under a far higher hard one; a burst of connections to something we listen on must not
// leave the next thread or pipe of ours without a descriptor, so tovix raises the soft limit to
// the hard one at start, as browsers do.
namespace DescriptorLimit {

// Raises the soft limit to the hard limit; the soft limit in force afterwards.
unsigned long long raiseToHardLimit();

} // namespace DescriptorLimit
