// Pelroam.exe, the gateway remote monitor.
#include "wd/monitor/monitor_main.h"

int main(int argc, char** argv) {
    return wd::monitor::MonitorMain(argc, argv);
}
