#include "core/signin/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace mk {

void disable_core_dumps() {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    // Also keeps other processes of the same user from attaching to read memory.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace mk
