// A second process for the device tests: brings the plug-in up in the test host (which
// switches its device output on) and follows commands on its input, one per line:
// "on", "off", "query" and "quit". After each it prints the device status the processor
// answered, as "status N" ("status none" when no answer came).

#include "tests/host/test_host.h"

#include <iostream>
#include <string>

namespace {

void printLastStatus(qvl::test_host::PluginHost& host) {
    const auto& deliveries = host.processorProxy().deliveries();
    for (auto it = deliveries.rbegin(); it != deliveries.rend(); ++it) {
        const auto status = it->ints.find("status");
        if (it->messageId == "qvl.midi.status" && status != it->ints.end()) {
            std::cout << "status " << status->second << std::endl;
            return;
        }
    }
    std::cout << "status none" << std::endl;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " BUNDLE.vst3\n";
        return 2;
    }
    try {
        qvl::test_host::PluginHost host(argv[1]);
        host.sendToProcessor("qvl.midi.query");
        printLastStatus(host);
        for (std::string line; std::getline(std::cin, line) && line != "quit";) {
            if (line == "on" || line == "off")
                host.sendToProcessor("qvl.midi.set", {{"enabled", line == "on" ? 1 : 0}});
            else
                host.sendToProcessor("qvl.midi.query");
            printLastStatus(host);
        }
        return host.shutDown().empty() ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
