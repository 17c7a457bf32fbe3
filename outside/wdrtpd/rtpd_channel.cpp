/*
 * Client side of the service's two sockets: fixed socket names in the per-user folder, a connect
 * with a bounded wait, and one exchange of a 32-bit request for a 32-bit answer, wrapped as a
 * driver handle for the DLL calls.
 */
#include "wd/outside/rtpd_channel.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

#include "wd/platform/local_channel.h"
#include "wd/platform/timer.h"

namespace wd::outside {

namespace pf = wd::platform;

std::string ControlSocketPath(const std::string& folder) {
    return folder + "/wdrtpd.control";
}

std::string DriverSocketPath(const std::string& folder) {
    return folder + "/wdrtpd.driver";
}

int ConnectToService(const std::string& socketPath) {
    // For example, a scaled 100 ms is raised to 250 ms.
    const int timeoutMs = std::max(int(pf::ScaledMs(kExchangeTimeoutMs)), kMinExchangeTimeoutMs);
    return pf::ConnectLocal(socketPath, timeoutMs);
}

bool Exchange(int fd, uint32_t request, uint32_t& answer) {
    uint32_t reply = 0;
    if (!pf::SendAll(fd, &request, sizeof request) || !pf::ReceiveAll(fd, &reply, sizeof reply))
        return false;
    answer = reply;
    return true;
}

int32_t OpenDriverChannel() {
    const std::string folder = pf::PerUserFolder();
    if (folder.empty())
        return 0;
    int fd = ConnectToService(DriverSocketPath(folder));
    // A connect returns 0 when standard input is closed; the duplicate takes the lowest free
    // number from 1 up, and a failed duplicate gives -1, which is returned as 0 below.
    if (fd == 0) {
        // Handle 0 means "no driver"; keep the channel on a number the caller accepts.
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
        close(fd);
        fd = moved;
    }
    return fd < 0 ? 0 : fd;
}

bool DriverIoControl(int32_t handle, uint32_t code) {
    if (handle < 1)
        return false;
    uint32_t answer = kAnswerRefused;
    return Exchange(handle, code, answer) && answer == kAnswerDone;
}

} // namespace wd::outside
