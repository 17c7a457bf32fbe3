#include "wd/platform/debug_sink.h"

#include "folders.h"

#include <fcntl.h>
#include <unistd.h>

namespace wd::platform {

void OutputDebugString(const std::string& text) {
    std::string file = detail::EnvText("WD_DEBUG_SINK");
    if (file.empty() || text.empty())
        return;
    int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // One write with O_APPEND keeps lines of several writers apart.
    ssize_t n = write(fd, text.data(), text.size());
    (void)n;
    close(fd);
}

} // namespace wd::platform
