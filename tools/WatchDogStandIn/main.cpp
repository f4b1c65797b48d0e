// StrivelWatchDogStandIn: plays the watchdog for its desktop agent. Each line
// of standard input is a command code to send ("1", "100", "200", "210",
// "220"), or "55 <text>" for a message to the progress window; every reply of
// the agent is printed.

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "Shared/Records/ObjCmdGeneric.h"
#include "tools/WatchDogStandIn/WatchDogStandIn.h"

int main() {
    CWatchDogStandIn standIn;
    std::string error;
    if (!standIn.Start("IPC_WatchDog_Server", &error)) {
        std::fprintf(stderr, "StrivelWatchDogStandIn: cannot listen: %s\n", error.c_str());
        return 1;
    }
    std::printf("listening on IPC_WatchDog_Server; type command codes\n");
    size_t printed = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.rfind("55 ", 0) == 0) {
            const std::string record = CObjCmdGeneric(1, line.substr(3)).Serialized();
            standIn.Send(55, record.substr(1));
        } else if (!line.empty()) {
            standIn.Send(uint8_t(std::stoi(line)));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        const auto replies = standIn.Replies();
        for (; printed < replies.size(); ++printed)
            std::printf("reply: code %u, %u bytes\n", replies[printed]->Code(), replies[printed]->m_nLength);
        std::fflush(stdout);
    }
    return 0;
}
