// A zip library that loads but lacks CALLZIPENGINE.
extern "C" __attribute__((visibility("default"))) int CALLZIPENGINE_MISSING(void) {
    return 0;
}
