// The gateway service's messages to the monitor's status window, and the internet
// library's notifications of an alert mail, in any order and with any values. The
// counters stay consistent (each protocol's clean count is its total less the active and
// the infected ones, the last row the sums), a mail goes out only for an infected count
// above 0 to the receivers set, one at a time, and the status line names what the
// service said.
//
// Input: a byte of settings (bit 0 receivers and server set, bit 1 a mail that cannot
// start), then messages of 9 bytes: the kind (0 service message, 1 notification, 2 the
// window's activation, 3 the reset button), then two 32-bit little-endian values.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "wd/monitor/monitor_logic.h"

using namespace wd::monitor;

namespace {

struct Record {
    int sent = 0, restores = 0, mails = 0, started = 0, ended = 0;
    bool mailStarts = true;
    bool infectedMessage = false; // the message being handled counts infected files
};

int32_t Value32(const uint8_t* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return static_cast<int32_t>(v);
}

void CheckCounters(const MonitorLogic& logic) {
    for (int column = 0; column < kCounterColumns; ++column) {
        uint32_t sum = 0;
        for (int row = 0; row < kTotalsRow; ++row)
            sum += uint32_t(logic.Counter(row, column));
        CHECK(uint32_t(logic.Counter(kTotalsRow, column)) == sum);
    }
    for (int row = 0; row < kStatusRows; ++row)
        CHECK(uint32_t(logic.Counter(row, COL_CLEAN)) ==
              uint32_t(logic.Counter(row, COL_TOTAL)) - uint32_t(logic.Counter(row, COL_ACTIVE)) -
                  uint32_t(logic.Counter(row, COL_INFECTED)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    Record rec;
    rec.mailStarts = !(data[0] & 2);
    MonitorServices services;
    services.sendToService = [&](int32_t code) {
        CHECK(code == SVC_SEND_STATUS || code == SVC_RESET_COUNTERS);
        ++rec.sent;
    };
    services.restoreApplication = [&] {
        CHECK(rec.infectedMessage);
        ++rec.restores;
    };
    MonitorLogic* current = nullptr;
    services.startSendMail = [&](const AlertMail& mail) {
        CHECK(rec.infectedMessage && rec.started == rec.ended);
        CHECK(mail.server == current->SmtpServer && mail.receivers == current->MailTo &&
              !mail.receivers.empty() && !mail.server.empty());
        ++rec.mails;
        rec.started += rec.mailStarts;
        return rec.mailStarts;
    };
    services.endNetSession = [&] { rec.ended = rec.started; };
    services.now = [] { return LocalTime{1999, 3, 7, 14, 5, 9}; };
    services.monthName = [](int) { return std::string("Mar"); };

    MonitorLogic logic(services);
    current = &logic;
    logic.SettingsFile = "/nonexistent/PELROAM.CFG";
    logic.FormCreate();
    if (data[0] & 1) {
        logic.SmtpServer = "mail.example";
        logic.MailTo = "a@x.example,b@y.example";
    }
    for (size_t at = 1; at + 9 <= size; at += 9) {
        const int32_t code = Value32(data + at + 1);
        const int32_t value = Value32(data + at + 5);
        switch (data[at] % 4) {
        case 0: {
            const bool counter = code >= SVC_COUNTER_BASE && code < SVC_COUNTER_BASE + 50;
            rec.infectedMessage = counter && code % 10 == COL_INFECTED && value > 0;
            logic.ServiceMessage(code, value);
            rec.infectedMessage = false;
            if (code == SVC_RUNNING)
                CHECK(logic.ServiceStatus.rfind("Running on ", 0) == 0);
            if (code == SVC_STOPPED)
                CHECK(logic.ServiceStatus.rfind("Stopped at ", 0) == 0);
            break;
        }
        case 1:
            logic.MailDoneMessage(code, value);
            break;
        case 2:
            logic.FormActivate();
            break;
        case 3:
            logic.BtnResetClick();
            break;
        }
        CheckCounters(logic);
        CHECK(logic.MailInFlight == (rec.started > rec.ended));
    }
    return 0;
}
