// A control library that loads but lacks ControlFirewallService: the console must treat
// it like a missing library.
extern "C" __attribute__((visibility("default"))) int ControlFirewallServiceMissing(void) {
    return 0;
}
