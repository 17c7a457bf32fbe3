// MERIDVAL.DLL: the service control library. Each call is one exchange with the
// protection service over its control socket; with no service running it does nothing,
// so the console reads the protection as off.
#include <cstdint>
#include <unistd.h>

#include "wd/outside/rtpd_channel.h"
#include "wd/platform/local_channel.h"

extern "C" {

// Command 1 writes the state (1 on, 0 off) into the cell; 2, 3 and 4 leave it alone.
// Returns 0 when the service did the command.
__attribute__((visibility("default"))) int32_t ControlFirewallService(int32_t command,
                                                                      uint32_t* out) {
    using namespace wd::outside;
    const std::string folder = wd::platform::PerUserFolder();
    if (folder.empty())
        return -1;
    const int fd = ConnectToService(ControlSocketPath(folder));
    if (fd < 0)
        return -1;
    uint32_t answer = kAnswerRefused;
    const bool ok = Exchange(fd, static_cast<uint32_t>(command), answer);
    close(fd);
    if (!ok || (command != 1 && answer != kAnswerDone))
        return -1;
    if (command == 1 && out)
        *out = answer;
    return 0;
}

} // extern "C"
