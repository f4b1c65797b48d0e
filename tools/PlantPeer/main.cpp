// StrivelPlantPeer: plays the plant's quality system for the operator
// program's helper. It listens for the helper, prints every record it receives
// and sends each line of standard input as one record, written as hexadecimal
// byte pairs ("24 00 01" asks for the status of group 0). When standard input
// ends (or is /dev/null, as when started by a script) it goes on serving the
// helper until it is stopped with a signal.
//
//   StrivelPlantPeer [--port N] [--bind ADDRESS]
//
// The unit finds it through HPXHost and HPXPort in its server settings.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <unistd.h>

#include "tools/PlantPeer/PlantPeer.h"

int main(int argc, char** argv) {
    uint16_t port = 2110;
    std::string bind = "127.0.0.1";
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--port") && i + 1 < argc) {
            port = uint16_t(std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--bind") && i + 1 < argc) {
            bind = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--port N] [--bind ADDRESS]\n", argv[0]);
            return 2;
        }
    }
    PlantPeer peer;
    if (!peer.Start(port, bind)) {
        std::fprintf(stderr, "cannot listen on %s:%u\n", bind.c_str(), unsigned(port));
        return 1;
    }
    std::printf("plant peer listening on %s:%u\n", bind.c_str(), unsigned(peer.Port()));
    std::fflush(stdout);
    peer.OnRecord([](const std::string& record) {
        std::printf("received %3u: %s\n", unsigned(uint8_t(record[0])), HexText(record).c_str());
        std::fflush(stdout);
    });
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        const auto record = ParseHex(line);
        if (!record || record->empty()) {
            std::printf("not a record: %s\n", line.c_str());
        } else if (!peer.Send(*record)) {
            std::printf("no helper connected\n");
        }
        std::fflush(stdout);
    }
    // Nothing more to send: keep listening and printing until SIGINT or SIGTERM.
    std::printf("standard input ended; serving until stopped\n");
    std::fflush(stdout);
    for (;;) ::pause();
}
