#pragma once
// A device rooted in the fuzz run's scratch directory, made once per process,
// for targets that read through the platform's files or registry.
#include <sys/stat.h>

#include <string>

#include "fuzz/support/Fuzz.h"
#include "platform/files.h"

namespace fuzz {

inline void UseScratchDevice() {
    static const bool ready = [] {
        const std::string root = ScratchDirectory() + "/device";
        ::mkdir(root.c_str(), 0700);
        platform::SetDeviceRoot(root);
        return true;
    }();
    (void)ready;
}

}  // namespace fuzz
