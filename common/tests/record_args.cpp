// Stands in for a browser in tests: appends one line to the file named by WD_RECORD_ARGS
// holding its arguments (without the program name), separated by the unit separator 0x1F.
// One write of the whole line keeps the lines of concurrent starts apart.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* file = std::getenv("WD_RECORD_ARGS");
    if (!file)
        return 2;
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += '\x1f';
        line += argv[i];
    }
    line += '\n';
    const int fd = open(file, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0)
        return 1;
    const bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    return ok ? 0 : 1;
}
