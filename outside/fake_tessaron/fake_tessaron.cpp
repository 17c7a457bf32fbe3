// A TESSARON.DLL for tests of the console's binding: no tables, no scanning. What it
// answers comes from a text fixture named by WD_FAKE_TESSARON, one setting a line:
//
//   init STATUS          status of scan function 0 (default 0)
//   terminate STATUS     status of scan function 1 (default 0)
//   version TEXT         the 8-character table version written at function 0
//   driver channel       request 120 hands out a driver channel of the protection
//                        service, as the scanning engine does (0 while none runs)
//   driver N             request 120 answers N
//   name TEXT [FLAGS]    one entry of the virus list (functions 6 and 7; read at 6);
//                        FLAGS in decimal, or hexadecimal after 0x
//   listend STATUS       status after the last entry (default 64, the end of the list)
//   callback CODE ERROR  at function 0, a failed request CODE with ERROR is reported
//                        through the request's HostCallback
//
// Every call is logged, one line each, to the file named by WD_FAKE_TESSARON_LOG.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "wd/engine/records.h"
#include "wd/outside/rtpd_channel.h"

namespace {

using namespace wd::engine;

struct Fixture {
    uint32_t initStatus = 0;
    uint32_t terminateStatus = 0;
    std::string version = "00000000";
    bool driverChannel = false;
    intptr_t driverHandle = 0;
    std::vector<std::pair<std::string, uint32_t>> names;
    uint32_t listEnd = status::kEndOfList;
    std::vector<std::pair<int32_t, int32_t>> callbacks;
};

Fixture LoadFixture() {
    Fixture f;
    const char* path = std::getenv("WD_FAKE_TESSARON");
    if (!path)
        return f;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "init")
            words >> f.initStatus;
        else if (key == "terminate")
            words >> f.terminateStatus;
        else if (key == "version")
            words >> f.version;
        else if (key == "driver") {
            std::string value;
            words >> value;
            f.driverChannel = value == "channel";
            if (!f.driverChannel)
                f.driverHandle = std::strtol(value.c_str(), nullptr, 10);
        } else if (key == "name") {
            std::string name, flags;
            words >> name >> flags;
            f.names.emplace_back(name, std::strtoul(flags.c_str(), nullptr, 0));
        } else if (key == "listend") {
            words >> f.listEnd;
        } else if (key == "callback") {
            int32_t code = 0, error = 0;
            words >> code >> error;
            f.callbacks.emplace_back(code, error);
        }
    }
    return f;
}

void Log(const std::string& text) {
    const char* path = std::getenv("WD_FAKE_TESSARON_LOG");
    if (!path)
        return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", text.c_str());
        std::fclose(f);
    }
}

std::string Text(const char* p) {
    return p ? std::string(p) : std::string("(null)");
}

std::vector<std::pair<std::string, uint32_t>> Names;
std::size_t NextName = 0;
uint32_t ListEnd = status::kEndOfList;

intptr_t Unbound(EngineRequest*) {
    return 0;
}

__attribute__((constructor)) void Attach() {
    Log("attach");
}
__attribute__((destructor)) void Detach() {
    Log("detach");
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) intptr_t CALLSCANENGINE(EngineRequest* request,
                                                               ScanBlock* block) {
    if (!request || !block)
        return 0;
    request->Handler = &Unbound;
    const Fixture f = block->Function == SF_NEXT_NAME ? Fixture{} : LoadFixture();
    std::ostringstream line;
    line << "scan function=" << block->Function << " unused=" << block->Unused1 << ","
         << block->Unused2 << " handle=" << block->Handle << " name=" << Text(block->FileName)
         << " table1=" << Text(block->Table1Path) << " table2=" << Text(block->Table2Path)
         << " table3=" << Text(block->Table3Path) << " status=" << block->Status
         << " marker=" << std::hex << block->Marker << "," << request->Marker << std::dec
         << " callback=" << (request->HostCallback ? "set" : "none");
    Log(line.str());
    switch (block->Function) {
    case SF_INIT:
        for (const auto& [code, error] : f.callbacks) {
            request->Code = code;
            request->Error = error;
            if (request->HostCallback)
                request->HostCallback(request);
            Log("callback code=" + std::to_string(code) + " error=" + std::to_string(error) +
                " after=" + std::to_string(request->Error));
        }
        if (block->Version)
            std::snprintf(block->Version, 9, "%.8s", f.version.c_str());
        block->Status = f.initStatus;
        NextName = 0;
        break;
    case SF_TERMINATE:
        block->Status = f.terminateStatus;
        break;
    case SF_FIRST_NAME:
    case SF_NEXT_NAME:
        // The list as the first call found it: reading the fixture again for every entry
        // would make a long list take minutes.
        if (block->Function == SF_FIRST_NAME) {
            Names = f.names;
            ListEnd = f.listEnd;
            NextName = 0;
        }
        if (NextName < Names.size()) {
            const auto& [name, flags] = Names[NextName++];
            if (block->VirusName)
                std::snprintf(block->VirusName, 21, "%.20s", name.c_str());
            block->Flags = flags;
            block->Status = status::kClean;
        } else {
            block->Status = ListEnd;
        }
        break;
    default:
        block->Status = status::kBadFunction;
    }
    return 0;
}

__attribute__((visibility("default"))) intptr_t CALLHANDLEREQUEST(EngineRequest* request) {
    if (!request)
        return 0;
    Log("request code=" + std::to_string(request->Code) +
        " callback=" + (request->HostCallback ? "set" : "none"));
    if (request->Code == REQ_DRIVER_HANDLE) {
        const Fixture f = LoadFixture();
        request->P1 = f.driverChannel ? wd::outside::OpenDriverChannel() : f.driverHandle;
        request->Error = 0;
    }
    return 0;
}

#ifndef WD_FAKE_WITHOUT_PIC
__attribute__((visibility("default"))) intptr_t CALLPICENGINE(EngineRequest*, IntegrityBlock*) {
    Log("pic");
    return 0;
}
#endif

__attribute__((visibility("default"))) intptr_t DISABLEDRIVER(uint32_t) {
    Log("disable");
    return 0;
}

} // extern "C"
