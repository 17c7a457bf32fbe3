// wdfw.exe, the protection console.
#include "wd/console/console_main.h"

int main(int argc, char** argv) {
    return wd::console::ConsoleMain(argc, argv);
}
